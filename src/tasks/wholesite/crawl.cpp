#include "tasks/wholesite/crawl.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/kinds.h"
#include "links/digests.h"
#include "links/links.h"
#include "links/robots.h"
#include "links/site.h"
#include "links/url.h"
#include "store/store.h"
#include "tasks/common/pagepictures.h"
#include "tasks/common/picturepool.h"
#include "tasks/common/picturestep.h"
#include "tasks/common/stylesheets.h"
#include "tasks/common/walkscope.h"
#include "tasks/wholesite/endless.h"
#include "text/text.h"

namespace pictorva::wholesite {

namespace {

// Pictures (of any kind, wanted or not), style sheets, scripts, fonts,
// videos and the like, by the extension of the path.
bool namesNoPage(const std::string& address) {
    return isNonPageExtension(links::pathExtensionOf(address));
}

// Names the walk has learnt are no pages: a file name (the path after its
// last "/") whose reads answered twice with something other than HTML (or
// once with one too long to read to its end), and never with HTML. A site that names one kind of
// file alike in every folder ("copyright", "README", "symbols.txt.amd64") is read once or twice for
// it, not in every folder, and over HTTP/1.x each such read of a long file costs a connection.
class NonPageNames {
  public:
    static constexpr int kAnswersToLearn = 2;
    // Enough for any site's repeated names, and bounded on one whose every
    // file name is new.
    static constexpr std::size_t kMostNames = 4096;

    // An answer left before its end counts as all it takes: over HTTP/1.x
    // a second one costs another connection.
    void answered(const std::string& address, bool html, bool leftUnread) {
        const std::string name = nameOf(address);
        if (name.empty()) return;
        auto it = names_.find(name);
        if (it == names_.end()) {
            if (names_.size() >= kMostNames) return;
            it = names_.emplace(name, Seen{}).first;
        }
        if (html)
            it->second.html = true;
        else
            it->second.notHtml += leftUnread ? kAnswersToLearn : 1;
        anyLearnt_ = anyLearnt_ || (!it->second.html && it->second.notHtml >= kAnswersToLearn);
    }
    bool learnt(const std::string& address) const {
        // Every link is asked about: most walks learn no name at all.
        if (!anyLearnt_) return false;
        const auto it = names_.find(nameOf(address));
        return it != names_.end() && !it->second.html && it->second.notHtml >= kAnswersToLearn;
    }

  private:
    struct Seen {
        int notHtml = 0;
        bool html = false;
    };
    static std::string nameOf(const std::string& address) {
        return links::fileNameOfPath(links::pathOf(address));
    }
    std::unordered_map<std::string, Seen> names_;
    bool anyLearnt_ = false;
};

// The start site's robots.txt, read when the walk first needs it (a walk
// with nothing left to do asks for nothing); it speaks for its own host only.
class Robots {
  public:
    Robots(const tasks::TaskRun& run, std::string start, net::TransferPool& transfers)
        : run_(run), start_(std::move(start)), transfers_(transfers) {}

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
        // A larger file counts by its first bytes; one byte more than the
        // parser reads lets it leave out a line the cut went through.
        options.maxBodyBytes = links::kRobotsMaxBytes + 1;
        options.keepFirstBytes = true;
        const net::FetchResult got = transfers_.readUrlNow(origin_ + "/robots.txt", options);
        // Only a robots.txt that is there has rules: a site whose robots.txt
        // fails (no answer, 5xx) is walked as one without, as wget does, so
        // its real failure shows on its pages.
        if (got.stopped || got.status < 200 || got.status > 299) return;
        rules_ = links::robotsFromAnswer(got.status, got.bytes, "pictorva");
        active_ = true;
        const double delay = links::crawlDelaySeconds(rules_);
        // A site asking for more than a minute between requests is taken at
        // a minute: a walk should still end.
        if (delay > 0)
            transfers_.setHostWait(origin_, static_cast<long>(std::min(delay, 60.0) * 1000));
    }

    const tasks::TaskRun& run_;
    const std::string start_;
    net::TransferPool& transfers_;
    bool read_ = false;
    bool active_ = false;
    std::string origin_;  // scheme://host[:port] of the start site
    links::RobotsRules rules_;
};

// The pages of the walk that are open: being read, or read and waiting for
// their pictures. A page is marked in the queue only once its last picture
// has ended, so a kill at any moment resumes to the same files.
class OpenPages {
  public:
    struct Read {
        std::string page;
        net::FetchResult got;
        int depth = 0;  // of the page: links from a start count 1
    };

