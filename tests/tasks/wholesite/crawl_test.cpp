#include "tasks/wholesite/crawl.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "links/robots.h"
#include "net/pool.h"
#include "store/store.h"
#include "support/recorder.h"
#include "support/recordingevents.h"
#include "support/site.h"
#include "tasks/common/eventtexts.h"

using namespace pictorva;
using sitetest::filesIn;
using sitetest::queueRows;
using sitetest::Site;
using Queue = std::vector<std::pair<std::string, int>>;
using Files = std::vector<std::string>;

namespace {

net::FetchOptions quickNet() {
    net::FetchOptions o;
    o.connectTimeoutMs = 10000;
    o.stallTimeoutMs = 10000;
    return o;
}

int next_label = 0;

// One walk: its own hosts (so the program-wide seen list never links two
// tests), a save folder, a queue file and the records the engine reads.
class CrawlTest : public ::testing::Test {
  protected:
    CrawlTest() {
        label_ = "w" + std::to_string(::getpid()) + "n" + std::to_string(next_label++);
        www_ = "www." + label_ + ".localhost";
        img_ = "img." + label_ + ".localhost";
        other_ = "other" + label_ + ".localhost";
        saveFolder_ = tmp_.path() + "pics/";
        std::filesystem::create_directory(saveFolder_);
        dbPath_ = tmp_.path() + "queue.mdb";
        settings_.wantedKinds = kindBit(PictureKind::Jpg);
        settings_.saveFolder = saveFolder_;
    }
    ~CrawlTest() override { store::close(queue_); }

    std::string start() const { return site_.url(www_, "/"); }
    std::string port() const { return std::to_string(site_.port()); }
    // The local name of a picture on the www host ("www." is dropped) or another host.
    std::string wwwName(const std::string& file) const {
        return label_ + "_localhost_" + port() + "__" + file;
    }
    std::string imgName(const std::string& file) const {
        return "img_" + label_ + "_localhost_" + port() + "__" + file;
    }

    void seed(const std::string& startUrl) {
        ASSERT_TRUE(store::writeTaskTemplate(dbPath_));
        ASSERT_TRUE(store::openTaskDatabase(queue_, dbPath_));
        ASSERT_TRUE(store::seedQueue(queue_, startUrl));
        state_.siteStartUrl = startUrl;
    }

    tasks::EndKind walk() { return walkWith(rep_); }
    // The walk of run_: its events kept in events_, and shown as the
    // window's rows in rep.
    tasks::EndKind walkWith(RecordingReporter& rep) {
        if (!queue_.isOpen()) seed(start());
        run_.queue = &queue_;
        run_.net = quickNet();
        tasks::EventTexts texts(rep, tasks::TaskKind::WholeSite);
        events_ = std::make_unique<support::RecordingEvents>(&texts);
        const tasks::EndKind kind = wholesite::runCrawl(run_, *events_).kind;
        events_->handOnTo(nullptr);
        return kind;
    }
    using Event = support::RecordingEvents::Event;
    using Logged = support::RecordingEvents::Logged;
    // The last count an event of the kind carried, -1 for none.
    int lastCount(Event event) const {
        const auto logged = events_->log(event);
        return logged.empty() ? -1 : logged.back().count;
    }

    sitetest::TempFolder tmp_;
    Site site_;
    std::string label_, www_, img_, other_, saveFolder_, dbPath_;
    tasks::TaskRun run_;
    TaskSettings& settings_ = run_.settings;
    RunState& state_ = run_.state;
    RecordingReporter rep_;
    std::unique_ptr<support::RecordingEvents> events_;
    store::Connection queue_;
};

void expectNewTaskButtonsEnabled(const RecordingReporter& r) {
    EXPECT_EQ(r.buttonEnabled(ToolButton::NewWholeSite), 1);
    EXPECT_EQ(r.buttonEnabled(ToolButton::NewSinglePage), 1);
    EXPECT_EQ(r.buttonEnabled(ToolButton::NewImageSearch), 1);
    // The rest of the toolbar keeps the state the start gave it.
    EXPECT_EQ(r.buttonEnabled(ToolButton::Pause), -1);
    EXPECT_EQ(r.buttonEnabled(ToolButton::OpenFolder), -1);
}

TEST_F(CrawlTest, StartPageWithoutPicturesOrLinksCompletes) {
    site_.page(www_, "/", "<html><body>nothing here</body></html>");
    EXPECT_EQ(walk(), tasks::EndKind::Completed);

    EXPECT_TRUE(rep_.rows().empty());
    EXPECT_EQ(lastCount(Event::Page), 1);
    EXPECT_EQ(lastCount(Event::Pending), 0);
    expectNewTaskButtonsEnabled(rep_);
    EXPECT_FALSE(queue_.isOpen());
    EXPECT_EQ(queueRows(dbPath_), (Queue{{start(), 1}}));
    EXPECT_EQ(state_.pagesAnalysed, 1);
    EXPECT_EQ(state_.picturesSaved, 0);
}

TEST_F(CrawlTest, EventsFollowEveryStepOfAPage) {
    site_.page(www_, "/", "<img src=\"p.jpg\">");
    site_.picture(www_, "/p.jpg", sitetest::jpegBytes(2048));
    walk();

    // With one job the picture transfers once the page is analysed, and
    // ends before the walk does.
    const std::string p = site_.url(www_, "/p.jpg");
    EXPECT_EQ(events_->log(), (std::vector<Logged>{
                                  {Event::Pending, {}, 1},
                                  {Event::Page, start(), 1},
                                  {Event::Found, p},
                                  {Event::Links, start()},
                                  {Event::Started, p},
                                  {Event::Ended, p, 1},
                                  {Event::Pending, {}, 0},
                                  {Event::End, {}, static_cast<int>(tasks::EndKind::Completed)},
                              }));
}

// Self-links, repeats, the picture host of the site, a foreign site, excluded
// and merely odd extensions, and an unreadable page.
TEST_F(CrawlTest, QueueHoldsEachSameSitePageOnce) {
    site_.page(www_, "/",
               "<a href=\"/\">home</a> <a href=\"a.html\">a</a> <a href='a.html'>again</a>"
               "<a href=\"" +
                   site_.url(img_, "/gallery.html") +
                   "\">gallery</a>"
                   "<a href=\"" +
                   site_.url(other_, "/x.html") +
                   "\">foreign</a>"
                   "<a href=\"f.zip\">z</a><a href=\"f.pdf\">p</a><a href=\"f.MP3\">m</a>"
                   "<a href=\"f.a\">a</a><a href=\"f.mp\">mp</a><a href=\"gone.php\">gone</a>");
    site_.page(www_, "/a.html",
               "<a href=\"/\">home</a><a href=\"a.html\">me</a>"
               "<a href=\"/gallery.html\">new</a>");
    site_.page(img_, "/gallery.html", "<a href=\"" + start() + "\">back</a>");
    EXPECT_EQ(walk(), tasks::EndKind::Completed);

    const Queue expected = {
        {start(), 1},
        {site_.url(www_, "/a.html"), 1},
        {site_.url(img_, "/gallery.html"), 1},
        // A fragment of an excluded extension is no excluded extension.
        // Pages that answer 404 stay pending, for a later walk to read.
        {site_.url(www_, "/f.a"), 0},
        {site_.url(www_, "/f.mp"), 0},
        {site_.url(www_, "/gone.php"), 0},
        {site_.url(www_, "/gallery.html"), 0},
    };
    EXPECT_EQ(queueRows(dbPath_), expected);
    for (const char* path : {"/x.html"}) EXPECT_EQ(site_.count("GET", other_, path), 0);
    for (const char* path : {"/f.zip", "/f.pdf", "/f.MP3"}) {
        EXPECT_EQ(site_.count("GET", www_, path), 0) << path;
        EXPECT_EQ(site_.count("HEAD", www_, path), 0) << path;
    }
    // Every page is read once, also the one that answers 404.
    for (const char* path : {"/", "/a.html", "/gone.php", "/f.a"})
        EXPECT_EQ(site_.count("GET", www_, path), 1) << path;
    EXPECT_EQ(state_.pagesAnalysed, 7);
    EXPECT_EQ(lastCount(Event::Page), 7);
    EXPECT_TRUE(rep_.rows().empty());
}

// A site's own 404 page with relative pictures and links, as many sites
// have: it stays pending and gives neither pictures nor pages.
TEST_F(CrawlTest, ACustomErrorPageIsNotMined) {
    site_.page(www_, "/", "<a href=\"/missing/a.html\">a</a>");
    site_.put(www_, "/missing/a.html",
              {404, "text/html",
               "<img src=\"logo.jpg\"><a href=\"b.html\">b</a><a href=\"big.jpg\">big</a>", -1});
    site_.picture(www_, "/missing/logo.jpg", sitetest::jpegBytes(1024));
    EXPECT_EQ(walk(), tasks::EndKind::Completed);

    const Queue expected = {{start(), 1}, {site_.url(www_, "/missing/a.html"), 0}};
    EXPECT_EQ(queueRows(dbPath_), expected);
    for (const char* path : {"/missing/logo.jpg", "/missing/big.jpg", "/missing/b.html"}) {
        EXPECT_EQ(site_.count("GET", www_, path), 0) << path;
        EXPECT_EQ(site_.count("HEAD", www_, path), 0) << path;
    }
    EXPECT_TRUE(rep_.rows().empty());
}

TEST_F(CrawlTest, PicturesOfImgAndAnchorTagsBecomeRows) {
    settings_.wantedKinds |= kindBit(PictureKind::Png);  // GIF stays unwanted
    const std::string big = site_.url(img_, "/big.jpg");
    site_.page(www_, "/",
               "<img src=\"p1.jpg\"><img src=\"p2.gif\"><img src=\"p3.JPEG\">"
               "<img src=\"p4.png\"><img src=\"x.jp\"><img src=\"y.g\">"
               "<a href=\"p1.jpg\">same picture</a><a href=\"" +
                   big + "\">big</a>");
    site_.picture(www_, "/p1.jpg", sitetest::jpegBytes(1024));
    site_.put(www_, "/p2.gif", {200, "image/gif", sitetest::gifBytes(100), -1});
    site_.picture(www_, "/p3.JPEG", sitetest::jpegBytes(3072));
    site_.put(www_, "/p4.png", {200, "image/png", sitetest::pngBytes(1536), -1});
    // Unknown extensions are tried by their bytes: these are no pictures.
    site_.page(www_, "/x.jp", "<p>x</p>");
    site_.page(www_, "/y.g", "<p>y</p>");
    site_.picture(img_, "/big.jpg", sitetest::jpegBytes(5120));
    EXPECT_EQ(walk(), tasks::EndKind::Completed);

    struct Want {
        std::string address, name;
        long long bytes;
        PictureKind kind;
    };
    const std::vector<Want> want = {
        {site_.url(www_, "/p1.jpg"), wwwName("p1.jpg"), 1024, PictureKind::Jpg},
        {site_.url(www_, "/p3.JPEG"), wwwName("p3.JPEG"), 3072, PictureKind::Jpg},
        {site_.url(www_, "/p4.png"), wwwName("p4.png"), 1536, PictureKind::Png},
        {big, imgName("big.jpg"), 5120, PictureKind::Jpg},
    };
    const auto rows = rep_.rows();
    ASSERT_EQ(rows.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        const PictureRecord& r = rows[i].record;
        EXPECT_EQ(rows[i].number, static_cast<int>(i + 1));
        EXPECT_EQ(rows[i].stage, RowStage::Ended);
        EXPECT_EQ(r.address, want[i].address);
        EXPECT_EQ(r.localPath, saveFolder_ + want[i].name);
        EXPECT_EQ(r.bytes, want[i].bytes);
        EXPECT_EQ(r.state, PictureState::Saved);
        EXPECT_EQ(r.kind, &infoOf(want[i].kind));
        EXPECT_EQ(r.page, start());
        EXPECT_EQ(static_cast<long long>(sitetest::readFile(r.localPath).size()), want[i].bytes);
    }
    EXPECT_EQ(filesIn(saveFolder_), (Files{imgName("big.jpg"), wwwName("p1.jpg"),
                                           wwwName("p3.JPEG"), wwwName("p4.png")}));
    EXPECT_EQ(state_.picturesSaved, 4);
    EXPECT_EQ(lastCount(Event::Ended), 4);

    // Unwanted kinds are never asked for.
    EXPECT_EQ(site_.count("GET", www_, "/p2.gif"), 0);
    // A picture link is fetched once, as a picture (the anchor's second
    // meeting of p1.jpg gives no row), and is not read again as a page.
    EXPECT_EQ(site_.count("GET", www_, "/p1.jpg"), 1);
    EXPECT_EQ(site_.count("GET", img_, "/big.jpg"), 1);
    EXPECT_EQ(queueRows(dbPath_), (Queue{{start(), 1}}));
}

TEST_F(CrawlTest, FailedFetchIsNeitherSavedNorCounted) {
    site_.page(www_, "/",
               "<img src=\"missing.jpg\"><img src=\"page.jpg\"><img src=\"empty.jpg\">"
               "<img src=\"error.jpg\"><img src=\"good.jpg\">");
    site_.put(www_, "/page.jpg", {200, "text/html", std::string(2048, 'h'), -1});
    site_.put(www_, "/empty.jpg", {200, "image/jpeg", "", -1});
    // A picture's bytes under an error status are still an error.
    site_.put(www_, "/error.jpg", {500, "image/jpeg", sitetest::jpegBytes(1024), -1});
    site_.picture(www_, "/good.jpg", sitetest::jpegBytes(1024));
    walk();

    const auto rows = rep_.rows();
    ASSERT_EQ(rows.size(), 5u);
    const std::vector<std::pair<PictureState, FailReason>> want = {
        {PictureState::Failed, FailReason::HttpStatus},
        {PictureState::Failed, FailReason::NotPicture},
        {PictureState::Failed, FailReason::NotPicture},
        {PictureState::Failed, FailReason::HttpStatus},
        {PictureState::Saved, FailReason::None},
    };
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(rows[i].record.address);
        EXPECT_EQ(rows[i].record.state, want[i].first);
        EXPECT_EQ(rows[i].record.failure, want[i].second);
    }
    EXPECT_EQ(rows[0].record.reason, "HTTP 404");
    EXPECT_EQ(rows[4].record.bytes, 1024);
    EXPECT_EQ(filesIn(saveFolder_), (Files{wwwName("good.jpg")}));
    EXPECT_EQ(state_.picturesSaved, 1);
    EXPECT_EQ(lastCount(Event::Ended), 1);
}

