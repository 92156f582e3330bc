// Several transfers at once on one libcurl multi handle, driven by a thread
// of the pool's own: requests start in the order they were handed in, at
// most `transfers` at once and as many on one host, over kept-alive
// connections; on a host that speaks HTTP/2, up to `transfers` connections
// with `streams` transfers each. Answers come back on the pool's threads:
// those marked first on the thread that runs the transfers, the others one
// at a time on a finishing thread, in the order their transfers ended, so
// that what a caller does with an answer never holds the transfers up. A
// pool of one transfer has no thread: requests move on while its owner
// waits in waitBelow, waitIdle or readUrlNow, and answers come on the
// owner's thread, with finishAside once the next request has gone out.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "net/http.h"

namespace pictorva::net {

// While a host is failing (PoolLimits::failingAfter), one request in this
// many is still tried; the others are answered at once.
constexpr int kFailingHostTrialEvery = 10;

struct PoolLimits {
    int transfers = 4;    // at once, in all and on one host
    long hostWaitMs = 0;  // least time between the starts of two requests to one host
    // While it is true no transfer starts; those under way finish.
    const std::atomic<bool>* paused = nullptr;
    // On a host that answered over HTTP/2: at most `transfers` connections,
    // each with up to this many transfers as streams.
    int streams = 1;
    // After this many requests to one host failed in a row (retries done;
    // a 429, a 5xx, no answer or a time-out), its further requests fail at
    // once with "host failing: " and the last reason, but for one in
    // kFailingHostTrialEvery, tried one at a time, until a request gets another answer. 0: never.
    int failingAfter = 0;
    // Given the number of transfers under way whenever the pool looks at it.
    std::atomic<int>* underWay = nullptr;
    // With one transfer too, answers are finished aside: on the owner's
    // thread once the next request has gone out, so the server works on it
    // while the last answer is handled.
    bool finishAside = false;
};

class TransferPool {
  public:
    explicit TransferPool(PoolLimits limits);
    // Waits for every request handed in, then ends its thread.
    ~TransferPool();
    TransferPool(const TransferPool&) = delete;
    TransferPool& operator=(const TransferPool&) = delete;

    // As readUrl, fetchPicture and probeContentLength, answered through done
    // on one of the pool's threads (which may hand in more from there). A
    // request's own options.stop ends it, started or not, within a tenth of
    // a second.
    // One that cannot be made at all (not http or https) is answered at
    // once on the caller's thread.
    // first: before every request waiting that is not first itself (the
    // page reads that pictures wait for).
    void readUrl(std::string address, const FetchOptions& options,
                 std::function<void(FetchResult)> done, bool first = false);
    void fetchPicture(std::string address, const FetchOptions& options,
                      std::function<void(FetchResult)> done);
    void probeContentLength(std::string address, const ProbeOptions& options,
                            std::function<void(long long)> done);
    // readUrl first, waiting for its answer; not from the pool's threads.
    // The waits below, too, are for the pool's owner only.
    FetchResult readUrlNow(std::string address, const FetchOptions& options);

    // A host's own least wait between starts (robots.txt's Crawl-delay);
    // the larger of it and the pool's counts.
    void setHostWait(std::string_view address, long ms);
    // Called where answers are finished (a pool of one transfer: on its
    // owner's thread) each time a pause has let every transfer under way
    // end, after their answers.
    void onPausedIdle(std::function<void()> call);
    // Returns once every request handed in so far has been answered.
    void waitIdle() { waitBelow(1); }
    // Returns once fewer than count requests are unanswered.
    void waitBelow(int count);
    // As waitBelow, but answers being finished are left out; a pool with a
    // thread of its own waits as waitBelow.
    void waitTransfersBelow(int count);
    // Returns once no answer is being finished aside; a pool of one
    // transfer finishes them there and then, and moves nothing else on.
    void waitAnswersFinished();
    // Requests handed in and not answered yet.
    int outstanding() const;
    // Transfers connected or connecting now (retry waits left out), and
    // answers still being finished.
    int transferring() const;
    // Transfers that may run at once now: the limit, or limit × streams
    // once a host has answered over HTTP/2.
    int capacity() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pictorva::net
