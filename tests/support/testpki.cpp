/*
 * Creates short-lived CAs and server certificates with OpenSSL and writes them as PEM files.
 * makeTestPki generates three keys, has makeCert sign two CAs and then four server certificates
 * under them, and opens no file until all of these exist. The four server certificates share one
 * key, so they differ only in issuer, dates, names and serial. A failed step comes back as a null
 * pointer or false and ends the work there, while the unique_ptr aliases free what was already
 * made.
 */
#include "support/testpki.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace nettest {
namespace {

constexpr long kDay = 24 * 60 * 60;

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

Key newKey() {
    return Key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
}

// The context supplies what the text value leaves open: "hash" is computed from cert's public key,
// and "keyid:always" takes the key identifier from issuer. Both must already be in place when this
// is called.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) return false;
    // X509_add_ext appends (-1) a copy, so ext is still ours to free whether or not the add
    // worked.
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

struct Spec {
    std::string commonName;
    std::string altNames;  // "IP:127.0.0.1,DNS:localhost"; empty for a CA
    // Both times are offsets in seconds from the moment makeCert runs; a start in the past makes
    // the certificate valid at once.
    long fromSeconds = -kDay;
    long toSeconds = 30 * kDay;
};

// A certificate for key, signed by issuerKey as issuer (itself when null).
Cert makeCert(EVP_PKEY* key, const Spec& spec, X509* issuer, EVP_PKEY* issuerKey, long serial) {
    Cert cert(X509_new(), &X509_free);
    if (!cert) return cert;
    X509* c = cert.get();
    // Versions count from zero: 2 means X.509 v3, which extensions require. After the first
    // failure ok stays false and the later && steps are skipped.
    bool ok =
        X509_set_version(c, 2) == 1 && ASN1_INTEGER_set(X509_get_serialNumber(c), serial) == 1;
    ok = ok && X509_gmtime_adj(X509_getm_notBefore(c), spec.fromSeconds) != nullptr &&
         X509_gmtime_adj(X509_getm_notAfter(c), spec.toSeconds) != nullptr;
    X509_NAME* name = X509_get_subject_name(c);
    ok = ok && X509_NAME_add_entry_by_txt(
                   name, "CN", MBSTRING_ASC,
                   reinterpret_cast<const unsigned char*>(spec.commonName.c_str()), -1, -1, 0) == 1;
    ok = ok && X509_set_pubkey(c, key) == 1;
    X509* signer = issuer != nullptr ? issuer : c;
    ok = ok && X509_set_issuer_name(c, X509_get_subject_name(signer)) == 1;
    const bool isCa = spec.altNames.empty();
    // The subject identifier must come before the authority one. A self-signed CA is its own
    // signer, so "keyid:always" looks for the identifier this line has just added to c.
    ok = ok && addExtension(c, signer, NID_subject_key_identifier, "hash");
    ok = ok && addExtension(c, signer, NID_authority_key_identifier, "keyid:always");
    if (isCa) {
        ok = ok && addExtension(c, signer, NID_basic_constraints, "critical,CA:TRUE");
        ok = ok && addExtension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        ok = ok && addExtension(c, signer, NID_basic_constraints, "CA:FALSE");
        ok = ok && addExtension(c, signer, NID_subject_alt_name, spec.altNames.c_str());
        ok = ok && addExtension(c, signer, NID_ext_key_usage, "serverAuth");
    }
    // Signing comes last because the signature covers every field set above. X509_sign returns the
    // signature's length, hence > 0 and not == 1.
    ok = ok && X509_sign(c, issuerKey != nullptr ? issuerKey : key, EVP_sha256()) > 0;
    if (!ok) cert.reset();
    return cert;
}

bool writePem(const std::string& path, X509* cert, EVP_PKEY* key) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = cert != nullptr
                        ? PEM_write_X509(f, cert) == 1
                        : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // fclose stands first so the file is closed even when the PEM write failed; its result counts
    // too, since buffered data may only reach the disk here.
    return std::fclose(f) == 0 && ok;
}

bool writePair(const std::string& folder, const std::string& name, X509* cert, EVP_PKEY* key,
               CertFiles& out) {
    out.cert = folder + "/" + name + ".pem";
    out.key = folder + "/" + name + ".key";
    return writePem(out.cert, cert, nullptr) && writePem(out.key, nullptr, key);
}

}  // namespace

bool makeTestPki(const std::string& folder, TestPki& out) {
    const std::string loopback = "IP:127.0.0.1,DNS:localhost";
    Key caKey = newKey(), otherKey = newKey(), serverKey = newKey();
    if (!caKey || !otherKey || !serverKey) return false;
    Cert ca =
        makeCert(caKey.get(), {"Pictorva Test CA", "", -kDay, 365 * kDay}, nullptr, nullptr, 1);
    Cert other =
        makeCert(otherKey.get(), {"Nobody's CA", "", -kDay, 365 * kDay}, nullptr, nullptr, 2);
    if (!ca || !other) return false;
    Cert good = makeCert(serverKey.get(), {"127.0.0.1", loopback}, ca.get(), caKey.get(), 10);
    // Valid from 30 days ago until one day ago; issuer and names match the good certificate, so
    // only the dates can fail it.
    Cert expired = makeCert(serverKey.get(), {"127.0.0.1", loopback, -30 * kDay, -kDay}, ca.get(),
                            caKey.get(), 11);
    Cert wrongName = makeCert(serverKey.get(), {"elsewhere.test", "DNS:elsewhere.test"}, ca.get(),
                              caKey.get(), 12);
    Cert otherIssuer =
        makeCert(serverKey.get(), {"127.0.0.1", loopback}, other.get(), otherKey.get(), 13);
    if (!good || !expired || !wrongName || !otherIssuer) return false;
    out.caFile = folder + "/ca.pem";
    return writePem(out.caFile, ca.get(), nullptr) &&
           writePair(folder, "good", good.get(), serverKey.get(), out.good) &&
           writePair(folder, "expired", expired.get(), serverKey.get(), out.expired) &&
           writePair(folder, "wrong-name", wrongName.get(), serverKey.get(), out.wrongName) &&
           writePair(folder, "other-issuer", otherIssuer.get(), serverKey.get(), out.otherIssuer);
}

}  // namespace nettest