TEST_F(CrawlTest, WriteFailureShowsSaveFailed) {
    settings_.saveFolder = tmp_.path() + "not-made/";
    site_.page(www_, "/", "<img src=\"p.jpg\">");
    site_.picture(www_, "/p.jpg", sitetest::jpegBytes(1024));
    walk();

    const auto rows = rep_.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].record.state, PictureState::SaveFailed);
    EXPECT_EQ(rows[0].record.failure, FailReason::Write);
    EXPECT_EQ(rows[0].record.bytes, 1024);
    EXPECT_EQ(state_.picturesSaved, 0);
    EXPECT_FALSE(std::filesystem::exists(settings_.saveFolder));
    // Nothing, not even a temporary file, is left beside the folder.
    EXPECT_EQ(filesIn(tmp_.path()), (Files{"pics", "queue.mdb"}));
}

TEST_F(CrawlTest, PictureOnDiskIsNotFetchedAgain) {
    site_.page(www_, "/", "<img src=\"old.jpg\"><img src=\"new.jpg\">");
    site_.picture(www_, "/old.jpg", sitetest::jpegBytes(1024));
    site_.picture(www_, "/new.jpg", sitetest::jpegBytes(1024));
    { std::ofstream(saveFolder_ + wwwName("old.jpg")) << "kept"; }
    walk();
    // The file on disk still gives a row: the rows are what the walk holds.
    const auto rows = rep_.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].record.address, site_.url(www_, "/old.jpg"));
    EXPECT_EQ(rows[0].record.state, PictureState::Skipped);
    EXPECT_EQ(rows[0].record.skip, SkipReason::FileExists);
    EXPECT_EQ(rows[0].record.localPath, saveFolder_ + wwwName("old.jpg"));
    EXPECT_EQ(rows[1].record.address, site_.url(www_, "/new.jpg"));
    EXPECT_EQ(rows[1].record.state, PictureState::Saved);
    EXPECT_EQ(site_.count("GET", www_, "/old.jpg"), 0);
    EXPECT_EQ(sitetest::readFile(saveFolder_ + wwwName("old.jpg")), "kept");
}

// The window 2 to 30000 KB against the sizes that HEAD announces (the bytes
// that come agree with them).
TEST_F(CrawlTest, SizeWindowDecidesByAnnouncedLength) {
    settings_.sizeLimitOn = true;
    settings_.minSizeKb = 2;
    settings_.maxSizeKb = 30000;
    struct Case {
        const char* file;
        long long announced;
        std::size_t body;
        PictureState state;
        long long bytes;  // received, or announced for a skip
    };
    const Case cases[] = {
        {"a.jpg", 2042, 2042, PictureState::Skipped, 2042},
        {"b.jpg", 2043, 2043, PictureState::Saved, 2043},
        // Announced at the maximum, smaller when it comes: still inside.
        {"c.jpg", 30720000, 4096, PictureState::Saved, 4096},
        {"d.jpg", 30730240, 4096, PictureState::Skipped, 30730240},
    };
    std::string html;
    for (const Case& c : cases) {
        html += std::string("<img src=\"") + c.file + "\">";
        site_.put(www_, std::string("/") + c.file,
                  {200, "image/jpeg", sitetest::jpegBytes(c.body), c.announced});
    }
    site_.page(www_, "/", html);
    walk();

    const auto rows = rep_.rows();
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].file);
        const PictureRecord& r = rows[i].record;
        EXPECT_EQ(r.state, cases[i].state);
        EXPECT_EQ(r.bytes, cases[i].bytes);
        if (r.state == PictureState::Skipped) {
            EXPECT_EQ(r.skip, SkipReason::SizeWindow);
        }
        EXPECT_EQ(r.localPath, saveFolder_ + wwwName(cases[i].file));
        const bool fetched = cases[i].state == PictureState::Saved;
        EXPECT_EQ(site_.count("GET", www_, std::string("/") + cases[i].file), fetched ? 1 : 0);
        EXPECT_EQ(site_.count("HEAD", www_, std::string("/") + cases[i].file), 1);
    }
    EXPECT_EQ(state_.picturesSaved, 2);
    EXPECT_EQ(filesIn(saveFolder_), (Files{wwwName("b.jpg"), wwwName("c.jpg")}));
}

