// The run the front ends' pause, continue and stop reach. Each run owns its
// inputs and counters: nothing here is a task's record.
#pragma once

#include "app/run.h"

namespace pictorva {

// The run the front ends' pause, continue and stop reach while it runs (set
// and cleared by startWorker and the command line). Without one they do
// nothing.
void setControlledRun(RunState* run);
void pauseControlledRun(bool paused);
void stopControlledRun();
// The controlled run's transfers under way, 0 without one.
int controlledTransfersUnderWay();

}  // namespace pictorva
