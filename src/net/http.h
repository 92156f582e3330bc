// The three blocking HTTP operations the engines use, on libcurl. Only http
// and https are ever requested, also on redirects. Cookies and extra headers
// are never written anywhere by this module.
#pragma once

#include <atomic>
#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/cookiejar.h"

namespace pictorva::net {

// What every request of a run carries, whatever the operation.
struct RequestOptions {
    std::string userAgent;  // replaces the operation's own when not empty
    std::string referer;    // sent as Referer when not empty
    // A Netscape cookies.txt. With a jar it is read into the jar once;
    // without one, every request reads it afresh and keeps nothing.
    std::string cookieFile;
    // Cookies servers set are kept here and sent back; shared by the
    // transfers of one run on every thread. Null: no cookies kept.
    std::shared_ptr<CookieJar> cookies;
    // Extra "Name: value" lines; one replaces a header of ours with its name.
    // A line with a line break is left out.
    std::vector<std::string> headers;
    // A proxy as libcurl takes it (http://, https://, socks5://, socks5h://
    // ...). Empty: direct, unless proxyFromEnv lets libcurl read the usual
    // *_proxy variables.
    std::string proxy;
    bool proxyFromEnv = false;

    // A refused or broken connection, an empty or cut-off answer, a
    // time-out, a 429 or a 5xx answer is tried again up to this many times,
    // after retryBaseMs, twice that, four times that ... or after the
    // server's Retry-After, at most 60 s. A name that does not resolve, a
    // TLS failure, a slow transfer and any other 4xx are final.
    int retries = 0;
    long retryBaseMs = 1000;
    // Called before each wait: the retry about to come (1 for the first)
    // and the wait.
    std::function<void(int retry, long waitMs)> onRetryWait;
    // Called when the request's first try starts, on the transfer's thread
    // (a transfer pool's: the thread its answer comes on).
    std::function<void()> onStart;

    // While it is true no transfer starts, and one under way or a retry wait
    // ends within a tenth of a second.
    const std::atomic<bool>* stop = nullptr;

    // A transfer that gets fewer than lowSpeedBytesPerSec * lowSpeedSeconds
    // bytes in any lowSpeedSeconds is abandoned; 0 in either turns it off.
    // The size probe keeps to its waits instead (ProbeOptions).
    long lowSpeedBytesPerSec = 1024;
    long lowSpeedSeconds = 60;

    // TLS: the CA certificates a server's chain is checked against (see
    // tls.h); both empty: libcurl's built-in bundle. With checkCertificate
    // false any certificate and name are accepted.
    std::string caFile;
    std::string caDir;
    bool checkCertificate = true;
    // A refused connection is final unless this is set; then it is retried
    // as the other connection failures are.
    bool retryRefused = false;
    // Connect and idle limit of every operation (nothing arriving for this
    // long), in place of each operation's own; 0: their own.
    long timeoutMs = 0;
    // Bytes per second that all transfers of a loop receive together at
    // most: each of its transfers gets its share; 0: no limit.
    long long limitRate = 0;