    void opened(const std::string& page) {
        std::lock_guard lock(m_);
        open_.push_back(page);
        ++reading_;
    }
    // The page's read has ended (or was not needed).
    void read(std::string page, net::FetchResult got, int depth) {
        {
            std::lock_guard lock(m_);
            reads_.push_back({std::move(page), std::move(got), depth});
        }
        changed_.notify_all();
    }
    // The reads that have ended, in the order they did.
    std::deque<Read> takeReads() {
        std::lock_guard lock(m_);
        std::deque<Read> r;
        r.swap(reads_);
        reading_ -= static_cast<int>(r.size());
        return r;
    }
    // The ticket every picture of the page holds; when the last lets go,
    // the page is done.
    tasks::PictureTicket ticket(const std::string& page) {
        struct Ticket {
            Ticket(OpenPages* p, std::string a) : pages(p), page(std::move(a)) {}
            Ticket(const Ticket&) = delete;
            Ticket& operator=(const Ticket&) = delete;
            ~Ticket() { pages->done(page); }
            OpenPages* pages;
            std::string page;
        };
        return std::make_shared<const Ticket>(this, page);
    }
    // A page whose read failed: it leaves the open pages unmarked.
    void drop(const std::string& page) {
        std::lock_guard lock(m_);
        const auto it = std::find(open_.begin(), open_.end(), page);
        if (it != open_.end()) open_.erase(it);
    }
    int count() const {
        std::lock_guard lock(m_);
        return static_cast<int>(open_.size());
    }
    int reading() const {
        std::lock_guard lock(m_);
        return reading_;
    }
    // The pages whose pictures have all ended, taken out.
    std::vector<std::string> takeDone() {
        std::lock_guard lock(m_);
        std::vector<std::string> pages;
        pages.swap(done_);
        for (const std::string& p : pages) {
            const auto it = std::find(open_.begin(), open_.end(), p);
            if (it != open_.end()) open_.erase(it);
        }
        return pages;
    }
    // Until a read or a page has ended, or the time is up.
    void waitForNews(std::chrono::steady_clock::time_point until) {
        std::unique_lock lock(m_);
        changed_.wait_until(lock, until, [&] { return news(); });
    }
    void waitForNews() {
        std::unique_lock lock(m_);
        changed_.wait(lock, [&] { return news(); });
    }

  private:
    bool news() const { return !done_.empty() || !reads_.empty(); }
    void done(const std::string& page) {
        {
            std::lock_guard lock(m_);
            done_.push_back(page);
        }
        changed_.notify_all();
    }

    mutable std::mutex m_;
    std::condition_variable changed_;
    std::vector<std::string> open_;
    int reading_ = 0;
    std::deque<Read> reads_;
    std::vector<std::string> done_;
};

// The walk's ended pictures as its queue file keeps them; a picture the stop
// cut short is no failure and stays out, to be met again.
std::vector<store::WalkPicture> walkPicturesOf(const std::vector<PictureRecord>& records) {
    std::vector<store::WalkPicture> out;
    for (const PictureRecord& r : records) {
        if (r.failure == FailReason::Stopped) continue;
        out.push_back({r.address, r.page, r.referer, links::fileNameOfPath(r.localPath),
                       stateKey(r.state), r.reason});
    }
    return out;
}

}  // namespace

