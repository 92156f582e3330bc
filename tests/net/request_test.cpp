// What a run's requests carry (identity, referer, cookies, headers, proxy),
// and how a transfer ends: retries, stops, slow servers, progress, reasons.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/http.h"
#include "net/pool.h"
#include "support/servers.h"

namespace net = pictorva::net;
using namespace std::chrono_literals;
using httplib::Request;
using httplib::Response;
using nettest::BlockedPort;
using nettest::ClosedPort;
using nettest::holdUntilClosed;
using nettest::LocalServer;
using nettest::RawServer;
using nettest::sendAll;

namespace {

// What the expected order in the identity test pins down: with no option set, readUrl and the size
// probe send this agent, while fetchPicture sends the other one. A changed default in the library
// has to be changed here too.
const std::string kProbeAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)";
const std::string kPictureAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

// Two seconds for connecting and for stalling keep a hanging case from holding up the suite. The
// remaining options stay at their defaults, so a test that needs retries, a jar or a proxy sets
// them on the returned copy.
net::FetchOptions quick() {
    net::FetchOptions o;
    o.connectTimeoutMs = 2000;
    o.stallTimeoutMs = 2000;
    return o;
}

// Both kinds of GET, to run one case through each.
struct Get {
    const char* name;
    net::FetchResult (*fetch)(std::string_view, const net::FetchOptions&);
};
// The order counts: the stop test picks entries by index, 0 and 1, and takes the index after them
// as the size probe. Several tests also expect three requests, two from this table and one from
// the probe, so a third entry would change those numbers.
const Get kGets[] = {{"readUrl", &net::readUrl}, {"fetchPicture", &net::fetchPicture}};

// The header lines a handler saw, under a lock.
class Recorder {
  public:
    // Called from the server's handler threads while the test reads from its own. Both lists grow
    // under the same lock, so index i in one and index i in the other belong to the same request.
    void add(const Request& req) {
        std::lock_guard lock(mutex_);
        seen_.push_back(req.headers);
        targets_.push_back(req.target);
    }
    // Returns a copy taken under the lock, so the test can walk the result without holding the
    // mutex while a handler adds more.
    std::vector<httplib::Headers> headers() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    std::vector<std::string> targets() {
        std::lock_guard lock(mutex_);
        return targets_;
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return seen_.size();
    }

  private:
    std::mutex mutex_;
    std::vector<httplib::Headers> seen_;
    std::vector<std::string> targets_;
};

// Header names compare without regard to case, and a missing header gives the same "" as an empty
// one. With a repeated header just one of its values comes back, so the tests that care about
// duplicates check count() beside this.
std::string valueOf(const httplib::Headers& h, const std::string& name) {
    auto it = h.find(name);
    return it == h.end() ? std::string() : it->second;
}

TEST(NetIdentity, EveryRequestCarriesAnAgentAndTheOptionReplacesThemAll) {
    LocalServer server;
    Recorder seen;
    // Like servers and CDNs that turn away clients without a user agent.
    server.routes().Get("/a.jpg", [&](const Request& req, Response& res) {
        // Recorded ahead of the check, so a request without an agent still shows up in the list
        // and fails there by its index.
        seen.add(req);
        if (!req.has_header("User-Agent")) {
            res.status = 403;
            return;
        }
        res.set_content("ok", "image/jpeg");
    });
    ASSERT_TRUE(server.start());

    EXPECT_TRUE(net::readUrl(server.url("/a.jpg"), quick()).ok);
    EXPECT_TRUE(net::fetchPicture(server.url("/a.jpg"), quick()).ok);
    // httplib runs a Get handler for HEAD requests as well, so the probe is recorded like the
    // others, and the 2 it reports is the length of "ok". The empty options show that the probe
    // names an agent without being given one.
    EXPECT_EQ(net::probeContentLength(server.url("/a.jpg"), {}), 2);

    net::FetchOptions own = quick();
    own.userAgent = "Pictorva/12 (+test)";
    EXPECT_TRUE(net::readUrl(server.url("/a.jpg"), own).ok);
    EXPECT_TRUE(net::fetchPicture(server.url("/a.jpg"), own).ok);
    EXPECT_EQ(net::probeContentLength(server.url("/a.jpg"), net::probeOptionsFor(own)), 2);

    const auto h = seen.headers();
    // This has to be an ASSERT: the loop below indexes expected by the same i, and a seventh
    // request would read past its six entries.
    ASSERT_EQ(h.size(), 6u);
    const std::string expected[] = {kProbeAgent,   kPictureAgent, kProbeAgent,
                                    own.userAgent, own.userAgent, own.userAgent};
    for (std::size_t i = 0; i < h.size(); ++i) {
        // The count catches an agent that was added beside the default instead of replacing it,
        // which a look at the value alone could miss.
        EXPECT_EQ(h[i].count("User-Agent"), 1u) << i;
        EXPECT_EQ(valueOf(h[i], "User-Agent"), expected[i]) << i;
    }
}

