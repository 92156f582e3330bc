#include "tasks/singlepage/singlepage.h"

#include "app/startup.h"
#include "links/links.h"
#include "tasks/common/picturestep.h"
#include "tasks/common/taskstart.h"
#include "text/text.h"

namespace pictorva::singlepage {

std::vector<std::string> pageListOf(const std::string& listText) {
    return text::split(listText, "\r\n");
}

RunEnd runSinglePageTask(SinglePageContext& ctx) {
    Reporter& r = ctx.reporter;
    RunState& st = ctx.state;
    int rowCount = 0;
    tasks::PictureContext pic{ctx.settings,   st,       r, tasks::Fetcher::FetchPicture,
                              ctx.netOptions, &rowCount};

    for (const std::string& line : pageListOf(ctx.settings.startUrl)) {
        if (!pausePoint(st)) return RunEnd::Stopped;
        std::string page = links::ensureHttpPrefix(line);
        r.setStatus(1, "正在搜索 " + page + " ...");
        st.pagesAnalysed += 1;
        r.setStatus(3, "已分析网页 " + text::intText(st.pagesAnalysed) + " 个");
        const net::FetchResult got = net::readUrl(page, ctx.netOptions);
        const std::string pageText = text::textUpToZero(got.bytes);
        const std::string base = got.finalAddress.empty() ? page : got.finalAddress;
        // Picture sources first, then the links to picture files (a gallery's
        // thumbnails linked to their full-size pictures).
        for (const tasks::PictureCandidate& c :
             tasks::linksOfPage(pageText, base, ctx.settings.wantedKinds).pictures) {
            if (tasks::pictureStep(pic, c) == tasks::PictureOutcome::Stopped)
                return RunEnd::Stopped;
        }
    }

    r.setStatus(1, "任务完成!");
    tasks::giveNewTaskButtonsBack(r);
    return RunEnd::Completed;
}

void runSinglePageTask(Reporter& reporter) {
    SinglePageContext ctx{taskSettings(), runState(), reporter};
    runSinglePageTask(ctx);
}

std::string checkMessage(RequestCheck check) {
    switch (check) {
        case RequestCheck::NoAddress:
            return "请设置网址";
        case RequestCheck::NoKind:
            return "请至少勾选一种要下载的图片类型";
        case RequestCheck::NoFolder:
            return "请设置保存目录";
        case RequestCheck::Ok:
            break;
    }
    return "";
}

RequestCheck fillSinglePageSettings(const SinglePageRequest& q, TaskSettings& s) {
    if (q.listText.empty()) return RequestCheck::NoAddress;
    // The lines get their "http://" in the engine.
    s.startUrl = q.listText;
    tasks::fillKinds(q, s);
    if (!tasks::anyKindWanted(q)) return RequestCheck::NoKind;
    tasks::fillSizeAndFolder(q, s);
    if (s.saveFolder.empty()) return RequestCheck::NoFolder;
    return RequestCheck::Ok;
}

void prepareSinglePage(const SinglePageRequest& request, Reporter& mainWindow) {
    TaskSettings& s = taskSettings();
    fillSinglePageSettings(request, s);

    mainWindow.setNewTaskMenuEnabled(false);
    tasks::setToolbarRunning(mainWindow);

    // A failure shows later, as the rows' "保存失败".
    makePath(s.saveFolder);
    mainWindow.clearRows();

    RunState& st = runState();
    tasks::resetRunCounters(st);
}

bool startSinglePage(const SinglePageRequest& request, Reporter& mainWindow) {
    prepareSinglePage(request, mainWindow);
    return startWorker([&mainWindow] { runSinglePageTask(mainWindow); });
}

}  // namespace pictorva::singlepage
