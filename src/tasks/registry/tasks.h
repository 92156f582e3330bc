// The task kinds as one table, and the two ways the front ends run a task:
// the window on its worker thread, the command line on its own thread.
#pragma once

#include <array>
#include <memory>

#include "app/reporter.h"
#include "tasks/common/events.h"
#include "tasks/common/taskrun.h"

namespace pictorva::tasks {

struct TaskEntry {
    TaskKind kind;
    const char* name;
    TaskEnd (*run)(TaskRun& run, TaskEvents& events);
};

const std::array<TaskEntry, 3>& taskTable();

// The network settings of the settings file: "UserAgent", "SendReferer",
// "CookieFile", "Proxy", "Retries", "ObeyRobots", "StyleSheetPictures",
// "同时下载" (pictures under way at once, default 4), "Wait", "CaCertificate",
// "CheckCertificate", "Timeout" and "LimitRate".
NetworkChoice networkFromSettings();

// The whole-site walk's scope in the settings file: "MaxDepth" (none or a
// negative number: no limit), "MaxPages" (0: no limit), "NoParent",
// "AcceptRegex", "RejectRegex" and "ExcludeDirectories" (comma-separated).
WalkScope walkScopeFromSettings();

// The window's choice: the settings file's, without a cookie file that
// cannot be read (the task then runs without it).
NetworkChoice windowNetwork();

// Runs the engine of run.kind here.
TaskEnd runTask(TaskRun& run, TaskEvents& events);

// What a new run does to the list: empties it, or (the retry of failed
// pictures) keeps it, the retried rows updated in place.
enum class RowsAtStart { Cleared, Retried };

// The front end's part of a new run in the window: menu and toolbar in the
// running state, the list made ready.
void showRunning(Reporter& mainWindow, RowsAtStart rows = RowsAtStart::Cleared);

// The engine on the window's worker thread, its events as the main window's
// texts; the window hears runStarted now and runEnded after the run's last
// report, once the run (its queue included) is let go. False when the
// thread could not be started.
bool startInWindow(std::shared_ptr<TaskRun> run, Reporter& mainWindow);

}  // namespace pictorva::tasks
