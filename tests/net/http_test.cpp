#include "net/http.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/servers.h"

namespace net = pictorva::net;
using namespace std::chrono_literals;

namespace {

using nettest::ClosedPort;
using nettest::firstLine;
using nettest::holdUntilClosed;
using nettest::RawServer;
using nettest::sendAll;

// Short limits, so the failure cases end quickly.
net::FetchOptions quick(std::size_t cap = 64u << 20) {
    net::FetchOptions o;
    o.connectTimeoutMs = 2000;
    o.stallTimeoutMs = 1000;
    o.maxBodyBytes = cap;
    return o;
}

const std::string kPage = "<html><body>page</body></html>";
const std::string kNotFound = "<html><body>not found</body></html>";
const std::string kPicture("\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\xFF\xD9", 14);
const std::string kBig(10000, 'x');
constexpr std::size_t kLarge = 16u << 20;

struct Seen {
    std::string method, target, path, version;
    httplib::Headers headers;
    int remotePort = -1;

    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// A cpp-httplib server on a free loopback port that records every request.
class HttpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        using httplib::Request;
        using httplib::Response;
        route("/page", [](const Request&, Response& res) { res.set_content(kPage, "text/html"); });
        route("/picture",
              [](const Request&, Response& res) { res.set_content(kPicture, "image/jpeg"); });
        route("/missing", [](const Request&, Response& res) {
            res.status = 404;
            res.set_content(kNotFound, "text/html");
        });
        route("/redirect", [](const Request&, Response& res) { res.set_redirect("/page"); });
        route("/redirect-big", [](const Request&, Response& res) { res.set_redirect("/big"); });
        // Two hops, both relative; the first answer has a body and type of its own.
        route("/hop/twice", [](const Request&, Response& res) {
            res.set_redirect("../redirect");
            res.set_content("moved", "text/plain");
        });
        route("/to-absolute",
              [this](const Request&, Response& res) { res.set_redirect(url("/page")); });
        route("/moved", [](const Request& req, Response& res) {
            res.set_redirect(req.get_param_value("to"));
            res.set_content("moved", "text/plain");
        });
        route("/typed", [](const Request& req, Response& res) {
            res.set_content(kPage, req.get_param_value("type"));
        });
        // kLarge bytes of the type asked for, counting what the socket took
        // and each answer's end (sent whole, or given up when the client left).
        route("/large", [this](const Request& req, Response& res) {
            res.set_content_provider(
                kLarge, req.get_param_value("type"),
                [this](std::size_t, std::size_t length, httplib::DataSink& sink) {
                    static const std::string chunk(64u << 10, 'v');
                    const std::size_t n = std::min(length, chunk.size());
                    if (!sink.write(chunk.data(), n)) return false;
                    largeSent_ += n;
                    return true;
                },
                [this](bool) {
                    {
                        std::lock_guard lock(mutex_);
                        ++largeEnded_;
                    }
                    largeEndedCv_.notify_all();
                });
        });
        route("/to-file",
              [](const Request&, Response& res) { res.set_redirect("file:///etc/passwd"); });
        route("/loop", [](const Request&, Response& res) { res.set_redirect("/loop"); });
        route("/big", [](const Request&, Response& res) { res.set_content(kBig, "text/plain"); });
        route("/big-chunked", [](const Request&, Response& res) {
            res.set_chunked_content_provider("text/plain",
                                             [](std::size_t offset, httplib::DataSink& sink) {
                                                 sink.write(kBig.data() + offset, 1000);
                                                 if (offset + 1000 >= kBig.size()) sink.done();
                                                 return true;
                                             });
        });
        // Reuse is counted over more requests than httplib's default of 5.
        server_.routes().set_keep_alive_max_count(100);
        ASSERT_TRUE(server_.start());
    }

    std::string url(const std::string& path) const { return server_.url(path); }

    std::vector<Seen> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    int countOf(const std::string& path) {
        int n = 0;
        for (const Seen& s : seen()) n += s.path == path ? 1 : 0;
        return n;
    }

