#include "tasks/singlepage/singlepage.h"

#include <algorithm>
#include <iterator>

#include "links/links.h"
#include "links/url.h"
#include "tasks/common/pagepictures.h"
#include "tasks/common/picturepool.h"
#include "tasks/common/picturestep.h"
#include "tasks/common/stylesheets.h"
#include "text/text.h"

namespace pictorva::singlepage {

std::vector<std::string> pageListOf(const std::string& listText) {
    return text::split(listText, "\r\n");
}

tasks::TaskEnd runSinglePage(tasks::TaskRun& run, tasks::TaskEvents& events) {
    RunState& st = run.state;
    tasks::PictureContext pic{run, events, {tasks::Fetcher::FetchPicture}};
    // Pictures of one page are still coming while the next page is read.
    tasks::PicturePool pool(run, events);
    tasks::SheetReader sheets(tasks::sheetFetchOf(run, pool.transfers()));

    for (const tasks::PictureCandidate& c : run.retry)
        if (tasks::queuePicture(pic, c, pool) == tasks::PictureOutcome::Stopped) break;
    const std::vector<std::string> pages =
        run.retry.empty() ? pageListOf(run.settings.startUrl) : std::vector<std::string>{};
    for (const std::string& line : pages) {
        if (!pool.pausePoint()) break;
        const std::string page = links::ensureHttpPrefix(line);
        st.pagesAnalysed += 1;
        events.pageStarted(page, st.pagesAnalysed);
        net::FetchOptions pageOptions = run.net;
        pageOptions.referer = run.pageReferer;
        // The address as typed, but for an international host, which libcurl
        // would read by the locale.
        const net::FetchResult got =
            pool.transfers().readUrlNow(links::withAsciiHost(page), pageOptions);
        tasks::notePageRead(run, page, got);
        if (st.stopRequested) break;
        // An error page (a site's own 404 page) names none of this page's pictures.
        if (!got.ok) continue;
        const std::string base = got.finalAddress.empty() ? page : got.finalAddress;
        // Picture sources first, then the links to picture files (a gallery's
        // thumbnails linked to their full-size pictures).
        const tasks::PageLinks found =
            tasks::linksOfPage(got.bytes, base, run.settings.wantedKinds, got.referrerPolicy,
                               got.contentType, run.styleSheets);
        std::vector<tasks::PictureCandidate> pictures = found.pictures;
        // The sheets' pictures after the page's picture sources, before its links.
        auto links =
            std::find_if(pictures.begin(), pictures.end(),
                         [](const tasks::PictureCandidate& c) { return !c.fromPictureSource; });
        std::vector<tasks::PictureCandidate> fromSheets =
            sheets.picturesOf(found, base, run.sendReferer);
        pictures.insert(links, std::make_move_iterator(fromSheets.begin()),
                        std::make_move_iterator(fromSheets.end()));
        for (const tasks::PictureCandidate& c : pictures) {
            if (tasks::queuePicture(pic, c, pool) == tasks::PictureOutcome::Stopped) break;
        }
    }
    pool.waitIdle();
    // A stop at any moment, the last page included, ends the run as stopped.
    const tasks::TaskEnd e =
        tasks::endOf(run, st.stopRequested ? tasks::EndKind::Stopped : tasks::EndKind::Completed);
    events.taskEnded(e);
    return e;
}

}  // namespace pictorva::singlepage