// The bytes are held to the window as well: a HEAD that lies, or tells no
// length (none, a refusal, an error), does not let a picture outside the
// window onto the disk, nor keep one inside it off.
TEST_F(CrawlTest, SizeWindowHoldsTheBytesWhateverHeadSaid) {
    settings_.sizeLimitOn = true;
    settings_.minSizeKb = 2;
    settings_.maxSizeKb = 30000;
    constexpr long long k40MB = 40LL << 20;
    struct Case {
        const char* file;
        sitetest::Resource r;
        PictureState state;
        long long bytes;  // -1: where the transfer was cut
    };
    auto streamed = [](long long head, bool chunked) {
        sitetest::Resource r{200, "image/jpeg", sitetest::jpegBytes(16), head};
        r.streamed = k40MB;
        r.chunked = chunked;
        return r;
    };
    const Case cases[] = {
        // HEAD says 5,000 B; the GET announces 40 MB, or sends them unannounced.
        {"lying.jpg", streamed(5000, false), PictureState::Skipped, k40MB},
        {"lying-chunked.jpg", streamed(5000, true), PictureState::Skipped, -1},
        {"shrunk.jpg",
         {200, "image/jpeg", sitetest::jpegBytes(1024), 5000},
         PictureState::Skipped,
         1024},
        // HEAD without a length: the bytes decide.
        {"plain.jpg", {200, "image/jpeg", sitetest::jpegBytes(4096), 0}, PictureState::Saved, 4096},
        {"small.jpg",
         {200, "image/jpeg", sitetest::jpegBytes(1024), 0},
         PictureState::Skipped,
         1024},
        {"endless.jpg", streamed(0, true), PictureState::Skipped, -1},
        // HEAD refused (405 or 403, below) or failing: the same.
        {"no-head.jpg",
         {200, "image/jpeg", sitetest::jpegBytes(4096), -1},
         PictureState::Saved,
         4096},
        {"denied-head.jpg",
         {200, "image/jpeg", sitetest::jpegBytes(3072), -1},
         PictureState::Saved,
         3072},
        {"no-head-big.jpg", streamed(-1, true), PictureState::Skipped, -1},
        {"gone.jpg", {404, "text/html", "<html>not here</html>", -1}, PictureState::Failed, 21},
    };
    std::string html;
    for (const Case& c : cases) {
        html += std::string("<img src=\"") + c.file + "\">";
        site_.put(www_, std::string("/") + c.file, c.r);
    }
    site_.gate([](const httplib::Request& req) {
        if (req.method != "HEAD") return 0;
        return req.path.starts_with("/no-head") ? 405 : req.path.starts_with("/denied") ? 403 : 0;
    });
    site_.page(www_, "/", html);
    walk();

    const auto rows = rep_.rows();
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].file);
        EXPECT_EQ(rows[i].record.state, cases[i].state);
        if (cases[i].bytes >= 0) {
            EXPECT_EQ(rows[i].record.bytes, cases[i].bytes);
        } else {
            // Abandoned as soon as the maximum was passed: within one piece of it.
            const long long kb = rows[i].record.bytes / 1024;
            EXPECT_GE(kb, 30000);
            EXPECT_LT(kb, 30000 + 1024);
        }
        EXPECT_EQ(site_.count("GET", www_, std::string("/") + cases[i].file), 1);
    }
    EXPECT_EQ(state_.picturesSaved, 3);
    // Nothing else: no part of a picture outside the window, no temporary file.
    EXPECT_EQ(filesIn(saveFolder_),
              (Files{wwwName("denied-head.jpg"), wwwName("no-head.jpg"), wwwName("plain.jpg")}));
    EXPECT_EQ(sitetest::readFile(saveFolder_ + wwwName("plain.jpg")), sitetest::jpegBytes(4096));
}

// A picture is no longer limited by memory: 70 MB come through whole, in
// order, into the file, and one of unknown kind is judged by its first bytes.
TEST_F(CrawlTest, LargePicturesStreamWholeIntoTheirFiles) {
    settings_.wantedKinds = kindBit(PictureKind::Jpg) | kindBit(PictureKind::Png);
    constexpr long long k70MB = 70LL << 20;
    sitetest::Resource big{200, "image/jpeg", sitetest::jpegBytes(16), -1};
    big.streamed = k70MB;
    site_.put(www_, "/big.jpg", big);
    // Extensionless: a PNG sent without a length is saved as one; a long
    // page under a picture source's address leaves no row.
    sitetest::Resource png{200, "application/octet-stream", sitetest::pngBytes(16), -1};
    png.streamed = 3LL << 20;
    png.chunked = true;
    site_.put(www_, "/image", png);
    sitetest::Resource html{200, "text/html", "<!doctype html><html>", -1};
    html.streamed = 40LL << 20;
    html.chunked = true;
    site_.put(www_, "/photo", html);
    site_.page(www_, "/", "<img src=\"big.jpg\"><img src=\"image?id=1\"><img src=\"photo\">");
    walk();

    const auto rows = rep_.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].record.state, PictureState::Saved);
    EXPECT_EQ(rows[0].record.bytes, k70MB);
    EXPECT_EQ(rows[1].record.state, PictureState::Saved);
    EXPECT_EQ(rows[1].record.bytes, 3LL << 20);
    EXPECT_EQ(rows[1].record.kind, &infoOf(PictureKind::Png));
    const Files files = filesIn(saveFolder_);
    ASSERT_EQ(files, (Files{wwwName("big.jpg"), wwwName("image_id=1.png")}));
    auto expectStreamed = [&](const std::string& path, const sitetest::Resource& r) {
        std::ifstream in(path, std::ios::binary);
        std::string want, got(1 << 20, '\0');
        long long at = 0;
        while (in.read(got.data(), static_cast<std::streamsize>(got.size())) || in.gcount() > 0) {
            const auto n = static_cast<std::size_t>(in.gcount());
            for (std::size_t i = 0; i < n; ++i, ++at) {
                const char w = at < static_cast<long long>(r.body.size())
                                   ? r.body[static_cast<std::size_t>(at)]
                                   : sitetest::streamedByte(at);
                ASSERT_EQ(got[i], w) << path << " at " << at;
            }
        }
        EXPECT_EQ(at, r.streamed) << path;
    };
    expectStreamed(saveFolder_ + files[0], big);
    expectStreamed(saveFolder_ + files[1], png);
}

TEST_F(CrawlTest, MinimumAboveMaximumSkipsEveryPicture) {
    settings_.sizeLimitOn = true;
    settings_.minSizeKb = 50;
    settings_.maxSizeKb = 10;
    site_.page(www_, "/", "<img src=\"a.jpg\"><a href=\"b.jpg\">b</a>");
    site_.put(www_, "/a.jpg", {200, "image/jpeg", sitetest::jpegBytes(1024), 20 * 1024});
    site_.put(www_, "/b.jpg", {200, "image/jpeg", sitetest::jpegBytes(1024), 60 * 1024});
    walk();
    const auto rows = rep_.rows();
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& r : rows) EXPECT_EQ(r.record.skip, SkipReason::SizeWindow);
    EXPECT_TRUE(filesIn(saveFolder_).empty());
    EXPECT_EQ(site_.count("GET", www_, "/a.jpg"), 0);
    EXPECT_EQ(lastCount(Event::Ended), 0);
}

TEST_F(CrawlTest, QueueThatCannotBeWrittenStopsTheWalk) {
    site_.page(www_, "/", "<a href=\"next.html\">next</a>");
    site_.page(www_, "/next.html", "");
    // While the engine reads the page, the queue file starts refusing the
    // mark; the walk commits each cycle, so the file is free to change then.
    run_.queueCommitMs = 0;
    site_.onGet([this](const std::string&) {
        sqlite3* db = nullptr;
        sqlite3_open(dbPath_.c_str(), &db);
        sqlite3_exec(db,
                     "CREATE TRIGGER IF NOT EXISTS refuse BEFORE UPDATE ON DownLoadSetting "
                     "BEGIN SELECT RAISE(ABORT, 'read-only'); END",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    });
    EXPECT_EQ(walk(), tasks::EndKind::QueueUnwritable);

    // One end, and it names why.
    ASSERT_EQ(events_->ends().size(), 1u);
    EXPECT_FALSE(events_->ends()[0].reason.empty());
    expectNewTaskButtonsEnabled(rep_);
    EXPECT_FALSE(queue_.isOpen());
    EXPECT_EQ(site_.count("GET", www_, "/"), 1);
    // The links found before the refusal are kept; the page stays pending.
    EXPECT_EQ(queueRows(dbPath_), (Queue{{start(), 0}, {site_.url(www_, "/next.html"), 0}}));
}

// A tag closed by "/" right after its value gives the value alone; a link
// ending in "/" names a folder, which is a page, not a picture.
TEST_F(CrawlTest, FinalSlashNamesAFolderNotAPicture) {
    site_.page(www_, "/", "<img src=\"s1.jpg\"/><a href=\"s2.jpg/\">s2</a>");
    site_.picture(www_, "/s1.jpg", sitetest::jpegBytes(1024));
    site_.picture(www_, "/s2.jpg", sitetest::jpegBytes(2048));
    site_.page(www_, "/s2.jpg/", "");
    EXPECT_EQ(walk(), tasks::EndKind::Completed);

    const auto rows = rep_.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].record.address, site_.url(www_, "/s1.jpg"));
    EXPECT_EQ(filesIn(saveFolder_), (Files{wwwName("s1.jpg")}));
    for (const char* path : {"/s1.jpg", "/s2.jpg/"})
        EXPECT_EQ(site_.count("GET", www_, path), 1) << path;
    EXPECT_EQ(site_.count("GET", www_, "/s2.jpg"), 0);
    EXPECT_EQ(queueRows(dbPath_), (Queue{{start(), 1}, {site_.url(www_, "/s2.jpg/"), 1}}));
}

// The queue's own form of the address is read and marked, although the
// address resolving the page's links loses its quotes.
TEST_F(CrawlTest, PageIsMarkedUnderTheAddressTheQueueGave) {
    const std::string page = site_.url(www_, "/it's.html");
    site_.page(www_, "/it's.html", "<img src=\"p.jpg\">");
    site_.picture(www_, "/p.jpg", sitetest::jpegBytes(1024));
    // A page handed out again would mean it was never marked: end the walk then.
    int reads = 0;
    site_.onGet([&](const std::string& key) {
        if (key == www_ + "/it's.html" && ++reads > 1) requestStop(state_);
    });
    seed(page);
    EXPECT_EQ(walk(), tasks::EndKind::Completed);

    EXPECT_EQ(queueRows(dbPath_), (Queue{{page, 1}}));
    EXPECT_EQ(site_.count("GET", www_, "/it's.html"), 1);
    EXPECT_EQ(events_->pages(), std::vector<std::string>{page});
    ASSERT_EQ(rep_.rows().size(), 1u);
    EXPECT_EQ(rep_.rows()[0].record.address, site_.url(www_, "/p.jpg"));
}