    std::atomic<std::size_t> largeSent_{0};
    // Until the server has ended `count` answers of /large in all (bounded).
    bool largeAnswersEnded(int count) {
        std::unique_lock lock(mutex_);
        return largeEndedCv_.wait_for(lock, std::chrono::seconds(20),
                                      [&] { return largeEnded_ >= count; });
    }
    int largeEnded_ = 0;  // guarded by mutex_
    std::condition_variable largeEndedCv_;

  private:
    void route(const std::string& path, httplib::Server::Handler handler) {
        server_.routes().Get(path,
                             [this, handler](const httplib::Request& req, httplib::Response& res) {
                                 {
                                     std::lock_guard lock(mutex_);
                                     seen_.push_back({req.method, req.target, req.path, req.version,
                                                      req.headers, req.remote_port});
                                 }
                                 handler(req, res);
                             });
    }

    std::mutex mutex_;
    std::vector<Seen> seen_;
    // Last, so it stops before what its routes use is gone.
    nettest::LocalServer server_;
};

TEST_F(HttpTest, ReadUrlGetsPageWithItsOwnRequest) {
    net::FetchResult r = net::readUrl(url("/page"), quick());
    EXPECT_EQ(r.bytes, kPage);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(net::readUrl(url("/page")).bytes, kPage);

    auto s = seen();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].method, "GET");
    EXPECT_EQ(s[0].version, "HTTP/1.1");
    EXPECT_EQ(s[0].header("Content-Type"), "application/x-www-form-urlencoded");
    // The size probe's user agent, what the Windows component sent.
    EXPECT_EQ(s[0].header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)");
    EXPECT_EQ(s[0].header("Content-Length"), "");
}

TEST_F(HttpTest, FetchPictureSendsNoFragmentOverHttp11WithItsHeaders) {
    net::FetchResult r = net::fetchPicture(url("/picture#part#more"), quick());
    EXPECT_EQ(r.bytes, kPicture);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(net::fetchPicture(url("/picture#x")).bytes, kPicture);

    auto s = seen();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].target, "/picture");
    EXPECT_EQ(s[0].method, "GET");
    EXPECT_EQ(s[0].version, "HTTP/1.1");
    EXPECT_EQ(s[0].header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)");
    EXPECT_EQ(s[0].header("Accept"), "*/*");
    EXPECT_EQ(s[0].header("Cache-Control"), "no-cache");
    EXPECT_EQ(s[0].header("Pragma"), "no-cache");
}

TEST_F(HttpTest, ErrorPageBodyComesBackButIsNoSuccess) {
    for (auto fetch : {&net::readUrl, &net::fetchPicture}) {
        net::FetchResult r = fetch(url("/missing"), quick());
        EXPECT_EQ(r.bytes, kNotFound);
        EXPECT_EQ(r.status, 404);
        EXPECT_FALSE(r.ok);
    }
    EXPECT_EQ(net::readUrl(url("/missing")).bytes, kNotFound);
    EXPECT_EQ(net::fetchPicture(url("/missing")).bytes, kNotFound);
    EXPECT_EQ(net::probeContentLength(url("/missing"), {}), -1);
}

TEST_F(HttpTest, RedirectsAreFollowedWithinTheLimit) {
    for (auto fetch : {&net::readUrl, &net::fetchPicture}) {
        net::FetchResult r = fetch(url("/redirect"), quick());
        EXPECT_EQ(r.bytes, kPage);
        EXPECT_TRUE(r.ok);
    }

    net::FetchOptions limited = quick();
    limited.maxRedirects = 3;
    net::FetchResult r = net::readUrl(url("/loop"), limited);
    EXPECT_EQ(r.bytes, "");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(countOf("/loop"), 4);  // the first request and three redirects
}

