#include "net/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <mutex>
#include <thread>

#include "text/text.h"

namespace pictorva::net {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kAllowedProtocols = "http,https";
constexpr std::string_view kProbeAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)";
constexpr std::string_view kPictureAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
constexpr long kMostWaitMs = 60000;
// How often a transfer looks at the stop, and how often progress is told.
constexpr long kSliceMs = 100;
constexpr auto kProgressEvery = milliseconds(250);

// One multi handle and one easy handle per thread. The multi handle owns the
// connection cache, so the thousands of sequential requests a walk makes to
// one host reuse their connection; driving the transfer ourselves also lets
// the stall time-out be exact to the millisecond.
class Client {
  public:
    Client() : multi_(curl_multi_init()), easy_(curl_easy_init()) {}
    ~Client() {
        if (easy_ != nullptr) curl_easy_cleanup(easy_);
        if (multi_ != nullptr) curl_multi_cleanup(multi_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool valid() const { return multi_ != nullptr && easy_ != nullptr; }
    CURLM* multi() const { return multi_; }
    // The easy handle with every option of the previous request cleared;
    // live connections and the name cache survive the reset.
    CURL* freshEasy() const {
        curl_easy_reset(easy_);
        return easy_;
    }

  private:
    CURLM* multi_;
    CURL* easy_;
};

Client& client() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    thread_local Client c;
    return c;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

std::string_view trimmed(std::string_view v) {
    while (!v.empty() && isBlank(v.front())) v.remove_prefix(1);
    while (!v.empty() && isBlank(v.back())) v.remove_suffix(1);
    return v;
}

std::string_view headerName(std::string_view line) {
    return trimmed(line.substr(0, line.find_first_of(":;")));
}

// Our header lines and the caller's; a caller's line replaces ours of the
// same name, and one that could split the request is left out.
class HeaderList {
  public:
    HeaderList(std::initializer_list<std::string> ours, const std::vector<std::string>& theirs) {
        for (const std::string& line : ours) {
            const std::string_view name = headerName(line);
            const bool replaced = std::any_of(theirs.begin(), theirs.end(), [&](auto& t) {
                return text::equalsNoCase(headerName(t), name);
            });
            if (!replaced) add(line);
        }
        for (const std::string& line : theirs) {
            if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) continue;
            if (headerName(line).empty() || line.find_first_of(":;") == std::string::npos) continue;
            add(line);
        }
    }
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    ~HeaderList() { curl_slist_free_all(list_); }
    curl_slist* get() const { return list_; }

  private:
    void add(const std::string& line) {
        if (curl_slist* grown = curl_slist_append(list_, line.c_str())) list_ = grown;
    }
    curl_slist* list_ = nullptr;
};

enum class Html { Unknown, Yes, No };

struct Transfer {
    CURL* easy = nullptr;
    bool htmlOnly = false;
    Html html = Html::Unknown;
    std::string body;
    std::size_t cap = 0;
    bool overCap = false;
    Clock::time_point lastActivity = Clock::now();
    std::size_t bytesIn = 0;  // heads and bodies, for the low-speed test
    // Content-Length of the latest response head (a redirect's head is
    // followed by the next one).
    bool haveContentLength = false;
    std::string contentLength;
    std::string contentType;  // of the latest head too
    std::string retryAfter;   // likewise
    // The request the latest head answered; a redirect curl refuses to
    // follow still moves the effective address, so it is taken here.
    std::string answeredUrl;
    long answeredRedirects = 0;
};

bool isHtmlType(std::string_view type) {
    const std::string_view media = trimmed(type.substr(0, type.find(';')));
    return text::equalsNoCase(media, "text/html") ||
           text::equalsNoCase(media, "application/xhtml+xml");
}

constexpr std::size_t kSniffBytes = 1024;

// A body without Content-Type is HTML when it opens with a tag. Unknown while
// what arrived so far is a start of the BOM or blanks and more may follow.
Html sniff(std::string_view body, bool complete) {
    const bool windowFull = body.size() >= kSniffBytes;
    body = body.substr(0, kSniffBytes);
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (body.substr(0, kBom.size()) == kBom) {
        body.remove_prefix(kBom.size());
    } else if (!complete && !windowFull && kBom.substr(0, body.size()) == body) {
        return Html::Unknown;
    }
    for (char c : body)
        if (!isBlank(c)) return c == '<' ? Html::Yes : Html::No;
    return complete || windowFull ? Html::No : Html::Unknown;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t len = size * count;
    t->lastActivity = Clock::now();
    t->bytesIn += len;
    // Redirect bodies never come here, so the head seen last is this body's.
    if (t->htmlOnly && t->html == Html::Unknown && !t->contentType.empty())
        t->html = isHtmlType(t->contentType) ? Html::Yes : Html::No;
    if (t->html == Html::No) return 0;  // aborts; curl closes the connection
    if (len > t->cap - t->body.size()) {
        t->overCap = true;
        return 0;  // aborts the transfer
    }
    try {
        t->body.append(data, len);
    } catch (...) {
        return 0;
    }
    if (t->htmlOnly && t->html == Html::Unknown) {
        t->html = sniff(t->body, false);
        if (t->html == Html::No) return 0;
    }
    return len;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t len = size * count;
    t->lastActivity = Clock::now();
    t->bytesIn += len;
    std::string_view line(data, len);
    constexpr std::string_view kLength = "content-length:";
    constexpr std::string_view kType = "content-type:";
    constexpr std::string_view kRetryAfter = "retry-after:";
    try {
        if (text::startsWithNoCase(line, "HTTP/")) {
            t->haveContentLength = false;
            t->contentLength.clear();
            t->contentType.clear();
            t->retryAfter.clear();
            char* effective = nullptr;
            curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &effective);
            curl_easy_getinfo(t->easy, CURLINFO_REDIRECT_COUNT, &t->answeredRedirects);
            t->answeredUrl = effective != nullptr ? effective : "";
        } else if (text::startsWithNoCase(line, kType)) {
            t->contentType.assign(trimmed(line.substr(kType.size())));
        } else if (text::startsWithNoCase(line, kRetryAfter)) {
            t->retryAfter.assign(trimmed(line.substr(kRetryAfter.size())));
        } else if (text::startsWithNoCase(line, kLength)) {
            std::string_view value = line.substr(kLength.size());
            while (!value.empty() && (value.back() == '\r' || value.back() == '\n'))
                value.remove_suffix(1);
            t->haveContentLength = true;
            t->contentLength.assign(value);
        }
    } catch (...) {
        return 0;
    }
    return len;
}

