#include "tasks/wholesite/crawl.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "app/startup.h"
#include "links/links.h"
#include "links/url.h"
#include "tasks/common/pagepictures.h"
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
    net::FetchOptions pageOptions = ctx.netOptions;
    // Style sheets, scripts, videos and pictures linked like pages are left
    // after their headers.
    pageOptions.htmlOnly = true;
    // Addresses fetched as pictures in this walk are not read again as pages.
    std::unordered_set<std::string> fetchedAsPicture;

    auto step = [&](const tasks::PictureCandidate& c) {
        const tasks::PictureOutcome o = tasks::pictureStep(pic, c);
        if (o != tasks::PictureOutcome::Skipped && o != tasks::PictureOutcome::Stopped)
            fetchedAsPicture.insert(c.address);
        return o != tasks::PictureOutcome::Stopped;
    };
    auto stopped = [&] {
        store::closeTaskDatabase(ctx.queue);
        return CrawlEnd::Stopped;
    };

    for (;;) {
        if (!pausePoint(st)) return stopped();
        const int count = store::pendingPageCount(ctx.queue);
        r.setStatus(4, "待分析网页 " + text::intText(count) + " 个");
        if (count <= 0) break;

        // The queue's own form of the address marks the page.
        const std::string page = store::nextPendingPage(ctx.queue);

        r.setStatus(1, "正在搜索 " + page + " ...");
        st.pagesAnalysed += 1;
        r.setStatus(3, "已分析网页 " + text::intText(st.pagesAnalysed) + " 个");
        net::FetchResult got;
        if (fetchedAsPicture.count(page) == 0) got = net::readUrl(page, pageOptions);
        const std::string pageText = text::textUpToZero(got.bytes);
        // Relative links count from where the page was actually read.
        const std::string base = got.finalAddress.empty() ? page : got.finalAddress;
        const tasks::PageLinks found = tasks::linksOfPage(pageText, base, ctx.settings.wantedKinds);

        for (const tasks::PictureCandidate& c : found.pictures)
            if (c.fromPictureSource && !step(c)) return stopped();

        r.setStatus(1, "正在分析链接 " + page + " ...");
        for (const tasks::PictureCandidate& c : found.pictures)
            if (!c.fromPictureSource && !step(c)) return stopped();

        std::vector<std::string> toQueue;
        for (const std::string& address : found.pages) {
            if (isExcludedExtension(links::pathExtensionOf(address))) continue;
            if (fetchedAsPicture.count(address) != 0) continue;
            // Calendars and paths that repeat themselves never end.
            if (links::looksLikeTrap(address)) continue;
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
