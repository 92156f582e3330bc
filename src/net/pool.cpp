#include "net/pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "net/transfer.h"

namespace pictorva::net {

using detail::Attempt;
using detail::Operation;
using detail::Request;

namespace {
constexpr long kSliceMs = 100;
}

struct TransferPool::Impl {
    PoolLimits limits;
    detail::Loop loop;
    std::thread thread;

    mutable std::mutex m;
    std::condition_variable changed;  // requests in, answers out, closing
    std::deque<Request> incoming;
    std::vector<std::pair<std::string, long>> hostWaits;
    std::function<void()> pausedIdle;
    int outstanding = 0;
    bool closing = false;
    std::atomic<int> transferring{0};  // as the loop's thread saw it last

    explicit Impl(PoolLimits l)
        : limits(l),
          loop(detail::LoopLimits{l.transfers, l.hostWaitMs, l.paused, l.streams, l.failingAfter}) {
    }

    bool paused() const { return limits.paused != nullptr && limits.paused->load(); }

    // Answers finished aside, in the order their transfers ended: what a
    // caller does with an answer (a picture's file, its row) waits there
    // rather than holding up the transfers. With several transfers a
    // finishing thread takes them; with one the owner does, once the next
    // request has gone out and before it waits for its answer, so that work
    // overlaps the server's and no thread is woken per answer.
    bool aside = false;
    bool parkHere = false;
    std::thread finisher;
    std::mutex fm;
    std::condition_variable finishable;
    std::deque<std::function<void()>> finishing;
    bool finisherClosing = false;
    bool finisherToWake = false;           // the loop's thread's own
    std::atomic<int> finishingAnswers{0};  // handed to the finisher, not yet finished
    // The counts the owner's waits wait below; an answer wakes a waiter
    // only once the count is below its own.
    std::vector<int> awaited;

    // Runs the caller's call, lets go of it (and all it holds) and counts the
    // answer off, so a waiter sees everything it held gone; an answer
    // finished aside leaves both counts at once.
    void answer(std::function<void(Attempt&&)> call, Attempt&& a, bool aside = false) {
        try {
            if (call) call(std::move(a));
        } catch (...) {
            // A caller's failure is its own; the pool goes on.
        }
        call = nullptr;
        bool wake = false;
        {
            std::lock_guard lock(m);
            --outstanding;
            if (aside) --finishingAnswers;
            wake = std::any_of(awaited.begin(), awaited.end(),
                               [&](int count) { return outstanding < count; });
        }
        if (wake) changed.notify_all();
    }

    void finishAside(std::function<void()> task) {
        queueAside(std::move(task));
        wakeFinisher();
    }

    // On the loop's thread: the finisher is woken once the step has settled,
    // for all the answers it gave.
    void queueAside(std::function<void()> task) {
        std::lock_guard lock(fm);
        if (finishing.empty()) finisherToWake = true;
        finishing.push_back(std::move(task));
    }

    void wakeFinisher() {
        if (parkHere) {
            runParked();
            return;
        }
        if (!finisherToWake) return;
        finisherToWake = false;
        finishable.notify_one();
    }

    static void runAll(std::deque<std::function<void()>>& batch) {
        for (auto& task : batch) {
            try {
                task();
            } catch (...) {
                // A caller's failure is its own; the pool goes on.
            }
            task = nullptr;
        }
    }

    void finish() {
        for (;;) {
            std::deque<std::function<void()>> batch;
            {
                std::unique_lock lock(fm);
                finishable.wait(lock, [&] { return finisherClosing || !finishing.empty(); });
                if (finishing.empty()) return;
                batch.swap(finishing);
            }
            runAll(batch);
        }
    }

    // On the owner's thread; false when nothing was parked.
    bool runParked() {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(fm);
            finisherToWake = false;
            batch.swap(finishing);
        }
        if (batch.empty()) return false;
        runAll(batch);
        // What an answer handed in goes out without waiting out the poll.
        bool handed = false;
        {
            std::lock_guard lock(m);
            handed = !incoming.empty();
        }
        if (handed) loop.wake();
        return true;
    }

    bool anyParked() {
        std::lock_guard lock(fm);
        return !finishing.empty();
    }

    // A request's start and progress are finished aside too, before its
    // answer: the caller hears of one picture from one thread, and the
    // transfers never wait for a lock of the caller's.
    void tellAside(Request& request) {
        if (auto& started = request.options.onStart) {
            started = [this, call = std::move(started)] { queueAside(call); };
        }
        if (auto& progress = request.plan.progress) {
            progress = [this, call = std::move(progress)](long long received, long long total) {
                queueAside([call, received, total] { call(received, total); });
            };
        }
    }

