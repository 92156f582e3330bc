// The transfer pool against a loopback server that counts what reaches it:
// order, transfers at once, kept-alive connections, the per-host wait, a
// server that asks for less, stop and pause.
#include "net/pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/answers.h"
#include "support/servers.h"

using namespace pictorva;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct Hit {
    std::string method;
    std::string path;
    int port = 0;
    Clock::time_point at;
};

// Every answer waits delayMs; /busy answers 429 with Retry-After: 1 the
// first time.
class CountingServer {
  public:
    explicit CountingServer(int delayMs) : delayMs_(delayMs) {
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            const int n = ++now_;
            int seen = most_.load();
            while (n > seen && !most_.compare_exchange_weak(seen, n)) {
            }
            bool refuse = false;
            {
                std::lock_guard lock(m_);
                hits_.push_back({req.method, req.path, req.remote_port, Clock::now()});
                refuse = req.path == "/busy" && !refused_;
                if (refuse) refused_ = true;
            }
            hit_.notify_all();
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
            --now_;
            if (refuse) {
                res.status = 429;
                res.set_header("Retry-After", "1");
                return;
            }
            res.set_content("answer of " + req.path, "text/html");
        };
        server_.routes().Get(".*", handler);
        server_.routes().set_pre_routing_handler([&, handler](const auto& req, auto& res) {
            if (req.method != "HEAD") return httplib::Server::HandlerResponse::Unhandled;
            handler(req, res);
            return httplib::Server::HandlerResponse::Handled;
        });
        server_.routes().new_task_queue = [] { return new httplib::ThreadPool(16); };
        server_.startOrThrow();
    }
    std::string url(const std::string& path) const { return server_.url(path); }
    int most() const { return most_; }
    void resetMost() { most_ = now_.load(); }
    std::vector<Hit> hits() {
        std::lock_guard lock(m_);
        return hits_;
    }
    // True once count requests have reached the server, within the time.
    bool waitForHits(std::size_t count, std::chrono::milliseconds within) {
        std::unique_lock lock(m_);
        return hit_.wait_for(lock, within, [&] { return hits_.size() >= count; });
    }

  private:
    const int delayMs_;
    std::atomic<int> now_{0};
    std::atomic<int> most_{0};
    std::mutex m_;
    std::condition_variable hit_;
    std::vector<Hit> hits_;
    bool refused_ = false;
    // Last, so it stops before what its routes use is gone.
    nettest::LocalServer server_;
};

net::FetchOptions quick() {
    net::FetchOptions o;
    o.connectTimeoutMs = 2000;
    o.stallTimeoutMs = 5000;
    return o;
}

using nettest::Answers;

TEST(TransferPool, OneTransferKeepsTheOrderHandedIn) {
    CountingServer server(50);
    Answers answers;
    std::atomic<int> probed{-5};
    {
        net::TransferPool pool({1});
        pool.readUrl(server.url("/1"), quick(), answers.sink());
        pool.fetchPicture(server.url("/2#part"), quick(), answers.sink());
        pool.probeContentLength(server.url("/3"), net::probeOptionsFor(quick()),
                                [&](int n) { probed = n; });
        pool.readUrl(server.url("/4"), quick(), answers.sink());
        // One transfer has no thread of its own: nothing moves until the
        // owner waits, and a page read the walk waits for goes first.
        std::this_thread::sleep_for(60ms);
        EXPECT_TRUE(server.hits().empty());
        EXPECT_EQ(pool.readUrlNow(server.url("/5"), quick()).bytes, "answer of /5");
    }
    std::vector<std::string> order;
    for (const Hit& h : server.hits()) order.push_back(h.method + " " + h.path);
    EXPECT_EQ(order, (std::vector<std::string>{"GET /5", "GET /1", "GET /2", "HEAD /3", "GET /4"}));
    EXPECT_EQ(server.most(), 1);
    EXPECT_EQ(probed, static_cast<int>(std::string("answer of /3").size()));
    ASSERT_EQ(answers.count(), 3u);
    for (const net::FetchResult& r : answers.results) EXPECT_TRUE(r.ok) << r.reason;
    // One connection served them all, the picture fetch too.
    std::set<int> ports;
    for (const Hit& h : server.hits()) ports.insert(h.port);
    EXPECT_EQ(ports.size(), 1u);
}

