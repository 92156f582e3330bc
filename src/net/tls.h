// How a run trusts TLS servers: which CA certificates answers are checked
// against, and the words for a certificate that was refused.
#pragma once

#include <functional>
#include <string>

namespace pictorva::net {

struct Trust {
    std::string caFile;  // a PEM bundle; empty: libcurl's built-in one
    std::string caDir;   // a folder of hashed certificates; empty: none
};

// The CA certificates of a run: the chosen file (the command line's or the
// settings'), else CURL_CA_BUNDLE, else SSL_CERT_FILE; when none names a
// file, SSL_CERT_DIR adds a folder. env reads a variable (null: unset).
Trust chooseTrust(const std::string& chosenFile,
                  const std::function<const char*(const char*)>& env);
Trust chooseTrust(const std::string& chosenFile);  // from the process environment

// Short English words for a refused certificate, from the X509 verify
// result libcurl reports (0 or 1: no fault in the chain, so the name was wrong).
std::string certificateReason(long verifyResult);

}  // namespace pictorva::net