tasks::TaskEnd runCrawl(tasks::TaskRun& run, tasks::TaskEvents& events) {
    using tasks::EndKind;
    RunState& st = run.state;
    store::Connection& queue = *run.queue;
    tasks::PictureContext pic{run, events, {}};
    // Ended pictures go to the queue file's table, a cycle at a time.
    run.records.keepEnded(true);
    net::FetchOptions pageOptions = run.net;
    // A link whose extension tells nothing (a video at "/movie") is left
    // after its headers when it is no HTML.
    pageOptions.htmlOnly = true;
    // The site is the start address's registrable domain (and port).
    const std::string start = links::withoutFragment(links::canonicalUrl(st.siteStartUrl));
    const tasks::WalkScope& scope = run.scope;
    std::vector<std::string> starts = run.starts;
    if (starts.empty() && !start.empty()) starts.push_back(start);
    auto isStart = [&](const std::string& page) {
        return std::find(starts.begin(), starts.end(), page) != starts.end();
    };
    tasks::WalkFilter filter;
    {
        std::string problem;
        // The start checks the patterns; a run made without it fails here.
        if (!filter.set(scope, starts, problem) && st.startError.empty()) st.startError = problem;
    }
    // Pages the walk may still take up: the limit less those of its earlier runs.
    int pagesLeft = -1;
    // A dry walk names each picture once, whatever number of pages show it.
    links::DigestSet listed;
    // Addresses fetched as pictures in this walk are not read again as
    // pages. Only those that could be taken for a page are kept: one with a
    // picture's extension never is, and those are nearly all.
    links::DigestSet fetchedAsPicture;
    // Pages whose read failed in this walk stay pending for a later resume;
    // the walk takes pages in queue order from its place on, so it never
    // meets them again, and only their number is kept.
    int failedPages = 0;
    NonPageNames nonPages;
    long long queuePlace = 0;  // the queue row of the last page taken up
    // Families of pages that only grow; a resume learns them again.
    EndlessGuard endless;
    // The wanted pictures met in this walk, so a page showing only those
    // seen before brings nothing new.
    links::DigestSet picturesMet;
    bool pageFruitful = false;  // the page being analysed brought something new

    // Pages, their pictures and robots.txt share the run's transfers. With
    // several jobs a few pages are read at once, and while the pictures of
    // those read are still coming; with one, a page's pictures are fetched
    // before the next page is read, and the last of them is finished while
    // it is.
    OpenPages open;
    // With one job a picture's file, record and row are finished while the
    // next transfer runs.
    tasks::PicturePool pool(run, events, true);
    Robots robots(run, start, pool.transfers());
    tasks::SheetReader sheets(tasks::sheetFetchOf(run, pool.transfers()),
                              [&](const std::string& a) { return robots.allows(a); });
    const int jobs = pool.jobs();
    // An HTTP/2 host takes more transfers at once than there are jobs.
    auto mostReading = [&] { return jobs == 1 ? 1 : (pool.capacity() + 1) / 2; };
    // With one job the next page is read while the last answer of the page
    // before is finished.
    auto mostOpen = [&] { return jobs == 1 ? 2 : 4 * pool.capacity(); };
    auto step = [&](const tasks::PictureCandidate& c, const tasks::PictureTicket& ticket) {
        if (!filter.allows(c.address)) return !st.stopRequested;
        if (!robots.allows(c.address)) {
            events.leftOutByRobots(c.address);
            return true;
        }
        if (scope.dryRun) {
            if (!tasks::listedAsPicture(c, run.settings.wantedKinds)) return true;
            if (c.address == start || !namesNoPage(c.address)) fetchedAsPicture.insert(c.address);
            if (listed.insert(c.address)) {
                events.pictureListed(c.page, tasks::listedAddressOf(c));
                pageFruitful = true;
            }
            return !st.stopRequested;
        }
        const tasks::PictureOutcome o = tasks::queuePicture(pic, c, pool, ticket);
        if ((o == tasks::PictureOutcome::Queued || o == tasks::PictureOutcome::OnDisk) &&
            picturesMet.insert(c.address))
            pageFruitful = true;
        // A picture saved before is no page either, in a walk resumed.
        if ((o == tasks::PictureOutcome::Queued || o == tasks::PictureOutcome::OnDisk) &&
            (c.address == start || !namesNoPage(c.address)))
            fetchedAsPicture.insert(c.address);
        return o != tasks::PictureOutcome::Stopped && !st.stopRequested;
    };
    // Marks the pages whose pictures have all ended; after a stop nothing
    // more is marked, as a stopped picture may belong to any of them.
    auto markDone = [&]() {
        if (!store::recordWalkPictures(queue, walkPicturesOf(run.records.takeEnded())))
            return false;
        for (const std::string& page : open.takeDone()) {
            if (st.stopRequested) continue;
            if (!store::markPageAnalysed(queue, page)) return false;
        }
        return true;
    };
    auto end = [&](EndKind kind, std::string reason = {}) {
        // The cycle's changes so far are kept whatever ends the walk, and
        // before the wait for its pictures.
        if (!store::commitChanges(queue) && kind != EndKind::QueueUnwritable) {
            kind = EndKind::QueueUnwritable;
            reason = store::lastError(queue);
        }
        pool.waitIdle();
        if (kind == EndKind::Completed && !markDone()) {
            kind = EndKind::QueueUnwritable;
            reason = store::lastError(queue);
        }
        // What ended before a stop is kept too: a resume then knows it.
        if (kind != EndKind::Completed)
            store::recordWalkPictures(queue, walkPicturesOf(run.records.takeEnded()));
        // A walk its page limit ended is no complete one: what it left is
        // told, for a resume with a larger limit.
        const int left = kind == EndKind::Completed && pagesLeft == 0
                             ? store::pendingPageCount(queue) - failedPages
                             : 0;
        store::closeTaskDatabase(queue);
        tasks::TaskEnd e = tasks::endOf(run, kind, std::move(reason));
        e.endlessFamilies = endless.familiesLeft();
        e.pagesBeyondLimit = std::max(0, left);
        events.taskEnded(e);
        return e;
    };
    // A page read: its pictures handed in, its links queued. False when
    // the walk is to end, with why in `ended`.
    EndKind ended = EndKind::Stopped;
    auto analyse = [&](const OpenPages::Read& r) {
        const std::string& page = r.page;
        const net::FetchResult& got = r.got;
        const bool wasRead = !got.stopped && (got.status != 0 || !got.reason.empty());
        if (wasRead) tasks::notePageRead(run, page, got);
        if (got.ok || got.notHtml)
            nonPages.answered(got.finalAddress.empty() ? page : got.finalAddress, got.ok,
                              got.leftUnread);
        // A page read cut short by a stop stays pending, to be read again.
        if (st.stopRequested) return false;
        // An error answer is no page without links: marking it analysed would
        // lose its branch of the site for good.
        if (wasRead && !got.ok && !got.notHtml) {
            ++failedPages;
            open.drop(page);
            return true;
        }
        // Relative links count from where the page was actually read.
        const std::string base = got.finalAddress.empty() ? page : got.finalAddress;
        const tasks::PageLinks found =
            tasks::linksOfPage(got.bytes, base, run.settings.wantedKinds, got.referrerPolicy,
                               got.contentType, run.styleSheets);
        pageFruitful = false;
        {
            // Held until every picture of the page is handed in.
            const tasks::PictureTicket ticket = open.ticket(page);
            for (const tasks::PictureCandidate& c : found.pictures)
                if (c.fromPictureSource && !step(c, ticket)) return false;
            for (const tasks::PictureCandidate& c : sheets.picturesOf(found, base, run.sendReferer))
                if (!step(c, ticket)) return false;
            events.linksStarted(page);
            for (const tasks::PictureCandidate& c : found.pictures)
                if (!c.fromPictureSource && !step(c, ticket)) return false;
        }

        std::vector<std::string> toQueue;
        // A page that moved to another site is no page of this one; the
        // links of a page at the walk's depth lead too deep.
        const bool onSite = start.empty() || links::sameSiteByDomain(start, base);
        const int linkDepth = r.depth + 1;
        const bool deepEnough = scope.maxDepth >= 0 && linkDepth > scope.maxDepth;
        for (const std::string& address :
             onSite && !deepEnough ? found.pages : std::vector<std::string>{}) {
            if (namesNoPage(address) || nonPages.learnt(address)) continue;
            if (!filter.allowsPage(address)) continue;
            if (fetchedAsPicture.contains(address)) continue;
            // Calendars and paths that repeat themselves never end.
            if (links::looksLikeTrap(address)) continue;
            if (!endless.follows(address)) continue;
            if (!links::sameSiteByDomain(start, address)) continue;
            if (!robots.allows(address)) {
                events.leftOutByRobots(address);
                continue;
            }
            toQueue.push_back(address);
        }
        if (st.stopRequested) return false;
        // Links join the queue now; the page itself is marked once its
        // pictures have ended. A queue that cannot be stored would hand out
        // this page for ever.
        std::vector<bool> added;
        if (!store::addPageLinks(queue, toQueue, linkDepth, &added)) {
            ended = EndKind::QueueUnwritable;
            return false;
        }
        const std::string family = familyOf(page);
        for (std::size_t i = 0; i < toQueue.size() && !pageFruitful; ++i)
            pageFruitful = added[i] && familyOf(toQueue[i]) != family;
        // A page left unread (robots.txt, no page) tells nothing of its family.
        if (wasRead && endless.noteRead(page, pageFruitful)) events.endlessPagesLeft(page);
        return true;
    };

    if (!st.startError.empty()) return end(EndKind::StartFailed, st.startError);
    if (scope.maxPages > 0) {
        const int before = store::analysedPageCount(queue);
        if (before < 0) return end(EndKind::QueueUnwritable, store::lastError(queue));
        pagesLeft = std::max(0, scope.maxPages - before);
    }
    // A resumed walk fetches what failed before first.
    for (const tasks::PictureCandidate& c : run.retry)
        if (!step(c, {})) return end(EndKind::Stopped);
    std::string page;
    // What the walk marks, records and queues is one transaction for a
    // while; the pictures of pages whose marks a kill lost are found on disk
    // when those pages are read again. Another writer of the file waits
    // for the commit.
    const auto commitEvery = std::chrono::milliseconds(std::max(0, run.queueCommitMs));
    auto commitDue = std::chrono::steady_clock::now() + commitEvery;
    auto commitIfDue = [&] {
        if (std::chrono::steady_clock::now() < commitDue) return true;
        commitDue = std::chrono::steady_clock::now() + commitEvery;
        return store::commitChanges(queue);
    };
    for (;;) {
        // With one job the page before has ended once its last answer has:
        // it is marked, and kept when due, before the next page's pictures,
        // which may hold the walk a long while. A pause waits for nothing
        // but its pause point.
        if (pool.overlapsOneJob() && !st.pauseRequested) pool.waitIdle();
        if (!store::beginChanges(queue) || !markDone())
            return end(EndKind::QueueUnwritable, store::lastError(queue));
        if (!commitIfDue()) return end(EndKind::QueueUnwritable, store::lastError(queue));
        // A paused walk leaves its file whole for as long as the pause lasts.
        if (st.pauseRequested && !store::commitChanges(queue))
            return end(EndKind::QueueUnwritable, store::lastError(queue));
        if (!pool.pausePoint()) return end(EndKind::Stopped);
        if (!store::beginChanges(queue))
            return end(EndKind::QueueUnwritable, store::lastError(queue));
        for (const OpenPages::Read& r : open.takeReads()) {
            if (!analyse(r)) {
                return ended == EndKind::QueueUnwritable
                           ? end(EndKind::QueueUnwritable, store::lastError(queue))
                           : end(EndKind::Stopped);
            }
        }
        if (!commitIfDue()) return end(EndKind::QueueUnwritable, store::lastError(queue));
        const int stored = store::pendingPageCount(queue);
        // An error is no empty queue: the walk would end "complete" with
        // every page still pending.
        if (stored < 0) return end(EndKind::QueueUnwritable, store::lastError(queue));
        const int count = std::max(0, stored - failedPages);
        // Told as each cycle takes up pages, and at the end. A walk at its
        // page limit ends once its open pages have; the rest stay pending.
        if ((count == 0 || pagesLeft == 0) && open.count() == 0) {
            events.pendingPages(count);
            break;
        }

        bool started = false;
        bool complete = false;
        while (open.reading() < mostReading() && open.count() < mostOpen() &&
               count > open.count() && pagesLeft != 0) {
            // The queue's own form of the address marks the page; open
            // pages are still pending there, before the walk's place.
            int depth = -1;
            if (!store::nextPendingPage(queue, queuePlace, queuePlace, page, depth))
                return end(EndKind::QueueUnwritable, store::lastError(queue));
            // A page queued without a depth (an older file) counts as a start.
            depth = std::max(depth, 0);
            // Nothing after the place (another program changed the file):
            // with no page open, none can add more.
            if (page.empty()) {
                complete = open.count() == 0;
                break;
            }
            if (!started) events.pendingPages(count);
            if (pagesLeft > 0) --pagesLeft;
            st.pagesAnalysed += 1;
            events.pageStarted(page, st.pagesAnalysed);
            open.opened(page);
            started = true;
            const bool allowed = robots.allows(page);
            if (!allowed) events.leftOutByRobots(page);
            // A queue from before may hold links to non-pages, or pages out
            // of this run's scope; a start address is read whatever it
            // names, as it was asked for.
            const bool asked = page == start || isStart(page);
            if (!allowed || fetchedAsPicture.contains(page) ||
                (!asked && (namesNoPage(page) || nonPages.learnt(page))) ||
                (!asked &&
                 (!filter.allowsPage(page) || (scope.maxDepth >= 0 && depth > scope.maxDepth)))) {
                open.read(page, {}, depth);
                continue;
            }
            if (jobs == 1) {
                // One transfer: the loop moves on while this waits, after
                // the transfers of the page before.
                pool.transfers().waitTransfersBelow(1);
                open.read(page, pool.transfers().readUrlNow(page, pageOptions), depth);
                break;
            }
            OpenPages* pages = &open;
            pool.transfers().readUrl(
                page, pageOptions,
                [pages, page, depth](net::FetchResult got) {
                    pages->read(page, std::move(got), depth);
                },
                true);
        }
        if (complete) {
            events.pendingPages(count);
            break;
        }
        // With one job nothing but this thread moves the open page's last
        // pictures on; a pause is met at the cycle's start.
        if (!started && pool.overlapsOneJob()) {
            if (st.pauseRequested) continue;
            pool.waitIdle();
        }
        // Woken in time for the commit, should nothing end before it; a walk
        // that commits every cycle has nothing left to commit.
        if (!started && commitEvery.count() > 0) open.waitForNews(commitDue);
        if (!started && commitEvery.count() == 0) open.waitForNews();
    }
    return end(EndKind::Completed);
}

}  // namespace pictorva::wholesite