TEST_F(HttpTest, OnlyHttpAndHttpsAreRequested) {
    for (auto fetch : {&net::readUrl, &net::fetchPicture}) {
        net::FetchResult r = fetch(url("/to-file"), quick());
        EXPECT_EQ(r.bytes, "");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(fetch("file:///etc/passwd", quick()).bytes, "");
    }
    EXPECT_EQ(net::readUrl("file:///etc/passwd").bytes, "");
    EXPECT_EQ(net::fetchPicture("file:///etc/passwd").bytes, "");
    EXPECT_EQ(net::probeContentLength("file:///etc/passwd", {}), -1);

    // Another scheme pointed at a live port makes no connection at all.
    RawServer raw("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    const std::string ftp = "ftp://127.0.0.1:" + std::to_string(raw.port()) + "/x.jpg";
    EXPECT_EQ(net::readUrl(ftp).bytes, "");
    EXPECT_EQ(net::fetchPicture(ftp).bytes, "");
    EXPECT_EQ(net::probeContentLength(ftp, {}), -1);
    EXPECT_EQ(raw.accepted(), 0);

    // The scheme is case-insensitive.
    EXPECT_EQ(net::readUrl("HTTP" + url("/page").substr(4)).bytes, kPage);
}

TEST_F(HttpTest, BodyOverTheCapIsAFailedRead) {
    struct Case {
        const char* path;
        std::size_t cap;
        bool ok;
    };
    // With a length announced and without one (chunked); exactly the cap passes.
    const Case cases[] = {{"/big", 10000, true},
                          {"/big", 9999, false},
                          {"/big-chunked", 10000, true},
                          {"/big-chunked", 9999, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " cap " + std::to_string(c.cap));
        for (auto fetch : {&net::readUrl, &net::fetchPicture}) {
            net::FetchResult r = fetch(url(c.path), quick(c.cap));
            EXPECT_EQ(r.ok, c.ok);
            EXPECT_EQ(r.bytes, c.ok ? kBig : "");
        }
        // Kept up to the cap, the read is good with the bytes that fit.
        net::FetchOptions prefix = quick(c.cap);
        prefix.keepFirstBytes = true;
        const net::FetchResult r = net::readUrl(url(c.path), prefix);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.failure, net::FetchFailure::None);
        EXPECT_EQ(r.bytes, kBig.substr(0, c.cap));
        EXPECT_EQ(r.cut, !c.ok);
    }
}

// What a body sink is told; it refuses bytes past refuseAfter.
struct RecordingSink : net::BodySink {
    std::vector<long long> begins;
    std::string bytes;
    std::size_t refuseAfter = std::numeric_limits<std::size_t>::max();
    bool begin(long long announced) override {
        begins.push_back(announced);
        bytes.clear();
        return true;
    }
    bool write(std::string_view b) override {
        bytes.append(b);
        return bytes.size() <= refuseAfter;
    }
};

// A sink takes 2xx bodies whatever the memory cap; error bodies stay in
// bytes; a sink that says no ends the transfer.
TEST_F(HttpTest, SinkTakesSuccessBodiesAsTheyArrive) {
    for (auto fetch : {&net::readUrl, &net::fetchPicture}) {
        net::FetchOptions o = quick(1u << 20);
        auto sink = std::make_shared<RecordingSink>();
        o.sink = sink;
        net::FetchResult r = fetch(url("/large?type=image/jpeg"), o);
        EXPECT_TRUE(r.ok) << r.reason;
        EXPECT_EQ(r.bytes, "");
        EXPECT_EQ(sink->begins, (std::vector<long long>{static_cast<long long>(kLarge)}));
        EXPECT_EQ(sink->bytes, std::string(kLarge, 'v'));

        sink = std::make_shared<RecordingSink>();
        o.sink = sink;
        r = fetch(url("/missing"), o);
        EXPECT_EQ(r.status, 404);
        EXPECT_EQ(r.bytes, kNotFound);
        EXPECT_TRUE(sink->begins.empty());

        // An empty 2xx body is still begun.
        sink = std::make_shared<RecordingSink>();
        o.sink = sink;
        RawServer empty("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        r = fetch(empty.url("/e.jpg"), o);
        EXPECT_TRUE(r.ok) << r.reason;
        EXPECT_EQ(sink->begins, (std::vector<long long>{0}));

        sink = std::make_shared<RecordingSink>();
        sink->refuseAfter = 1u << 20;
        o.sink = sink;
        r = fetch(url("/large?type=image/jpeg"), o);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.failure, net::FetchFailure::Refused);
        EXPECT_LE(sink->bytes.size(), (1u << 20) + (64u << 10));
    }
}