// A stop asked for while a page is read ends the walk there: the page stays
// pending (a resumed walk reads it again), none of its pictures or links is
// taken up.
TEST_F(CrawlTest, StopDuringAPageReadLeavesThePagePending) {
    struct Case {
        const char* what;
        std::string html;
        Queue queue;           // after the stop
        std::string notAsked;  // never requested
        bool linkPassRan;
    };
    const Case cases[] = {
        {"img picture",
         "<img src=\"p.jpg\"><a href=\"next.html\">n</a>",
         {{start(), 0}},
         "/p.jpg",
         false},
        {"anchor picture",
         "<a href=\"q.jpg\">q</a><a href=\"next.html\">n</a>",
         {{start(), 0}},
         "/q.jpg",
         false},
        {"next cycle", "<a href=\"next.html\">n</a>", {{start(), 0}}, "/next.html", false},
    };
    site_.picture(www_, "/p.jpg", sitetest::jpegBytes(1024));
    site_.picture(www_, "/q.jpg", sitetest::jpegBytes(1024));
    site_.onGet([&](const std::string& key) {
        if (key == www_ + "/") requestStop(state_);
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        site_.page(www_, "/", c.html);
        state_.stopRequested = false;
        seed(start());
        RecordingReporter rep;
        EXPECT_EQ(walkWith(rep), tasks::EndKind::Stopped);

        EXPECT_EQ(queueRows(dbPath_), c.queue);
        EXPECT_EQ(site_.count("GET", www_, c.notAsked), 0);
        EXPECT_TRUE(rep.rows().empty());
        EXPECT_FALSE(queue_.isOpen());
        EXPECT_EQ(events_->log(Event::Links).size(), c.linkPassRan ? 1u : 0u);
        EXPECT_EQ(events_->log(Event::Pending).size(), 1u);
    }
}

// Every picture met is remembered within its run, also one skipped for its
// kind or its file; a new run starts with nothing remembered, so a second
// walk after the pictures were deleted saves them again.
TEST_F(CrawlTest, SeenPicturesAreRememberedPerRun) {
    site_.page(www_, "/", "<img src=\"p.gif\"><img src=\"old.jpg\">");
    site_.page(www_, "/two.html", "<img src=\"p.gif\"><img src=\"old.jpg\"><img src=\"q.gif\">");
    for (const char* path : {"/p.gif", "/q.gif"})
        site_.put(www_, path, {200, "image/gif", sitetest::gifBytes(1024), -1});
    site_.picture(www_, "/old.jpg", sitetest::jpegBytes(1024));
    const std::string old = saveFolder_ + wwwName("old.jpg");
    { std::ofstream(old) << "kept"; }
    walk();
    // Only the file on disk gives a row; the unwanted kind gives none.
    ASSERT_EQ(rep_.rows().size(), 1u);
    EXPECT_EQ(rep_.rows()[0].record.skip, SkipReason::FileExists);

    // The same run goes on to another page: what it met is passed over.
    settings_.wantedKinds |= kindBit(PictureKind::Gif);
    std::filesystem::remove(old);
    seed(site_.url(www_, "/two.html"));
    RecordingReporter rep;
    EXPECT_EQ(walkWith(rep), tasks::EndKind::Completed);
    ASSERT_EQ(rep.rows().size(), 1u);
    EXPECT_EQ(rep.rows()[0].record.address, site_.url(www_, "/q.gif"));
    EXPECT_EQ(site_.count("GET", www_, "/p.gif"), 0);
    EXPECT_EQ(site_.count("GET", www_, "/old.jpg"), 0);

    // A new run of the same walk, after its pictures were deleted, saves them again.
    for (const std::string& f : filesIn(saveFolder_)) std::filesystem::remove(saveFolder_ + f);
    tasks::TaskRun again;
    again.settings = settings_;
    again.state.siteStartUrl = start();
    store::close(queue_);
    std::filesystem::remove(dbPath_);
    seed(start());
    again.queue = &queue_;
    again.net = quickNet();
    RecordingReporter third;
    tasks::EventTexts texts(third, tasks::TaskKind::WholeSite);
    EXPECT_EQ(wholesite::runCrawl(again, texts).kind, tasks::EndKind::Completed);
    EXPECT_EQ(third.rows().size(), 2u);
    EXPECT_EQ(filesIn(saveFolder_), (Files{wwwName("old.jpg"), wwwName("p.gif")}));
}

// However long the walk keeps its changes in one transaction, a pause
// commits them: the file can be read or copied while the walk waits.
TEST_F(CrawlTest, PausedWalkHasCommittedItsQueue) {
    run_.queueCommitMs = 3600 * 1000;
    site_.page(www_, "/", "<a href=\"next.html\">next</a>");
    site_.page(www_, "/next.html", "<a href=\"last.html\">last</a>");
    site_.page(www_, "/last.html", "");
    site_.onGet([this](const std::string& key) {
        if (key == www_ + "/next.html") setPauseRequested(run_.state, true);
    });
    // Told on the walk's own thread as the pause begins; reading the file
    // there and going on again needs no other thread.
    struct PauseEvents : support::RecordingEvents {
        using RecordingEvents::RecordingEvents;
        void transfersPaused() override {
            seen = queueRows(path);
            setPauseRequested(run->state, false);
        }
        std::string path;
        tasks::TaskRun* run = nullptr;
        Queue seen;
    };
    seed(start());
    run_.queue = &queue_;
    run_.net = quickNet();
    tasks::EventTexts texts(rep_, tasks::TaskKind::WholeSite);
    PauseEvents events(&texts);
    events.path = dbPath_;
    events.run = &run_;
    EXPECT_EQ(wholesite::runCrawl(run_, events).kind, tasks::EndKind::Completed);
    EXPECT_EQ(events.seen, (Queue{{start(), 1}, {site_.url(www_, "/next.html"), 0}}));
    EXPECT_EQ(queueRows(dbPath_), (Queue{{start(), 1},
                                         {site_.url(www_, "/next.html"), 1},
                                         {site_.url(www_, "/last.html"), 1}}));
}

// A walk killed part-way and resumed ends with the files of a whole walk and
// never fetches a saved picture again.
TEST_F(CrawlTest, ResumeAfterKillFinishesWithoutRefetching) {
    Files expected;
    std::string html;
    for (int p = 1; p <= 3; ++p) {
        const std::string pageName = "/page" + std::to_string(p) + ".html";
        html += "<a href=\"" + pageName + "\">" + pageName + "</a>";
        std::string pageHtml;
        for (int i = 1; i <= 3; ++i) {
            const std::string pic = "pic" + std::to_string(p) + std::to_string(i) + ".jpg";
            pageHtml += "<img src=\"/" + pic + "\">";
            site_.picture(www_, "/" + pic, sitetest::jpegBytes(1000 + p * 10 + i));
            expected.push_back(wwwName(pic));
        }
        site_.page(www_, pageName, pageHtml);
    }
    site_.page(www_, "/", html);
    std::sort(expected.begin(), expected.end());

    // The fifth picture's answer is held until the walk has been killed.
    std::mutex m;
    std::condition_variable cv;
    bool held = false, released = false;
    site_.onGet([&](const std::string& key) {
        if (key != www_ + "/pic22.jpg") return;
        std::unique_lock lock(m);
        if (held) return;
        held = true;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
    });

    seed(start());
    store::close(queue_);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(20);
        tasks::TaskRun child;
        child.settings = settings_;
        // Committed each cycle, so the file knows every page finished
        // before the kill; with a longer interval those are read again, and
        // their pictures found on disk as page2's are.
        child.queueCommitMs = 0;
        child.state.siteStartUrl = start();
        RecordingReporter rep;
        store::Connection q;
        if (!store::openTaskDatabase(q, dbPath_)) ::_exit(3);
        child.queue = &q;
        child.net = quickNet();
        tasks::EventTexts texts(rep, tasks::TaskKind::WholeSite);
        wholesite::runCrawl(child, texts);
        ::_exit(0);
    }
    {
        std::unique_lock lock(m);
        const bool reached = cv.wait_for(lock, std::chrono::seconds(15), [&] { return held; });
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        released = true;
        cv.notify_all();
        ASSERT_TRUE(reached);
        ASSERT_TRUE(WIFSIGNALED(status));
    }
    // The picture before the held one may have been finishing when the
    // walk was killed: its file is then lost with it, to be fetched again.
    const Files before = filesIn(saveFolder_);
    Files finishedBefore{wwwName("pic11.jpg"), wwwName("pic12.jpg"), wwwName("pic13.jpg")};
    if (before.size() == 4) finishedBefore.push_back(wwwName("pic21.jpg"));
    EXPECT_EQ(before, finishedBefore);
    const std::size_t logBefore = site_.log().size();

    // Resume as the start does: keep the file, seed the start address again.
    ASSERT_TRUE(store::openTaskDatabase(queue_, dbPath_));
    store::seedQueue(queue_, start());
    EXPECT_EQ(walk(), tasks::EndKind::Completed);

    EXPECT_EQ(filesIn(saveFolder_), expected);
    const auto log = site_.log();
    std::multiset<std::string> after(log.begin() + static_cast<long>(logBefore), log.end());
    for (const std::string& name : before) {
        const std::string pic = name.substr(name.rfind("__") + 2);
        EXPECT_EQ(after.count("GET " + www_ + "/" + pic), 0u) << pic;
    }
    // The page under way when the walk died is read again; finished ones are not.
    EXPECT_EQ(after.count("GET " + www_ + "/page2.html"), 1u);
    EXPECT_EQ(after.count("GET " + www_ + "/page1.html"), 0u);
    EXPECT_EQ(after.count("GET " + www_ + "/"), 0u);
    // Rows for the pictures fetched now, and for those of the page read
    // again that are on disk already, numbered together.
    std::vector<ListRow> fetched;
    int number = 0;
    for (const ListRow& row : rep_.rows()) {
        EXPECT_EQ(row.number, ++number);
        if (row.record.skip != SkipReason::FileExists) fetched.push_back(row);
    }
    ASSERT_EQ(fetched.size(), expected.size() - before.size());
    EXPECT_EQ(fetched[0].record.address,
              site_.url(www_, before.size() == 4 ? "/pic22.jpg" : "/pic21.jpg"));
    EXPECT_EQ(state_.picturesSaved, static_cast<int>(fetched.size()));
    for (const auto& [address, analysed] : queueRows(dbPath_)) EXPECT_EQ(analysed, 1) << address;
    for (const std::string& name : expected) {
        const std::string pic = name.substr(name.rfind("__") + 2);
        EXPECT_EQ(sitetest::readFile(saveFolder_ + name).size(),
                  1000u + std::stoul(pic.substr(3, 1)) * 10 + std::stoul(pic.substr(4, 1)));
    }
}

