#include "net/transfer.h"

#include <curl/curl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "net/pool.h"
#include "net/tls.h"
#include "text/text.h"

namespace pictorva::net::detail {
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

// The bytes a loop's transfers may still receive now under the run's rate:
// refilled as time passes, spent by every body byte, at most a quarter
// second's worth saved up.
struct RateBucket {
    long long rate = 0;  // bytes per second; 0: no limit
    double tokens = 0;
    std::chrono::steady_clock::time_point filled{};

    void refill(std::chrono::steady_clock::time_point now) {
        const double seconds = std::chrono::duration<double>(now - filled).count();
        filled = now;
        tokens = std::min(tokens + seconds * static_cast<double>(rate),
                          std::max(1.0, static_cast<double>(rate) / 4));
    }
    // The ms until bytes may come again.
    long msUntilAllowed() const {
        return tokens > 0 ? 0 : static_cast<long>(-tokens * 1000 / static_cast<double>(rate)) + 1;
    }
};

struct Transfer {
    CURL* easy = nullptr;
    RateBucket* bucket = nullptr;  // the loop's, while the run has a rate
    bool heldForRate = false;      // paused until the bucket has bytes again
    bool htmlOnly = false;
    Html html = Html::Unknown;
    bool draining = false;  // not HTML, read to its end for its connection's sake
    std::string body;
    std::size_t cap = 0;
    bool overCap = false;
    bool keepFirstBytes = false;
    bool cut = false;  // ended at the cap with the bytes that fit
    Clock::time_point lastActivity = Clock::now();
    std::size_t bytesIn = 0;  // heads and bodies, for the low-speed test
    // Content-Length of the latest response head (a redirect's head is
    // followed by the next one).
    bool haveContentLength = false;
    std::string contentLength;
    std::string contentType;     // of the latest head too
    std::string retryAfter;      // likewise
    std::string referrerPolicy;  // likewise; several header lines join with ","
    // The request the latest head answered; a redirect curl refuses to
    // follow still moves the effective address, so it is taken here.
    std::string answeredUrl;
    long answeredRedirects = 0;
    // The status of the latest head, and where its body goes.
    long headStatus = 0;
    BodySink* sink = nullptr;
    bool sinkBegun = false;     // begin() called for this try's answer
    bool sinkRefused = false;   // it said no to the body or its bytes
    std::size_t bodyBytes = 0;  // of this answer, wherever they went
    // The latest head's bytes so far and whether its blank line came: an
    // unfinished head tells a header over libcurl's limits from a full memory.
    std::size_t headBytes = 0;
    bool headEnded = false;
    bool noMemory = false;  // a body or header line could not be kept
    // Told each answer head and redirect; null when nobody follows.
    const std::function<void(const std::string&)>* trace = nullptr;
};

// An address as a trace shows it: without the user-info of its authority.
std::string shownAddress(std::string_view address) {
    const std::size_t scheme = address.find("://");
    if (scheme == std::string_view::npos) return std::string(address);
    const std::size_t from = scheme + 3;
    std::size_t end = address.find_first_of("/?#", from);
    if (end == std::string_view::npos) end = address.size();
    const std::size_t at = address.substr(from, end - from).rfind('@');
    if (at == std::string_view::npos) return std::string(address);
    return std::string(address.substr(0, from)) + std::string(address.substr(from + at + 1));
}

void tell(const std::function<void(const std::string&)>* trace, const std::string& line) {
    if (trace == nullptr || !*trace) return;
    try {
        (*trace)(line);
    } catch (...) {
        // A trace that cannot be written is no failure of the request.
    }
}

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

// A body that is not HTML up to this length is read to its end and dropped
// rather than left: over HTTP/1.x leaving closes the connection, and a new
// one costs two round trips and a TLS handshake, about what these bytes
// take on a 20 Mbit/s line.
constexpr long long kDrainBytes = 256 * 1024;

// What becomes of a body judged not HTML: 0 leaves it (over HTTP/2 that
// cancels only its stream), len reads on without keeping the bytes.
std::size_t leaveOrDrain(Transfer& t, std::size_t len) {
    if (!t.draining) {
        long version = 0;
        curl_easy_getinfo(t.easy, CURLINFO_HTTP_VERSION, &version);
        const long long length =
            t.haveContentLength ? static_cast<long long>(text::leadingNumber(t.contentLength)) : -1;
        t.draining = version != CURL_HTTP_VERSION_2_0 && version != CURL_HTTP_VERSION_3 &&
                     length >= 0 && length <= kDrainBytes;
    }
    return t.draining ? len : 0;
}

bool isSuccess(long status) {
    return status >= 200 && status < 300;
}

// A 2xx body with a sink goes there; false ends the transfer.
bool toSink(Transfer& t, std::string_view bytes, long long announced) {
    if (!t.sinkBegun) {
        t.sinkBegun = true;
        if (!t.sink->begin(announced)) {
            t.sinkRefused = true;
            return false;
        }
    }
    if (bytes.empty() || t.sink->write(bytes)) return true;
    t.sinkRefused = true;
    return false;
}

long long announcedTotal(const Transfer& t);

// The bytes that still fit, then the end of the transfer: all that is wanted
// has come.
std::size_t keepUpToCap(Transfer& t, const char* data) {
    try {
        t.body.append(data, t.cap - t.body.size());
    } catch (...) {
        t.noMemory = true;
        return 0;
    }
    t.cut = true;
    return 0;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t len = size * count;
    if (t->bucket != nullptr) {
        // libcurl keeps these bytes and hands them in again once resumed.
        if (t->bucket->tokens <= 0) {
            t->heldForRate = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        t->bucket->tokens -= static_cast<double>(len);
    }
    t->lastActivity = Clock::now();
    t->bytesIn += len;
    t->bodyBytes += len;
    if (t->sink != nullptr && isSuccess(t->headStatus))
        return toSink(*t, std::string_view(data, len), announcedTotal(*t)) ? len : 0;
    // Redirect bodies never come here, so the head seen last is this body's.
    if (t->htmlOnly && t->html == Html::Unknown && !t->contentType.empty())
        t->html = isHtmlType(t->contentType) ? Html::Yes : Html::No;
    if (t->html == Html::No) return leaveOrDrain(*t, len);
    if (len > t->cap - t->body.size()) {
        if (t->keepFirstBytes) return keepUpToCap(*t, data);
        t->overCap = true;
        return 0;  // aborts the transfer
    }
    try {
        t->body.append(data, len);
    } catch (...) {
        t->noMemory = true;
        return 0;
    }
    if (t->htmlOnly && t->html == Html::Unknown) {
        t->html = sniff(t->body, false);
        if (t->html == Html::No) return leaveOrDrain(*t, len);
    }
    return len;
}

// "HTTP/1.1 200 OK", "HTTP/2 200": the status, 0 when there is none.
long statusOfLine(std::string_view line) {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return 0;
    long status = 0;
    for (std::size_t i = space + 1; i < line.size() && i < space + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        status = status * 10 + (line[i] - '0');
    }
    return status;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t len = size * count;
    t->lastActivity = Clock::now();
    t->bytesIn += len;
    std::string_view line(data, len);
    t->headBytes += len;
    if (line == "\r\n" || line == "\n") t->headEnded = true;
    constexpr std::string_view kLength = "content-length:";
    constexpr std::string_view kType = "content-type:";
    constexpr std::string_view kRetryAfter = "retry-after:";
    constexpr std::string_view kReferrerPolicy = "referrer-policy:";
    try {
        if (text::startsWithNoCase(line, "HTTP/")) {
            t->headStatus = statusOfLine(line);
            t->haveContentLength = false;
            t->contentLength.clear();
            t->contentType.clear();
            t->retryAfter.clear();
            t->referrerPolicy.clear();
            t->headBytes = len;
            t->headEnded = false;
            char* effective = nullptr;
            curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &effective);
            curl_easy_getinfo(t->easy, CURLINFO_REDIRECT_COUNT, &t->answeredRedirects);
            t->answeredUrl = effective != nullptr ? effective : "";
            if (t->trace != nullptr)
                tell(t->trace,
                     "  " + std::string(trimmed(line)) + "  " + shownAddress(t->answeredUrl));
        } else if (t->trace != nullptr && text::startsWithNoCase(line, "location:")) {
            tell(t->trace, "  -> " + shownAddress(trimmed(line.substr(9))));
        } else if (text::startsWithNoCase(line, kType)) {
            t->contentType.assign(trimmed(line.substr(kType.size())));
        } else if (text::startsWithNoCase(line, kRetryAfter)) {
            t->retryAfter.assign(trimmed(line.substr(kRetryAfter.size())));
        } else if (text::startsWithNoCase(line, kReferrerPolicy)) {
            if (!t->referrerPolicy.empty()) t->referrerPolicy += ",";
            t->referrerPolicy.append(trimmed(line.substr(kReferrerPolicy.size())));
        } else if (text::startsWithNoCase(line, kLength)) {
            std::string_view value = line.substr(kLength.size());
            while (!value.empty() && (value.back() == '\r' || value.back() == '\n'))
                value.remove_suffix(1);
            t->haveContentLength = true;
            t->contentLength.assign(value);
        }
    } catch (...) {
        t->noMemory = true;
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

// HTTP/2 where a TLS server offers it (ALPN), HTTP/1.1 with keep-alive
// otherwise; a transfer waits for a connection that may carry it as a
// stream rather than open one of its own. Only page reads ask for
// compression, which libcurl decodes; pictures and probes get the bytes and
// lengths as served.
void setTransport(CURL* e, const Plan& plan, std::string_view url) {
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    // Plain http never multiplexes (no h2c): nothing to wait for.
    if (text::startsWithNoCase(url, "https://")) curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L);
    // "": every encoding this libcurl decodes (gzip, deflate, br, zstd).
    if (plan.compressed) curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
}

void setBodyLimit(CURL* e, Transfer& t, std::size_t cap) {
    t.cap = cap;
    // A body kept up to the cap may announce any length.
    if (t.keepFirstBytes) return;
    // Refuses at once a body whose announced length is already too large.
    const auto most = static_cast<std::size_t>(std::numeric_limits<curl_off_t>::max());
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(std::min(cap, most)));
}

// libcurl's built-in CA bundle and folder, asked once.
struct BuiltInTrust {
    std::string file;
    std::string dir;
};

const BuiltInTrust& builtInTrust() {
    static const BuiltInTrust trust = [] {
        BuiltInTrust b;
        if (CURL* e = curl_easy_init()) {
            char* v = nullptr;
            if (curl_easy_getinfo(e, CURLINFO_CAINFO, &v) == CURLE_OK && v != nullptr) b.file = v;
            v = nullptr;
            if (curl_easy_getinfo(e, CURLINFO_CAPATH, &v) == CURLE_OK && v != nullptr) b.dir = v;
            curl_easy_cleanup(e);
        }
        return b;
    }();
    return trust;
}

// The CA certificates of a request. libcurl keeps a parsed bundle in its
// multi handle only while no CA folder is set; with the built-in folder left
// on, every new connection would read the whole bundle again.
void setTrust(CURL* e, const RequestOptions& o) {
    if (!o.checkCertificate) {
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
        return;
    }
    const BuiltInTrust& b = builtInTrust();
    const std::string file = o.caFile.empty() ? b.file : o.caFile;
    const std::string dir = !o.caDir.empty() ? o.caDir : (file.empty() ? b.dir : std::string());
    curl_easy_setopt(e, CURLOPT_CAINFO, file.empty() ? nullptr : file.c_str());
    curl_easy_setopt(e, CURLOPT_CAPATH, dir.empty() ? nullptr : dir.c_str());
}

// Whether the netrc file libcurl would read is there: $NETRC, else
// ~/.netrc. libcurl opens it for every transfer that may use it, so a
// loop looks for it at most once a second and names it to libcurl only
// while it is there.
class NetrcLookup {
  public:
    // The file to read, "" while there is none.
    const std::string& file() {
        const auto now = Clock::now();
        std::string path = pathNow();
        if (looked_ && path == path_ && now - lookedAt_ < kLookEvery) return found_;
        looked_ = true;
        lookedAt_ = now;
        path_ = std::move(path);
        struct stat st {};
        found_ = !path_.empty() && ::stat(path_.c_str(), &st) == 0 ? path_ : std::string();
        return found_;
    }

