#include "tasks/singlepage/singlepage.h"

#include <algorithm>
#include <condition_variable>
#include <iterator>
#include <map>
#include <mutex>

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

namespace {

// Page reads that have ended, by their place in the list: read ahead out of
// order, taken in list order so rows keep the order of the pages.
class PageReads {
  public:
    void put(std::size_t index, net::FetchResult got) {
        {
            std::lock_guard lock(m_);
            ended_.emplace(index, std::move(got));
        }
        changed_.notify_all();
    }
    net::FetchResult take(std::size_t index) {
        std::unique_lock lock(m_);
        changed_.wait(lock, [&] { return ended_.count(index) != 0; });
        net::FetchResult got = std::move(ended_.at(index));
        ended_.erase(index);
        return got;
    }

  private:
    std::mutex m_;
    std::condition_variable changed_;
    std::map<std::size_t, net::FetchResult> ended_;
};

}  // namespace

tasks::TaskEnd runSinglePage(tasks::TaskRun& run, tasks::TaskEvents& events) {
    RunState& st = run.state;
    tasks::PictureContext pic{run, events, {tasks::Fetcher::FetchPicture}};
    const std::vector<std::string> lines =
        run.retry.empty() ? pageListOf(run.settings.startUrl) : std::vector<std::string>{};
    net::FetchOptions pageOptions = run.net;
    pageOptions.referer = run.pageReferer;
    // Outlives the pool: a read still under way at a stop answers into it.
    PageReads reads;
    // Pictures of one page are still coming while the next pages are read.
    tasks::PicturePool pool(run, events);
    tasks::SheetReader sheets(tasks::sheetFetchOf(run, pool.transfers()));
    // A retry run fetches its pictures again and reads no page.
    for (const tasks::PictureCandidate& c : run.retry)
        if (tasks::queuePicture(pic, c, pool) == tasks::PictureOutcome::Stopped) break;
    if (!lines.empty()) events.pagesListed(static_cast<int>(lines.size()));
    const int jobs = pool.jobs();
    // Pages read ahead (being read, or read and not yet taken) stay at half
    // the transfers, so pictures keep the other half; an HTTP/2 host takes
    // more at once than there are jobs.
    auto mostAhead = [&] { return static_cast<std::size_t>((pool.capacity() + 1) / 2); };
    std::size_t started = 0;
    auto startRead = [&]() {
        const std::string page = links::ensureHttpPrefix(lines[started]);
        st.pagesAnalysed += 1;
        events.pageStarted(page, st.pagesAnalysed);
        // The address as typed, but for an international host, which libcurl
        // would read by the locale.
        PageReads* into = &reads;
        const std::size_t index = started++;
        pool.transfers().readUrl(
            links::withAsciiHost(page), pageOptions,
            [into, index](net::FetchResult got) { into->put(index, std::move(got)); }, true);
    };

    for (std::size_t next = 0; next < lines.size(); ++next) {
        if (!pool.pausePoint()) break;
        const std::string page = links::ensureHttpPrefix(lines[next]);
        net::FetchResult got;
        if (jobs == 1) {
            // One transfer: a page's pictures end before the next page is read.
            st.pagesAnalysed += 1;
            events.pageStarted(page, st.pagesAnalysed);
            got = pool.transfers().readUrlNow(links::withAsciiHost(page), pageOptions);
        } else {
            while (started < lines.size() && started < next + mostAhead()) startRead();
            got = reads.take(next);
        }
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