    void hand(Request request) {
        // Page reads that the walk waits for are answered at once where the
        // loop runs; the others are finished aside when the pool does so.
        const bool aside = this->aside && !request.first;
        if (aside) tellAside(request);
        auto done = std::move(request.done);
        request.done = [this, aside, done = std::move(done)](Attempt&& a) mutable {
            if (!aside) {
                answer(std::exchange(done, nullptr), std::move(a));
                return;
            }
            ++finishingAnswers;
            queueAside([this, call = std::exchange(done, nullptr), a = std::move(a)]() mutable {
                answer(std::exchange(call, nullptr), std::move(a), true);
            });
        };
        bool wake = false;
        {
            std::lock_guard lock(m);
            ++outstanding;
            // A wake is under way already while earlier requests wait to be taken.
            wake = incoming.empty();
            incoming.push_back(std::move(request));
        }
        if (!wake) return;
        changed.notify_all();
        // Without a thread of its own the loop is stepped by whoever waits,
        // on the thread that hands requests in, so no step is under way to end.
        if (thread.joinable() || std::this_thread::get_id() == finisher.get_id()) loop.wake();
    }

    // What was handed in, into the loop; with m held.
    void takeIncoming() {
        for (auto& [address, ms] : hostWaits) loop.setHostWait(address, ms);
        hostWaits.clear();
        while (!incoming.empty()) {
            loop.add(std::move(incoming.front()));
            incoming.pop_front();
        }
    }

    // Inline: hands what came in to the loop and moves it on once, on the
    // waiting caller's thread.
    void stepHere() {
        {
            std::lock_guard lock(m);
            takeIncoming();
        }
        if (!loop.idle()) loop.step(kSliceMs);
        if (limits.underWay != nullptr) *limits.underWay = loop.transferring();
        // A pause that holds requests back is told here, once no transfer
        // is under way: the owner is then held in a wait that only the
        // pause's end lets go, and never meets its own pause point.
        if (!paused()) {
            toldPausedHere = false;
        } else if (!toldPausedHere && loop.transferring() == 0 && !loop.idle()) {
            toldPausedHere = true;
            std::function<void()> tellPaused;
            {
                std::lock_guard lock(m);
                tellPaused = pausedIdle;
            }
            if (tellPaused && aside)
                finishAside(tellPaused);  // after the answers of those that ended
            else if (tellPaused)
                tellPaused();
        }
    }
    bool toldPausedHere = false;  // the owner's own

    enum class Left { Requests, Transfers, Answers };

    // Inline: until fewer than count requests, transfers (answers being
    // finished left out) or answers being finished are left. Steps the loop
    // while it has work, but never for Answers; else waits for the
    // finisher, where an answer may hand in more.
    void waitHere(int count, Left what) {
        for (;;) {
            // The count is read and waited on under one hold of the lock, or
            // an answer finished in between would never wake this.
            std::unique_lock lock(m);
            const int finishing = finishingAnswers.load();
            const int left = what == Left::Requests    ? outstanding
                             : what == Left::Transfers ? outstanding - finishing
                                                       : finishing;
            if (left < count) return;
            if (what != Left::Answers && (!incoming.empty() || !loop.idle())) {
                lock.unlock();
                stepHere();
                continue;
            }
            if (parkHere && anyParked()) {
                lock.unlock();
                runParked();
                continue;
            }
            const int now = outstanding;
            awaited.push_back(now);
            changed.wait(lock, [&] {
                return (what != Left::Answers && !incoming.empty()) || outstanding < now;
            });
            awaited.pop_back();
        }
    }

    void run() {
        bool toldPaused = false;
        for (;;) {
            std::function<void()> tellPaused;
            {
                std::unique_lock lock(m);
                if (loop.idle() && incoming.empty()) {
                    if (closing) return;
                    // A pause is looked at while nothing is handed in.
                    changed.wait_for(lock, std::chrono::milliseconds(kSliceMs),
                                     [&] { return closing || !incoming.empty(); });
                }
                takeIncoming();
                tellPaused = pausedIdle;
            }
            if (!loop.idle()) loop.step(kSliceMs);
            transferring = loop.transferring();
            if (limits.underWay != nullptr) *limits.underWay = transferring.load();
            if (!paused()) {
                toldPaused = false;
            } else if (!toldPaused && loop.transferring() == 0) {
                toldPaused = true;
                // After the answers of the transfers that ended.
                if (tellPaused) finishAside(tellPaused);
            }
        }
    }

    void add(std::string_view address, std::string_view sent, detail::Plan plan,
             const RequestOptions& options, std::function<void(Attempt&&)> done,
             bool first = false) {
        Request request;
        Attempt refused;
        if (!detail::makeRequest(address, sent, std::move(plan), options, request, refused)) {
            done(std::move(refused));
            return;
        }
        request.done = std::move(done);
        request.first = first;
        hand(std::move(request));
    }
};

