/*
 * Connects the task kinds to their engines, reads the stored settings into the structures a run
 * takes, and drives a run from the main window. A window start calls showRunning to prepare the
 * menu, toolbar and list, then startInWindow, whose worker thread looks up the engine through
 * runTask. The run is owned by the worker's closure and released there before the window is told
 * of the end.
 */
#include "tasks/registry/tasks.h"

#include <algorithm>

#include "app/settings.h"
#include "app/startup.h"
#include "app/state.h"
#include "net/cookiejar.h"
#include "tasks/common/eventtexts.h"
#include "tasks/common/taskstart.h"
#include "tasks/imagesearch/imagesearch.h"
#include "tasks/singlepage/singlepage.h"
#include "tasks/wholesite/crawl.h"
#include "text/text.h"

namespace pictorva::tasks {

// A new task kind needs a row here and a larger array size, in the declaration as well; runTask
// finds engines through this table alone.
const std::array<TaskEntry, 3>& taskTable() {
    static const std::array<TaskEntry, 3> table{{
        {TaskKind::WholeSite, "site", wholesite::runCrawl},
        {TaskKind::SinglePage, "pages", singlepage::runSinglePage},
        {TaskKind::ImageSearch, "search", imagesearch::runImageSearch},
    }};
    return table;
}

NetworkChoice networkFromSettings() {
    NetworkChoice c;
    c.userAgent = readSetting("UserAgent", "");
    // Switches that are on by default go off only for exactly "0"; any other text leaves them on.
    // NoParent in walkScopeFromSettings works the other way round and needs exactly "1".
    c.sendReferer = readSetting("SendReferer", "1") != "0";
    c.cookieFile = readSetting("CookieFile", "");
    c.proxy = readSetting("Proxy", "");
    const std::string retries = readSetting("Retries", "3");
    c.retries = text::truncateToInt(text::leadingNumber(retries));
    c.obeyRobots = readSetting("ObeyRobots", "1") != "0";
    c.styleSheets = readSetting("StyleSheetPictures", "1") != "0";
    c.jobs = text::truncateToInt(text::leadingNumber(readSetting("同时下载", "4")));
    c.waitSeconds = text::leadingNumber(readSetting("Wait", "0"));
    c.streams = text::truncateToInt(text::leadingNumber(readSetting("Streams", "32")));
    c.caCertificate = readSetting("CaCertificate", "");
    c.checkCertificate = readSetting("CheckCertificate", "1") != "0";
    c.timeoutSeconds = text::leadingNumber(readSetting("Timeout", "0"));
    // A rate that is no rate sets no limit.
    if (!parseRate(readSetting("LimitRate", "0"), c.limitRate)) c.limitRate = 0;
    return c;
}

WalkScope walkScopeFromSettings() {
    WalkScope w;
    const std::string depth = readSetting("MaxDepth", "");
    // A missing or negative value keeps the -1 that WalkScope starts with: "" and "-2" mean no
    // limit, while "0" is a real limit of 0.
    if (!depth.empty() && text::leadingNumber(depth) >= 0)
        w.maxDepth = text::truncateToInt(text::leadingNumber(depth));
    // A negative count is raised to 0, which stands for no limit.
    w.maxPages =
        std::max(0, text::truncateToInt(text::leadingNumber(readSetting("MaxPages", "0"))));
    w.noParent = readSetting("NoParent", "0") == "1";
    w.acceptRegex = readSetting("AcceptRegex", "");
    w.rejectRegex = readSetting("RejectRegex", "");
    w.excludeDirectories = folderList(readSetting("ExcludeDirectories", ""));
    return w;
}

NetworkChoice windowNetwork() {
    NetworkChoice c = networkFromSettings();
    // The jar exists only to try the file and is dropped at once; what the run gets is the path,
    // or an empty one when loading failed.
    if (!c.cookieFile.empty() && !net::CookieJar().load(c.cookieFile)) c.cookieFile.clear();
    return c;
}

TaskEnd runTask(TaskRun& run, TaskEvents& events) {
    for (const TaskEntry& entry : taskTable())
        if (entry.kind == run.kind) return entry.run(run, events);
    // Reached only when no row has the run's kind. No engine ran, so events has received nothing
    // and the returned value is the sole report.
    TaskEnd end;
    end.kind = EndKind::StartFailed;
    end.reason = "no engine for this task";
    return end;
}

void showRunning(Reporter& mainWindow, RowsAtStart rows) {
    mainWindow.setNewTaskMenuEnabled(false);
    setToolbarRunning(mainWindow);
    if (rows == RowsAtStart::Retried)
        mainWindow.retryRows();
    else
        mainWindow.clearRows();
}

// runStarted is called before the thread exists, so the window hears it ahead of anything the
// engine reports. mainWindow is captured by reference and has to outlive the worker.
bool startInWindow(std::shared_ptr<TaskRun> run, Reporter& mainWindow) {
    if (!run) return false;
    mainWindow.runStarted(run->settings.saveFolder);
    // The status bar's last field, which nothing else writes, keeps it for the run.
    mainWindow.setStatus(
        5, run->net.checkCertificate ? std::string() : uncheckedCertificatesWarning());
    // Taken before the call because the closure's initialiser empties run, and the order of a
    // call's arguments is not fixed. The reference stays good, since the closure keeps the same
    // TaskRun alive.
    RunState& control = run->state;
    const bool started = startWorker(control, [run = std::move(run), &mainWindow]() mutable {
        {
            // The inner block destroys texts, which reports for this run, before the run is
            // released and runEnded is sent.
            EventTexts texts(mainWindow, run->kind);
            runTask(*run, texts);
        }
        // Nothing may reach the run once it is let go; the next start may
        // lock the same queue as soon as the window hears the end.
        setControlledRun(nullptr);
        run.reset();
        mainWindow.runEnded();
    });
    // The closure never ran, so the runEnded that balances runStarted has to come from here.
    if (!started) mainWindow.runEnded();
    return started;
}

}  // namespace pictorva::tasks
