#include "tasks/common/picturepool.h"

namespace pictorva::tasks {

namespace {
// Pictures handed in beyond those under way, per job.
constexpr int kWaitingPerJob = 3;
}  // namespace

PicturePool::PicturePool(TaskRun& run)
    : jobs_(run.jobs < 1 ? 1 : run.jobs),
      transfers_(net::PoolLimits{jobs_, run.hostWaitMs, &run.state.pauseRequested}) {}

PicturePool::~PicturePool() {
    transfers_.waitIdle();
}

void PicturePool::waitForRoom() {
    transfers_.waitBelow(jobs_ == 1 ? 1 : jobs_ * (1 + kWaitingPerJob));
}

}  // namespace pictorva::tasks