// Today's markup: each element gives its best address once; an address
// without extension is kept by its bytes and named by its kind, while an
// extension-less page link gives no row.
TEST_F(CrawlTest, ModernMarkupGivesEachPictureOnce) {
    settings_.wantedKinds |= kindBit(PictureKind::Png) | kindBit(PictureKind::Webp);
    const std::string cdn = "//" + img_ + ":" + port();
    site_.page(www_, "/",
               "<!-- <img src=\"/commented.jpg\"> -->"
               "<script>var s = '<img src=\"/scripted.jpg\">';</script>"
               "<img src=\"data:image/gif;base64,R0lGODlh\" data-src=\"/lazy.jpg\">"
               "<img src=\"/small.jpg\" srcset=\"/small.jpg 300w, /large.jpg 1200w\">"
               "<picture><source srcset=\"" +
                   cdn +
                   "/hero.webp\"><img src=\"/hero.jpg\"></picture>"
                   "<div style=\"background:url(&quot;/bg.png&quot;)\"></div>"
                   "<img src=\"/photo.jpg?w=800&amp;q=80\">"
                   "<img src=\"/image?id=5\"><img src=\"/image?id=6\">"
                   "<a href=\"/about\">about</a><a href=\"/image?id=5\">full size</a>");
    site_.picture(www_, "/lazy.jpg", sitetest::jpegBytes(1100));
    site_.picture(www_, "/large.jpg", sitetest::jpegBytes(1200));
    site_.put(
        img_, "/hero.webp",
        {200, "image/webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16) + std::string(100, 'w'), -1});
    site_.put(www_, "/bg.png", {200, "image/png", sitetest::pngBytes(1300), -1});
    site_.picture(www_, "/photo.jpg", sitetest::jpegBytes(1400));
    site_.put(www_, "/image", {200, "image/png", sitetest::pngBytes(1500), -1});
    site_.page(www_, "/about", "<p>no pictures</p>");
    EXPECT_EQ(walk(), tasks::EndKind::Completed);

    std::vector<std::string> addresses, names;
    for (const auto& row : rep_.rows()) {
        addresses.push_back(row.record.address);
        names.push_back(links::fileNameOfPath(row.record.localPath));
        EXPECT_EQ(row.record.state, PictureState::Saved) << row.record.address;
    }
    EXPECT_EQ(addresses, (Files{site_.url(www_, "/lazy.jpg"), site_.url(www_, "/large.jpg"),
                                "http:" + cdn + "/hero.webp", site_.url(www_, "/bg.png"),
                                site_.url(www_, "/photo.jpg?w=800&q=80"),
                                site_.url(www_, "/image?id=5"), site_.url(www_, "/image?id=6")}));
    EXPECT_EQ(names[4], wwwName("photo_w=800&q=80.jpg"));
    EXPECT_EQ(names[5], wwwName("image_id=5.png"));
    EXPECT_EQ(sitetest::readFile(saveFolder_ + names[5]).size(), 1500u);
    for (const char* path : {"/commented.jpg", "/scripted.jpg", "/small.jpg", "/hero.jpg"})
        EXPECT_EQ(site_.count("GET", www_, path), 0) << path;
    // The page link was read as a page, once, and gave no row; the link to
    // a picture fetched already is not read as one.
    EXPECT_EQ(site_.count("GET", www_, "/about"), 1);
    EXPECT_EQ(site_.count("GET", www_, "/image"), 2);
}

// Fragments name parts of a page, not pages; relative folders resolve
// against the folder, so a walk over such links reads each page once and ends.
TEST_F(CrawlTest, FragmentsAndFoldersReadEachPageOnce) {
    site_.page(www_, "/",
               "<a href=\"#top\">t</a><a href=\"page.html#part\">p</a>"
               "<a href=\"sub/\">s</a><a href=\"/#x\">home</a>");
    site_.page(www_, "/page.html", "<a href=\"#Mailing_address\">m</a><a href=\"sub/#y\">s</a>");
    site_.page(www_, "/sub/",
               "<a href=\"../page.html#again\">p</a><a href=\"./\">here</a>"
               "<a href=\"pdfs/\">pdfs</a>");
    site_.page(www_, "/sub/pdfs/", "<a href=\"../../sub/pdfs/#top\">self</a>");
    EXPECT_EQ(walk(), tasks::EndKind::Completed);
    for (const char* path : {"/", "/page.html", "/sub/", "/sub/pdfs/"})
        EXPECT_EQ(site_.count("GET", www_, path), 1) << path;
    EXPECT_EQ(queueRows(dbPath_).size(), 4u);
}

// Servers that answer every address with a page that links deeper make
// endless walks; repeated segments and very deep paths are not queued.
TEST_F(CrawlTest, EndlessAddressesEnd) {
    // Every path under /cal/ answers with "next month" as a relative folder,
    // and every path under /deep/ with two new segments.
    site_.page(www_, "/", "<a href=\"cal/next/\">n</a><a href=\"deep/a/\">d</a>");
    std::string next = "/cal/next/";
    for (int i = 0; i < 40; ++i, next += "next/")
        site_.page(www_, next, "<a href=\"next/\">next</a>");
    std::string deep = "/deep/a/";
    for (int i = 0; i < 40; ++i) {
        const std::string seg = std::string(1, static_cast<char>('b' + i % 20)) + std::to_string(i);
        site_.page(www_, deep, "<a href=\"" + seg + "/\">d</a>");
        deep += seg + "/";
    }
    EXPECT_EQ(walk(), tasks::EndKind::Completed);
    // /cal/next/next/next/ is read; a fourth "next" in a row is not queued.
    EXPECT_EQ(site_.count("GET", www_, "/cal/next/next/next/"), 1);
    EXPECT_EQ(site_.count("GET", www_, "/cal/next/next/next/next/"), 0);
    EXPECT_LE(queueRows(dbPath_).size(), 40u);
}

// Pictures linked like pages and style sheets are not read as pages: the
// first after they were fetched as pictures, the second after its headers.
TEST_F(CrawlTest, OnlyPagesAreReadAsPages) {
    site_.page(www_, "/",
               "<a href=\"/full.jpg\"><img src=\"/thumb.jpg\"></a>"
               "<a href=\"/style.css\">css</a><a href=\"/movie\">m</a>");
    site_.picture(www_, "/full.jpg", sitetest::jpegBytes(2000));
    site_.picture(www_, "/thumb.jpg", sitetest::jpegBytes(500));
    site_.put(www_, "/style.css",
              {200, "text/css", "a{background:url(/x.jpg)} <a href=/y.jpg>", -1});
    site_.put(www_, "/movie", {200, "video/mp4", std::string(4 << 20, 'v'), -1});
    EXPECT_EQ(walk(), tasks::EndKind::Completed);
    EXPECT_EQ(rep_.rows().size(), 2u);
    EXPECT_EQ(site_.count("GET", www_, "/full.jpg"), 1);
    EXPECT_EQ(site_.count("GET", www_, "/y.jpg"), 0);
    EXPECT_EQ(site_.count("GET", www_, "/x.jpg"), 0);
}

// Links to pictures of any kind, wanted or not (JPG only here), and to files
// no browser shows as a page are never requested, nor a pending one a
// queue from before holds; pages with or without an extension are read.
TEST_F(CrawlTest, NonPageLinksAreNeverRequested) {
    const std::string nonPages[] = {
        "/p.png",    "/i.svg", "/favicon.ico", "/w.webp",      "/x.bmp",    "/style.css",
        "/app.js",   "/m.mjs", "/data.json",   "/a.py",        "/READ.TXT", "/f.woff2",
        "/clip.mp4", "/s.mp3", "/doc.pdf",     "/pack.tar.gz", "/feed.rss", "/sheet.xlsx"};
    const std::string pages[] = {"/a.html", "/b", "/c.php", "/d/"};
    std::string html;
    for (const std::string& p : pages) {
        html += "<a href=\"" + p + "?id=1\">page</a>";
        site_.page(www_, p, "page");
    }
    for (const std::string& p : nonPages) {
        html += "<a href=\"" + p + "?v=2#top\">file</a>";
        // Read as a page, it would lead to a picture.
        site_.page(www_, p, "<img src=\"/trap.jpg\">");
    }
    site_.page(www_, "/", html);
    site_.page(www_, "/old.css", "<img src=\"/trap.jpg\">");
    seed(start());
    ASSERT_TRUE(store::addPageLinks(queue_, {site_.url(www_, "/old.css")}));

    EXPECT_EQ(walk(), tasks::EndKind::Completed);
    // Every request the walk made: the start, robots.txt and the pages.
    std::multiset<std::string> expected{"GET " + www_ + "/", "GET " + www_ + "/robots.txt"};
    for (const std::string& p : pages) expected.insert("GET " + www_ + p);
    const std::vector<std::string> log = site_.log();
    EXPECT_EQ(std::multiset<std::string>(log.begin(), log.end()), expected);
    // The row from before is done with, unread.
    const Queue rows = queueRows(dbPath_);
    EXPECT_NE(std::find(rows.begin(), rows.end(), std::pair{site_.url(www_, "/old.css"), 1}),
              rows.end());
    EXPECT_EQ(rows.size(), 6u);
}

// A file name that twice answered with no HTML (or once with a body too long
// to read to its end) is no page in the other folders either; a name that
// answered HTML once is read everywhere.
TEST_F(CrawlTest, NamesLearntAsNoPagesAreNotReadAgain) {
    run_.jobs = 1;  // folders in queue order
    std::string home;
    for (int i = 0; i < 5; ++i) {
        const std::string d = "/d" + std::to_string(i) + "/";
        home += "<a href=\"" + d + "\">folder</a>";
        site_.page(www_, d,
                   "<a href=\"copyright\">c</a><a href=\"symbols.amd64\">s</a>"
                   "<a href=\"notes\">n</a>");
        site_.put(www_, d + "copyright", {200, "text/plain", "short", -1});
        site_.put(www_, d + "symbols.amd64",
                  {200, "application/octet-stream", std::string(300 * 1024, 's'), -1});
        // HTML in the first folder only.
        if (i == 0)
            site_.page(www_, d + "notes", "<img src=\"/n.jpg\">");
        else
            site_.put(www_, d + "notes", {200, "text/plain", "plain", -1});
    }
    site_.picture(www_, "/n.jpg", sitetest::jpegBytes(500));
    site_.page(www_, "/", home);
    EXPECT_EQ(walk(), tasks::EndKind::Completed);
    int copyrights = 0, symbols = 0, notes = 0;
    for (const std::string& line : site_.log()) {
        copyrights += line.ends_with("/copyright");
        symbols += line.ends_with("/symbols.amd64");
        notes += line.ends_with("/notes");
    }
    EXPECT_EQ(copyrights, 2);
    EXPECT_EQ(symbols, 1);
    EXPECT_EQ(notes, 5);
    EXPECT_EQ(site_.count("GET", www_, "/n.jpg"), 1);
}

// A page that moved is read where it ended, and its links count from there.
TEST_F(CrawlTest, LinksResolveAgainstTheAddressAfterRedirects) {
    site_.redirect(www_, "/", "/new/home.html");
    site_.page(www_, "/new/home.html", "<img src=\"p.jpg\">");
    site_.picture(www_, "/new/p.jpg", sitetest::jpegBytes(800));
    EXPECT_EQ(walk(), tasks::EndKind::Completed);
    ASSERT_EQ(rep_.rows().size(), 1u);
    EXPECT_EQ(rep_.rows()[0].record.address, site_.url(www_, "/new/p.jpg"));
}

// The engine's own account of each outcome, before any window text.
TEST_F(CrawlTest, EventsTellEachOutcome) {
    site_.page(www_, "/",
               "<img src=\"ok.jpg\"><img src=\"gone.jpg\"><img src=\"html.jpg\">"
               "<img src=\"big.jpg\">");
    site_.picture(www_, "/ok.jpg", sitetest::jpegBytes(1500));
    site_.page(www_, "/html.jpg", "<html>an error page</html>");
    // 10 GB: past what an int holds.
    site_.put(www_, "/big.jpg", {200, "image/jpeg", sitetest::jpegBytes(10), 10LL << 30});
    settings_.sizeLimitOn = true;
    settings_.minSizeKb = 0;
    settings_.maxSizeKb = 100;
    seed(start());
    run_.queue = &queue_;
    run_.net = quickNet();
    support::RecordingEvents events;
    EXPECT_EQ(wholesite::runCrawl(run_, events).kind, tasks::EndKind::Completed);

    using tasks::FailReason;
    using tasks::PictureState;
    const auto pictures = events.pictures();
    ASSERT_EQ(pictures.size(), 4u);
    for (const auto& p : pictures) EXPECT_TRUE(p.ended) << p.found.address;
    EXPECT_EQ(pictures[0].end.state, PictureState::Saved);
    EXPECT_EQ(pictures[0].end.size, 1500);
    EXPECT_EQ(pictures[0].end.path, saveFolder_ + wwwName("ok.jpg"));
    EXPECT_EQ(pictures[0].found.kind, &infoOf(PictureKind::Jpg));
    EXPECT_EQ(pictures[1].end.state, PictureState::Failed);
    EXPECT_EQ(pictures[1].end.failure, FailReason::HttpStatus);
    EXPECT_EQ(pictures[1].end.reason, "HTTP 404");
    EXPECT_EQ(pictures[2].end.failure, FailReason::NotPicture);
    EXPECT_EQ(pictures[3].end.state, PictureState::Skipped);
    EXPECT_EQ(pictures[3].end.skip, tasks::SkipReason::SizeWindow);
    EXPECT_EQ(pictures[3].end.size, 10LL << 30);
    for (std::size_t i = 1; i < pictures.size(); ++i) EXPECT_TRUE(pictures[i].end.path.empty());
    std::set<tasks::PictureId> ids;
    for (const auto& p : pictures) ids.insert(p.found.id);
    EXPECT_EQ(ids.size(), pictures.size());
    ASSERT_EQ(events.ends().size(), 1u);
    EXPECT_EQ(events.pages(), (Files{start()}));
}

// A picture that failed is not asked for again in the same run, however
// many pages show it and however long ago it was met.
TEST_F(CrawlTest, BrokenPictureOnManyPagesGivesOneRowAndOneRequest) {
    std::string home;
    for (int i = 0; i < 60; ++i) home += "<a href=\"p" + std::to_string(i) + ".html\">p</a>";
    site_.page(www_, "/", home);
    for (int i = 0; i < 60; ++i) {
        const std::string n = std::to_string(i);
        // Two new pictures a page push the broken one out of the seen list.
        site_.page(
            www_, "/p" + n + ".html",
            "<img src=\"/broken.jpg\"><img src=\"/a" + n + ".jpg\"><img src=\"/b" + n + ".jpg\">");
        site_.picture(www_, "/a" + n + ".jpg", sitetest::jpegBytes(100));
        site_.picture(www_, "/b" + n + ".jpg", sitetest::jpegBytes(100));
    }
    EXPECT_EQ(walk(), tasks::EndKind::Completed);
    EXPECT_EQ(site_.count("GET", www_, "/broken.jpg"), 1);
    int brokenRows = 0;
    for (const auto& row : rep_.rows())
        brokenRows += row.record.address == site_.url(www_, "/broken.jpg");
    EXPECT_EQ(brokenRows, 1);
    EXPECT_EQ(rep_.rows().size(), 121u);
}

// robots.txt keeps the walk out of what it disallows: such pages are not
// queued, such pictures not fetched, and the status says why.
TEST_F(CrawlTest, RobotsTxtIsObeyed) {
    site_.put(
        www_, "/robots.txt",
        {200, "text/plain", "User-agent: *\nDisallow: /private/\nAllow: /private/ok.jpg\n", -1});
    site_.page(www_, "/",
               "<img src=\"/private/secret.jpg\"><img src=\"/private/ok.jpg\">"
               "<img src=\"/pub.jpg\"><a href=\"/private/page.html\">p</a>");
    for (const char* p : {"/private/secret.jpg", "/private/ok.jpg", "/pub.jpg"})
        site_.picture(www_, p, sitetest::jpegBytes(300));
    site_.page(www_, "/private/page.html", "<img src=\"/pub2.jpg\">");
    EXPECT_EQ(walk(), tasks::EndKind::Completed);
    EXPECT_EQ(rep_.rows().size(), 2u);
    for (const char* p : {"/private/secret.jpg", "/private/page.html"})
        EXPECT_EQ(site_.count("GET", www_, p), 0) << p;
    EXPECT_EQ(site_.count("GET", www_, "/robots.txt"), 1);
    EXPECT_EQ(events_->log(Event::Robots),
              (std::vector<Logged>{{Event::Robots, site_.url(www_, "/private/secret.jpg")},
                                   {Event::Robots, site_.url(www_, "/private/page.html")}}));

    // Without obeying, the walk takes everything.
    RecordingReporter all;
    run_.obeyRobots = false;
    run_.seen = {};
    for (const std::string& f : filesIn(saveFolder_)) std::filesystem::remove(saveFolder_ + f);
    store::close(queue_);
    std::filesystem::remove(dbPath_);
    seed(start());
    EXPECT_EQ(walkWith(all), tasks::EndKind::Completed);
    EXPECT_EQ(site_.count("GET", www_, "/private/secret.jpg"), 1);
}

// A robots.txt over the parser's cap counts by its first bytes: its rules
// near the top hold, a rule the cap cuts through and those after it do not.
TEST_F(CrawlTest, RobotsTxtOverTheCapCountsByItsFirstBytes) {
    std::string robots = "User-agent: *\nDisallow: /private/\n";
    // The cap falls just after "Disallow: /cut", a rule of its own if kept.
    robots += std::string(links::kRobotsMaxBytes - robots.size() - 1 - 14, '#');
    robots += "\nDisallow: /cut-off/\n";
    robots += std::string(links::kRobotsMaxBytes, '#') + "\nDisallow: /late/\n";
    site_.put(www_, "/robots.txt", {200, "text/plain", robots, -1});
    site_.page(www_, "/",
               "<img src=\"/private/a.jpg\"><img src=\"/cut-off/b.jpg\">"
               "<img src=\"/cut/c.jpg\"><img src=\"/late/d.jpg\">");
    for (const char* p : {"/private/a.jpg", "/cut-off/b.jpg", "/cut/c.jpg", "/late/d.jpg"})
        site_.picture(www_, p, sitetest::jpegBytes(300));
    EXPECT_EQ(walk(), tasks::EndKind::Completed);
    EXPECT_EQ(site_.count("GET", www_, "/private/a.jpg"), 0);
    for (const char* p : {"/cut-off/b.jpg", "/cut/c.jpg", "/late/d.jpg"})
        EXPECT_EQ(site_.count("GET", www_, p), 1) << p;
    EXPECT_EQ(rep_.rows().size(), 3u);
}

// A hotlink-protected picture host answers only requests that come from the
// page: the walk sends the page as Referer, and not when told not to.
// Pictures carry the Referer a browser would send: the whole page address
// to the page's own origin (hotlink checks need it), the origin alone to
// others, none where the page asks for none.
TEST_F(CrawlTest, PicturesGoWithTheRefererABrowserSends) {
    const std::string other = "//" + img_ + ":" + port();
    site_.page(www_, "/", "<a href=\"/g/index.html?x=1#top\">g</a><a href=\"/quiet.html\">q</a>");
    site_.page(www_, "/g/index.html", "<img src=\"own.jpg\"><img src=\"" + other + "/cdn.jpg\">");
    site_.page(www_, "/quiet.html",
               "<meta name=\"referrer\" content=\"no-referrer\"><img src=\"/hush.jpg\">");
    for (const char* p : {"/g/own.jpg", "/hush.jpg"})
        site_.picture(www_, p, sitetest::jpegBytes(400));
    site_.picture(img_, "/cdn.jpg", sitetest::jpegBytes(400));
    std::mutex m;
    std::map<std::string, std::string> referers;
    site_.gate([&](const httplib::Request& req) {
        std::lock_guard lock(m);
        if (req.path.ends_with(".jpg"))
            referers[req.path] =
                req.has_header("Referer") ? req.get_header_value("Referer") : "<none>";
        return 0;
    });
    EXPECT_EQ(walk(), tasks::EndKind::Completed);
    EXPECT_EQ(referers, (std::map<std::string, std::string>{
                            {"/g/own.jpg", site_.url(www_, "/g/index.html?x=1")},
                            {"/cdn.jpg", site_.url(www_, "/")},
                            {"/hush.jpg", "<none>"}}));
}

// The same site is the registrable domain: a sibling host is walked, another
// site under the same public suffix is not.
TEST_F(CrawlTest, SiteScopeFollowsThePublicSuffixList) {
    site_.page(www_, "/",
               "<a href=\"http://" + img_ + ":" + port() +
                   "/a.html\">sibling</a>"
                   "<a href=\"http://" +
                   other_ + ":" + port() + "/b.html\">other</a>");
    site_.page(img_, "/a.html", "sibling");
    site_.page(other_, "/b.html", "other");
    EXPECT_EQ(walk(), tasks::EndKind::Completed);
    EXPECT_EQ(site_.count("GET", img_, "/a.html"), 1);
    EXPECT_EQ(site_.count("GET", other_, "/b.html"), 0);
}

}  // namespace

// An error answer is a failed page whatever its type: it is retried when
// the server may recover, counted failed, left pending and its branch read
// on the next walk of the same queue.
TEST_F(CrawlTest, ErrorAnswersLeaveTheirPagePendingForTheNextWalk) {
    struct Case {
        int status;
        std::string type, body;
        int gets;  // with one retry
    };
    const std::vector<Case> cases = {
        {404, "text/plain", "not found", 1},
        {429, "application/json", "{\"error\":\"slow down\"}", 2},
        {500, "", "", 2},
        {503, "text/plain", "busy", 2},
        {407, "text/html", "<html><img src=\"/proxy.jpg\"></html>", 1},
    };
    for (int jobs : {1, 4})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.status) + " with jobs " + std::to_string(jobs));
            const std::string tag = std::to_string(c.status) + "j" + std::to_string(jobs);
            const std::string page = "/sub" + tag + "/";
            site_.page(www_, "/", "<a href=\"" + page + "\">sub</a>");
            site_.put(www_, page, {c.status, c.type, c.body, -1});
            const std::string db = tmp_.path() + tag + ".mdb";
            store::Connection q;
            ASSERT_TRUE(store::writeTaskTemplate(db));
            ASSERT_TRUE(store::openTaskDatabase(q, db));
            ASSERT_TRUE(store::seedQueue(q, start()));
            tasks::TaskRun run;
            run.settings = settings_;
            run.state.siteStartUrl = start();
            run.queue = &q;
            run.net = quickNet();
            run.net.retries = 1;
            run.net.retryBaseMs = 1;
            run.jobs = jobs;
            RecordingReporter rep;
            tasks::EventTexts texts(rep, tasks::TaskKind::WholeSite);
            const tasks::TaskEnd end = wholesite::runCrawl(run, texts);
            EXPECT_EQ(end.kind, tasks::EndKind::Completed);
            EXPECT_EQ(end.pagesRead, 1);
            EXPECT_EQ(end.pagesFailed, 1);
            EXPECT_EQ(end.failedPage, site_.url(www_, page));
            EXPECT_EQ(end.failedReason, "HTTP " + std::to_string(c.status));
            EXPECT_EQ(site_.count("GET", www_, page), c.gets);
            EXPECT_EQ(queueRows(db), (Queue{{start(), 1}, {site_.url(www_, page), 0}}));

            // The server recovers: the next walk of that queue reads the page.
            site_.page(www_, page, "<img src=\"back.jpg\">");
            site_.picture(www_, page + "back.jpg", sitetest::jpegBytes(900));
            ASSERT_TRUE(store::openTaskDatabase(q, db));
            run.pages = {};
            EXPECT_EQ(wholesite::runCrawl(run, texts).kind, tasks::EndKind::Completed);
            EXPECT_EQ(queueRows(db), (Queue{{start(), 1}, {site_.url(www_, page), 1}}));
            EXPECT_EQ(site_.count("GET", www_, page + "back.jpg"), 1);
            store::close(q);
        }
}