TEST(NetReferer, HotlinkProtectedPictureNeedsItsPage) {
    LocalServer server;
    const std::string page = "http://pictures.test/gallery/1.html";
    server.routes().Get("/a.jpg", [&](const Request& req, Response& res) {
        if (req.get_header_value("Referer") != page) {
            res.status = 403;
            return;
        }
        res.set_content("jpeg", "image/jpeg");
    });
    ASSERT_TRUE(server.start());

    net::FetchOptions without = quick();
    net::FetchOptions with = quick();
    with.referer = page;
    for (const Get& g : kGets) {
        SCOPED_TRACE(g.name);
        net::FetchResult refused = g.fetch(server.url("/a.jpg"), without);
        EXPECT_EQ(refused.status, 403);
        EXPECT_EQ(refused.failure, net::FetchFailure::HttpStatus);
        EXPECT_EQ(refused.reason, "HTTP 403");
        net::FetchResult got = g.fetch(server.url("/a.jpg"), with);
        EXPECT_TRUE(got.ok);
        EXPECT_EQ(got.bytes, "jpeg");
    }
    // The probe has no result object to carry a status, so the 403 shows as -1. With the referer
    // copied over by probeOptionsFor it gets 4, the length of "jpeg".
    EXPECT_EQ(net::probeContentLength(server.url("/a.jpg"), net::probeOptionsFor(without)), -1);
    EXPECT_EQ(net::probeContentLength(server.url("/a.jpg"), net::probeOptionsFor(with)), 4);
}

TEST(NetHeaders, ExtraLinesAreSentOnceAndReplaceOursByName) {
    LocalServer server;
    Recorder seen;
    server.routes().Get("/x", [&](const Request& req, Response& res) {
        seen.add(req);
        res.set_content("x", "text/plain");
    });
    ASSERT_TRUE(server.start());

    net::FetchOptions o = quick();
    // The lower-case "accept" must replace the library's own Accept line, so the match by name
    // ignores case. The entry with a line break inside has to be dropped whole: cutting it at the
    // break would still send Bad, and sending it as it stands would add an Injected header. Both
    // are counted as zero below.
    o.headers = {"X-Token: 7", "accept: image/webp", "Bad: a\r\nInjected: 1", "no colon",
                 "Pragma:"};  // an empty value takes the header away
    EXPECT_TRUE(net::readUrl(server.url("/x"), o).ok);
    EXPECT_TRUE(net::fetchPicture(server.url("/x"), o).ok);
    EXPECT_EQ(net::probeContentLength(server.url("/x"), net::probeOptionsFor(o)), 1);

    const auto h = seen.headers();
    ASSERT_EQ(h.size(), 3u);
    for (std::size_t i = 0; i < h.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(h[i].count("X-Token"), 1u);
        EXPECT_EQ(valueOf(h[i], "X-Token"), "7");
        EXPECT_EQ(h[i].count("Accept"), 1u);
        EXPECT_EQ(valueOf(h[i], "Accept"), "image/webp");
        EXPECT_EQ(h[i].count("Bad"), 0u);
        EXPECT_EQ(h[i].count("Injected"), 0u);
        EXPECT_EQ(h[i].count("Pragma"), 0u);
    }
    // The picture fetch's own lines that were not replaced stay.
    EXPECT_EQ(valueOf(h[1], "Cache-Control"), "no-cache");
}

// A site behind a login or an age check: /login sets the cookie, /secret
// wants it back; /bump changes it.
class NetCookies : public ::testing::Test {
  protected:
    void SetUp() override {
        server_.routes().Get("/login", [](const Request&, Response& res) {
            res.set_header("Set-Cookie", "session=abc; Path=/");
            res.set_content("welcome", "text/html");
        });
        server_.routes().Get("/bump", [](const Request&, Response& res) {
            res.set_header("Set-Cookie", "token=2; Path=/");
            res.set_content("bumped", "text/html");
        });
        server_.routes().Get("/secret", [this](const Request& req, Response& res) {
            {
                // The lock covers just the push; the answer is built after the block ends. The
                // cookie is noted before the check below, so that a test can also see what a
                // refused request carried.
                std::lock_guard lock(mutex_);
                cookies_.push_back(req.get_header_value("Cookie"));
            }
            // Searched for as a part of the header, since token may travel in the same line, as in
            // "session=abc; token=1".
            if (req.get_header_value("Cookie").find("session=abc") == std::string::npos) {
                res.status = 403;
                return;
            }
            res.set_content("secret", "image/jpeg");
        });
        ASSERT_TRUE(server_.start());
    }
    std::string url(const std::string& path) const { return server_.url(path); }
    // "(none)" means that /secret was not requested yet, while "" means that a request came
    // without a cookie. Keeping the two apart lets a test prove that a refused request really
    // reached the server.
    std::string lastCookie() {
        std::lock_guard lock(mutex_);
        return cookies_.empty() ? "(none)" : cookies_.back();
    }
    // The process id keeps test processes that run side by side from sharing a file. A second call
    // in one test would overwrite the first file, as the name stays the same. The stream is a
    // temporary, so it is flushed and closed at the end of its statement, before the path is
    // handed out.
    std::string cookieFile(const std::string& lines) {
        const auto path = std::filesystem::path(::testing::TempDir()) /
                          ("cookies-" + std::to_string(::getpid()) + ".txt");
        std::ofstream(path) << "# Netscape HTTP Cookie File\n" << lines;
        files_.push_back(path);
        return path.string();
    }
    void TearDown() override {
        // Stopped here, ahead of the members' destruction: they go in reverse order, so cookies_
        // and mutex_ would be gone before server_, whose /secret handler uses both.
        server_.stop();
        for (const auto& f : files_) std::filesystem::remove(f);
    }

