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
        const std::string pageText = text::textUpToZero(net::readUrl(page, ctx.netOptions).bytes);
        for (std::string link : links::extractLinks(pageText, links::LinkKind::Image)) {
            std::string address = links::resolveLink(page, link);
            if (tasks::pictureStep(pic, address) == tasks::PictureOutcome::Stopped)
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
    st.pictureKinds = "jpg|gif|png|ico";
}

bool startSinglePage(const SinglePageRequest& request, Reporter& mainWindow) {
    prepareSinglePage(request, mainWindow);
    return startWorker([&mainWindow] { runSinglePageTask(mainWindow); });
}

}  // namespace pictorva::singlepage