  private:
    static constexpr auto kLookEvery = std::chrono::seconds(1);

    // libcurl's own order: $NETRC, $HOME, the password database's home.
    static std::string pathNow() {
        const char* file = std::getenv("NETRC");
        if (file != nullptr && *file != '\0') return file;
        const char* home = std::getenv("HOME");
        if (home != nullptr && *home != '\0') return std::string(home) + "/.netrc";
        struct passwd pw {};
        struct passwd* found = nullptr;
        char buf[1024];
        if (::getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr &&
            found->pw_dir != nullptr)
            return std::string(found->pw_dir) + "/.netrc";
        return {};
    }

    bool looked_ = false;
    Clock::time_point lookedAt_{};
    std::string path_;
    std::string found_;
};

// The user's credentials go to their host only; libcurl keeps them from
// the hosts a redirect leads to (CURLOPT_UNRESTRICTED_AUTH off).
void setCredentials(CURL* e, const std::string& url, const RequestOptions& o, NetrcLookup& netrc) {
    curl_easy_setopt(e, CURLOPT_UNRESTRICTED_AUTH, 0L);
    if (!o.user.empty() && hostKeyOf(url) == hostKeyOf(o.authSite)) {
        curl_easy_setopt(e, CURLOPT_USERNAME, o.user.c_str());
        curl_easy_setopt(e, CURLOPT_PASSWORD, o.password.c_str());
    }
    if (!o.netrc) return;
    const std::string& file = netrc.file();
    if (file.empty()) return;
    curl_easy_setopt(e, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_OPTIONAL));
    curl_easy_setopt(e, CURLOPT_NETRC_FILE, file.c_str());
}

