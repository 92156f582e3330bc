#include "net/tls.h"

#include <cstdlib>

namespace pictorva::net {
namespace {

std::string valueOf(const std::function<const char*(const char*)>& env, const char* name) {
    const char* v = env ? env(name) : nullptr;
    return v != nullptr ? std::string(v) : std::string();
}

// OpenSSL's X509_V_ERR_* codes: fixed numbers of its interface.
constexpr long kUnspecified = 1;         // UNSPECIFIED
constexpr long kIssuerUnknown = 2;       // UNABLE_TO_GET_ISSUER_CERT
constexpr long kNotYetValid = 9;         // CERT_NOT_YET_VALID
constexpr long kExpired = 10;            // CERT_HAS_EXPIRED
constexpr long kSelfSigned = 18;         // DEPTH_ZERO_SELF_SIGNED_CERT
constexpr long kSelfSignedInChain = 19;  // SELF_SIGNED_CERT_IN_CHAIN
constexpr long kIssuerNotLocal = 20;     // UNABLE_TO_GET_ISSUER_CERT_LOCALLY
constexpr long kLeafUnverifiable = 21;   // UNABLE_TO_VERIFY_LEAF_SIGNATURE
constexpr long kRevoked = 23;            // CERT_REVOKED
constexpr long kHostnameMismatch = 62;   // HOSTNAME_MISMATCH
constexpr long kIpAddressMismatch = 64;  // IP_ADDRESS_MISMATCH

}  // namespace

Trust chooseTrust(const std::string& chosenFile,
                  const std::function<const char*(const char*)>& env) {
    Trust t;
    if (!chosenFile.empty()) {
        t.caFile = chosenFile;
        return t;
    }
    t.caFile = valueOf(env, "CURL_CA_BUNDLE");
    if (t.caFile.empty()) t.caFile = valueOf(env, "SSL_CERT_FILE");
    // A folder beside a named file would turn libcurl's CA cache off for
    // what is most often the same certificates again.
    if (t.caFile.empty()) t.caDir = valueOf(env, "SSL_CERT_DIR");
    return t;
}

Trust chooseTrust(const std::string& chosenFile) {
    return chooseTrust(chosenFile, [](const char* name) { return std::getenv(name); });
}

std::string certificateReason(long verifyResult) {
    switch (verifyResult) {
        // libcurl checks the name itself once the chain is good, and leaves
        // the result at "unspecified" when the name fails.
        case 0:
        case kUnspecified:
        case kHostnameMismatch:
        case kIpAddressMismatch:
            return "certificate for another name";
        case kExpired:
            return "certificate expired";
        case kNotYetValid:
            return "certificate not yet valid";
        case kIssuerUnknown:
        case kSelfSigned:
        case kSelfSignedInChain:
        case kIssuerNotLocal:
        case kLeafUnverifiable:
            return "certificate of an unknown issuer";
        case kRevoked:
            return "certificate revoked";
        default:
            return "certificate not trusted";
    }
}

}  // namespace pictorva::net
