/*
 * Lets other threads hold, wake or end a running task through the one registered run, while the
 * task itself waits in pausePoint. Locks nest one way: controlledGuard first, then the run's
 * pauseMutex.
 */
#include "app/state.h"

namespace pictorva {

void setPauseRequested(RunState& state, bool paused) {
    {
        // The lock orders the store with a waiter's check, so no wake-up is lost.
        std::lock_guard lock(state.pauseMutex);
        state.pauseRequested = paused;
    }
    state.pauseChanged.notify_all();
}

void requestStop(RunState& state) {
    {
        std::lock_guard lock(state.pauseMutex);
        state.stopRequested = true;
    }
    state.pauseChanged.notify_all();
}

namespace {
std::mutex controlledGuard;
RunState* controlled = nullptr;
}  // namespace

// Waits for a pause or stop call still using the old run, so once this returns with null the run
// may be destroyed.
void setControlledRun(RunState* run) {
    std::lock_guard lock(controlledGuard);
    controlled = run;
}

void pauseControlledRun(bool paused) {
    std::lock_guard lock(controlledGuard);
    if (controlled != nullptr) setPauseRequested(*controlled, paused);
}

void stopControlledRun() {
    std::lock_guard lock(controlledGuard);
    if (controlled != nullptr) requestStop(*controlled);
}

int controlledTransfersUnderWay() {
    std::lock_guard lock(controlledGuard);
    return controlled != nullptr ? controlled->transfersUnderWay.load() : 0;
}

bool pausePoint(RunState& state) {
    if (!state.pauseRequested && !state.stopRequested) return true;
    std::unique_lock lock(state.pauseMutex);
    // A stop beats a pause: with both flags set the wait ends at once and the result is false.
    state.pauseChanged.wait(lock, [&] { return !state.pauseRequested || state.stopRequested; });
    return !state.stopRequested;
}

}  // namespace pictorva
