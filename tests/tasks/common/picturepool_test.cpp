// The picture pool: one job runs in the caller's order, several run at once
// but never more than the workers, waiting work is bounded, a pause starts
// nothing new.
#include "tasks/common/picturepool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace pictorva;
using namespace pictorva::tasks;
using namespace std::chrono_literals;

namespace {

TEST(PicturePool, OneJobRunsInOrderOnTheCallersThread) {
    RunState control;
    PicturePool pool(1, control);
    std::vector<int> order;
    const auto caller = std::this_thread::get_id();
    for (int i = 0; i < 5; ++i)
        pool.submit([&, i] {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            order.push_back(i);
        });
    // Read with no wait: with one worker, each job has already run inside its submit call when
    // that call returns.
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(PicturePool, SeveralAtOnceNeverMoreThanTheWorkers) {
    RunState control;
    std::atomic<int> now{0}, most{0}, done{0};
    {
        PicturePool pool(4, control);
        for (int i = 0; i < 24; ++i)
            pool.submit([&] {
                const int n = ++now;
                int seen = most.load();
                // Raises most to n unless another job already put it that high. A failed exchange
                // reloads seen: with n = 3 and seen = 1, a rival's 4 ends the loop, a rival's 2
                // makes it try again.
                while (n > seen && !most.compare_exchange_weak(seen, n)) {
                }
                // Makes the jobs overlap; if each ended at once, four might never be counted
                // together.
                std::this_thread::sleep_for(10ms);
                --now;
                ++done;
            });
        pool.waitIdle();
        EXPECT_EQ(done.load(), 24);
    }
    EXPECT_EQ(most.load(), 4);
}

TEST(PicturePool, PauseStartsNothingNewAndContinueGoesOn) {
    RunState control;
    std::atomic<int> done{0};
    PicturePool pool(2, control);
    setPauseRequested(control, true);
    // This thread also lifts the pause below, so a submit that waited for room here would never
    // return.
    for (int i = 0; i < 2; ++i) pool.submit([&] { ++done; });
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(done.load(), 0);
    setPauseRequested(control, false);
    pool.waitIdle();
    EXPECT_EQ(done.load(), 2);
}

}  // namespace
