#include "tasks/registry/tasks.h"

#include "app/settings.h"
#include "app/startup.h"
#include "app/state.h"
#include "tasks/common/eventtexts.h"
#include "tasks/imagesearch/imagesearch.h"
#include "tasks/singlepage/singlepage.h"
#include "tasks/wholesite/crawl.h"
#include "text/text.h"

namespace pictorva::tasks {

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

std::shared_ptr<TaskRun> preparedRun(TaskKind kind, const NetworkChoice& network,
                                     std::string& error) {
    std::shared_ptr<TaskRun> run = newRun(kind, taskSettings(), runState());
    if (kind == TaskKind::WholeSite) run->queue = &taskConnection();
    if (kind == TaskKind::ImageSearch) run->searchHost = imageSearchHost();
    if (!applyNetwork(*run, network, error)) return nullptr;
    return run;
}

std::shared_ptr<TaskRun> preparedRun(TaskKind kind) {
    std::string error;
    std::shared_ptr<TaskRun> run = preparedRun(kind, networkFromSettings(), error);
    // A cookie file that went missing: the task still runs, without it.
    if (!run) {
        NetworkChoice without = networkFromSettings();
        without.cookieFile.clear();
        run = preparedRun(kind, without, error);
    }
    return run;
}

TaskEnd runTask(TaskRun& run, TaskEvents& events) {
    TaskEnd end;
    end.kind = EndKind::StartFailed;
    end.reason = "no engine for this task";
    for (const TaskEntry& entry : taskTable())
        if (entry.kind == run.kind) end = entry.run(run, events);
    RunState& records = runState();
    records.pagesAnalysed = run.state.pagesAnalysed.load();
    records.picturesSaved = run.state.picturesSaved.load();
    return end;
}

bool startInWindow(std::shared_ptr<TaskRun> run, Reporter& mainWindow) {
    // The status bar's last field, which nothing else writes, keeps it for the run.
    mainWindow.setStatus(
        5, run->net.checkCertificate ? std::string() : uncheckedCertificatesWarning());
    RunState& control = run->state;
    return startWorker(control, [run = std::move(run), &mainWindow] {
        EventTexts texts(mainWindow, run->kind);
        runTask(*run, texts);
    });
}

}  // namespace pictorva::tasks