// A sink takes 2xx bodies of any length: only an error answer's body is
// kept, and briefly.
void setBodyTarget(CURL* e, Transfer& t, const Plan& plan) {
    if (plan.sink == nullptr) {
        setBodyLimit(e, t, plan.cap);
        return;
    }
    t.sink = plan.sink.get();
    t.cap = std::min(plan.cap, kKeptErrorBody);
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
    long verifyResult = 0;  // X509 verify result of a refused certificate
};

// The Content-Length of the latest head; -1 without a number. Lengths past
// what a long long holds are taken as its largest.
long long announcedTotal(const Transfer& t) {
    if (!t.haveContentLength) return -1;
    const std::string_view v = trimmed(t.contentLength);
    if (v.empty() || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    constexpr long long kMost = std::numeric_limits<long long>::max();
    long long n = 0;
    for (char c : v) {
        const int digit = c - '0';
        if (n > (kMost - digit) / 10) return kMost;
        n = n * 10 + digit;
    }
    return n;
}

// Status, final address, Content-Type and the HTML verdict of a finished
// transfer; the body is left to the caller.
void describe(std::string_view address, const Outcome& o, Transfer& t, FetchResult& r) {
    r.status = o.status;
    if (o.status == 0) return;
    r.finalAddress = t.answeredRedirects > 0 ? t.answeredUrl : std::string(address);
    r.contentType = t.contentType;
    r.referrerPolicy = t.referrerPolicy;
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
    r.leftUnread = r.notHtml && o.code != CURLE_OK;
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

// libcurl gives up on a head over its limits (one line, or all of them)
// with a code of memory or of reading; a real head is never near either.
constexpr std::size_t kHeadNeverThatLong = 256u << 10;

bool headOverLimit(const Outcome& o, const Transfer& t) {
    return o.status != 0 && !t.headEnded && t.headBytes >= kHeadNeverThatLong;
}

// The codes the loop can still get past the common ones: broken answers,
// limits of our own, and libcurl's words for the rest.
bool judgeAnswerFault(const Outcome& o, const Transfer& t, FetchResult& r) {
    switch (o.code) {
        case CURLE_OUT_OF_MEMORY:
            // A head cut short by the failure is one libcurl would not hold.
            fail(r, FetchFailure::Connection,
                 t.headEnded || t.noMemory ? "out of memory" : "header too long");
            return false;
#if LIBCURL_VERSION_NUM >= 0x080600
        case CURLE_TOO_LARGE:
            fail(r, FetchFailure::Connection, "header too long");
            return false;
#endif
        case CURLE_WRITE_ERROR:
            fail(r, FetchFailure::Connection, t.noMemory ? "out of memory" : "answer not kept");
            return false;
        case CURLE_BAD_CONTENT_ENCODING:
            fail(r, FetchFailure::Connection, "bad compressed answer");
            return false;
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            fail(r, FetchFailure::Connection, "HTTP/2 error");
            return true;
        case CURLE_FAILED_INIT:
        case CURLE_NOT_BUILT_IN:
        case CURLE_UNKNOWN_OPTION:
        case CURLE_BAD_FUNCTION_ARGUMENT:
            fail(r, FetchFailure::Connection, "no HTTP client");
            return false;
        default:
            fail(r, FetchFailure::Connection, text::asciiLower(curl_easy_strerror(o.code)));
            return false;
    }
}

// The failure and its words; true when trying again may help.
bool judge(const Outcome& o, const Transfer& t, FetchResult& r) {
    if (o.slow) {
        fail(r, FetchFailure::SlowTransfer, "too slow");
        return false;
    }
    // The status comes first: an error answer of any type or size is an
    // HTTP failure, never a page that is merely not HTML.
    const bool answered = o.code == CURLE_OK || o.code == CURLE_WRITE_ERROR ||
                          o.code == CURLE_FILESIZE_EXCEEDED || o.code == CURLE_PARTIAL_FILE;
    if (answered && o.status != 0 && !isSuccess(o.status)) {
        r.notHtml = false;
        r.leftUnread = false;
        fail(r, FetchFailure::HttpStatus, "HTTP " + std::to_string(o.status));
        return o.status == 429 || (o.status >= 500 && o.status < 600);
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
            if (headOverLimit(o, t)) {
                fail(r, FetchFailure::Connection, "header too long");
                return false;
            }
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
            // Only http and https addresses are requested: without a status
            // the answer had no HTTP status line (HTTP/0.9, another protocol).
            if (o.status != 0) {
                fail(r, FetchFailure::HttpStatus, "redirect to a non-http address");
            } else {
                fail(r, FetchFailure::Connection, "not an HTTP answer");
            }
            return false;
        case CURLE_URL_MALFORMAT:
            fail(r, FetchFailure::BadAddress, "bad address");
            return false;
        case CURLE_WEIRD_SERVER_REPLY:
            fail(r, FetchFailure::Connection,
                 o.status != 0 && !t.headEnded ? "bad header line" : "bad answer");
            return false;
        case CURLE_PEER_FAILED_VERIFICATION:
            fail(r, FetchFailure::Connection, certificateReason(o.verifyResult));
            return false;
        case CURLE_SSL_CACERT_BADFILE:
            fail(r, FetchFailure::Connection, "CA certificates unreadable");
            return false;
        case CURLE_SSL_CONNECT_ERROR:
            fail(r, FetchFailure::Connection, "TLS handshake failed");
            return false;
        case CURLE_PROXY:
            fail(r, FetchFailure::Connection, "proxy refused");
            return false;
        default:
            return judgeAnswerFault(o, t, r);
    }
}

// A complete 2xx answer without body bytes is still one the sink is told of.
void beginEmptyBody(const Outcome& o, Transfer& t) {
    if (t.sinkBegun || o.code != CURLE_OK || !isSuccess(o.status)) return;
    toSink(t, {}, announcedTotal(t));
}

bool refusedBySink(FetchResult& r) {
    r.ok = false;
    fail(r, FetchFailure::Refused, "refused");
    return false;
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

// Nobody listening there now rarely changes within seconds.
bool refusedFinal(const Outcome& o, const RequestOptions& options) {
    return o.code == CURLE_COULDNT_CONNECT && o.osErrno == ECONNREFUSED && !options.retryRefused;
}

long backoffMs(long baseMs, int retry) {
    long wait = std::max(0L, baseMs);
    for (int i = 1; i < retry && wait < kMostWaitMs; ++i) wait *= 2;
    return std::min(wait, kMostWaitMs);
}

long msBetween(Clock::time_point from, Clock::time_point to) {
    return static_cast<long>(std::chrono::duration_cast<milliseconds>(to - from).count());
}

// One request on its way: its easy handle, what libcurl writes into and the
// header lists and agent text that must live as long as the transfer.
struct Host;

struct Job {
    Request req;
    std::string host;
    Host* hostEntry = nullptr;  // the loop's entry for host, which stays put
    int tries = 0;              // made so far
    Clock::time_point readyAt{};
    CURL* easy = nullptr;
    Transfer t;
    std::unique_ptr<HeaderList> headers;
    std::unique_ptr<JarAttachment> jar;
    std::string agent;
    Clock::time_point windowStart{};
    Clock::time_point lastProgress{};
    std::size_t windowBytes = 0;
    std::size_t reported = 0;
    long lowSpeed = 0;  // the low-speed limit, lowered under a rate limit
};

struct Host {
    int slots = 0;    // transfers and retry waits of this host
    int limit = 0;    // 0: the loop's own
    long waitMs = 0;  // its own least wait between starts
    Clock::time_point nextStart{};
    // Its latest answer came over HTTP/2: streams on a few connections.
    bool multiplexed = false;
    // Requests that failed in a row, retries done, for want of an answer
    // (429 and 5xx included); past the limit, why: "" while not failing.
    int failuresInRow = 0;
    std::string failing;
    FetchFailure failingKind = FetchFailure::None;
    int answeredAtOnce = 0;  // since its latest trial started
};

}  // namespace

// The run's timeout in place of the operation's connect and stall limits.
void applyTimeout(Plan& plan, const RequestOptions& options) {
    if (options.timeoutMs <= 0) return;
    plan.connectMs = options.timeoutMs;
    plan.stallMs = options.timeoutMs;
}

Plan getPlan(Operation op, const FetchOptions& options) {
    Plan plan;
    plan.op = op;
    plan.connectMs = options.connectTimeoutMs;
    plan.stallMs = options.stallTimeoutMs;
    plan.maxRedirects = options.maxRedirects;
    plan.cap = options.maxBodyBytes;
    plan.htmlOnly = options.htmlOnly;
    plan.keepFirstBytes = op == Operation::Page && options.keepFirstBytes;
    plan.compressed = op == Operation::Page && !options.asServed;
    plan.progress = options.progress;
    applyTimeout(plan, options);
    plan.sink = options.sink;
    return plan;
}

Plan probePlan(const ProbeOptions& options) {
    Plan plan;
    plan.op = Operation::Probe;
    plan.connectMs = options.connectTimeoutMs;
    plan.stallMs = options.stallTimeoutMs;
    plan.maxRedirects = options.maxRedirects;
    applyTimeout(plan, options);
    return plan;
}

bool makeRequest(std::string_view address, std::string_view sent, Plan plan,
                 const RequestOptions& options, Request& out, Attempt& refused) {
    out.url = encodeAddress(sent);
    if (!allowedScheme(out.url)) {
        refused.result = badAddress();
        return false;
    }
    out.address = std::string(address);
    out.plan = std::move(plan);
    out.options = options;
    return true;
}

namespace {
// The polite unit of HTTP/2 is the connection: `transfers` of them per host,
// each carrying up to `streams` transfers.
void setMultiplexing(CURLM* multi, const LoopLimits& limits) {
    curl_multi_setopt(multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(limits.transfers));
    curl_multi_setopt(multi, CURLMOPT_MAX_CONCURRENT_STREAMS, static_cast<long>(limits.streams));
}
}  // namespace

std::string hostKeyOf(std::string_view address) {
    const std::size_t scheme = address.find("://");
    if (scheme == std::string_view::npos) return text::asciiLower(address);
    const std::size_t from = scheme + 3;
    std::size_t end = address.find_first_of("/?#", from);
    if (end == std::string_view::npos) end = address.size();
    std::string_view authority = address.substr(from, end - from);
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);
    return text::asciiLower(std::string(address.substr(0, from)) + std::string(authority));
}

struct Loop::Impl {
    LoopLimits limits;
    CURLM* multi = nullptr;
    std::vector<CURL*> spare;  // easy handles kept for the next transfers
    std::deque<std::unique_ptr<Job>> queued;
    std::vector<std::unique_ptr<Job>> waiting;  // retries, each holding its slot
    std::unordered_map<CURL*, std::unique_ptr<Job>> active;
    std::unordered_map<std::string, Host> hosts;
    RateBucket rate;
    NetrcLookup netrc;
    std::function<void()> settled;

    std::atomic<int> capacity{1};

    bool paused() const { return limits.paused != nullptr && limits.paused->load(); }
    int slotsUsed() const { return static_cast<int>(active.size() + waiting.size()); }
    int limitOf(const Host& h) const {
        const int own = h.multiplexed ? limits.transfers * limits.streams : limits.transfers;
        return h.limit > 0 ? std::min(h.limit, own) : own;
    }
    // The slots of hosts not known to multiplex: together they keep to the
    // transfers, one connection each.
    int plainSlots() const {
        int n = 0;
        for (const auto& [key, h] : hosts)
            if (!h.multiplexed) n += h.slots;
        return n;
    }
    bool mayStart(const Host& h, int plain) const {
        return h.slots < limitOf(h) && (h.multiplexed || plain < limits.transfers);
    }

    // Whether the host of a finished transfer spoke HTTP/2; an answer from
    // where a redirect led tells nothing about the host asked.
    void noteProtocol(const Job& job, long status) {
        if (status == 0 || hostKeyOf(job.t.answeredUrl) != job.host) return;
        long version = 0;
        curl_easy_getinfo(job.easy, CURLINFO_HTTP_VERSION, &version);
        job.hostEntry->multiplexed = version == CURL_HTTP_VERSION_2_0;
        const bool any = std::any_of(hosts.begin(), hosts.end(),
                                     [](const auto& kv) { return kv.second.multiplexed; });
        capacity = limits.transfers * (any ? limits.streams : 1);
    }

    CURL* takeEasy() {
        if (!spare.empty()) {
            CURL* e = spare.back();
            spare.pop_back();
            // Live connections and the name cache survive the reset.
            curl_easy_reset(e);
            return e;
        }
        return curl_easy_init();
    }

    bool idle() const { return queued.empty() && waiting.empty() && active.empty(); }

    // Answers the caller; heldSlot gives the job's slot back.
    void deliver(std::unique_ptr<Job> job, Attempt&& a, bool heldSlot = true) {
        Host& h = *job->hostEntry;
        if (heldSlot && h.slots > 0) --h.slots;
        // The job and all it holds (the body's sink among them) go first:
        // the answer may hand the sink on to another thread.
        std::function<void(Attempt &&)> done = std::move(job->req.done);
        job.reset();
        if (!done) return;
        try {
            done(std::move(a));
        } catch (...) {
            // A caller's failure is its own; the loop goes on.
        }
    }

    // A new request, or a retry whose wait has passed.
    void begin(std::unique_ptr<Job> job, bool holdsSlot, Clock::time_point now) {
        Host& h = *job->hostEntry;
        if (!holdsSlot) ++h.slots;
        if (!h.failing.empty()) h.answeredAtOnce = 0;
        ++job->tries;
        const std::function<void()>& started = job->req.options.onStart;
        if (job->tries == 1 && started) {
            try {
                started();
            } catch (...) {
            }
        }
        // Counted from after the start was told, so that no two starts told
        // to one host are closer than its wait.
        h.nextStart = Clock::now() + milliseconds(std::max(limits.hostWaitMs, h.waitMs));
        job->t = Transfer{};
        job->headers.reset();
        job->jar.reset();
        CURL* e = takeEasy();
        if (e == nullptr) {
            Attempt a;
            a.noClient = true;
            fail(a.result, FetchFailure::Connection, "no HTTP client");
            deliver(std::move(job), std::move(a));
            return;
        }
        job->easy = e;
        prepare(*job);
        applyRunChoices(*job);
        if (const auto* trace = job->req.options.trace.get()) {
            job->t.trace = trace;
            const char* method = job->req.plan.op == Operation::Probe ? "HEAD " : "GET ";
            tell(trace, method + shownAddress(job->req.url) +
                            (job->tries > 1 ? " (try " + std::to_string(job->tries) + ")" : ""));
        }
        job->windowStart = now;
        job->lastProgress = now;
        job->windowBytes = 0;
        job->reported = 0;
        job->t.lastActivity = now;
        if (curl_multi_add_handle(multi, e) != CURLM_OK) {
            job->jar.reset();
            spare.push_back(e);
            job->easy = nullptr;
            Attempt a;
            a.noClient = true;
            fail(a.result, FetchFailure::Connection, "no HTTP client");
            deliver(std::move(job), std::move(a));
            return;
        }
        // The job stays where it is: only its owner moves into the map.
        active.emplace(e, std::move(job));
    }

    void prepare(Job& job) {
        CURL* e = job.easy;
        const Plan& plan = job.req.plan;
        const RequestOptions& o = job.req.options;
        Transfer& t = job.t;
        t.htmlOnly = plan.htmlOnly;
        t.keepFirstBytes = plan.keepFirstBytes;
        job.agent = o.userAgent.empty()
                        ? std::string(plan.op == Operation::Picture ? kPictureAgent : kProbeAgent)
                        : o.userAgent;
        setCommon(e, job.req.url, t, plan, o);
        job.jar = std::make_unique<JarAttachment>(e, o);
        if (plan.op == Operation::Probe) {
            job.headers = std::make_unique<HeaderList>(
                std::initializer_list<std::string>{
                    "User-Agent: " + job.agent, "Accept-Language: zh-cn", "Connection: Keep-Alive"},
                o.headers);
            t.cap = 0;  // a HEAD answer has no body
            curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        } else if (plan.op == Operation::Page) {
            job.headers = std::make_unique<HeaderList>(
                std::initializer_list<std::string>{
                    "Content-Type: application/x-www-form-urlencoded"},
                o.headers);
            setBodyTarget(e, t, plan);
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
            curl_easy_setopt(e, CURLOPT_USERAGENT, job.agent.c_str());
        } else {
            // Always from the server, never from a cache on the way.
            job.headers = std::make_unique<HeaderList>(
                std::initializer_list<std::string>{"Accept: */*", "Cache-Control: no-cache",
                                                   "Pragma: no-cache", "Connection: Keep-Alive"},
                o.headers);
            setBodyTarget(e, t, plan);
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
            curl_easy_setopt(e, CURLOPT_USERAGENT, job.agent.c_str());
        }
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, job.headers->get());
        setTransport(e, plan, job.req.url);
    }

    // What the run chose for all its transfers: the trust, and the run's
    // rate, which the loop's transfers under way share.
    void applyRunChoices(Job& job) {
        const RequestOptions& o = job.req.options;
        setTrust(job.easy, o);
        setCredentials(job.easy, job.req.url, o, netrc);
        job.lowSpeed = o.lowSpeedBytesPerSec;
        if (o.limitRate <= 0) return;
        if (rate.rate != o.limitRate) {
            rate.rate = o.limitRate;
            rate.filled = Clock::now();
            rate.tokens = std::max(1.0, static_cast<double>(o.limitRate) / 4);
        }
        job.t.bucket = &rate;
        // Reads of about a second's worth of an equal share keep each
        // transfer's bytes coming in small steps.
        const long long share = std::max(1LL, o.limitRate / limits.transfers);
        curl_easy_setopt(
            job.easy, CURLOPT_BUFFERSIZE,
            static_cast<long>(std::clamp<long long>(share, 1024, CURL_MAX_WRITE_SIZE)));
        // Slow on purpose is not too slow.
        job.lowSpeed = std::min<long>(job.lowSpeed, static_cast<long>(share / 2));
    }

    // Resumes the transfers the rate held once bytes may come again; the ms
    // until that is due for those still held.
    long releaseHeld(Clock::time_point now) {
        if (rate.rate <= 0) return kSliceMs;
        rate.refill(now);
        long nearest = kSliceMs;
        for (auto& [e, job] : active) {
            Transfer& t = job->t;
            if (!t.heldForRate) continue;
            // A held transfer is not a stalled or slow one.
            t.lastActivity = now;
            job->windowStart = now;
            job->windowBytes = t.bytesIn;
            if (rate.tokens > 0) {
                t.heldForRate = false;
                curl_easy_pause(e, CURLPAUSE_CONT);
            } else {
                nearest = std::min(nearest, rate.msUntilAllowed());
            }
        }
        return nearest;
    }

    // The answer of a transfer that left the multi handle.
    Attempt conclude(Job& job, Outcome out) {
        Attempt a;
        FetchResult& result = a.result;
        Transfer& t = job.t;
        const Plan& plan = job.req.plan;
        if (out.code == CURLE_FILESIZE_EXCEEDED) t.overCap = true;
        // Ended by us at the cap: complete as far as it was wanted.
        if (out.code == CURLE_WRITE_ERROR && t.cut) out.code = CURLE_OK;
        curl_easy_getinfo(job.easy, CURLINFO_RESPONSE_CODE, &out.status);
        curl_easy_getinfo(job.easy, CURLINFO_OS_ERRNO, &out.osErrno);
        if (out.code == CURLE_PEER_FAILED_VERIFICATION)
            curl_easy_getinfo(job.easy, CURLINFO_SSL_VERIFYRESULT, &out.verifyResult);
        if (out.stopped) {
            a.result = stoppedResult();
            return a;
        }
        if (plan.op == Operation::Probe) {
            // curl refuses a Content-Length that is not a number; the answer
            // is still a 200 without a usable length.
            if (out.code == CURLE_WEIRD_SERVER_REPLY && out.status == 200 && !t.haveContentLength) {
                out.code = CURLE_OK;
                a.length = 0;
            } else if (out.code == CURLE_OK && out.status == 200) {
                a.length = std::max(0LL, announcedTotal(t));
            }
        }
        describe(job.req.address, out, t, result);
        if (t.sink != nullptr) beginEmptyBody(out, t);
        if (plan.op == Operation::Page) {
            // A failed read gives nothing, not the part that arrived.
            if (out.code == CURLE_OK && !t.overCap && !result.notHtml) {
                result.bytes = std::move(t.body);
                result.ok = isSuccess(out.status);
                result.cut = t.cut;
            }
        } else if (plan.op == Operation::Picture) {
            result.ok =
                out.code == CURLE_OK && !t.overCap && !result.notHtml && isSuccess(out.status);
            // A transfer that broke off keeps what arrived; one over the cap
            // or left for not being HTML keeps nothing.
            if (!t.overCap && !result.notHtml) result.bytes = std::move(t.body);
        } else {
            result.ok = a.length >= 0;
        }
        a.status = out.status;
        a.hostTrouble = t.sinkRefused ? refusedBySink(result) : judge(out, t, result);
        a.retry = a.hostTrouble && (t.sinkRefused || !refusedFinal(out, job.req.options));
        if (a.retry && out.status != 0 && !t.retryAfter.empty())
            a.retryAfterMs = retryAfterMs(t.retryAfter, std::time(nullptr));
        return a;
    }

    // Takes the transfer off the multi handle (an unfinished one loses its
    // connection, a finished one's goes back to the cache), then answers or
    // schedules its retry.
    void end(CURL* e, Outcome out, Clock::time_point now) {
        auto it = active.find(e);
        if (it == active.end()) return;
        std::unique_ptr<Job> job = std::move(it->second);
        active.erase(it);
        curl_multi_remove_handle(multi, e);
        Attempt a = conclude(*job, out);
        noteProtocol(*job, a.status);
        job->jar.reset();
        job->headers.reset();
        job->easy = nullptr;
        spare.push_back(e);

        const RequestOptions& o = job->req.options;
        if (!a.retry || job->tries > o.retries || a.result.stopped) {
            if (a.status == 0 && !a.result.stopped && !a.result.reason.empty())
                tell(o.trace.get(),
                     "  failed: " + a.result.reason + "  " + shownAddress(job->req.url));
            noteHealth(*job->hostEntry, a);
            deliver(std::move(job), std::move(a));
            return;
        }
        const long wait =
            a.retryAfterMs >= 0 ? a.retryAfterMs : backoffMs(o.retryBaseMs, job->tries);
        Host& h = *job->hostEntry;
        if (a.status == 429 || a.status == 503) {
            // The server asks for less: one transfer at a time from now on,
            // none before the wait is over.
            h.limit = 1;
            h.nextStart = std::max(h.nextStart, now + milliseconds(wait));
        }
        tell(o.trace.get(), "  retry in " + std::to_string(wait) + " ms: " + a.result.reason +
                                "  " + shownAddress(job->req.url));
        if (o.onRetryWait) {
            try {
                o.onRetryWait(job->tries, wait);
            } catch (...) {
            }
        }
        job->readyAt = now + milliseconds(wait);
        waiting.push_back(std::move(job));
    }

    void endStopped(Clock::time_point now) {
        std::vector<CURL*> stopped;
        for (auto& [e, job] : active)
            if (stopRequested(job->req.options.stop)) stopped.push_back(e);
        for (CURL* e : stopped) {
            Outcome out;
            out.stopped = true;
            end(e, out, now);
        }
        // Retries waiting hold their slot; requests queued have none yet.
        auto answerStopped = [&](auto& jobs, bool heldSlot) {
            for (auto it = jobs.begin(); it != jobs.end();) {
                if (!stopRequested((*it)->req.options.stop)) {
                    ++it;
                    continue;
                }
                std::unique_ptr<Job> job = std::move(*it);
                it = jobs.erase(it);
                Attempt a;
                a.result = stoppedResult();
                deliver(std::move(job), std::move(a), heldSlot);
            }
        };
        answerStopped(waiting, true);
        answerStopped(queued, false);
    }

    // A request's final outcome on its host: one more failure in a row, or
    // an answer that ends them. A name or TLS failure tells neither.
    void noteHealth(Host& h, const Attempt& a) {
        if (limits.failingAfter <= 0 || a.result.stopped || a.noClient) return;
        if (a.hostTrouble) {
            if (++h.failuresInRow < limits.failingAfter) return;
            h.failing = "host failing: " + a.result.reason;
            h.failingKind = a.result.failure;
            h.limit = 1;  // its trials go one at a time
        } else if (a.status != 0) {
            h.failuresInRow = 0;
            h.failing.clear();
            h.answeredAtOnce = 0;
        }
    }

    // The queued requests of failing hosts, answered without a transfer;
    // a host with nothing under way lets one through now and then as a trial.
    void answerFailing() {
        for (auto it = queued.begin(); it != queued.end();) {
            Host& h = *(*it)->hostEntry;
            if (h.failing.empty() ||
                (h.slots == 0 && h.answeredAtOnce >= kFailingHostTrialEvery - 1)) {
                ++it;
                continue;
            }
            ++h.answeredAtOnce;
            std::unique_ptr<Job> job = std::move(*it);
            it = queued.erase(it);
            Attempt a;
            fail(a.result, h.failingKind, h.failing);
            deliver(std::move(job), std::move(a), false);
        }
    }

    void startDue(Clock::time_point now) {
        if (paused()) return;
        answerFailing();
        for (auto it = waiting.begin(); it != waiting.end();) {
            if ((*it)->readyAt > now || (*it)->hostEntry->nextStart > now) {
                ++it;
                continue;
            }
            std::unique_ptr<Job> job = std::move(*it);
            it = waiting.erase(it);
            begin(std::move(job), true, now);
        }
        int plain = plainSlots();
        for (auto it = queued.begin(); it != queued.end() && slotsUsed() < capacity;) {
            Host& h = *(*it)->hostEntry;
            if (!mayStart(h, plain) || h.nextStart > now) {
                ++it;  // another host's request may go first
                continue;
            }
            std::unique_ptr<Job> job = std::move(*it);
            it = queued.erase(it);
            begin(std::move(job), false, now);
            plain = plainSlots();
        }
    }

    // Stall and low-speed limits, and progress, of each transfer; the ms
    // until the nearest of them is due.
    long watch(Clock::time_point now) {
        long nearest = kSliceMs;
        std::vector<std::pair<CURL*, Outcome>> over;
        for (auto& [e, jp] : active) {
            Job& job = *jp;
            const Plan& plan = job.req.plan;
            const RequestOptions& o = job.req.options;
            Transfer& t = job.t;
            const long wait = std::max(1L, plan.stallMs) - msBetween(t.lastActivity, now);
            if (wait <= 0) {
                Outcome out;
                out.code = CURLE_OPERATION_TIMEDOUT;
                over.emplace_back(e, out);
                continue;
            }
            nearest = std::min(nearest, wait);
            if (plan.op != Operation::Probe && job.lowSpeed > 0 && o.lowSpeedSeconds > 0) {
                const std::size_t share = static_cast<std::size_t>(job.lowSpeed) *
                                          static_cast<std::size_t>(o.lowSpeedSeconds);
                // A new window starts whenever the current one got its share.
                if (t.bytesIn - job.windowBytes >= share) {
                    job.windowStart = now;
                    job.windowBytes = t.bytesIn;
                } else if (now - job.windowStart >= std::chrono::seconds(o.lowSpeedSeconds)) {
                    Outcome out;
                    out.code = CURLE_OPERATION_TIMEDOUT;
                    out.slow = true;
                    over.emplace_back(e, out);
                    continue;
                }
            }
            if (plan.progress && t.bodyBytes != job.reported &&
                now - job.lastProgress >= kProgressEvery) {
                job.reported = t.bodyBytes;
                job.lastProgress = now;
                try {
                    plan.progress(static_cast<long long>(job.reported), announcedTotal(t));
                } catch (...) {
                }
            }
        }
        for (auto& [e, out] : over) end(e, out, now);
        return nearest;
    }

    // The ms until a waiting retry or a host's next start is due.
    long untilDue(Clock::time_point now) {
        long nearest = kSliceMs;
        auto consider = [&](Clock::time_point at) {
            nearest = std::min(nearest, std::max(0L, msBetween(now, at)));
        };
        for (auto& job : waiting) consider(std::max(job->readyAt, job->hostEntry->nextStart));
        if (slotsUsed() < capacity)
            for (auto& job : queued) consider(job->hostEntry->nextStart);
        return nearest;
    }
};