// With several transfers, answers are taken one at a time away from the
// transfers, and all a caller's call held is gone once the wait ends; a
// page read marked first is answered while such an answer is still busy.
TEST(TransferPool, AnswersComeOneAtATimeAndPageReadsDoNotWaitForThem) {
    CountingServer server(0);
    auto held = std::make_shared<int>(0);
    std::atomic<int> inside{0}, answered{0};
    std::atomic<bool> overlapped{false};
    std::mutex m;
    std::condition_variable changed;
    bool busy = false, pageRead = false, pageInTime = false;
    {
        net::TransferPool pool({4});
        pool.readUrl(server.url("/slow"), quick(), [&, held](net::FetchResult) {
            std::unique_lock lock(m);
            busy = true;
            changed.notify_all();
            pageInTime = changed.wait_for(lock, 5s, [&] { return pageRead; });
        });
        {
            std::unique_lock lock(m);
            ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return busy; }));
        }
        pool.readUrl(
            server.url("/page"), quick(),
            [&](net::FetchResult) {
                std::lock_guard lock(m);
                pageRead = true;
                changed.notify_all();
            },
            true);
        for (int i = 0; i < 40; ++i) {
            pool.fetchPicture(server.url("/" + std::to_string(i)), quick(),
                              [&, held](net::FetchResult r) {
                                  if (++inside > 1) overlapped = true;
                                  if (r.ok) ++answered;
                                  --inside;
                              });
        }
        pool.waitIdle();
        EXPECT_EQ(held.use_count(), 1);
        EXPECT_EQ(answered, 40);
    }
    EXPECT_TRUE(pageInTime);
    EXPECT_FALSE(overlapped);
}

// One transfer whose answers are finished aside: an answer is finished on
// the owner's thread once the next request has gone out, so that work
// overlaps the server's; answers keep their order, and one handed in from
// an answer is moved on.
TEST(TransferPool, OneTransferFinishingAsideSendsTheNextFirst) {
    CountingServer server(0);
    std::vector<std::string> order;
    bool nextWasOut = false;
    bool onOwnerThread = true;
    const auto owner = std::this_thread::get_id();
    auto note = [&](const std::string& what) {
        if (std::this_thread::get_id() != owner) onOwnerThread = false;
        order.push_back(what);
    };
    {
        net::TransferPool pool(net::PoolLimits{.transfers = 1, .finishAside = true});
        pool.fetchPicture(server.url("/a"), quick(), [&](net::FetchResult) {
            note("a");
            // Nothing else moves the pool while this runs: /b reaches the
            // server only if it was sent before this answer was begun.
            nextWasOut = server.waitForHits(2, 5s);
            pool.fetchPicture(server.url("/c"), quick(), [&](net::FetchResult) { note("c"); });
        });
        pool.fetchPicture(server.url("/b"), quick(), [&](net::FetchResult) { note("b"); });
        pool.waitTransfersBelow(1);
        pool.waitIdle();
        EXPECT_EQ(pool.outstanding(), 0);
    }
    EXPECT_TRUE(nextWasOut);
    EXPECT_TRUE(onOwnerThread);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(server.most(), 1);
}

// A wait that starts while the last answer is being finished aside ends
// with that answer, however the two meet.
TEST(TransferPool, WaitsEndWithTheAnswerFinishedAside) {
    CountingServer server(0);
    net::TransferPool pool(net::PoolLimits{.transfers = 1, .finishAside = true});
    std::atomic<int> answered{0};
    for (int i = 0; i < 100; ++i) {
        pool.fetchPicture(server.url("/" + std::to_string(i)), quick(),
                          [&](net::FetchResult) { ++answered; });
        if (i % 2 == 0) pool.waitTransfersBelow(1);
        pool.waitBelow(i % 3 == 0 ? 1 : 2);
    }
    pool.waitIdle();
    EXPECT_EQ(answered, 100);
}

// A pool of one transfer tells a pause while its owner is held in a wait
// that only the pause's end lets go, and starts nothing meanwhile.
TEST(TransferPool, OneTransferTellsAPauseWhileItsOwnerWaits) {
    CountingServer server(0);
    std::atomic<bool> paused{true};
    std::mutex m;
    std::condition_variable changed;
    bool told = false;
    net::TransferPool pool(net::PoolLimits{.transfers = 1, .paused = &paused, .finishAside = true});
    pool.onPausedIdle([&] {
        std::lock_guard lock(m);
        told = true;
        changed.notify_all();
    });
    pool.fetchPicture(server.url("/a"), quick(), [](net::FetchResult) {});
    std::thread owner([&] { pool.waitTransfersBelow(1); });
    {
        std::unique_lock lock(m);
        EXPECT_TRUE(changed.wait_for(lock, 5s, [&] { return told; }));
    }
    EXPECT_TRUE(server.hits().empty());
    paused = false;
    owner.join();
    pool.waitIdle();
    EXPECT_EQ(server.hits().size(), 1u);
}