// A start page that answers an error is a walk that read nothing.
TEST_F(CrawlTest, StartPageErrorReadsNothing) {
    site_.put(www_, "/", {500, "text/plain", "oops", -1});
    seed(start());
    run_.queue = &queue_;
    run_.net = quickNet();  // no retries
    tasks::EventTexts texts(rep_, tasks::TaskKind::WholeSite);
    const tasks::TaskEnd end = wholesite::runCrawl(run_, texts);
    EXPECT_EQ(end.kind, tasks::EndKind::Completed);
    EXPECT_EQ(end.pagesRead, 0);
    EXPECT_EQ(end.pagesFailed, 1);
    EXPECT_EQ(end.failedReason, "HTTP 500");
    EXPECT_EQ(queueRows(dbPath_), (Queue{{start(), 0}}));
}

// A picture host that answers 503 to everything costs a few pictures' retries,
// not every picture's: the rest fail at once with why, and the site's own
// pictures are saved.
TEST_F(CrawlTest, FailingPictureHostFailsTheRestFast) {
    constexpr int kPictures = 60, kJobs = 4, kTries = 3;
    std::string html = "<img src=\"/own.jpg\">";
    for (int i = 0; i < kPictures; ++i) {
        const std::string path = "/p" + std::to_string(i) + ".jpg";
        html += "<img src=\"" + site_.url(img_, path) + "\">";
        site_.put(img_, path, {503, "text/plain", "busy", -1});
    }
    site_.page(www_, "/", html + "<img src=\"/own2.jpg\">");
    site_.picture(www_, "/own.jpg", sitetest::jpegBytes(500));
    site_.picture(www_, "/own2.jpg", sitetest::jpegBytes(500));
    seed(start());
    run_.queue = &queue_;
    run_.net = quickNet();
    run_.net.retries = kTries - 1;
    run_.net.retryBaseMs = 1;
    run_.jobs = kJobs;
    support::RecordingEvents events;
    EXPECT_EQ(wholesite::runCrawl(run_, events).kind, tasks::EndKind::Completed);

    int gets = 0, fast = 0, saved = 0;
    for (const std::string& line : site_.log()) gets += line.find(img_) != std::string::npos;
    for (const auto& p : events.pictures()) {
        if (p.end.state == tasks::PictureState::Saved) {
            ++saved;
            continue;
        }
        EXPECT_EQ(p.end.state, tasks::PictureState::Failed) << p.found.address;
        EXPECT_EQ(p.end.failure, tasks::FailReason::HttpStatus);
        if (p.end.reason == "host failing: HTTP 503") {
            ++fast;
        } else {
            EXPECT_EQ(p.end.reason, "HTTP 503");
        }
    }
    EXPECT_EQ(saved, 2);
    EXPECT_EQ(events.pictures().size(), std::size_t{kPictures + 2});
    const int most =
        tasks::kHostFailuresToFailFast + kJobs + kPictures / net::kFailingHostTrialEvery + 1;
    EXPECT_LE(gets, most * kTries);
    EXPECT_GE(fast, kPictures - most);
}