    LocalServer server_;
    std::mutex mutex_;
    std::vector<std::string> cookies_;
    std::vector<std::filesystem::path> files_;
};

TEST_F(NetCookies, CookiesServersSetComeBackWithinTheRunOnly) {
    net::FetchOptions run = quick();
    run.cookies = std::make_shared<net::CookieJar>();
    EXPECT_TRUE(net::readUrl(url("/login"), run).ok);
    // Both kinds of GET must send back the cookie that readUrl received, so the jar belongs to the
    // run and not to one function. The probe after them goes through the same jar and reports 6,
    // the length of "secret".
    for (const Get& g : kGets) EXPECT_TRUE(g.fetch(url("/secret"), run).ok) << g.name;
    EXPECT_EQ(net::probeContentLength(url("/secret"), net::probeOptionsFor(run)), 6);
    EXPECT_EQ(lastCookie(), "session=abc");

    // Another run has its own jar; no jar keeps nothing.
    net::FetchOptions next = quick();
    next.cookies = std::make_shared<net::CookieJar>();
    EXPECT_EQ(net::fetchPicture(url("/secret"), next).status, 403);
    // An empty string and not "(none)": the request arrived and had no Cookie header, although
    // this thread fetched with the first run's cookie just before.
    EXPECT_EQ(lastCookie(), "");
    net::FetchOptions none = quick();
    EXPECT_TRUE(net::readUrl(url("/login"), none).ok);
    // The login just above succeeded, but without a jar its cookie was dropped after that request,
    // so this one is refused.
    EXPECT_EQ(net::readUrl(url("/secret"), none).status, 403);

    // The thread's handle keeps nothing of a jar that is gone.
    run.cookies.reset();
    EXPECT_EQ(net::readUrl(url("/secret"), run).status, 403);
    EXPECT_EQ(lastCookie(), "");
}

TEST_F(NetCookies, CookieFileIsReadOnceIntoTheJar) {
    // The expiry field is 0 in both lines, which makes them session cookies, so the test does not
    // depend on the date. The domain is the address the local server listens on; with another one
    // the cookies would not be sent.
    const std::string file = cookieFile(
        "127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\tabc\n"
        "127.0.0.1\tFALSE\t/\tFALSE\t0\ttoken\t1\n");
    net::FetchOptions run = quick();
    run.cookieFile = file;
    run.cookies = std::make_shared<net::CookieJar>();
    EXPECT_TRUE(net::fetchPicture(url("/secret"), run).ok);
    EXPECT_EQ(lastCookie(), "session=abc; token=1");
    // What the server changes is not put back to the file's value.
    EXPECT_TRUE(net::readUrl(url("/bump"), run).ok);
    // /bump has set token to 2 in the jar by now. If the file were loaded again for this request,
    // token would fall back to 1 and the next check would fail.
    EXPECT_TRUE(net::fetchPicture(url("/secret"), run).ok);
    EXPECT_EQ(lastCookie(), "session=abc; token=2");

    // Without a jar each request has the file alone.
    net::FetchOptions fileOnly = quick();
    fileOnly.cookieFile = file;
    // The answer sets token to 2, but there is no jar to hold it. The next request starts from the
    // file again and so sends token=1, the opposite of what happened with a jar above.
    EXPECT_TRUE(net::readUrl(url("/bump"), fileOnly).ok);
    EXPECT_TRUE(net::readUrl(url("/secret"), fileOnly).ok);
    EXPECT_EQ(lastCookie(), "session=abc; token=1");

    net::CookieJar jar;
    // load tells by its result whether the file could be read, so a missing cookie file is
    // reported to the caller and does not pass for an empty one.
    EXPECT_FALSE(jar.load(file + ".missing"));
    EXPECT_TRUE(jar.load(file));
}