// A try that broke off part-way is void: the sink begins again and ends
// with the whole body of the try that succeeded.
TEST(HttpTransfer, RetriedBodyBeginsAgainInTheSink) {
    const std::string whole(1000, 'w');
    std::atomic<int> answers{0};
    RawServer raw([&](int fd) {
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n";
        sendAll(fd, head + (answers++ == 0 ? whole.substr(0, 400) : whole));
    });
    net::FetchOptions o = quick();
    o.retries = 1;
    o.retryBaseMs = 0;
    auto sink = std::make_shared<RecordingSink>();
    o.sink = sink;
    net::FetchResult r = net::fetchPicture(raw.url("/a.jpg"), o);
    EXPECT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(sink->begins, (std::vector<long long>{1000, 1000}));
    EXPECT_EQ(sink->bytes, whole);
}

TEST_F(HttpTest, ProbeReadsContentLengthOfHeadAnswer) {
    EXPECT_EQ(net::probeContentLength(url("/big"), {}), 10000);
    // A moved picture keeps its size; a redirect to another scheme or without
    // end is a failed probe.
    EXPECT_EQ(net::probeContentLength(url("/redirect-big"), {}), 10000);
    EXPECT_EQ(net::probeContentLength(url("/to-file"), {}), -1);
    EXPECT_EQ(net::probeContentLength(url("/loop"), {}), -1);
    net::ProbeOptions noRedirects;
    noRedirects.maxRedirects = 0;
    EXPECT_EQ(net::probeContentLength(url("/redirect-big"), noRedirects), -1);

    auto s = seen();
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s[0].method, "HEAD");
    EXPECT_EQ(s[0].header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)");
    EXPECT_EQ(s[0].header("Accept-Language"), "zh-cn");
    EXPECT_EQ(s[0].header("Connection"), "Keep-Alive");
}

// Percent-encodes all but letters, digits and '/', for a query value.
std::string queryValue(const std::string& v) {
    std::string out;
    for (char c : v) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '/') {
            out += c;
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
            out += hex;
        }
    }
    return out;
}

