#include "tasks/common/taskrun.h"

#include "app/language.h"
#include "app/state.h"

namespace pictorva::tasks {

std::shared_ptr<TaskRun> newRun(TaskKind kind, const TaskSettings& settings,
                                const RunState& records) {
    auto run = std::make_shared<TaskRun>();
    run->kind = kind;
    run->settings = settings;
    // Every transfer of the run watches its stop.
    run->net.stop = &run->state.stopRequested;
    RunState& st = run->state;
    st.siteStartUrl = records.siteStartUrl;
    st.searchKeyword = records.searchKeyword;
    st.searchPageCount = records.searchPageCount;
    st.startError = records.startError;
    return run;
}

void notePageRead(TaskRun& run, const std::string& page, const net::FetchResult& got) {
    if (got.stopped) return;
    if (got.ok || got.notHtml) {
        ++run.pages.pagesRead;
        return;
    }
    if (run.pages.pagesFailed++ == 0) {
        run.pages.failedPage = page;
        run.pages.failedReason = got.reason.empty() ? "no answer" : got.reason;
    }
}

void noteSave(TaskRun& run, bool saved, const std::string& reason) {
    if (saved) {
        run.saveFailuresInRow = 0;
        return;
    }
    if (++run.saveFailuresInRow != kSaveFailuresToStop) return;
    {
        std::lock_guard lock(run.guard);
        run.saveStop = reason;
    }
    requestStop(run.state);
}

TaskEnd endOf(const TaskRun& run, EndKind kind, std::string reason) {
    if (kind == EndKind::Stopped) {
        std::lock_guard lock(run.guard);
        if (!run.saveStop.empty()) {
            kind = EndKind::SaveFailing;
            reason = run.saveStop;
        }
    }
    TaskEnd e = run.pages;
    e.kind = kind;
    e.reason = std::move(reason);
    return e;
}

bool applyNetwork(TaskRun& run, const NetworkChoice& c, std::string& error) {
    net::FetchOptions& n = run.net;
    n.userAgent = c.userAgent;
    n.headers = c.headers;
    n.proxy = c.proxy;
    n.proxyFromEnv = c.proxyFromEnv;
    n.retries = c.retries < 0 ? 0 : c.retries;
    run.sendReferer = c.sendReferer;
    run.pageReferer = c.pageReferer;
    run.obeyRobots = c.obeyRobots;
    run.styleSheets = c.styleSheets;
    run.jobs = c.jobs < 1 ? 1 : (c.jobs > 16 ? 16 : c.jobs);
    run.streams = c.streams < 1 ? 1 : (c.streams > 256 ? 256 : c.streams);
    // At most an hour; a negative or unreadable wait is none.
    const double wait = c.waitSeconds > 0 ? (c.waitSeconds < 3600 ? c.waitSeconds : 3600) : 0;
    run.hostWaitMs = static_cast<long>(wait * 1000 + 0.5);
    n.cookies = std::make_shared<net::CookieJar>();
    n.cookieFile.clear();
    if (!c.cookieFile.empty() && !n.cookies->load(c.cookieFile)) {
        error = fillIn(uiText("TaskRun", "%1: 无法读取 cookie 文件"), {c.cookieFile});
        return false;
    }
    return true;
}

}  // namespace pictorva::tasks