TEST_F(NetCookies, OneJarServesEveryThreadOfTheRun) {
    auto jar = std::make_shared<net::CookieJar>();
    net::FetchOptions run = quick();
    run.cookies = jar;
    // The login runs on a thread that has ended before the next fetch starts. The main thread can
    // know the cookie only through the jar, not through anything kept per thread.
    std::thread([&] { EXPECT_TRUE(net::readUrl(url("/login"), run).ok); }).join();
    EXPECT_TRUE(net::fetchPicture(url("/secret"), run).ok);

    // Threads reading and changing the jar at once.
    std::atomic<int> fine{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            for (int n = 0; n < 15; ++n) {
                // Adding i shifts the turns: threads 0 and 2 begin with /bump, 1 and 3 with
                // /secret, so changes and reads of the jar overlap from the first round. A /secret
                // answer is ok only if session survived the changes to token made at the same
                // time.
                const char* path = (n + i) % 2 == 0 ? "/bump" : "/secret";
                fine += net::readUrl(url(path), run).ok ? 1 : 0;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    // Four threads with 15 requests each, half of them to /secret; one lost session cookie makes
    // the sum fall short.
    EXPECT_EQ(fine, 60);
    EXPECT_TRUE(net::readUrl(url("/secret"), run).ok);
    // /bump sets the same value each time, so the last cookie is known whatever order the threads
    // ran in.
    EXPECT_EQ(lastCookie(), "session=abc; token=2");
}

TEST(NetProxy, AnHttpProxyCarriesEveryRequest) {
    // Answers the absolute form a client sends to a proxy, for any host.
    LocalServer proxy;
    Recorder seen;
    // A proxied request names a full address instead of a path with a leading slash, so the
    // pattern has to accept anything.
    proxy.routes().Get(".*", [&](const Request& req, Response& res) {
        seen.add(req);
        res.set_content("via proxy", "text/html");
    });
    ASSERT_TRUE(proxy.start());

    net::FetchOptions o = quick();
    o.proxy = proxy.url("");
    // Names under .invalid are reserved and do not resolve, so an answer can have come only by way
    // of the proxy.
    const std::string away = "http://pictures.invalid/a.jpg";
    for (const Get& g : kGets) {
        net::FetchResult r = g.fetch(away, o);
        EXPECT_TRUE(r.ok) << g.name;
        EXPECT_EQ(r.bytes, "via proxy");
    }
    // 9 is the length of "via proxy", so the probe's HEAD took the same way as the two GETs.
    EXPECT_EQ(net::probeContentLength(away, net::probeOptionsFor(o)), 9);
    const auto targets = seen.targets();
    ASSERT_EQ(targets.size(), 3u);
    for (const std::string& t : targets) EXPECT_EQ(t, away);
}

TEST(NetProxy, ProxyVariablesAreReadOnlyWhenAsked) {
    LocalServer proxy;
    Recorder seen;
    proxy.routes().Get(".*", [&](const Request& req, Response& res) {
        seen.add(req);
        res.set_content("via proxy", "text/html");
    });
    ASSERT_TRUE(proxy.start());

    const char* before = std::getenv("http_proxy");
    // The value is copied before setenv runs, because the pointer from getenv may no longer be
    // good after the variable changes. Later the pointer is only compared with null, to tell an
    // unset variable from an empty one.
    const std::string saved = before != nullptr ? before : "";
    ::setenv("http_proxy", proxy.url("").c_str(), 1);
    net::FetchOptions direct = quick();
    net::FetchOptions fromEnv = quick();
    fromEnv.proxyFromEnv = true;
    // Both fetches finish before the variable is put back, and the checks come after that. No
    // assertion stands in between that could leave the test early with the changed environment
    // still in place for the tests that follow.
    const net::FetchResult d = net::readUrl("http://pictures.invalid/", direct);
    const net::FetchResult e = net::readUrl("http://pictures.invalid/", fromEnv);
    if (before != nullptr) {
        ::setenv("http_proxy", saved.c_str(), 1);
    } else {
        ::unsetenv("http_proxy");
    }
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.failure, net::FetchFailure::Connection);
    EXPECT_EQ(d.reason, "host not found");
    EXPECT_TRUE(e.ok);
    // One request, that of the run that asked for the variables. The direct run failed at the name
    // lookup and did not touch the proxy.
    EXPECT_EQ(seen.count(), 1u);
}

TEST(NetRetry, FailingAnswersAreTriedAgainWithGrowingWaits) {
    LocalServer server;
    std::atomic<int> flaky{0}, busy{0}, gone{0};
    // 503 twice, then the picture.
    server.routes().Get("/flaky", [&](const Request&, Response& res) {
        // The count starts at zero for each fetch, because the loop below resets it. Otherwise the
        // first fetch would use up the two failures and later ones would succeed at once.
        if (++flaky <= 2) {
            res.status = 503;
            return;
        }
        res.set_content("jpeg", "image/jpeg");
    });
    server.routes().Get("/busy", [&](const Request&, Response& res) {
        ++busy;
        res.status = 500;
    });
    server.routes().Get("/gone", [&](const Request&, Response& res) {
        ++gone;
        res.status = 404;
    });
    ASSERT_TRUE(server.start());

    struct Case {
        const char* path;
        int retries;
        std::atomic<int>* counter;
        bool ok;
        int requests;
        std::vector<long> waits;
    };
    // The waits start at the base of 20 ms and double, so two retries give 20 and 40. The number
    // of requests is one more than the number of waits. With 3 retries allowed, /flaky needs just
    // 2 of them and leaves the third unused; with 1 allowed it ends on its second 503.
    const Case cases[] = {
        {"/flaky", 3, &flaky, true, 3, {20, 40}}, {"/flaky", 1, &flaky, false, 2, {20}},
        {"/busy", 2, &busy, false, 3, {20, 40}},  {"/busy", 0, &busy, false, 1, {}},
        {"/gone", 3, &gone, false, 1, {}},  // a 4xx other than 429 is final
    };
    for (const Case& c : cases) {
        for (const Get& g : kGets) {
            SCOPED_TRACE(std::string(c.path) + " retries " + std::to_string(c.retries) + " " +
                         g.name);
            *c.counter = 0;
            std::vector<long> waits;
            net::FetchOptions o = quick();
            o.retries = c.retries;
            o.retryBaseMs = 20;
            o.onRetryWait = [&](int retry, long ms) {
                // Retries are numbered from 1: when the first wait is reported the list is still
                // empty, so 0 + 1 is expected.
                EXPECT_EQ(retry, static_cast<int>(waits.size()) + 1);
                waits.push_back(ms);
            };
            net::FetchResult r = g.fetch(server.url(c.path), o);
            EXPECT_EQ(r.ok, c.ok);
            EXPECT_EQ(*c.counter, c.requests);
            EXPECT_EQ(waits, c.waits);
        }
    }

    // The size probe too.
    flaky = 0;
    net::ProbeOptions p;
    p.retries = 3;
    p.retryBaseMs = 20;
    // Two 503 answers and then the length of "jpeg", so the probe goes through the same three
    // requests as the first case of the table.
    EXPECT_EQ(net::probeContentLength(server.url("/flaky"), p), 4);
    EXPECT_EQ(flaky, 3);
}

TEST(NetRetry, TooManyRequestsWaitsForRetryAfter) {
    LocalServer server;
    std::atomic<int> calls{0};
    server.routes().Get("/limited", [&](const Request&, Response& res) {
        if (++calls == 1) {
            res.status = 429;
            res.set_header("Retry-After", "1");
            return;
        }
        res.set_content("page", "text/html");
    });
    ASSERT_TRUE(server.start());

    net::FetchOptions o = quick();
    o.retries = 3;
    // A base of 10 ms is far below the second that the server asks for. A wait of 1000 can then
    // only come from the Retry-After header, not from the growing waits.
    o.retryBaseMs = 10;
    long waited = -1;
    o.onRetryWait = [&](int, long ms) { waited = ms; };
    const auto start = std::chrono::steady_clock::now();
    net::FetchResult r = net::readUrl(server.url("/limited"), o);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(waited, 1000);
    // Checks that the wait was really kept and not just reported. The 100 ms below the full second
    // leave room for timer differences.
    EXPECT_GE(took, 900ms);
}

TEST(NetRetry, BrokenConnectionsAreTriedAgain) {
    // Hangs up on the first two connections without a word.
    std::atomic<int> n{0};
    // The count runs over connections, so the third one, the second retry, gets the answer. With
    // retries at 2 that is the last attempt allowed, and accepted() must come to 3.
    RawServer raw([&](int fd) {
        if (++n <= 2) return;
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    });
    net::FetchOptions o = quick();
    o.retries = 2;
    o.retryBaseMs = 10;
    net::FetchResult r = net::fetchPicture(raw.url("/a.jpg"), o);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, "ok");
    EXPECT_EQ(raw.accepted(), 3);

    // A refusal is final unless asked for: nobody listens there.
    for (const bool retryRefused : {false, true}) {
        SCOPED_TRACE(retryRefused ? "retried" : "final");
        int waits = 0;
        // The limit of 2 retries from above still holds. So the wait count is 2 when refusals are
        // to be retried and 0 when they are not, while failure and reason stay the same in both
        // passes.
        o.retryRefused = retryRefused;
        o.onRetryWait = [&](int, long) { ++waits; };
        const ClosedPort closed;
        net::FetchResult refused = net::readUrl(closed.url("/"), o);
        EXPECT_EQ(waits, retryRefused ? 2 : 0);
        EXPECT_EQ(refused.failure, net::FetchFailure::Connection);
        EXPECT_EQ(refused.reason, "connection refused");
    }
}

