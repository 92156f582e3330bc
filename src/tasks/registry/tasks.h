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

// The run of the task a front end has just prepared, made from the records
// its start filled in (settings, site or search, the site's queue). Null,
// with the reason, when the network choice cannot be used.
std::shared_ptr<TaskRun> preparedRun(TaskKind kind, const NetworkChoice& network,
                                     std::string& error);
// The window's way: with the settings file's network choice.
std::shared_ptr<TaskRun> preparedRun(TaskKind kind);

// Runs the engine of run.kind here; the program-wide records get the run's
// counters when it ends, for the front ends' summaries.
TaskEnd runTask(TaskRun& run, TaskEvents& events);

// The engine on the window's worker thread, its events as the main window's
// texts. False when the thread could not be started.
bool startInWindow(std::shared_ptr<TaskRun> run, Reporter& mainWindow);

}  // namespace pictorva::tasks