bool allowedScheme(std::string_view url) {
    return text::startsWithNoCase(url, "http://") || text::startsWithNoCase(url, "https://");
}

bool stopRequested(const std::atomic<bool>* stop) {
    return stop != nullptr && stop->load(std::memory_order_relaxed);
}

// False when the stop came first.
bool waitUnlessStopped(long ms, const std::atomic<bool>* stop) {
    const auto until = Clock::now() + milliseconds(ms);
    for (;;) {
        if (stopRequested(stop)) return false;
        const auto now = Clock::now();
        if (now >= until) return true;
        std::this_thread::sleep_for(std::min<Clock::duration>(until - now, milliseconds(kSliceMs)));
    }
}

// Which operation, and the limits it runs under.
enum class Operation { Page, Picture, Probe };

struct Plan {
    Operation op = Operation::Page;
    long connectMs = 0;
    long stallMs = 0;
    long totalMs = 0;  // 0: no limit on the whole exchange
    int maxRedirects = 0;
    std::size_t cap = 0;
    bool htmlOnly = false;
    const std::function<void(long long, long long)>* progress = nullptr;
};

void setCommon(CURL* e, const std::string& url, Transfer& t, const Plan& plan,
               const RequestOptions& o) {
    t.easy = e;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
    // The page's own path reaches the server, "../" included.
    curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
    // Without a proxy given the program reads no environment variables:
    // direct connections.
    if (!o.proxy.empty()) {
        curl_easy_setopt(e, CURLOPT_PROXY, o.proxy.c_str());
        if (!o.proxyFromEnv) curl_easy_setopt(e, CURLOPT_NOPROXY, "");
    } else if (!o.proxyFromEnv) {
        curl_easy_setopt(e, CURLOPT_PROXY, "");
    }
    if (!o.referer.empty()) curl_easy_setopt(e, CURLOPT_REFERER, o.referer.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // A stop during a name lookup leaves the resolver thread behind instead
    // of waiting for it.
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, std::max(1L, plan.connectMs));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    if (plan.maxRedirects > 0) {
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(plan.maxRedirects));
    }
}

