#include "tasks/common/picturepool.h"

namespace pictorva::tasks {

namespace {
// Pictures handed in beyond those under way, per job.
constexpr int kWaitingPerJob = 3;
}  // namespace

PicturePool::PicturePool(TaskRun& run, TaskEvents& events, bool finishAside)
    : state_(run.state),
      events_(events),
      jobs_(run.jobs < 1 ? 1 : run.jobs),
      finishAside_(finishAside),
      transfers_(net::PoolLimits{jobs_, run.hostWaitMs, &run.state.pauseRequested, run.streams,
                                 kHostFailuresToFailFast, &run.state.transfersUnderWay,
                                 finishAside}) {
    transfers_.onPausedIdle([this] { tellPaused(); });
}

void PicturePool::tellPaused() {
    if (!toldPaused_.exchange(true)) events_.transfersPaused();
}

bool PicturePool::pausePoint() {
    // The pause is told once the answer left aside has been finished; a
    // request handed in meanwhile waits for the pause to end.
    if (state_.pauseRequested && overlapsOneJob()) transfers_.waitAnswersFinished();
    if (state_.pauseRequested && transfers_.transferring() == 0) tellPaused();
    const bool goOn = pictorva::pausePoint(state_);
    if (!state_.pauseRequested) toldPaused_ = false;
    return goOn;
}

PicturePool::~PicturePool() {
    transfers_.waitIdle();
}

void PicturePool::waitForRoom() {
    if (overlapsOneJob()) {
        // The last picture's transfer has ended and at most its answer is
        // still being finished: one answer behind, so a failure that stops
        // the run lets at most one more picture start.
        transfers_.waitTransfersBelow(1);
        transfers_.waitBelow(2);
        return;
    }
    if (jobs_ == 1) {
        transfers_.waitBelow(1);
        return;
    }
    const int bound = capacity() * (1 + kWaitingPerJob);
    if (transfers_.outstanding() < bound) return;
    // Once full, room for a job's worth: the pictures then go in together,
    // with one wake-up of this thread and of the pool's rather than one each.
    transfers_.waitBelow(bound - capacity());
}

}  // namespace pictorva::tasks
