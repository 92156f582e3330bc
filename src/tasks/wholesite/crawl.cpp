#include "tasks/wholesite/crawl.h"

#include <string>
#include <vector>

#include "app/startup.h"
#include "links/links.h"
#include "tasks/common/picturestep.h"
#include "tasks/common/taskstart.h"
#include "text/text.h"

namespace pictorva::wholesite {

bool isExcludedExtension(const std::string& ext) {
    return !ext.empty() && ext.find('/') == std::string::npos &&
           text::contains(kExcludedLinkExtensions, "/" + ext + "/");
}

CrawlEnd runCrawlTask(CrawlContext& ctx) {
    Reporter& r = ctx.reporter;
    RunState& st = ctx.state;
    tasks::PictureContext pic{ctx.settings,   st,     r, tasks::Fetcher::ReadUrl,
                              ctx.netOptions, nullptr};

    for (;;) {
        if (!pausePoint(st)) {
            store::closeTaskDatabase(ctx.queue);
            return CrawlEnd::Stopped;
        }
        const int count = store::pendingPageCount(ctx.queue);
        r.setStatus(4, "待分析网页 " + text::intText(count) + " 个");
        if (count <= 0) break;

        // The queue's own form of the address marks the page; the steps work on a copy.
        const std::string page = store::nextPendingPage(ctx.queue);
        std::string work = page;

        r.setStatus(1, "正在搜索 " + page + " ...");
        st.pagesAnalysed += 1;
        r.setStatus(3, "已分析网页 " + text::intText(st.pagesAnalysed) + " 个");
        const std::string pageText = text::textUpToZero(net::readUrl(page, ctx.netOptions).bytes);

        for (std::string link : links::extractLinks(pageText, links::LinkKind::Image)) {
            std::string address = links::resolveLink(work, link);
            if (tasks::pictureStep(pic, address) == tasks::PictureOutcome::Stopped) {
                store::closeTaskDatabase(ctx.queue);
                return CrawlEnd::Stopped;
            }
        }

        r.setStatus(1, "正在分析链接 " + page + " ...");
        std::vector<std::string> toQueue;
        for (std::string link : links::extractLinks(pageText, links::LinkKind::Anchor)) {
            std::string address = links::resolveLink(work, link);
            const std::string name = links::pictureNameOf(address);
            const std::string ext = text::asciiLower(links::extensionOf(name));
            if (tasks::pictureKindOf(ext) != tasks::PictureKind::None) {
                if (tasks::pictureStep(pic, address) == tasks::PictureOutcome::Stopped) {
                    store::closeTaskDatabase(ctx.queue);
                    return CrawlEnd::Stopped;
                }
            }
            if (isExcludedExtension(ext)) continue;
            if (links::sameSite(st.siteStartUrl, address)) toQueue.push_back(address);
        }

        // A queue that cannot be stored would hand out this page for ever.
        const bool queued = store::addPageLinks(ctx.queue, toQueue);
        if (!queued || !store::markPageAnalysed(ctx.queue, page)) {
            tasks::giveNewTaskButtonsBack(r);
            store::closeTaskDatabase(ctx.queue);
            r.setStatus(1, "任务数据库无法写入,已停止");
            return CrawlEnd::QueueUnwritable;
        }
    }

    tasks::giveNewTaskButtonsBack(r);
    store::closeTaskDatabase(ctx.queue);
    r.setStatus(1, "全部搜索完成! ");
    return CrawlEnd::Completed;
}

void runCrawlTask(Reporter& reporter) {
    CrawlContext ctx{taskSettings(), runState(), reporter, taskConnection()};
    runCrawlTask(ctx);
}

}  // namespace pictorva::wholesite