// Only a regular file at a picture's name is a picture saved before. A link
// is replaced (its target kept); a folder or a pipe fails the save with why.
TEST_F(CrawlTest, OnlyARegularFileAtTheNameIsOnDisk) {
    namespace fs = std::filesystem;
    const std::vector<std::string> names = {"folder.jpg",   "dangling.jpg", "tofile.jpg",
                                            "tofolder.jpg", "pipe.jpg",     "kept.jpg"};
    std::string html;
    for (const std::string& n : names) {
        html += "<img src=\"" + n + "\">";
        site_.picture(www_, "/" + n, sitetest::jpegBytes(700));
    }
    site_.page(www_, "/", html);
    const std::string target = tmp_.path() + "target.txt";
    { std::ofstream(target) << "target"; }
    fs::create_directory(tmp_.path() + "elsewhere");
    fs::create_directory(saveFolder_ + wwwName("folder.jpg"));
    fs::create_symlink(tmp_.path() + "nothing", saveFolder_ + wwwName("dangling.jpg"));
    fs::create_symlink(target, saveFolder_ + wwwName("tofile.jpg"));
    fs::create_symlink(tmp_.path() + "elsewhere", saveFolder_ + wwwName("tofolder.jpg"));
    ASSERT_EQ(::mkfifo((saveFolder_ + wwwName("pipe.jpg")).c_str(), 0600), 0);
    { std::ofstream(saveFolder_ + wwwName("kept.jpg")) << "kept"; }

    seed(start());
    run_.queue = &queue_;
    run_.net = quickNet();
    support::RecordingEvents events;
    EXPECT_EQ(wholesite::runCrawl(run_, events).kind, tasks::EndKind::Completed);

    using tasks::PictureState;
    std::map<std::string, tasks::PictureEnded> ends;
    for (const auto& p : events.pictures()) ends[p.found.address] = p.end;
    ASSERT_EQ(ends.size(), names.size() - 1);  // kept.jpg is on disk: no row
    EXPECT_EQ(site_.count("GET", www_, "/kept.jpg"), 0);
    for (const char* n : {"dangling.jpg", "tofile.jpg", "tofolder.jpg"}) {
        SCOPED_TRACE(n);
        const std::string path = saveFolder_ + wwwName(n);
        EXPECT_EQ(ends[site_.url(www_, std::string("/") + n)].state, PictureState::Saved);
        EXPECT_FALSE(fs::is_symlink(path));
        EXPECT_EQ(sitetest::readFile(path), sitetest::jpegBytes(700));
    }
    EXPECT_EQ(sitetest::readFile(target), "target");
    EXPECT_TRUE(fs::is_empty(tmp_.path() + "elsewhere"));
    const tasks::PictureEnded folder = ends[site_.url(www_, "/folder.jpg")];
    EXPECT_EQ(folder.state, PictureState::SaveFailed);
    EXPECT_EQ(folder.reason, "Is a directory");
    const tasks::PictureEnded pipe = ends[site_.url(www_, "/pipe.jpg")];
    EXPECT_EQ(pipe.state, PictureState::SaveFailed);
    EXPECT_EQ(pipe.reason, "not a regular file");
    EXPECT_TRUE(fs::is_fifo(saveFolder_ + wwwName("pipe.jpg")));
}