TEST(NetTimeout, TheRunsTimeoutReplacesConnectAndStallLimits) {
    RawServer silent([](int fd) { holdUntilClosed(fd); });
    BlockedPort blocked;
    for (const std::string& address : {silent.url("/a.jpg"), blocked.url("/a.jpg")}) {
        SCOPED_TRACE(address);
        net::FetchOptions o;
        o.connectTimeoutMs = 60000;
        o.stallTimeoutMs = 60000;
        // The two addresses test different phases: the silent server accepts and then says
        // nothing, which is a stall, and the blocked port does not complete the connection. One
        // value has to cut both short, though the limits set above would allow a minute.
        o.timeoutMs = 200;
        // The silent server hangs up after about 3 s: only the run's
        // timeout makes this a time-out.
        EXPECT_EQ(net::readUrl(address, o).reason, "timed out");
    }
}

TEST(NetRate, TheRunsRateIsSharedByTheTransfersAtOnce) {
    LocalServer server;
    const std::string body(96 * 1024, 'r');
    server.routes().Get(
        "/.*", [&](const Request&, Response& res) { res.set_content(body, "image/jpeg"); });
    ASSERT_TRUE(server.start());
    net::FetchOptions o = quick();
    o.limitRate = 96 * 1024;
    // Two at once share 96 KB/s: 192 KB take 2 s less what may be saved up
    // (a quarter second) and one read of each beyond it (16 KB), so at least
    // 1.42 s; a rate of each transfer's own would allow 1 s or less.
    const auto start = std::chrono::steady_clock::now();
    std::atomic<int> ok{0};
    {
        // Two slots, so that both transfers are under way together. Run one after the other they
        // could not show whether the rate is shared.
        net::TransferPool pool(net::PoolLimits{2});
        for (int i = 0; i < 2; ++i)
            pool.fetchPicture(server.url("/" + std::to_string(i) + ".jpg"), o,
                              [&](net::FetchResult r) { ok += r.ok && r.bytes == body; });
        // The callbacks add to ok, so it is read after the pool has become idle and has left its
        // block.
        pool.waitIdle();
    }
    EXPECT_EQ(ok, 2);
    // Set a little below the 1.42 s worked out above, and well over the 1 s that separate rates
    // could reach.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1400ms);
}