void setBodyLimit(CURL* e, Transfer& t, std::size_t cap) {
    t.cap = cap;
    // Refuses at once a body whose announced length is already too large.
    const auto most = static_cast<std::size_t>(std::numeric_limits<curl_off_t>::max());
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(std::min(cap, most)));
}

// The jar's share attached for one request, and always detached after it,
// so a jar can go while the thread's handle lives on.
class JarAttachment {
  public:
    JarAttachment(CURL* e, const RequestOptions& o) : easy_(e) {
        CookieJar* jar = o.cookies.get();
        if (jar == nullptr && !o.cookieFile.empty()) {
            own_ = std::make_unique<CookieJar>();
            jar = own_.get();
        }
        if (jar == nullptr || jar->shareHandle() == nullptr) return;
        if (!o.cookieFile.empty()) jar->load(o.cookieFile);
        if (curl_easy_setopt(e, CURLOPT_SHARE, jar->shareHandle()) != CURLE_OK) return;
        attached_ = true;
        // Turns the cookie engine on without a file of the handle's own.
        curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
    }
    ~JarAttachment() {
        if (!attached_) return;
        // A reset would drop the handle's list of cookie files without
        // freeing it; clearing it first frees it and leaves the jar alone.
        curl_easy_setopt(easy_, CURLOPT_COOKIEFILE, nullptr);
        curl_easy_setopt(easy_, CURLOPT_SHARE, nullptr);
    }
    JarAttachment(const JarAttachment&) = delete;
    JarAttachment& operator=(const JarAttachment&) = delete;

  private:
    CURL* easy_;
    std::unique_ptr<CookieJar> own_;
    bool attached_ = false;
};

struct Outcome {
    CURLcode code = CURLE_FAILED_INIT;
    long status = 0;
    bool stopped = false;
    bool slow = false;
    long osErrno = 0;
};

long long announcedTotal(const Transfer& t) {
    if (!t.haveContentLength) return -1;
    const std::string_view v = trimmed(t.contentLength);
    if (v.empty() || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return static_cast<long long>(text::leadingNumber(v));
}

// Runs the prepared transfer to its end; gives up when nothing has arrived
// for the stall time, when the whole time (if any) has passed, when it is
// slower than the low-speed limit, or at the stop.
Outcome perform(Client& c, CURL* e, Transfer& t, const Plan& plan, const RequestOptions& o) {
    Outcome out;
    CURLM* m = c.multi();
    if (curl_multi_add_handle(m, e) != CURLM_OK) return out;
    // Removing an unfinished transfer closes its connection; a finished one
    // goes back to the cache. Also when a progress call throws.
    struct Remove {
        CURLM* m;
        CURL* e;
        ~Remove() { curl_multi_remove_handle(m, e); }
    } remove{m, e};

    const auto start = Clock::now();
    t.lastActivity = start;
    const long stallMs = std::max(1L, plan.stallMs);
    const bool lowSpeedOn = o.lowSpeedBytesPerSec > 0 && o.lowSpeedSeconds > 0;
    const auto lowSpeedWindow = std::chrono::seconds(std::max(1L, o.lowSpeedSeconds));
    const std::size_t lowSpeedBytes = lowSpeedOn ? static_cast<std::size_t>(o.lowSpeedBytesPerSec) *
                                                       static_cast<std::size_t>(o.lowSpeedSeconds)
                                                 : 0;
    auto windowStart = start;
    std::size_t windowBytes = 0;
    auto lastProgress = start;
    std::size_t reported = 0;

    for (;;) {
        if (stopRequested(o.stop)) {
            out.stopped = true;
            break;
        }
        int running = 0;
        if (curl_multi_perform(m, &running) != CURLM_OK) break;
        bool done = false;
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) {
                out.code = msg->data.result;
                done = true;
            }
        }
        if (done || running == 0) break;

        const auto now = Clock::now();
        auto msSince = [&](Clock::time_point from) {
            return static_cast<long>(std::chrono::duration_cast<milliseconds>(now - from).count());
        };
        long wait = stallMs - msSince(t.lastActivity);
        if (plan.totalMs > 0) wait = std::min(wait, plan.totalMs - msSince(start));
        if (wait <= 0) {
            out.code = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        if (lowSpeedOn) {
            // A new window starts whenever the current one got its share.
            if (t.bytesIn - windowBytes >= lowSpeedBytes) {
                windowStart = now;
                windowBytes = t.bytesIn;
            } else if (now - windowStart >= lowSpeedWindow) {
                out.code = CURLE_OPERATION_TIMEDOUT;
                out.slow = true;
                break;
            }
        }
        if (plan.progress != nullptr && *plan.progress && t.body.size() != reported &&
            now - lastProgress >= kProgressEvery) {
            reported = t.body.size();
            lastProgress = now;
            (*plan.progress)(static_cast<long long>(reported), announcedTotal(t));
        }
        int activity = 0;
        curl_multi_poll(m, nullptr, 0, static_cast<int>(std::min(wait, kSliceMs)), &activity);
    }
    if (out.code == CURLE_FILESIZE_EXCEEDED) t.overCap = true;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &out.status);
    curl_easy_getinfo(e, CURLINFO_OS_ERRNO, &out.osErrno);
    return out;
}