TEST_F(HttpTest, FinalAddressAndTypeAreThoseOfTheLastAnswer) {
    struct Case {
        std::string path, finalPath, type;
    };
    // Without a redirect the address comes back exactly as given.
    const Case cases[] = {
        {"/page", "/page", "text/html"},
        {"/page?q=a b", "/page?q=a b", "text/html"},
        {"/picture", "/picture", "image/jpeg"},
        {"/redirect", "/page", "text/html"},
        {"/to-absolute", "/page", "text/html"},
        {"/hop/twice", "/page", "text/html"},
        {"/typed?type=Text/HTML%3B%20Charset%3DUTF-8", "/typed?type=Text/HTML%3B%20Charset%3DUTF-8",
         "Text/HTML; Charset=UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        for (auto fetch : {&net::readUrl, &net::fetchPicture}) {
            net::FetchResult r = fetch(url(c.path), quick());
            EXPECT_TRUE(r.ok);
            EXPECT_EQ(r.finalAddress, url(c.finalPath));
            EXPECT_EQ(r.contentType, c.type);
            EXPECT_FALSE(r.notHtml);
        }
    }
    EXPECT_EQ(countOf("/redirect"), 4);  // reached from /hop/twice as well

    // A refused redirect ends at the answer that made it.
    net::FetchResult refused = net::readUrl(url("/to-file"), quick());
    EXPECT_EQ(refused.status, 302);
    EXPECT_EQ(refused.finalAddress, url("/to-file"));

    // The type of a redirect does not outlive it.
    RawServer raw("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    net::FetchResult untyped = net::readUrl(url("/moved?to=" + queryValue(raw.url("/x"))), quick());
    EXPECT_EQ(untyped.bytes, "ok");
    EXPECT_EQ(untyped.finalAddress, raw.url("/x"));
    EXPECT_EQ(untyped.contentType, "");
}

net::FetchOptions htmlOnly(std::size_t cap = 64u << 20) {
    net::FetchOptions o = quick(cap);
    o.htmlOnly = true;
    return o;
}

TEST_F(HttpTest, HtmlOnlyReadsPagesAndLeavesOtherTypesAfterTheirHead) {
    struct Case {
        std::string type;
        bool html;
        std::size_t cap = 64u << 20;
    };
    const Case cases[] = {
        {"text/html", true},
        {"text/html; charset=utf-8", true},
        {"TEXT/HTML", true},
        {"application/xhtml+xml; charset=utf-8", true},
        {"text/css", false},
        {"application/javascript", false},
        {"image/jpeg", false},
        {"video/mp4", false},
        {"text/plain", false},
        {"text/htmlx", false},
        // Refused for its announced length before any byte: still known by type.
        {"video/mp4", false, 1u << 20},
    };
    int asked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type + " cap " + std::to_string(c.cap));
        for (auto fetch : {&net::readUrl, &net::fetchPicture}) {
            largeSent_ = 0;
            const std::string path = "/large?type=" + queryValue(c.type);
            net::FetchResult r = fetch(url(path), htmlOnly(c.cap));
            // The server's count is whole once its answer has ended.
            ASSERT_TRUE(largeAnswersEnded(++asked));
            EXPECT_EQ(r.status, 200);
            EXPECT_EQ(r.contentType, c.type);
            EXPECT_EQ(r.finalAddress, url(path));
            if (c.html) {
                EXPECT_TRUE(r.ok);
                EXPECT_FALSE(r.notHtml);
                EXPECT_EQ(r.bytes.size(), kLarge);
                EXPECT_EQ(largeSent_, kLarge);
            } else {
                EXPECT_FALSE(r.ok);
                EXPECT_TRUE(r.notHtml);
                EXPECT_EQ(r.bytes, "");
                // At most what the socket buffers took before the hang-up.
                EXPECT_LT(largeSent_, kLarge / 4);
            }
        }
    }

    // An error page is still read; without the option nothing is left.
    net::FetchResult missing = net::readUrl(url("/missing"), htmlOnly());
    EXPECT_EQ(missing.bytes, kNotFound);
    EXPECT_EQ(missing.status, 404);
    EXPECT_FALSE(missing.notHtml);
    net::FetchResult picture = net::readUrl(url("/picture"), quick());
    EXPECT_EQ(picture.bytes, kPicture);
    EXPECT_FALSE(picture.notHtml);
}

TEST(HttpHtmlOnly, UntypedBodyIsHtmlWhenItOpensWithATag) {
    struct Case {
        std::string body;
        bool html;
    };
    const std::string bom = "\xEF\xBB\xBF";
    const Case cases[] = {
        {"<!doctype html><html></html>", true},
        {"<!DOCTYPE HTML PUBLIC>", true},
        {" \r\n\t<html><body>x</body></html>", true},
        {bom + "\n  <head></head>", true},
        {"<!-- comment --><div>x</div>", true},
        {"<p>", true},
        {std::string(1023, ' ') + "<html>", true},  // the tag opens at byte 1024
        {std::string(1024, ' ') + "<html>", false},
        {std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), false},
        {"GIF89a<html>", false},
        {"body { color: red }", false},
        {bom + bom + "<html>", false},
        {"  \r\n", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.body.substr(0, 40)));
        RawServer raw("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(c.body.size()) +
                      "\r\nConnection: close\r\n\r\n" + c.body);
        for (auto fetch : {&net::readUrl, &net::fetchPicture}) {
            net::FetchResult r = fetch(raw.url("/p"), htmlOnly());
            EXPECT_EQ(r.status, 200);
            EXPECT_EQ(r.contentType, "");
            EXPECT_EQ(r.ok, c.html);
            EXPECT_EQ(r.notHtml, !c.html);
            EXPECT_EQ(r.bytes, c.html ? c.body : "");
        }
    }
}