Loop::Loop(LoopLimits limits) : impl_(std::make_unique<Impl>()) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    impl_->limits = limits;
    impl_->limits.transfers = std::max(1, limits.transfers);
    impl_->limits.streams = std::max(1, limits.streams);
    impl_->capacity = impl_->limits.transfers;
    impl_->multi = curl_multi_init();
    if (impl_->multi != nullptr) {
        // Idle connections kept for reuse: more than the transfers, so
        // several hosts keep theirs.
        curl_multi_setopt(impl_->multi, CURLMOPT_MAXCONNECTS,
                          static_cast<long>(std::max(8, 4 * impl_->limits.transfers)));
        setMultiplexing(impl_->multi, impl_->limits);
    }
}

Loop::~Loop() {
    for (auto& [e, job] : impl_->active) {
        curl_multi_remove_handle(impl_->multi, e);
        job->jar.reset();
        curl_easy_cleanup(e);
    }
    impl_->active.clear();
    for (CURL* e : impl_->spare) curl_easy_cleanup(e);
    if (impl_->multi != nullptr) curl_multi_cleanup(impl_->multi);
}

int Loop::capacity() const {
    return impl_->capacity.load();
}

bool Loop::valid() const {
    return impl_->multi != nullptr;
}

void Loop::add(Request request) {
    auto job = std::make_unique<Job>();
    job->host = hostKeyOf(request.url);
    job->hostEntry = &impl_->hosts[job->host];
    job->req = std::move(request);
    auto& q = impl_->queued;
    if (!job->req.first) {
        q.push_back(std::move(job));
        return;
    }
    const auto after =
        std::find_if(q.begin(), q.end(), [](const auto& j) { return !j->req.first; });
    q.insert(after, std::move(job));
}