bool isSuccess(long status) {
    return status >= 200 && status < 300;
}

// Status, final address, Content-Type and the HTML verdict of a finished
// transfer; the body is left to the caller.
void describe(std::string_view address, const Outcome& o, Transfer& t, FetchResult& r) {
    r.status = o.status;
    if (o.status == 0) return;
    r.finalAddress = t.answeredRedirects > 0 ? t.answeredUrl : std::string(address);
    r.contentType = t.contentType;
    if (t.htmlOnly && t.html == Html::Unknown) {
        // No body bytes came (an empty body, or one refused for its announced
        // length), or too few to tell.
        if (!t.contentType.empty()) {
            if (o.code == CURLE_OK || o.code == CURLE_FILESIZE_EXCEEDED)
                t.html = isHtmlType(t.contentType) ? Html::Yes : Html::No;
        } else if (o.code == CURLE_OK) {
            t.html = sniff(t.body, true);
        }
    }
    r.notHtml = t.html == Html::No;
}

std::string connectFailure(long osErrno) {
    switch (osErrno) {
        case ECONNREFUSED:
            return "connection refused";
        case ENETUNREACH:
            return "network unreachable";
        case EHOSTUNREACH:
            return "host unreachable";
        default:
            return "could not connect";
    }
}

void fail(FetchResult& r, FetchFailure failure, std::string reason) {
    r.failure = failure;
    r.reason = std::move(reason);
}

// The failure and its words; true when trying again may help.
bool judge(const Outcome& o, const Transfer& t, FetchResult& r) {
    if (o.slow) {
        fail(r, FetchFailure::SlowTransfer, "too slow");
        return false;
    }
    if (t.overCap) {
        fail(r, FetchFailure::TooLarge, "too large");
        return false;
    }
    if (r.notHtml) {
        fail(r, FetchFailure::NotHtml, "not HTML");
        return false;
    }
    switch (o.code) {
        case CURLE_OK:
            if (isSuccess(o.status)) return false;
            fail(r, FetchFailure::HttpStatus, "HTTP " + std::to_string(o.status));
            return o.status == 429 || (o.status >= 500 && o.status < 600);
        case CURLE_OPERATION_TIMEDOUT:
            fail(r, FetchFailure::Timeout, "timed out");
            return true;
        case CURLE_COULDNT_CONNECT:
            fail(r, FetchFailure::Connection, connectFailure(o.osErrno));
            return true;
        case CURLE_GOT_NOTHING:
            fail(r, FetchFailure::Connection, "empty answer");
            return true;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            fail(r, FetchFailure::Connection, "connection broken");
            return true;
        case CURLE_PARTIAL_FILE:
            fail(r, FetchFailure::Connection, "answer cut off");
            return true;
        // A name that does not resolve now rarely does a few seconds later.
        case CURLE_COULDNT_RESOLVE_HOST:
            fail(r, FetchFailure::Connection, "host not found");
            return false;
        case CURLE_COULDNT_RESOLVE_PROXY:
            fail(r, FetchFailure::Connection, "proxy not found");
            return false;
        case CURLE_TOO_MANY_REDIRECTS:
            fail(r, FetchFailure::HttpStatus, "too many redirects");
            return false;
        case CURLE_UNSUPPORTED_PROTOCOL:
            if (o.status != 0) {
                fail(r, FetchFailure::HttpStatus, "redirect to a non-http address");
            } else {
                fail(r, FetchFailure::BadAddress, "not an http address");
            }
            return false;
        case CURLE_URL_MALFORMAT:
            fail(r, FetchFailure::BadAddress, "bad address");
            return false;
        case CURLE_WEIRD_SERVER_REPLY:
            fail(r, FetchFailure::Connection, "bad answer");
            return false;
        case CURLE_PEER_FAILED_VERIFICATION:
            fail(r, FetchFailure::Connection, "certificate not trusted");
            return false;
        case CURLE_SSL_CONNECT_ERROR:
            fail(r, FetchFailure::Connection, "TLS handshake failed");
            return false;
        case CURLE_PROXY:
            fail(r, FetchFailure::Connection, "proxy refused");
            return false;
        default:
            fail(r, FetchFailure::Connection, text::asciiLower(curl_easy_strerror(o.code)));
            return false;
    }
}

