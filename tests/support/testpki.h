// A test CA made in the fixture, and the server certificates the TLS tests
// need, as PEM files in a folder of the test's own.
#pragma once

#include <string>

namespace nettest {

struct CertFiles {
    std::string cert;  // PEM certificate
    std::string key;   // PEM private key
};

struct TestPki {
    std::string caFile;     // the test CA's certificate: what a run trusts
    CertFiles good;         // from the test CA, for 127.0.0.1 and localhost
    CertFiles expired;      // likewise, but its time ended yesterday
    CertFiles wrongName;    // from the test CA, for another host name only
    CertFiles otherIssuer;  // for 127.0.0.1 and localhost, from a CA nobody trusts
};

// Makes the CAs and certificates in folder (which must exist). False, with
// nothing usable, when OpenSSL refused a step.
bool makeTestPki(const std::string& folder, TestPki& out);

}  // namespace nettest