TEST(NetRetry, RetryAfterValues) {
    // 2015-10-21 07:28:00 UTC
    const std::time_t now = 1445412480;
    struct Case {
        const char* value;
        long ms;
    };
    // The dates are counted from the fixed time above, not from the clock: 07:28:10 is 10 s ahead
    // and gives 10000, and 09:00:00 is 92 minutes ahead and is cut to 60000. A past date gives 0,
    // meaning no wait, while -1 means that the value could not be used. A number too large for a
    // 64-bit integer still counts as a long wait and gets the cap.
    const Case cases[] = {
        {"0", 0},
        {"5", 5000},
        {" 12 ", 12000},
        {"60", 60000},
        {"120", 60000},  // at most a minute
        {"99999999999999999999", 60000},
        {"Wed, 21 Oct 2015 07:28:10 GMT", 10000},
        {"Wednesday, 21-Oct-15 07:28:30 GMT", 30000},
        {"Wed Oct 21 07:28:05 2015", 5000},
        {"Wed, 21 Oct 2015 09:00:00 GMT", 60000},
        {"Wed, 21 Oct 2015 07:00:00 GMT", 0},  // already past
        {"", -1},
        {"-5", -1},
        {"1.5", -1},
        {"soon", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(net::retryAfterMs(c.value, now), c.ms) << c.value;
}

// Sets the flag after a while, from another thread.
class DelayedStop {
  public:
    explicit DelayedStop(std::chrono::milliseconds after)
        : thread_([this, after] {
              std::this_thread::sleep_for(after);
              flag_ = true;
          }) {}
    // Joining keeps the flag alive until the thread has written it. The destructor therefore takes
    // up what is left of the delay, even if the transfer ended earlier.
    ~DelayedStop() { thread_.join(); }
    const std::atomic<bool>* flag() const { return &flag_; }

  private:
    // Must stay declared before thread_: members are set up in this order, and the thread starts
    // running in the constructor and writes to the flag.
    std::atomic<bool> flag_{false};
    std::thread thread_;
};

// A server that sends its head and then one byte every 200 ms.
void trickle(int fd) {
    // The head promises 100000 bytes and at most 50 follow, so the body does not complete. A
    // failed send ends the function at once, since going on would keep the server's thread busy
    // for up to 10 s after the client has left.
    if (!sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")) return;
    for (int i = 0; i < 50; ++i) {
        if (!sendAll(fd, "x")) return;
        std::this_thread::sleep_for(200ms);
    }
}

// The same within the head, so that a HEAD request trickles too.
void trickleHead(int fd) {
    // The header line is left open, without its line break, so the client keeps waiting for the
    // end of the head.
    if (!sendAll(fd, "HTTP/1.1 200 OK\r\nX-Slow: ")) return;
    for (int i = 0; i < 50; ++i) {
        if (!sendAll(fd, "x")) return;
        std::this_thread::sleep_for(200ms);
    }
}

TEST(NetStop, AStopEndsEveryKindOfWaitAtOnce) {
    RawServer silent([](int fd) { holdUntilClosed(fd); });
    RawServer trickling(trickle);
    RawServer tricklingHead(trickleHead);
    BlockedPort blocked;
    LocalServer busy;
    busy.routes().Get("/a.jpg", [](const Request&, Response& res) {
        // The first answer comes at once and is a failure that may be retried, so the stop has to
        // interrupt the wait before the next attempt and not a transfer.
        res.status = 503;
        res.set_header("Retry-After", "30");
    });
    ASSERT_TRUE(busy.start());

    struct Case {
        const char* name;
        std::string address;
        bool probe = true;  // a HEAD answer has no body to trickle
    };
    const Case cases[] = {
        {"silent server", silent.url("/a.jpg")},
        {"trickling body", trickling.url("/a.jpg"), false},
        {"trickling head", tricklingHead.url("/a.jpg")},
        {"connect without answer", blocked.url("/a.jpg")},
        {"retry wait", busy.url("/a.jpg")},
    };
    for (const Case& c : cases) {
        // Every limit is far beyond the stop.
        net::FetchOptions o;
        o.connectTimeoutMs = 20000;
        o.stallTimeoutMs = 20000;
        o.retries = 3;
        net::ProbeOptions p = net::probeOptionsFor(o);
        // Set directly on the probe's options, so that the case does not rest on what
        // probeOptionsFor makes of the limits above.
        p.connectTimeoutMs = p.stallTimeoutMs = 20000;
        // 0 and 1 pick from kGets and 2 is the size probe, which is left out where its HEAD
        // request would be answered in full.
        for (int op = 0; op < (c.probe ? 3 : 2); ++op) {
            SCOPED_TRACE(std::string(c.name) + " " + (op < 2 ? kGets[op].name : "probe"));
            const auto start = std::chrono::steady_clock::now();
            // A new one for each operation, since the flag stays set once it has fired. It lives
            // to the end of the loop body, so the pointer given to the options below is good for
            // the whole transfer.
            DelayedStop stop(300ms);
            o.stop = p.stop = stop.flag();
            if (op < 2) {
                net::FetchResult r = kGets[op].fetch(c.address, o);
                EXPECT_TRUE(r.stopped);
                EXPECT_FALSE(r.ok);
                EXPECT_EQ(r.bytes, "");
                EXPECT_EQ(r.failure, net::FetchFailure::Stopped);
                EXPECT_EQ(r.reason, "stopped");
            } else {
                // The probe has no field for a stop; a stopped probe looks like a failed one.
                EXPECT_EQ(net::probeContentLength(c.address, p), -1);
            }
            // The stop comes after 0.3 s and the limits stand at 20 s, so a result within 3 s
            // shows that the stop ended the wait. The clock was started before the delay, which is
            // thus part of the time.
            EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
        }
    }
}

TEST(NetStop, NothingStartsOnceStopped) {
    RawServer raw("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    const std::atomic<bool> stopped{true};
    net::FetchOptions o = quick();
    o.stop = &stopped;
    for (const Get& g : kGets) EXPECT_TRUE(g.fetch(raw.url("/a.jpg"), o).stopped) << g.name;
    EXPECT_EQ(net::probeContentLength(raw.url("/a.jpg"), net::probeOptionsFor(o)), -1);
    // Gives a connection that was opened after all the time to be accepted, so that the zero below
    // means something.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(raw.accepted(), 0);
}

TEST(NetSlow, ATransferUnderTheLowSpeedIsAbandoned) {
    // 100 bytes a second would be needed; one byte in 200 ms comes.
    RawServer trickling(trickle);
    // 20 KB a second for 1.2 s passes the same limit.
    const std::string piece(2000, 'y');
    // Twelve pieces of 2000 bytes make up the 24000 announced. Every second of it is well above
    // the limit, so this transfer must complete with the same options that end the trickle.
    RawServer steady([&](int fd) {
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 24000\r\nConnection: close\r\n\r\n");
        for (int i = 0; i < 12; ++i) {
            if (!sendAll(fd, piece)) return;
            std::this_thread::sleep_for(100ms);
        }
    });
    net::FetchOptions o = quick();
    // Moved out of the way, so that the low speed limit is what ends the trickle: about 5 bytes
    // arrive in a second where 100 are asked for. The 3 s allowed below are also less than the 10
    // s the trickle lasts.
    o.stallTimeoutMs = 10000;
    o.lowSpeedBytesPerSec = 100;
    o.lowSpeedSeconds = 1;
    for (const Get& g : kGets) {
        SCOPED_TRACE(g.name);
        const auto start = std::chrono::steady_clock::now();
        net::FetchResult slow = g.fetch(trickling.url("/a.jpg"), o);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
        EXPECT_FALSE(slow.ok);
        EXPECT_EQ(slow.failure, net::FetchFailure::SlowTransfer);
        EXPECT_EQ(slow.reason, "too slow");

        net::FetchResult fine = g.fetch(steady.url("/a.jpg"), o);
        EXPECT_TRUE(fine.ok);
        EXPECT_EQ(fine.bytes.size(), 24000u);
    }
}

TEST(NetProgress, BodiesReportTheirBytesAFewTimesASecond) {
    const std::string piece(4096, 'p');
    // Builds the handler for each of the two servers. The flag is captured by value because this
    // lambda's parameter is gone when the handler runs; piece outlives both servers and is taken
    // by reference.
    auto slowBody = [&](bool announced) {
        return [&piece, announced](int fd) {
            sendAll(fd, announced ? "HTTP/1.1 200 OK\r\nContent-Length: 32768\r\n"
                                    "Connection: close\r\n\r\n"
                                  : "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            // Eight pieces of 4096 bytes are the 32768 announced. The pauses stretch them over
            // about 0.8 s, long enough for more than one progress call.
            for (int i = 0; i < 8; ++i) {
                if (!sendAll(fd, piece)) return;
                std::this_thread::sleep_for(100ms);
            }
        };
    };
    RawServer announced(slowBody(true));
    RawServer unannounced(slowBody(false));  // ends at the close
    for (RawServer* server : {&announced, &unannounced}) {
        for (const Get& g : kGets) {
            SCOPED_TRACE(std::string(g.name) + (server == &announced ? " announced" : ""));
            std::vector<std::pair<long long, long long>> calls;
            std::vector<std::chrono::steady_clock::time_point> when;
            net::FetchOptions o = quick();
            o.progress = [&](long long received, long long total) {
                calls.emplace_back(received, total);
                when.push_back(std::chrono::steady_clock::now());
            };
            net::FetchResult r = g.fetch(server->url("/big.jpg"), o);
            EXPECT_TRUE(r.ok);
            EXPECT_EQ(r.bytes.size(), 32768u);
            // About 0.8 s of body: a few calls, never faster than 4 a second.
            EXPECT_GE(calls.size(), 2u);
            for (std::size_t i = 0; i < calls.size(); ++i) {
                // Each report must be larger than the one before, and the first larger than zero,
                // so a call without new bytes fails here.
                EXPECT_GT(calls[i].first, i > 0 ? calls[i - 1].first : 0);
                EXPECT_LE(calls[i].first, 32768);
                // Without a Content-Length the total is unknown and is reported as -1, not as 0 or
                // as the bytes received so far.
                EXPECT_EQ(calls[i].second, server == &announced ? 32768 : -1);
                if (i > 0) {
                    // Four calls a second are 250 ms apart; 240 leaves 10 ms for the clock being
                    // read inside the callback.
                    EXPECT_GE(when[i] - when[i - 1], 240ms);
                }
            }
        }
    }
}

const std::string kLine(1000, 'b');

TEST(NetFailure, EveryFailureHasItsKindAndWords) {
    LocalServer server;
    server.routes().Get("/missing", [](const Request&, Response& res) { res.status = 404; });
    server.routes().Get("/page", [](const Request&, Response& res) {
        res.set_content("<html></html>", "text/html");
    });
    server.routes().Get("/video", [](const Request&, Response& res) {
        res.set_content(std::string(5000, 'v'), "video/mp4");
    });
    server.routes().Get(
        "/to-file", [](const Request&, Response& res) { res.set_redirect("file:///etc/passwd"); });
    server.routes().Get("/loop", [](const Request&, Response& res) { res.set_redirect("/loop"); });
    ASSERT_TRUE(server.start());
    RawServer silent([](int fd) { holdUntilClosed(fd); });
    // 1000 bytes are promised and 4 sent before the close. The status is 200, so only the missing
    // bytes tell that the answer is incomplete.
    RawServer cut("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\npart");
    RawServer empty([](int) {});
    const ClosedPort closed;
    // Answers no HTTP library would send, each with a body a reader could
    // mistake for the picture.
    const std::string ok = "Content-Length: 2\r\nConnection: close\r\n\r\nok";
    RawServer longLine("HTTP/1.1 200 OK\r\nX-Long: " + std::string(1u << 20, 'a') + "\r\n" + ok);
    // Each of the 400 lines is a little over 1000 bytes, far from the 1 MiB of the single line
    // above. Together they make about 400 KB, so here it is the head as a whole that is too long.
    std::string manyLines = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 400; ++i)
        manyLines += "X-Line-" + std::to_string(i) + ": " + kLine + "\r\n";
    RawServer longHead(manyLines + ok);
    RawServer http09("<html><img src=a.jpg></html>");
    RawServer badStatus("HTTP/1.1 abc OK\r\n" + ok);
    RawServer badVersion("HTTP/7.3 200 OK\r\n" + ok);
    RawServer badLength("HTTP/1.1 200 OK\r\nContent-Length: -5\r\nConnection: close\r\n\r\nok");

    struct Case {
        std::string address;
        net::FetchFailure failure;
        const char* reason;
        // High enough to stay out of the way of the other cases; the video of 5000 bytes is
        // fetched with 4000 to go over it. The NotHtml case has to repeat the default because
        // htmlOnly comes after it in the initializer.
        std::size_t cap = 64u << 20;
        bool htmlOnly = false;
    };
    using F = net::FetchFailure;
    const Case cases[] = {
        {server.url("/page"), F::None, ""},
        {server.url("/missing"), F::HttpStatus, "HTTP 404"},
        {server.url("/to-file"), F::HttpStatus, "redirect to a non-http address"},
        {server.url("/loop"), F::HttpStatus, "too many redirects"},
        {server.url("/video"), F::TooLarge, "too large", 4000},
        {server.url("/video"), F::NotHtml, "not HTML", 64u << 20, true},
        {silent.url("/a.jpg"), F::Timeout, "timed out"},
        {cut.url("/a.jpg"), F::Connection, "answer cut off"},
        {empty.url("/a.jpg"), F::Connection, "empty answer"},
        {closed.url("/"), F::Connection, "connection refused"},
        {"http://no-such-host.invalid/", F::Connection, "host not found"},
        {"ftp://127.0.0.1/a.jpg", F::BadAddress, "not an http address"},
        {"", F::BadAddress, "not an http address"},
        {"http://[bad/a.jpg", F::BadAddress, "bad address"},
        {longLine.url("/a.jpg"), F::Connection, "header too long"},
        {longHead.url("/a.jpg"), F::Connection, "header too long"},
        {http09.url("/a.jpg"), F::Connection, "not an HTTP answer"},
        {badStatus.url("/a.jpg"), F::Connection, "not an HTTP answer"},
        {badVersion.url("/a.jpg"), F::Connection, "not an HTTP answer"},
        {badLength.url("/a.jpg"), F::Connection, "bad header line"},
    };
    for (const Case& c : cases) {
        for (const Get& g : kGets) {
            SCOPED_TRACE(c.address + " " + g.name);
            net::FetchOptions o = quick();
            // Keeps the silent server's case short: the stall limit has to pass well before that
            // server hangs up, or the reason would not be a time-out.
            o.stallTimeoutMs = 300;
            // A retry would only meet the same answer again: none comes.
            o.retries = 1;
            o.retryBaseMs = 1;
            o.maxBodyBytes = c.cap;
            o.htmlOnly = c.htmlOnly;
            net::FetchResult r = g.fetch(c.address, o);
            EXPECT_EQ(r.failure, c.failure);
            EXPECT_EQ(r.reason, c.reason);
            EXPECT_EQ(r.ok, c.failure == F::None);
            EXPECT_FALSE(r.stopped);
        }
    }
    // Two connections are one for each kind of GET. A third would mean that a malformed answer had
    // been retried, which the options above would have allowed.
    for (const RawServer* raw : {&longLine, &longHead, &http09, &badStatus, &badLength})
        EXPECT_EQ(raw->accepted(), 2) << raw->url("");
}

// The page's Referrer-Policy reaches the reader, every header line of it;
// a redirect's own policy does not.
TEST(NetHeaders, ReferrerPolicyOfTheFinalAnswer) {
    // The two lines differ in the case of their name, and the second has spaces around its value.
    // The expected result joins both in the order sent, with a comma and without the spaces.
    RawServer raw([](int fd) {
        nettest::sendAll(fd,
                         "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                         "Referrer-Policy: no-referrer\r\nreferrer-policy:  origin \r\n"
                         "Content-Length: 6\r\nConnection: close\r\n\r\n<html>");
    });
    const net::FetchResult r = net::readUrl(raw.url("/"), quick());
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(r.referrerPolicy, "no-referrer,origin");
}

}  // namespace
