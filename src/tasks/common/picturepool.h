// The transfers of one run: its pictures, their size probes and the engine's
// page reads share one transfer pool, so a run keeps to its number of jobs
// and its per-host wait whatever it fetches. With one job every picture is
// fetched before the next is handed in, in discovery order; it also ends
// before then unless its answer is finished aside, while the next transfers.
#pragma once

#include <atomic>

#include "net/pool.h"
#include "tasks/common/events.h"
#include "tasks/common/taskrun.h"

namespace pictorva::tasks {

class PicturePool {
  public:
    PicturePool(TaskRun& run, TaskEvents& events, bool finishAside = false);
    ~PicturePool();  // waits for every transfer
    PicturePool(const PicturePool&) = delete;
    PicturePool& operator=(const PicturePool&) = delete;

    net::TransferPool& transfers() { return transfers_; }
    int jobs() const { return jobs_; }
    // One job whose pictures end only at the next waitForRoom or waitIdle.
    bool overlapsOneJob() const { return jobs_ == 1 && finishAside_; }
    // Transfers that may run at once: the jobs, or more once a host has
    // answered over HTTP/2 (jobs connections with several streams each).
    int capacity() const { return transfers_.capacity(); }
    // Once as many pictures as the bound are under way or waiting to start,
    // waits until a job's worth of them has ended, so memory stays flat on
    // any page.
    void waitForRoom();
    // Returns once every transfer handed in so far has ended.
    void waitIdle() { transfers_.waitIdle(); }
    // The run's pause point: while a pause holds it, tells once that the
    // run is held when no transfer is under way (or the pool tells, after
    // the answers, when the last has ended). False when the run is to stop.
    bool pausePoint();

  private:
    void tellPaused();

    RunState& state_;
    TaskEvents& events_;
    std::atomic<bool> toldPaused_{false};
    int jobs_;
    bool finishAside_;
    net::TransferPool transfers_;
};

}  // namespace pictorva::tasks