TEST(TransferPool, NeverMoreThanNAtOnceOverKeptConnections) {
    CountingServer server(40);
    Answers answers;
    net::TransferPool pool({3});
    std::mutex m;
    std::vector<int> started;
    for (int i = 0; i < 12; ++i) {
        net::FetchOptions o = quick();
        o.onStart = [&, i] {
            std::lock_guard lock(m);
            started.push_back(i);
        };
        pool.readUrl(server.url("/" + std::to_string(i)), o, answers.sink());
    }
    pool.waitIdle();
    ASSERT_EQ(answers.count(), 12u);
    EXPECT_EQ(server.most(), 3);
    // Each is told as it starts, in the order handed in.
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    std::set<int> ports;
    for (const Hit& h : server.hits()) ports.insert(h.port);
    EXPECT_LE(ports.size(), 3u);
}

// Measured where the pool tells each start, not where the server sees the
// request: arrivals jitter with the machine's load, starts do not. Page
// reads (first) have their starts told on the thread that makes them.
TEST(TransferPool, HostWaitSpacesTheStartsOfOneHost) {
    using Clock = std::chrono::steady_clock;
    auto spaced = [](net::TransferPool& pool, const std::string& base, int count) {
        std::mutex m;
        std::vector<Clock::time_point> starts;
        net::FetchOptions o = quick();
        o.onStart = [&] {
            std::lock_guard lock(m);
            starts.push_back(Clock::now());
        };
        Answers answers;
        for (int i = 0; i < count; ++i)
            pool.readUrl(base + std::to_string(i), o, answers.sink(), true);
        pool.waitIdle();
        EXPECT_EQ(answers.count(), static_cast<std::size_t>(count));
        std::vector<std::chrono::nanoseconds> gaps;
        for (std::size_t i = 1; i < starts.size(); ++i) gaps.push_back(starts[i] - starts[i - 1]);
        return gaps;
    };
    CountingServer server(0);
    net::TransferPool pool({4, 80});
    for (const auto gap : spaced(pool, server.url("/"), 5)) EXPECT_GE(gap, 80ms);

    // A host's own wait (robots.txt's Crawl-delay) counts when it is longer.
    CountingServer other(0);
    net::TransferPool slow({4, 0});
    slow.setHostWait(other.url("/"), 150);
    for (const auto gap : spaced(slow, other.url("/"), 4)) EXPECT_GE(gap, 150ms);
}

