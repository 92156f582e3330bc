#include "tasks/wholesite/crawl.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "links/links.h"
#include "links/robots.h"
#include "links/site.h"
#include "links/url.h"
#include "store/store.h"
#include "tasks/common/pagepictures.h"
#include "tasks/common/picturepool.h"
#include "tasks/common/picturestep.h"
#include "text/text.h"

namespace pictorva::wholesite {

bool isExcludedExtension(const std::string& ext) {
    return !ext.empty() && ext.find('/') == std::string::npos &&
           text::contains(kExcludedLinkExtensions, "/" + ext + "/");
}

namespace {

// The start site's robots.txt, read when the walk first needs it (a walk
// with nothing left to do asks for nothing); it speaks for its own host only.
class Robots {
  public:
    Robots(const tasks::TaskRun& run, std::string start) : run_(run), start_(std::move(start)) {}

    bool allows(const std::string& address) {
        if (!run_.obeyRobots || start_.empty()) return true;
        if (!read_) read();
        if (!active_ || address.compare(0, origin_.size(), origin_) != 0) return true;
        const std::string_view rest = std::string_view(address).substr(origin_.size());
        if (!rest.empty() && rest.front() != '/') return true;  // another host with our prefix
        return links::robotsAllow(rules_, rest.empty() ? "/" : rest);
    }

  private:
    void read() {
        read_ = true;
        const std::string_view path = links::pathOf(start_);
        origin_ = start_.substr(0, static_cast<std::size_t>(path.data() - start_.data()));
        net::FetchOptions options = run_.net;
        options.maxBodyBytes = links::kRobotsMaxBytes;
        const net::FetchResult got = net::readUrl(origin_ + "/robots.txt", options);
        // Only a robots.txt that is there has rules: a site whose robots.txt
        // fails (no answer, 5xx) is walked as one without, as wget does, so
        // its real failure shows on its pages.
        if (got.stopped || got.status < 200 || got.status > 299) return;
        rules_ = links::robotsFromAnswer(got.status, got.bytes, "pictorva");
        active_ = true;
    }

    const tasks::TaskRun& run_;
    const std::string start_;
    bool read_ = false;
    bool active_ = false;
    std::string origin_;  // scheme://host[:port] of the start site
    links::RobotsRules rules_;
};

}  // namespace

tasks::TaskEnd runCrawl(tasks::TaskRun& run, tasks::TaskEvents& events) {
    using tasks::EndKind;
    RunState& st = run.state;
    store::Connection& queue = *run.queue;
    tasks::PictureContext pic{run, events, {}};
    net::FetchOptions pageOptions = run.net;
    // Style sheets, scripts, videos and pictures linked like pages are left
    // after their headers.
    pageOptions.htmlOnly = true;
    // Addresses fetched as pictures in this walk are not read again as pages.
    std::unordered_set<std::string> fetchedAsPicture;
    // The site is the start address's registrable domain (and port).
    const std::string start = links::withoutFragment(links::canonicalUrl(st.siteStartUrl));
    Robots robots(run, start);

    // A page's pictures are under way together; the page is marked once
    // they have all ended, so a kill at any moment resumes to the same files.
    tasks::PicturePool pool(run.jobs, st);
    auto step = [&](const tasks::PictureCandidate& c) {
        if (!robots.allows(c.address)) {
            events.leftOutByRobots(c.address);
            return true;
        }
        const tasks::PictureOutcome o = tasks::queuePicture(pic, c, pool);
        if (o != tasks::PictureOutcome::Queued) return o != tasks::PictureOutcome::Stopped;
        fetchedAsPicture.insert(c.address);
        return !st.stopRequested;
    };
    auto end = [&](EndKind kind, std::string reason = {}) {
        pool.waitIdle();
        store::closeTaskDatabase(queue);
        const tasks::TaskEnd e = tasks::endOf(run, kind, std::move(reason));
        events.taskEnded(e);
        return e;
    };

    if (!st.startError.empty()) return end(EndKind::StartFailed, st.startError);
    for (;;) {
        if (!pausePoint(st)) return end(EndKind::Stopped);
        const int count = store::pendingPageCount(queue);
        // An error is no empty queue: the walk would end "complete" with
        // every page still pending.
        if (count < 0) return end(EndKind::QueueUnwritable, store::lastError(queue));
        events.pendingPages(count);
        if (count == 0) break;

        // The queue's own form of the address marks the page.
        const std::string page = store::nextPendingPage(queue);
        if (page.empty()) {
            if (!store::lastError(queue).empty())
                return end(EndKind::QueueUnwritable, store::lastError(queue));
            continue;  // another program took the last page: count again
        }
        st.pagesAnalysed += 1;
        events.pageStarted(page, st.pagesAnalysed);
        net::FetchResult got;
        const bool allowed = robots.allows(page);
        if (!allowed) events.leftOutByRobots(page);
        if (allowed && fetchedAsPicture.count(page) == 0) {
            got = net::readUrl(page, pageOptions);
            tasks::notePageRead(run, page, got);
        }
        // A page read cut short by a stop stays pending, to be read again.
        if (st.stopRequested) return end(EndKind::Stopped);
        const std::string pageText = text::textUpToZero(got.bytes);
        // Relative links count from where the page was actually read.
        const std::string base = got.finalAddress.empty() ? page : got.finalAddress;
        const tasks::PageLinks found = tasks::linksOfPage(pageText, base, run.settings.wantedKinds);

        for (const tasks::PictureCandidate& c : found.pictures)
            if (c.fromPictureSource && !step(c)) return end(EndKind::Stopped);

        events.linksStarted(page);
        for (const tasks::PictureCandidate& c : found.pictures)
            if (!c.fromPictureSource && !step(c)) return end(EndKind::Stopped);

        pool.waitIdle();
        std::vector<std::string> toQueue;
        // A page that moved to another site is no page of this one.
        const bool onSite = start.empty() || links::sameSiteByDomain(start, base);
        for (const std::string& address : onSite ? found.pages : std::vector<std::string>{}) {
            if (isExcludedExtension(links::pathExtensionOf(address))) continue;
            if (fetchedAsPicture.count(address) != 0) continue;
            // Calendars and paths that repeat themselves never end.
            if (links::looksLikeTrap(address)) continue;
            if (!links::sameSiteByDomain(start, address)) continue;
            if (!robots.allows(address)) {
                events.leftOutByRobots(address);
                continue;
            }
            toQueue.push_back(address);
        }

        if (st.stopRequested) return end(EndKind::Stopped);
        // A queue that cannot be stored would hand out this page for ever.
        const bool queued = store::addPageLinks(queue, toQueue);
        if (!queued || !store::markPageAnalysed(queue, page))
            return end(EndKind::QueueUnwritable, store::lastError(queue));
    }
    return end(EndKind::Completed);
}

}  // namespace pictorva::wholesite