FetchResult stoppedResult() {
    FetchResult r;
    r.stopped = true;
    fail(r, FetchFailure::Stopped, "stopped");
    return r;
}

FetchResult badAddress() {
    FetchResult r;
    fail(r, FetchFailure::BadAddress, "not an http address");
    return r;
}

struct Attempt {
    FetchResult result;
    int length = -1;  // the probe's answer
    bool noClient = false;
    bool retry = false;
    long retryAfterMs = -1;
};

Attempt once(std::string_view address, const std::string& url, const Plan& plan,
             const RequestOptions& o) {
    Attempt a;
    FetchResult& result = a.result;
    if (stopRequested(o.stop)) {
        result = stoppedResult();
        return a;
    }
    Client& c = client();
    if (!c.valid()) {
        a.noClient = true;
        fail(result, FetchFailure::Connection, "no HTTP client");
        return a;
    }
    CURL* e = c.freshEasy();
    Transfer t;
    t.htmlOnly = plan.htmlOnly;
    const std::string agent(o.userAgent.empty()
                                ? (plan.op == Operation::Picture ? kPictureAgent : kProbeAgent)
                                : std::string_view(o.userAgent));
    setCommon(e, url, t, plan, o);
    JarAttachment jar(e, o);
    Outcome out;
    if (plan.op == Operation::Probe) {
        const HeaderList headers(
            {"User-Agent: " + agent, "Accept-Language: zh-cn", "Connection: Keep-Alive"},
            o.headers);
        t.cap = 0;  // a HEAD answer has no body
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
        out = perform(c, e, t, plan, o);
        // curl refuses a Content-Length that is not a number; the answer is
        // still a 200 without a usable length.
        if (out.code == CURLE_WEIRD_SERVER_REPLY && out.status == 200 && !t.haveContentLength) {
            out.code = CURLE_OK;
            a.length = 0;
        } else if (out.code == CURLE_OK && out.status == 200) {
            a.length =
                t.haveContentLength ? text::truncateToInt(text::leadingNumber(t.contentLength)) : 0;
        }
    } else if (plan.op == Operation::Page) {
        const HeaderList headers({"Content-Type: application/x-www-form-urlencoded"}, o.headers);
        setBodyLimit(e, t, plan.cap);
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(e, CURLOPT_USERAGENT, agent.c_str());
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
        out = perform(c, e, t, plan, o);
    } else {
        // Always from the server, never from a cache on the way.
        const HeaderList headers({"Accept: */*", "Cache-Control: no-cache", "Pragma: no-cache"},
                                 o.headers);
        setBodyLimit(e, t, plan.cap);
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
        curl_easy_setopt(e, CURLOPT_USERAGENT, agent.c_str());
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
        out = perform(c, e, t, plan, o);
    }
    if (out.stopped) {
        result = stoppedResult();
        return a;
    }
    describe(address, out, t, result);
    if (plan.op == Operation::Page) {
        // A failed read gives nothing, not the part that arrived.
        if (out.code == CURLE_OK && !t.overCap && !result.notHtml) {
            result.bytes = std::move(t.body);
            result.ok = isSuccess(out.status);
        }
    } else if (plan.op == Operation::Picture) {
        result.ok = out.code == CURLE_OK && !t.overCap && !result.notHtml && isSuccess(out.status);
        // A transfer that broke off keeps what arrived; one over the cap or
        // left for not being HTML keeps nothing.
        if (!t.overCap && !result.notHtml) result.bytes = std::move(t.body);
    } else {
        result.ok = a.length >= 0;
    }
    a.retry = judge(out, t, result);
    if (a.retry && out.status != 0 && !t.retryAfter.empty())
        a.retryAfterMs = retryAfterMs(t.retryAfter, std::time(nullptr));
    return a;
}

