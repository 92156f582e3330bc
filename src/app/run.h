// The records of one task run: what to do (TaskSettings) and its control and
// counters (RunState). The values several threads touch are atomics.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "app/kinds.h"

namespace pictorva {

struct TaskSettings {
    std::string startUrl;  // whole-site: the start address; single-page: the list, "\r\n" lines
    KindSet wantedKinds = 0;
    std::string saveFolder;
    std::string taskDatabasePath;
    bool sizeLimitOn = false;
    int minSizeKb = 0;
    int maxSizeKb = 0;
};

struct RunState {
    std::atomic<bool> pauseRequested{false};
    std::atomic<bool> stopRequested{false};  // ends the task at its next pause point
    std::atomic<int> pagesAnalysed{0};
    std::atomic<int> picturesSaved{0};
    // Transfers under way now, as the run's transfer pool last saw them.
    std::atomic<int> transfersUnderWay{0};
    std::string siteStartUrl;
    std::string searchKeyword;
    int searchPageCount = 0;
    // Why the start could not make the task's files ready ("" when it could);
    // the engine then ends at once.
    std::string startError;

    // Pause points sleep on this; pause and continue notify it.
    std::mutex pauseMutex;
    std::condition_variable pauseChanged;
};

// Pause and continue as the toolbar gives them (flag plus wake-up).
void setPauseRequested(RunState& state, bool paused);
// Asks the running engine to end at its next pause point (and wakes it).
void requestStop(RunState& state);

// A pause point: waits, using no processor, while a pause is requested.
// Returns false when the task is asked to stop.
bool pausePoint(RunState& state);

}  // namespace pictorva