    // A user name and password sent to one host only, the one of authSite
    // (scheme, host and port), never to where a redirect leads elsewhere;
    // an empty user sends none.
    std::string user;
    std::string password;
    std::string authSite;
    // Credentials from ~/.netrc (or the file $NETRC names) for the hosts it
    // lists, where none are given.
    bool netrc = false;
    // Each request as it goes out, each answer head (redirects too), each
    // retry and each failure, as one line of text; on the transfer's
    // thread, so it must be safe to call from any. Addresses come without
    // user-info.
    std::shared_ptr<const std::function<void(const std::string&)>> trace;
};

// Takes the body of a 2xx answer as it arrives, in place of
// FetchResult::bytes; the body of any other answer stays in bytes, cut at
// kKeptErrorBody. Called on the transfer's thread, never after its answer.
class BodySink {
  public:
    virtual ~BodySink() = default;
    // A 2xx answer's body begins, on every try, so what an earlier try gave
    // is void; also for an empty body. announced: its Content-Length, -1
    // without one. False refuses the body.
    virtual bool begin(long long announced) = 0;
    // The body's next bytes; false ends the transfer (FetchFailure::Refused).
    virtual bool write(std::string_view bytes) = 0;
};

// Error answers are read only for their status: a body beside a sink is
// kept up to this size.
inline constexpr std::size_t kKeptErrorBody = 64u << 10;

struct FetchOptions : RequestOptions {
    long connectTimeoutMs = 15000;
    long stallTimeoutMs = 30000;           // gives up when nothing arrives this long
    std::size_t maxBodyBytes = 64u << 20;  // a larger body is a failed read
    // readUrl: a larger body is cut at maxBodyBytes instead, the transfer
    // ended there, and the read is ok with those first bytes (cut is set).
    bool keepFirstBytes = false;
    int maxRedirects = 10;
    // Reading pages: an answer that is not HTML is left after its head or
    // first bytes. HTML is a Content-Type of text/html or
    // application/xhtml+xml; without one, a body whose first non-blank byte
    // within its first 1 KB (after a UTF-8 BOM) is '<'.
    bool htmlOnly = false;
    // readUrl: ask for no compression and get the bytes as the server keeps
    // them (a picture read this way). fetchPicture never asks for it.
    bool asServed = false;
    // Body bytes so far and the announced total (-1 when none was), at most
    // four times a second while a body arrives, on the thread onStart is.
    std::function<void(long long received, long long total)> progress;
    // Null: the body is kept in FetchResult::bytes. With a sink,
    // maxBodyBytes bounds only what is kept (the sink sets its own limits).
    std::shared_ptr<BodySink> sink;
};

// Why a request gave no usable answer.
enum class FetchFailure {
    None,
    HttpStatus,    // an answer that is not 2xx, or a redirect not followed
    Timeout,       // connect, or nothing arriving for the stall time
    TooLarge,      // over maxBodyBytes
    Connection,    // name lookup, connect, TLS, or the connection broke
    NotHtml,       // left by htmlOnly
    Stopped,       // the run's stop
    SlowTransfer,  // under the low-speed limit
    BadAddress,    // not an http or https address
    Refused,       // the sink refused the body or ended it
};

struct FetchResult {
    std::string bytes;  // the body as received (also for error statuses), unless a sink took it
    long status = 0;    // HTTP status, 0 when no answer came
    bool ok = false;    // a complete 2xx answer
    // The address given when no redirect happened, otherwise the one the
    // last redirect led to; "" when no answer came.
    std::string finalAddress;
    std::string contentType;     // of the final answer as sent, "" without one
    std::string referrerPolicy;  // the final answer's Referrer-Policy, "" without one
    bool notHtml = false;        // left by htmlOnly: ok is false, bytes empty
    bool leftUnread = false;     // notHtml, and left before its end (over HTTP/1.x its
                                 // connection is gone)
    bool stopped = false;        // ended by the stop: ok is false, bytes empty
    bool cut = false;            // bytes are the first maxBodyBytes (keepFirstBytes)
    FetchFailure failure = FetchFailure::None;
    std::string reason;  // short English words for failure: "HTTP 404", "timed out"
};

// GET with the probe's user agent; the body whatever the status, decoded
// from the gzip, deflate, br or zstd it may come in (all are asked for
// unless options.asServed).
FetchResult readUrl(std::string_view address, const FetchOptions& options = {});

// Each wait of the probe is bounded, never the whole exchange: a slow server
// that keeps sending may take as long as its head needs. Its answer is only
// a head, so the low-speed limit, a floor on bytes per second, is not applied
// to it (it would end every probe that lasts longer than its window).
struct ProbeOptions : RequestOptions {
    long connectTimeoutMs = 5000;  // name resolution and connect
    long stallTimeoutMs = 5000;    // waiting for the answer, and between its bytes
    int maxRedirects = 10;
};

// HEAD: the Content-Length of a 200 answer, 0 without one, -1 otherwise
// (also when stopped).
// Redirects are followed (http and https only), so a moved picture keeps its
// size, as the picture fetch follows them too.
long long probeContentLength(std::string_view address, const ProbeOptions& options);
// The probe's own limits with what a run's requests carry.
ProbeOptions probeOptionsFor(const RequestOptions& request);

// GET with its own user agent, over HTTP/2 where a TLS server offers it and
// HTTP/1.1 otherwise; the fragment is not sent. No compression is asked
// for: the bytes are the picture's as served.
FetchResult fetchPicture(std::string_view address, const FetchOptions& options = {});

// The address as sent: bytes of 0x80 and above, spaces and control bytes
// percent-encoded, everything else unchanged.
std::string encodeAddress(std::string_view address);

// The wait a Retry-After value asks for at `now`: delta seconds or an HTTP
// date, at most 60 s; -1 when it is neither.
long retryAfterMs(std::string_view value, std::time_t now);

}  // namespace pictorva::net
