#include "tasks/singlepage/singlepage.h"

#include "links/links.h"
#include "tasks/common/picturestep.h"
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
    r.setButtonEnabled(ToolButton::NewWholeSite, true);
    r.setButtonEnabled(ToolButton::NewSinglePage, true);
    r.setButtonEnabled(ToolButton::NewImageSearch, true);
    return RunEnd::Completed;
}

void runSinglePageTask(Reporter& reporter) {
    SinglePageContext ctx{taskSettings(), runState(), reporter};
    runSinglePageTask(ctx);
}

}  // namespace pictorva::singlepage