// A save folder that refuses picture after picture refuses the rest: the walk
// stops itself with the reason instead of fetching every picture of the site.
TEST_F(CrawlTest, SaveFolderThatRefusesEveryPictureStopsTheWalk) {
    settings_.saveFolder = tmp_.path() + "not-made/";
    std::string html;
    for (int i = 0; i < 30; ++i) {
        const std::string name = "p" + std::to_string(i) + ".jpg";
        html += "<img src=\"" + name + "\">";
        site_.picture(www_, "/" + name, sitetest::jpegBytes(600));
    }
    site_.page(www_, "/", html);
    int before = 0;
    for (int jobs : {1, 4}) {
        SCOPED_TRACE(jobs);
        run_.jobs = jobs;
        run_.saveFailuresInRow = 0;
        run_.saveStop.clear();
        run_.failed.clear();
        run_.seen = {};
        state_.stopRequested = false;
        store::close(queue_);
        seed(start());
        run_.queue = &queue_;
        run_.net = quickNet();
        tasks::EventTexts texts(rep_, tasks::TaskKind::WholeSite);
        const tasks::TaskEnd end = wholesite::runCrawl(run_, texts);
        EXPECT_EQ(end.kind, tasks::EndKind::SaveFailing);
        EXPECT_EQ(end.reason, "No such file or directory");
        int gets = -before;
        for (const std::string& line : site_.log()) gets += line.find(".jpg") != std::string::npos;
        before += gets;
        // Only what was handed to the transfers before the stop is fetched:
        // with one job, at most the picture that transferred while the
        // last failure was being finished.
        if (jobs == 1) {
            EXPECT_GE(gets, tasks::kSaveFailuresToStop);
            EXPECT_LE(gets, tasks::kSaveFailuresToStop + 1);
        }
        EXPECT_LT(gets, 30);
        // The page stays pending, for a walk once the folder is mended.
        EXPECT_EQ(queueRows(dbPath_), (Queue{{start(), 0}}));
    }
}

// Extra header lines are the user's words to the site they named: a picture
// simply hosted on another site never sees them.
TEST_F(CrawlTest, ExtraHeadersGoToTheStartSiteOnly) {
    site_.page(www_, "/",
               "<img src=\"/own.jpg\"><img src=\"//" + img_ + ":" + port() +
                   "/sibling.jpg\"><img src=\"//" + other_ + ":" + port() + "/foreign.jpg\">");
    site_.picture(www_, "/own.jpg", sitetest::jpegBytes(400));
    site_.picture(img_, "/sibling.jpg", sitetest::jpegBytes(400));
    site_.picture(other_, "/foreign.jpg", sitetest::jpegBytes(400));
    std::mutex m;
    std::map<std::string, std::string> seen;
    site_.gate([&](const httplib::Request& req) {
        std::lock_guard lock(m);
        seen[req.path] = req.get_header_value("Authorization");
        return 0;
    });
    seed(start());
    run_.queue = &queue_;
    run_.net = quickNet();
    run_.net.headers = {"Authorization: Bearer secret"};
    tasks::EventTexts texts(rep_, tasks::TaskKind::WholeSite);
    EXPECT_EQ(wholesite::runCrawl(run_, texts).kind, tasks::EndKind::Completed);
    EXPECT_EQ(seen, (std::map<std::string, std::string>{{"/", "Bearer secret"},
                                                        {"/robots.txt", "Bearer secret"},
                                                        {"/own.jpg", "Bearer secret"},
                                                        {"/sibling.jpg", "Bearer secret"},
                                                        {"/foreign.jpg", ""}}));
}

// A site whose pictures stand only in style sheets: <style>, linked sheets
// on the site and on another host, @import, url() relative to the sheet.
class StyleSheetCrawlTest : public CrawlTest {
  protected:
    void serveSheets() {
        const std::string cdn = "//" + img_ + ":" + port();
        site_.page(www_, "/",
                   "<link rel=stylesheet href=\"/css/main.css\"><link rel=stylesheet href=\"" +
                       cdn +
                       "/s.css\"><link rel=stylesheet href=/bad.css>"
                       "<link rel=stylesheet href=/gone.css>"
                       "<style>.h{background:url(/in-style.jpg)}</style><a href=two.html>2</a>");
        site_.page(www_, "/two.html",
                   "<link rel=stylesheet href=\"/css/two.css\">"
                   "<link rel=stylesheet href=\"/css/main.css\">");
        const std::string main =
            "@import \"parts/more.css\"; .a{background:url(../img/rel.jpg)}"
            "/* .x{background:url(/commented.jpg)} */ @font-face{src:url(f.woff2)}";
        site_.put(www_, "/css/main.css", {200, "text/css; charset=utf-8", main, -1});
        site_.put(www_, "/css/two.css", {200, "text/css", ".t{background:url(t.jpg)}", -1});
        site_.put(www_, "/css/parts/more.css",
                  {200, "text/css", ".b{background:image-set(\"deep.jpg\" 1x)}", -1});
        site_.put(img_, "/s.css", {200, "text/css", ".c{background:url(/cdn-bg.jpg)}", -1});
        // A sheet answered with a page, and one that is not there.
        site_.put(www_, "/bad.css", {200, "text/html", ".d{background:url(/no1.jpg)}", -1});
        site_.put(www_, "/gone.css", {404, "text/css", ".e{background:url(/no2.jpg)}", -1});
        for (const char* p : {"/in-style.jpg", "/img/rel.jpg", "/css/parts/deep.jpg", "/css/t.jpg",
                              "/no1.jpg", "/no2.jpg", "/commented.jpg"})
            site_.picture(www_, p, sitetest::jpegBytes(300));
        site_.picture(img_, "/cdn-bg.jpg", sitetest::jpegBytes(300));
    }
};

TEST_F(StyleSheetCrawlTest, PicturesOfSheetsAreSavedAndSheetsFetchedOnce) {
    serveSheets();
    std::mutex m;
    std::map<std::string, std::string> referers;
    site_.gate([&](const httplib::Request& req) {
        std::lock_guard lock(m);
        referers[req.path] = req.has_header("Referer") ? req.get_header_value("Referer") : "";
        return 0;
    });
    EXPECT_EQ(walk(), tasks::EndKind::Completed);
    const std::string www = label_ + "_localhost_" + port();
    EXPECT_EQ(filesIn(saveFolder_),
              (Files{imgName("cdn-bg.jpg"), wwwName("in-style.jpg"), www + "_css__t.jpg",
                     www + "_css_parts__deep.jpg", www + "_img__rel.jpg"}));
    for (const char* sheet : {"/css/main.css", "/css/parts/more.css", "/bad.css", "/gone.css"})
        EXPECT_EQ(site_.count("GET", www_, sheet), 1) << sheet;
    EXPECT_EQ(site_.count("GET", img_, "/s.css"), 1);
    EXPECT_EQ(site_.count("GET", www_, "/css/f.woff2"), 0);
    // Sheets are no pages of the queue.
    EXPECT_EQ(queueRows(dbPath_), (Queue{{start(), 1}, {site_.url(www_, "/two.html"), 1}}));
    // A sheet goes with its page as Referer, its pictures with the sheet.
    EXPECT_EQ(referers["/css/main.css"], start());
    EXPECT_EQ(referers["/img/rel.jpg"], site_.url(www_, "/css/main.css"));
    EXPECT_EQ(referers["/css/parts/deep.jpg"], site_.url(www_, "/css/parts/more.css"));
}

TEST_F(StyleSheetCrawlTest, LeftOutWhenAsked) {
    serveSheets();
    run_.styleSheets = false;
    EXPECT_EQ(walk(), tasks::EndKind::Completed);
    EXPECT_TRUE(filesIn(saveFolder_).empty());
    for (const char* sheet : {"/css/main.css", "/bad.css", "/in-style.jpg"})
        EXPECT_EQ(site_.count("GET", www_, sheet), 0) << sheet;
}