TEST(TransferPool, TooManyRequestsSlowsThatHost) {
    CountingServer server(30);
    Answers answers;
    net::FetchOptions o = quick();
    o.retries = 1;
    net::TransferPool pool({4});
    // The others go in once the pool has taken the 429, while its Retry-After runs.
    std::atomic<bool> refused{false};
    net::FetchOptions first = o;
    first.onRetryWait = [&](int, long) { refused = true; };
    pool.readUrl(server.url("/busy"), first, answers.sink());
    for (int i = 0; i < 1000 && !refused; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(refused);
    for (int i = 0; i < 6; ++i)
        pool.readUrl(server.url("/" + std::to_string(i)), o, answers.sink());
    pool.waitIdle();
    ASSERT_EQ(answers.count(), 7u);
    for (const net::FetchResult& r : answers.results) EXPECT_TRUE(r.ok) << r.reason;
    const std::vector<Hit> hits = server.hits();
    ASSERT_EQ(hits.size(), 8u);
    // Nothing reached the host during the Retry-After, the retry first.
    EXPECT_EQ(hits[1].path, "/busy");
    EXPECT_GE(hits[1].at - hits[0].at, 950ms);
    // From then on one at a time.
    for (std::size_t i = 2; i < hits.size(); ++i) EXPECT_GE(hits[i].at - hits[i - 1].at, 25ms) << i;
}

TEST(TransferPool, StopEndsTransfersUnderWayAndWaitingAtOnce) {
    CountingServer server(1500);
    Answers answers;
    std::atomic<bool> stop{false};
    net::FetchOptions o = quick();
    o.stop = &stop;
    net::TransferPool pool({2});
    for (int i = 0; i < 5; ++i)
        pool.fetchPicture(server.url("/" + std::to_string(i)), o, answers.sink());
    for (int i = 0; i < 200 && server.hits().size() < 2; ++i) std::this_thread::sleep_for(5ms);
    const auto asked = Clock::now();
    stop = true;
    pool.waitIdle();
    EXPECT_LT(Clock::now() - asked, 1s);
    ASSERT_EQ(answers.count(), 5u);
    for (const net::FetchResult& r : answers.results) {
        EXPECT_TRUE(r.stopped);
        EXPECT_TRUE(r.bytes.empty());
    }
    EXPECT_EQ(server.hits().size(), 2u);
}

TEST(TransferPool, PauseLetsTransfersUnderWayEndAndStartsNothingNew) {
    CountingServer server(150);
    Answers answers;
    std::atomic<bool> paused{false};
    std::atomic<int> toldPaused{0};
    net::TransferPool pool({2, 0, &paused});
    pool.onPausedIdle([&] { ++toldPaused; });
    for (int i = 0; i < 4; ++i)
        pool.readUrl(server.url("/" + std::to_string(i)), quick(), answers.sink());
    for (int i = 0; i < 200 && server.hits().size() < 2; ++i) std::this_thread::sleep_for(5ms);
    paused = true;
    // The two under way end; the pause is told once they have.
    for (int i = 0; i < 400 && toldPaused == 0; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(toldPaused, 1);
    EXPECT_EQ(answers.count(), 2u);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(server.hits().size(), 2u);
    EXPECT_EQ(toldPaused, 1);

    paused = false;
    pool.waitIdle();
    EXPECT_EQ(answers.count(), 4u);
    EXPECT_EQ(server.hits().size(), 4u);
}

}  // namespace

namespace {

// Answers 503 to everything while failing, else 404 for /missing and 200.
class FailingServer {
  public:
    FailingServer() {
        server_.routes().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            ++requests;
            if (failing) {
                res.status = 503;
                res.set_content("busy", "text/plain");
            } else if (req.path == "/missing") {
                res.status = 404;
            } else {
                res.set_content("picture", "image/jpeg");
            }
        });
        server_.startOrThrow();
    }
    std::string url(const std::string& path) const { return server_.url(path); }
    std::atomic<bool> failing{true};
    std::atomic<int> requests{0};

  private:
    nettest::LocalServer server_;
};

}  // namespace

// A host that fails request after request fails the rest at once, but for
// a trial now and then; the first trial answered ends it.
TEST(TransferPool, FailingHostFailsItsRequestsFastUntilOneIsAnswered) {
    constexpr int kAfter = 5, kTransfers = 2, kPictures = 60, kTries = 3;
    FailingServer server;
    net::FetchOptions o = quick();
    o.retries = kTries - 1;
    o.retryBaseMs = 1;
    net::TransferPool pool({kTransfers, 0, nullptr, 1, kAfter});
    auto fetchAll = [&](int count, const std::string& path) {
        Answers answers;
        for (int i = 0; i < count; ++i) pool.fetchPicture(server.url(path), o, answers.sink());
        pool.waitIdle();
        return std::move(answers.results);
    };

    const auto failed = fetchAll(kPictures, "/a.jpg");
    int fast = 0;
    for (const net::FetchResult& r : failed) {
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.failure, net::FetchFailure::HttpStatus);
        if (r.reason == "host failing: HTTP 503") {
            ++fast;
        } else {
            EXPECT_EQ(r.reason, "HTTP 503");
        }
    }
    // Those failed in full before it counted as failing (and those under
    // way then), and one trial in every kFailingHostTrialEvery after.
    const int most = kAfter + kTransfers + kPictures / net::kFailingHostTrialEvery + 1;
    EXPECT_LE(server.requests, most * kTries);
    EXPECT_GE(fast, kPictures - most);

    // Back on its feet: within one trial's worth of requests it is asked again.
    server.failing = false;
    fetchAll(net::kFailingHostTrialEvery, "/a.jpg");
    for (const net::FetchResult& r : fetchAll(5, "/a.jpg")) EXPECT_TRUE(r.ok) << r.reason;
    // Error answers are answers: a host of missing pictures never fails.
    server.requests = 0;
    for (const net::FetchResult& r : fetchAll(2 * kAfter, "/missing"))
        EXPECT_EQ(r.reason, "HTTP 404");
    EXPECT_EQ(server.requests, 2 * kAfter);

    // No answer at all counts as well.
    const nettest::ClosedPort closed;
    Answers refused;
    for (int i = 0; i < kPictures; ++i) pool.fetchPicture(closed.url("/a.jpg"), o, refused.sink());
    pool.waitIdle();
    int refusedFast = 0;
    for (const net::FetchResult& r : refused.results)
        refusedFast += r.reason == "host failing: connection refused";
    EXPECT_GE(refusedFast, kPictures - most);
}