TEST(HttpHtmlOnly, UntypedBodyIsJudgedAcrossPiecesAndLeftEarly) {
    // The BOM and the blanks come in separate pieces before the tag.
    const std::string pieces[] = {"\xEF\xBB", "\xBF \r\n", "<html></html>"};
    RawServer slow([&](int fd) {
        sendAll(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
        for (const std::string& p : pieces) {
            char size[16];
            std::snprintf(size, sizeof size, "%zx\r\n", p.size());
            sendAll(fd, size + p + "\r\n");
            std::this_thread::sleep_for(50ms);
        }
        sendAll(fd, "0\r\n\r\n");
    });
    net::FetchResult page = net::readUrl(slow.url("/p"), htmlOnly());
    EXPECT_TRUE(page.ok);
    EXPECT_EQ(page.bytes, pieces[0] + pieces[1] + pieces[2]);

    // A binary body announced long is left on its first bytes: the server
    // sees the hang-up before its 3 s wait and the 5 s stall limit are out.
    std::atomic<int> abandoned{0};
    {
        RawServer binary([&](int fd) {
            sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" +
                            std::string("\0\x01\x02\x03", 4));
            abandoned += holdUntilClosed(fd);
        });
        net::FetchOptions options = htmlOnly();
        options.stallTimeoutMs = 5000;
        net::FetchResult r = net::readUrl(binary.url("/v"), options);
        EXPECT_TRUE(r.notHtml);
        EXPECT_EQ(r.bytes, "");
    }
    EXPECT_EQ(abandoned, 1);
}

TEST_F(HttpTest, SequentialCallsReuseOneConnection) {
    EXPECT_EQ(net::readUrl(url("/page")).bytes, kPage);
    EXPECT_EQ(net::probeContentLength(url("/big"), {}), 10000);
    EXPECT_EQ(net::readUrl(url("/picture")).bytes, kPicture);
    EXPECT_EQ(net::readUrl(url("/missing")).bytes, kNotFound);

    auto s = seen();
    ASSERT_EQ(s.size(), 4u);
    for (const Seen& one : s) EXPECT_EQ(one.remotePort, s[0].remotePort) << one.path;

    // A large read left for not being HTML closes its connection; the next
    // ones start a new one and keep it.
    net::FetchResult video = net::readUrl(url("/large?type=video/mp4"), htmlOnly());
    EXPECT_TRUE(video.notHtml);
    EXPECT_EQ(net::readUrl(url("/page"), htmlOnly()).bytes, kPage);
    EXPECT_EQ(net::readUrl(url("/page"), htmlOnly()).bytes, kPage);
    s = seen();
    ASSERT_EQ(s.size(), 7u);
    EXPECT_NE(s[5].remotePort, s[4].remotePort);
    EXPECT_EQ(s[6].remotePort, s[5].remotePort);
    // A short one is read to its end instead, and its connection kept.
    for (const char* path : {"/big", "/typed?type=text/plain", "/typed?type=text/css", "/page"}) {
        net::FetchResult r = net::readUrl(url(path), htmlOnly());
        EXPECT_EQ(r.notHtml, std::string(path) != "/page") << path;
    }
    s = seen();
    ASSERT_EQ(s.size(), 11u);
    for (std::size_t i = 7; i < s.size(); ++i) EXPECT_EQ(s[i].remotePort, s[6].remotePort) << i;

    // Another thread has its own client.
    std::string fromThread;
    std::thread([&] { fromThread = net::readUrl(url("/page")).bytes; }).join();
    EXPECT_EQ(fromThread, kPage);
}

