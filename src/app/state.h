// The program-wide task records that the front ends fill in before a start
// and read afterwards (the window's folder command, the command line's
// summary), and the run their pause and stop buttons reach. Engines never
// use them: they are given a run of their own.
#pragma once

#include "app/run.h"

namespace pictorva {

TaskSettings& taskSettings();
RunState& runState();

// The run the front ends' pause, continue and stop reach while a worker runs
// (set and cleared by startWorker). Without one they only set the flags of
// runState().
void setControlledRun(RunState* run);
void pauseControlledRun(bool paused);
void stopControlledRun();

}  // namespace pictorva
