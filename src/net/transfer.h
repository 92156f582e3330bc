// Inside the network module: requests as values and the loop that runs them
// on one libcurl multi handle. The blocking calls of http.h run one request
// at a time on a loop of the calling thread; the transfer pool runs many on
// a loop of its own thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "net/http.h"

namespace pictorva::net::detail {

enum class Operation { Page, Picture, Probe };

// The limits one operation runs under.
struct Plan {
    Operation op = Operation::Page;
    long connectMs = 0;
    long stallMs = 0;
    int maxRedirects = 0;
    std::size_t cap = 0;
    bool keepFirstBytes = false;  // a body over the cap is cut there, not failed
    bool htmlOnly = false;
    bool compressed = false;  // asks for every encoding libcurl decodes
    std::function<void(long long, long long)> progress;
    std::shared_ptr<BodySink> sink;  // takes 2xx bodies when set
};

Plan getPlan(Operation op, const FetchOptions& options);
Plan probePlan(const ProbeOptions& options);

// How one request ended, its retries done.
struct Attempt {
    FetchResult result;
    long long length = -1;  // the probe's answer
    bool noClient = false;
    bool retry = false;  // of the last try: it is to be tried again
    // The host gave no usable answer where one may come later (429, 5xx, no
    // answer, a time-out): a failure that counts towards a failing host,
    // whether or not it is tried again.
    bool hostTrouble = false;
    long retryAfterMs = -1;
    long status = 0;
};

struct Request {
    std::string address;  // as given: the final address when nothing redirected
    std::string url;      // as sent
    Plan plan;
    RequestOptions options;
    std::function<void(Attempt&&)> done;  // on the loop's thread
    // Goes before every request waiting that is not `first` itself: page
    // reads, which the pictures of a walk wait for.
    bool first = false;
};

// A request for address, sent as sent (fragment cut off or not). False, with
// the answer already in refused, when it cannot be requested at all.
bool makeRequest(std::string_view address, std::string_view sent, Plan plan,
                 const RequestOptions& options, Request& out, Attempt& refused);

struct LoopLimits {
    int transfers = 1;  // under way at once, retries waiting included
    long hostWaitMs = 0;
    // While it is true no request starts; those under way go on.
    const std::atomic<bool>* paused = nullptr;
    // On a host that answered over HTTP/2: up to `transfers` connections,
    // each with up to this many streams (the server's limit may be lower).
    int streams = 1;
    // A host whose requests failed this many times in a row, retries done,
    // with a 429, a 5xx or no answer is failing: 0 turns it off. See Loop.
    int failingAfter = 0;
};

// Runs requests in the order they were added, at most `transfers` at once
// and as many on one host, kept-alive connections shared. A host known to
// speak HTTP/2 (from its first answer) takes up to transfers × streams
// at once over at most `transfers` connections; the other hosts together
// keep to `transfers`. A 429 or 503 puts its host down to one transfer and
// holds the host's next start for the wait. A failing host's requests are
// answered at once, "host failing: " and the last failure's words, without
// a transfer; one in kFailingHostTrialEvery (pool.h) still goes, one at a time, and
// the first that gets another answer ends the failing. Not thread-safe: one thread adds
// and steps (wake() and capacity() excepted).
class Loop {
  public:
    explicit Loop(LoopLimits limits);
    ~Loop();  // abandons what is still under way without calling back
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    bool valid() const;
    void add(Request request);
    // Starts what may start, moves transfers on, calls back those that
    // ended; waits at most waitMs for activity.
    void step(long waitMs);
    bool idle() const;
    int transferring() const;  // connected or connecting, retry waits left out
    // Transfers that may run at once now: `transfers`, or transfers ×
    // streams once a host has answered over HTTP/2. From any thread.
    int capacity() const;
    // The host's own least wait between two starts (robots.txt Crawl-delay).
    void setHostWait(std::string_view address, long ms);
    void wake();  // from any thread: ends the current wait of step()
    // Called on the loop's thread whenever a step is about to wait for
    // activity, or returns with nothing left to do: the answers it gave so
    // far may be passed on together.
    void onSettled(std::function<void()> call);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// scheme://host[:port] of an address, lower-cased: what the per-host limits
// count by.
std::string hostKeyOf(std::string_view address);

}  // namespace pictorva::net::detail