TEST(HttpProbe, HeadAnswerTable) {
    struct Case {
        const char* head;
        long long expected;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\n", 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: 4096\r\n", 4096},
        {"HTTP/1.1 200 OK\r\ncontent-length:  77\r\n", 77},
        {"HTTP/1.1 200 OK\r\nContent-Length: 10737418240\r\n", 10737418240LL},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n",
         std::numeric_limits<long long>::max()},
        {"HTTP/1.1 200 OK\r\nContent-Length: abc\r\n", 0},
        {"HTTP/1.1 204 No Content\r\n", -1},
        {"HTTP/1.1 500 Oops\r\nContent-Length: 10\r\n", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        RawServer raw(std::string(c.head) + "Connection: close\r\n\r\n");
        EXPECT_EQ(net::probeContentLength(raw.url("/a.jpg"), {}), c.expected);
        EXPECT_EQ(firstLine(raw.lastRequest()), "HEAD /a.jpg HTTP/1.1");
    }
}

TEST(HttpProbe, SilentServerIsBoundedByTheOptions) {
    // The server outwaits a 300 ms limit but not the default 5 s one, so the
    // probe has honoured its options only if it hung up first.
    std::atomic<int> abandoned{0};
    {
        RawServer raw([&](int fd) { abandoned += holdUntilClosed(fd); });
        net::ProbeOptions options;
        options.stallTimeoutMs = 300;
        EXPECT_EQ(net::probeContentLength(raw.url("/a.jpg"), options), -1);
    }
    EXPECT_EQ(abandoned, 1);
}

TEST(HttpProbe, EachWaitIsBoundedNotTheWholeAnswer) {
    // A head that arrives a line every 100 ms, at about 150 bytes a second,
    // for five times the 300 ms the probe waits for a byte; and the same head
    // with one pause longer than that.
    auto slowHead = [](bool pause) {
        return [pause](int fd) {
            if (!sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 4242\r\n")) return;
            for (int i = 0; i < 15; ++i) {
                std::this_thread::sleep_for(pause && i == 7 ? 1000ms : 100ms);
                if (!sendAll(fd, "X-Slow: " + std::to_string(10 + i) + "\r\n")) return;
            }
            sendAll(fd, "Connection: close\r\n\r\n");
        };
    };
    RawServer steady(slowHead(false));
    RawServer pausing(slowHead(true));
    net::ProbeOptions options;
    options.connectTimeoutMs = 2000;
    options.stallTimeoutMs = 300;
    // A floor on bytes per second that the head stays under: it measures
    // bodies, not a probe's head.
    options.lowSpeedBytesPerSec = 1000;
    options.lowSpeedSeconds = 1;

    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(net::probeContentLength(steady.url("/a.jpg"), options), 4242);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1500ms);

    // Waited through, the pause would still end in a complete head.
    EXPECT_EQ(net::probeContentLength(pausing.url("/a.jpg"), options), -1);
}

TEST(HttpTransfer, BodyCutOffPartWay) {
    const std::string part(400, 'p');
    RawServer raw("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n" + part);

    net::FetchResult page = net::readUrl(raw.url("/page"), quick());
    EXPECT_EQ(page.bytes, "");
    EXPECT_EQ(page.status, 200);
    EXPECT_FALSE(page.ok);

    net::FetchResult picture = net::fetchPicture(raw.url("/a.jpg"), quick());
    EXPECT_EQ(picture.bytes, part);
    EXPECT_FALSE(picture.ok);
    EXPECT_EQ(net::fetchPicture(raw.url("/a.jpg")).bytes, part);
}

