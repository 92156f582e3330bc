// Several pictures under way at once: the engines hand picture transfers to
// a few workers (each keeps its own kept-alive connections) and go on. With
// one job a transfer runs at once on the engine's thread, in today's order.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/run.h"

namespace pictorva::tasks {

class PicturePool {
  public:
    // control: no transfer starts while it is paused.
    PicturePool(int jobs, RunState& control);
    ~PicturePool();  // waits for every transfer
    PicturePool(const PicturePool&) = delete;
    PicturePool& operator=(const PicturePool&) = delete;

    // Runs job now (one job) or on a worker; waits while as many transfers
    // as there are workers are already waiting to start, so memory stays
    // flat on any page.
    void submit(std::function<void()> job);
    // Returns once every transfer handed in so far has ended.
    void waitIdle();

  private:
    void work();

    RunState& control_;
    std::vector<std::thread> workers_;
    std::mutex m_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> waiting_;
    int underWay_ = 0;
    bool closing_ = false;
};

}  // namespace pictorva::tasks
