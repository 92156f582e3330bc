// The three blocking HTTP operations the engines use, on libcurl. Only http
// and https are ever requested, also on redirects.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pictorva::net {

struct FetchOptions {
    long connectTimeoutMs = 15000;
    long stallTimeoutMs = 30000;           // gives up when nothing arrives this long
    std::size_t maxBodyBytes = 64u << 20;  // a larger body is a failed read
    int maxRedirects = 10;
    // Reading pages: an answer that is not HTML is left after its head or
    // first bytes. HTML is a Content-Type of text/html or
    // application/xhtml+xml; without one, a body whose first non-blank byte
    // within its first 1 KB (after a UTF-8 BOM) is '<'.
    bool htmlOnly = false;
};

struct FetchResult {
    std::string bytes;  // the body as received (also for error statuses)
    long status = 0;    // HTTP status, 0 when no answer came
    bool ok = false;    // a complete 2xx answer
    // The address given when no redirect happened, otherwise the one the
    // last redirect led to; "" when no answer came.
    std::string finalAddress;
    std::string contentType;  // of the final answer as sent, "" without one
    bool notHtml = false;     // left by htmlOnly: ok is false, bytes empty
};

// GET; the body whatever the status.
FetchResult readUrl(std::string_view address, const FetchOptions& options = {});
std::string readUrlBytes(std::string_view address);

struct ProbeOptions {
    long connectTimeoutMs = 5000;  // name resolution and connect
    long stallTimeoutMs = 5000;    // waiting for the answer
    long totalTimeoutMs = 20000;   // the whole exchange
    int maxRedirects = 10;
};

// HEAD: the Content-Length of a 200 answer, 0 without one, -1 otherwise.
// Redirects are followed (http and https only), so a moved picture keeps its
// size, as the picture fetch follows them too.
int probeContentLength(std::string_view address);
int probeContentLength(std::string_view address, const ProbeOptions& options);

// GET over HTTP/1.0 with its own user agent; the fragment is not sent.
FetchResult fetchPicture(std::string_view address, const FetchOptions& options = {});
std::string fetchPictureBytes(std::string_view address);

// The address as sent: bytes of 0x80 and above, spaces and control bytes
// percent-encoded, everything else unchanged.
std::string encodeAddress(std::string_view address);

}  // namespace pictorva::net