TransferPool::TransferPool(PoolLimits limits) : impl_(std::make_unique<Impl>(limits)) {
    // One transfer at a time needs no thread of its own: whoever waits
    // moves the loop on, and a hand-over per request would cost more than
    // the transfer on a near server.
    if (limits.transfers > 1 || limits.finishAside) {
        impl_->aside = true;
        impl_->parkHere = limits.transfers <= 1;
        impl_->loop.onSettled([this] { impl_->wakeFinisher(); });
        if (!impl_->parkHere) impl_->finisher = std::thread([this] { impl_->finish(); });
    }
    if (limits.transfers > 1) impl_->thread = std::thread([this] { impl_->run(); });
}

TransferPool::~TransferPool() {
    waitIdle();
    {
        std::lock_guard lock(impl_->m);
        impl_->closing = true;
    }
    impl_->changed.notify_all();
    impl_->loop.wake();
    if (impl_->thread.joinable()) impl_->thread.join();
    {
        std::lock_guard lock(impl_->fm);
        impl_->finisherClosing = true;
    }
    impl_->finishable.notify_all();
    if (impl_->finisher.joinable()) impl_->finisher.join();
}

void TransferPool::readUrl(std::string address, const FetchOptions& options,
                           std::function<void(FetchResult)> done, bool first) {
    impl_->add(
        address, address, detail::getPlan(Operation::Page, options), options,
        [done = std::move(done)](Attempt&& a) { done(std::move(a.result)); }, first);
}

void TransferPool::fetchPicture(std::string address, const FetchOptions& options,
                                std::function<void(FetchResult)> done) {
    const std::string_view sent = std::string_view(address).substr(0, address.find('#'));
    impl_->add(address, sent, detail::getPlan(Operation::Picture, options), options,
               [done = std::move(done)](Attempt&& a) { done(std::move(a.result)); });
}

void TransferPool::probeContentLength(std::string address, const ProbeOptions& options,
                                      std::function<void(long long)> done) {
    impl_->add(address, address, detail::probePlan(options), options,
               [done = std::move(done)](Attempt&& a) { done(a.noClient ? -2 : a.length); });
}

FetchResult TransferPool::readUrlNow(std::string address, const FetchOptions& options) {
    std::mutex m;
    std::condition_variable answered;
    bool finished = false;
    FetchResult got;
    readUrl(
        std::move(address), options,
        [&](FetchResult r) {
            std::lock_guard lock(m);
            got = std::move(r);
            finished = true;
            answered.notify_all();
        },
        true);
    if (!impl_->thread.joinable()) {
        while (!finished) impl_->stepHere();
        return got;
    }
    std::unique_lock lock(m);
    answered.wait(lock, [&] { return finished; });
    return got;
}

void TransferPool::waitBelow(int count) {
    if (!impl_->thread.joinable()) {
        impl_->waitHere(count, Impl::Left::Requests);
        return;
    }
    std::unique_lock lock(impl_->m);
    impl_->awaited.push_back(count);
    impl_->changed.wait(lock, [&] { return impl_->outstanding < count; });
    impl_->awaited.erase(std::find(impl_->awaited.begin(), impl_->awaited.end(), count));
}

void TransferPool::waitTransfersBelow(int count) {
    if (!impl_->thread.joinable()) {
        impl_->waitHere(count, Impl::Left::Transfers);
        return;
    }
    waitBelow(count);
}

void TransferPool::waitAnswersFinished() {
    if (!impl_->thread.joinable()) {
        impl_->waitHere(1, Impl::Left::Answers);
        return;
    }
    std::unique_lock lock(impl_->m);
    while (impl_->finishingAnswers.load() > 0) {
        const int now = impl_->outstanding;
        impl_->awaited.push_back(now);
        impl_->changed.wait(lock, [&] { return impl_->outstanding < now; });
        impl_->awaited.erase(std::find(impl_->awaited.begin(), impl_->awaited.end(), now));
    }
}

int TransferPool::transferring() const {
    if (!impl_->thread.joinable())
        return impl_->loop.transferring() + impl_->finishingAnswers.load();
    // Read in this order: an ended transfer is counted as finishing before
    // it leaves the count of those under way.
    const int under = impl_->transferring.load();
    return under + impl_->finishingAnswers.load();
}

int TransferPool::capacity() const {
    return impl_->loop.capacity();
}

int TransferPool::outstanding() const {
    std::lock_guard lock(impl_->m);
    return impl_->outstanding;
}

void TransferPool::setHostWait(std::string_view address, long ms) {
    {
        std::lock_guard lock(impl_->m);
        impl_->hostWaits.emplace_back(std::string(address), ms);
    }
    impl_->changed.notify_all();
    impl_->loop.wake();
}

void TransferPool::onPausedIdle(std::function<void()> call) {
    std::lock_guard lock(impl_->m);
    impl_->pausedIdle = std::move(call);
}

}  // namespace pictorva::net
