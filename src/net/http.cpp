#include "net/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>

#include "text/text.h"

namespace pictorva::net {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kAllowedProtocols = "http,https";
constexpr const char* kProbeAgent =
    "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)";
constexpr const char* kPictureAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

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

class HeaderList {
  public:
    HeaderList() = default;
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    ~HeaderList() { curl_slist_free_all(list_); }
    void add(const char* line) {
        if (curl_slist* grown = curl_slist_append(list_, line)) list_ = grown;
    }
    curl_slist* get() const { return list_; }

  private:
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
    // Content-Length of the latest response head (a redirect's head is
    // followed by the next one).
    bool haveContentLength = false;
    std::string contentLength;
    std::string contentType;  // of the latest head too
    // The request the latest head answered; a redirect curl refuses to
    // follow still moves the effective address, so it is taken here.
    std::string answeredUrl;
    long answeredRedirects = 0;
};

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

std::string_view trimmed(std::string_view v) {
    while (!v.empty() && isBlank(v.front())) v.remove_prefix(1);
    while (!v.empty() && isBlank(v.back())) v.remove_suffix(1);
    return v;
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

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t len = size * count;
    t->lastActivity = Clock::now();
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
    std::string_view line(data, len);
    constexpr std::string_view kLength = "content-length:";
    constexpr std::string_view kType = "content-type:";
    try {
        if (text::startsWithNoCase(line, "HTTP/")) {
            t->haveContentLength = false;
            t->contentLength.clear();
            t->contentType.clear();
            char* effective = nullptr;
            curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &effective);
            curl_easy_getinfo(t->easy, CURLINFO_REDIRECT_COUNT, &t->answeredRedirects);
            t->answeredUrl = effective != nullptr ? effective : "";
        } else if (text::startsWithNoCase(line, kType)) {
            t->contentType.assign(trimmed(line.substr(kType.size())));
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

void setCommon(CURL* e, const std::string& url, Transfer& t, long connectTimeoutMs) {
    t.easy = e;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
    // The page's own path reaches the server, "../" included.
    curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
    // Direct connections: the program reads no environment variables.
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, std::max(1L, connectTimeoutMs));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
}

void setBodyLimits(CURL* e, const FetchOptions& options, Transfer& t) {
    t.cap = options.maxBodyBytes;
    // Refuses at once a body whose announced length is already too large.
    const auto most = static_cast<std::size_t>(std::numeric_limits<curl_off_t>::max());
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(std::min(options.maxBodyBytes, most)));
    if (options.maxRedirects > 0) {
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(options.maxRedirects));
    }
}

struct Outcome {
    CURLcode code = CURLE_FAILED_INIT;
    long status = 0;
};

// Runs the prepared transfer to its end; gives up when nothing has arrived
// for stallMs, or when totalMs (if positive) has passed.
Outcome perform(Client& c, CURL* e, Transfer& t, long stallMs, long totalMs) {
    Outcome out;
    CURLM* m = c.multi();
    if (curl_multi_add_handle(m, e) != CURLM_OK) return out;
    const auto start = Clock::now();
    t.lastActivity = start;
    stallMs = std::max(1L, stallMs);
    for (;;) {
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
            return static_cast<long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(now - from).count());
        };
        long wait = stallMs - msSince(t.lastActivity);
        if (totalMs > 0) wait = std::min(wait, totalMs - msSince(start));
        if (wait <= 0) {
            out.code = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        int activity = 0;
        curl_multi_poll(m, nullptr, 0, static_cast<int>(std::min(wait, 1000L)), &activity);
    }
    if (out.code == CURLE_FILESIZE_EXCEEDED) t.overCap = true;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &out.status);
    // Removing an unfinished transfer closes its connection; a finished one
    // goes back to the cache.
    curl_multi_remove_handle(m, e);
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

FetchResult readUrl(std::string_view address, const FetchOptions& options) {
    FetchResult result;
    try {
        const std::string url = encodeAddress(address);
        if (!allowedScheme(url)) return result;
        Client& c = client();
        if (!c.valid()) return result;
        CURL* e = c.freshEasy();
        Transfer t;
        t.htmlOnly = options.htmlOnly;
        HeaderList headers;
        headers.add("Content-Type: application/x-www-form-urlencoded");
        setCommon(e, url, t, options.connectTimeoutMs);
        setBodyLimits(e, options, t);
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
        const Outcome o = perform(c, e, t, options.stallTimeoutMs, 0);
        describe(address, o, t, result);
        // A failed read gives nothing, not the part that arrived.
        if (o.code == CURLE_OK && !t.overCap && !result.notHtml) {
            result.bytes = std::move(t.body);
            result.ok = isSuccess(o.status);
        }
    } catch (...) {
        result = FetchResult{};
    }
    return result;
}

std::string readUrlBytes(std::string_view address) {
    return readUrl(address).bytes;
}

int probeContentLength(std::string_view address) {
    return probeContentLength(address, {});
}

int probeContentLength(std::string_view address, const ProbeOptions& options) {
    try {
        const std::string url = encodeAddress(address);
        if (!allowedScheme(url)) return -1;
        Client& c = client();
        if (!c.valid()) return -2;
        CURL* e = c.freshEasy();
        Transfer t;
        HeaderList headers;
        headers.add(kProbeAgent);
        headers.add("Accept-Language: zh-cn");
        headers.add("Connection: Keep-Alive");
        setCommon(e, url, t, options.connectTimeoutMs);
        t.cap = 0;  // a HEAD answer has no body
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
        if (options.maxRedirects > 0) {
            curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(options.maxRedirects));
        }
        const Outcome o = perform(c, e, t, options.stallTimeoutMs, options.totalTimeoutMs);
        // curl refuses a Content-Length that is not a number; the answer is
        // still a 200 without a usable length.
        if (o.code == CURLE_WEIRD_SERVER_REPLY && o.status == 200 && !t.haveContentLength) return 0;
        if (o.code != CURLE_OK || o.status != 200) return -1;
        if (!t.haveContentLength) return 0;
        return text::truncateToInt(text::leadingNumber(t.contentLength));
    } catch (...) {
        return -1;
    }
}

FetchResult fetchPicture(std::string_view address, const FetchOptions& options) {
    FetchResult result;
    try {
        const std::string url = encodeAddress(address.substr(0, address.find('#')));
        if (!allowedScheme(url)) return result;
        Client& c = client();
        if (!c.valid()) return result;
        CURL* e = c.freshEasy();
        Transfer t;
        t.htmlOnly = options.htmlOnly;
        HeaderList headers;
        headers.add("Accept: */*");
        // Always from the server, never from a cache on the way.
        headers.add("Cache-Control: no-cache");
        headers.add("Pragma: no-cache");
        setCommon(e, url, t, options.connectTimeoutMs);
        setBodyLimits(e, options, t);
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
        curl_easy_setopt(e, CURLOPT_USERAGENT, kPictureAgent);
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
        const Outcome o = perform(c, e, t, options.stallTimeoutMs, 0);
        describe(address, o, t, result);
        result.ok = o.code == CURLE_OK && !t.overCap && !result.notHtml && isSuccess(o.status);
        // A transfer that broke off keeps what arrived; one over the cap or
        // left for not being HTML keeps nothing.
        if (!t.overCap && !result.notHtml) result.bytes = std::move(t.body);
    } catch (...) {
        result = FetchResult{};
    }
    return result;
}

std::string fetchPictureBytes(std::string_view address) {
    return fetchPicture(address).bytes;
}

}  // namespace pictorva::net