TEST(HttpTransfer, StalledAnswerIsAbandoned) {
    const std::string part(400, 'p');
    // Both servers outwait the 1 s stall limit but not the 30 s default:
    // every read must hang up first.
    std::atomic<int> abandoned{0};
    {
        RawServer midBody([&](int fd) {
            sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + part);
            abandoned += holdUntilClosed(fd);
        });
        RawServer silent([&](int fd) { abandoned += holdUntilClosed(fd); });

        net::FetchResult page = net::readUrl(midBody.url("/page"), quick());
        EXPECT_EQ(page.bytes, "");
        EXPECT_FALSE(page.ok);

        net::FetchResult picture = net::fetchPicture(midBody.url("/a.jpg"), quick());
        EXPECT_EQ(picture.bytes, part);
        EXPECT_FALSE(picture.ok);

        for (auto fetch : {&net::readUrl, &net::fetchPicture}) {
            net::FetchResult r = fetch(silent.url("/x"), quick());
            EXPECT_EQ(r.bytes, "");
            EXPECT_EQ(r.status, 0);
            EXPECT_FALSE(r.ok);
        }
    }  // the servers finish their connections before the count is read
    EXPECT_EQ(abandoned, 4);
}

TEST(HttpTransfer, AddressReachesTheServerAsWritten) {
    RawServer raw("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    const std::string path = "/a/../\xE5\x9B\xBE b%41.jpg?q=1 2&r=[x]";
    const std::string sent = "/a/../%E5%9B%BE%20b%41.jpg?q=1%202&r=[x]";

    EXPECT_EQ(net::readUrl(raw.url(path)).bytes, "ok");
    EXPECT_EQ(firstLine(raw.lastRequest()), "GET " + sent + " HTTP/1.1");
    EXPECT_EQ(net::fetchPicture(raw.url(path + "#frag ment")).bytes, "ok");
    EXPECT_EQ(firstLine(raw.lastRequest()), "GET " + sent + " HTTP/1.1");
    EXPECT_EQ(net::probeContentLength(raw.url(path), {}), 2);
    EXPECT_EQ(firstLine(raw.lastRequest()), "HEAD " + sent + " HTTP/1.1");
}

TEST(HttpFailure, NoAnswerGivesEmptyBytesAndMinusOne) {
    const ClosedPort closed;
    const std::string addresses[] = {
        "",
        "http://no-such-host.invalid/a.jpg",
        closed.url("/a.jpg"),
        "http://[bad/a.jpg",
        "127.0.0.1/a.jpg",  // no scheme
    };
    for (const std::string& a : addresses) {
        SCOPED_TRACE(a);
        for (auto fetch : {&net::readUrl, &net::fetchPicture}) {
            net::FetchResult r = fetch(a, quick());
            EXPECT_EQ(r.bytes, "");
            EXPECT_EQ(r.status, 0);
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.finalAddress, "");
            EXPECT_EQ(r.contentType, "");
        }
        EXPECT_EQ(net::readUrl(a).bytes, "");
        EXPECT_EQ(net::fetchPicture(a).bytes, "");
        EXPECT_EQ(net::probeContentLength(a, {}), -1);
    }
}

TEST(HttpEncode, EncodesOnlyHighSpaceAndControlBytes) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", ""},
        {"http://a/b c.jpg", "http://a/b%20c.jpg"},
        {"http://a/\xE5\x9B\xBE.jpg", "http://a/%E5%9B%BE.jpg"},
        {std::string("\t\r\n\x7F\x01", 5) + std::string(1, '\0'), "%09%0D%0A%7F%01%00"},
        {"\xFF\x80", "%FF%80"},
        // Everything else stays, '%' and reserved characters included.
        {"http://u:p@h:8/%41%zz/~!*'();@&=+$,/?a=[1]#f{|}^`\\\"<>",
         "http://u:p@h:8/%41%zz/~!*'();@&=+$,/?a=[1]#f{|}^`\\\"<>"},
    };
    for (const Case& c : cases) EXPECT_EQ(net::encodeAddress(c.in), c.out) << c.in;
}

}  // namespace