long backoffMs(long baseMs, int retry) {
    long wait = std::max(0L, baseMs);
    for (int i = 1; i < retry && wait < kMostWaitMs; ++i) wait *= 2;
    return std::min(wait, kMostWaitMs);
}

Attempt withRetries(std::string_view address, const std::string& url, const Plan& plan,
                    const RequestOptions& o) {
    for (int retry = 1;; ++retry) {
        Attempt a = once(address, url, plan, o);
        if (!a.retry || retry > o.retries) return a;
        const long wait = a.retryAfterMs >= 0 ? a.retryAfterMs : backoffMs(o.retryBaseMs, retry);
        if (o.onRetryWait) o.onRetryWait(retry, wait);
        if (!waitUnlessStopped(wait, o.stop)) {
            a = Attempt{};
            a.result = stoppedResult();
            return a;
        }
    }
}

Plan getPlan(Operation op, const FetchOptions& options) {
    Plan plan;
    plan.op = op;
    plan.connectMs = options.connectTimeoutMs;
    plan.stallMs = options.stallTimeoutMs;
    plan.maxRedirects = options.maxRedirects;
    plan.cap = options.maxBodyBytes;
    plan.htmlOnly = options.htmlOnly;
    plan.progress = &options.progress;
    return plan;
}

FetchResult get(Operation op, std::string_view address, std::string_view sent,
                const FetchOptions& options) {
    try {
        const std::string url = encodeAddress(sent);
        if (!allowedScheme(url)) return badAddress();
        return withRetries(address, url, getPlan(op, options), options).result;
    } catch (...) {
        FetchResult r;
        fail(r, FetchFailure::Connection, "out of memory");
        return r;
    }
}

}  // namespace

std::string encodeAddress(std::string_view address) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(address.size());
    for (char ch : address) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x80 || b <= 0x20 || b == 0x7F) {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

long retryAfterMs(std::string_view value, std::time_t now) {
    value = trimmed(value);
    if (value.empty()) return -1;
    if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        long seconds = 0;
        for (char c : value) {
            seconds = seconds * 10 + (c - '0');
            if (seconds >= kMostWaitMs / 1000) return kMostWaitMs;
        }
        return seconds * 1000;
    }
    // An HTTP date opens with the day's name.
    const auto first = static_cast<unsigned char>(value.front());
    if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))) return -1;
    const std::time_t when = curl_getdate(std::string(value).c_str(), nullptr);
    if (when == -1) return -1;
    if (when <= now) return 0;
    const std::time_t seconds = when - now;
    return seconds >= kMostWaitMs / 1000 ? kMostWaitMs : static_cast<long>(seconds) * 1000;
}

FetchResult readUrl(std::string_view address, const FetchOptions& options) {
    return get(Operation::Page, address, address, options);
}

std::string readUrlBytes(std::string_view address) {
    return readUrl(address).bytes;
}

int probeContentLength(std::string_view address) {
    return probeContentLength(address, {});
}

ProbeOptions probeOptionsFor(const RequestOptions& request) {
    ProbeOptions options;
    static_cast<RequestOptions&>(options) = request;
    return options;
}

int probeContentLength(std::string_view address, const ProbeOptions& options) {
    try {
        const std::string url = encodeAddress(address);
        if (!allowedScheme(url)) return -1;
        Plan plan;
        plan.op = Operation::Probe;
        plan.connectMs = options.connectTimeoutMs;
        plan.stallMs = options.stallTimeoutMs;
        plan.totalMs = options.totalTimeoutMs;
        plan.maxRedirects = options.maxRedirects;
        const Attempt a = withRetries(address, url, plan, options);
        return a.noClient ? -2 : a.length;
    } catch (...) {
        return -1;
    }
}

FetchResult fetchPicture(std::string_view address, const FetchOptions& options) {
    return get(Operation::Picture, address, address.substr(0, address.find('#')), options);
}

std::string fetchPictureBytes(std::string_view address) {
    return fetchPicture(address).bytes;
}

}  // namespace pictorva::net