void Loop::step(long waitMs) {
    Impl& m = *impl_;
    auto now = Clock::now();
    m.endStopped(now);
    m.startDue(now);
    int running = 0;
    // The transfers that ended in a perform, handed to their ends.
    auto endDone = [&] {
        bool ended = false;
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(m.multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            Outcome out;
            out.code = msg->data.result;
            m.end(msg->easy_handle, out, Clock::now());
            ended = true;
        }
        return ended;
    };
    curl_multi_perform(m.multi, &running);
    endDone();
    now = Clock::now();
    long wait = std::min({waitMs, m.watch(now), m.releaseHeld(now)});
    if (m.idle()) {
        if (m.settled) m.settled();
        return;
    }
    // What ended may have freed a slot; what starts goes out now, before
    // answers finished while the server works on it.
    const std::size_t before = m.active.size();
    m.startDue(now);
    if (m.active.size() > before) {
        curl_multi_perform(m.multi, &running);
        // One that ended at once is not left to the wait.
        if (endDone()) wait = 0;
    }
    if (!m.paused()) wait = std::min(wait, m.untilDue(now));
    if (m.settled) m.settled();
    int activity = 0;
    curl_multi_poll(m.multi, nullptr, 0, static_cast<int>(std::max(0L, wait)), &activity);
}

bool Loop::idle() const {
    return impl_->idle();
}

int Loop::transferring() const {
    return static_cast<int>(impl_->active.size());
}

void Loop::setHostWait(std::string_view address, long ms) {
    impl_->hosts[hostKeyOf(address)].waitMs = std::max(0L, ms);
}

void Loop::onSettled(std::function<void()> call) {
    impl_->settled = std::move(call);
}

void Loop::wake() {
    if (impl_->multi != nullptr) curl_multi_wakeup(impl_->multi);
}

}  // namespace pictorva::net::detail

namespace pictorva::net {

long retryAfterMs(std::string_view value, std::time_t now) {
    value = detail::trimmed(value);
    if (value.empty()) return -1;
    if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        long seconds = 0;
        for (char c : value) {
            seconds = seconds * 10 + (c - '0');
            if (seconds >= detail::kMostWaitMs / 1000) return detail::kMostWaitMs;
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
    return seconds >= detail::kMostWaitMs / 1000 ? detail::kMostWaitMs
                                                 : static_cast<long>(seconds) * 1000;
}

}  // namespace pictorva::net
