// How far a walk goes and what it takes: depth, page limit, start folder,
// address patterns, excluded folders, several starts and the dry run,
// against a loopback site, with the queue file read back.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <tuple>

#include "store/store.h"
#include "support/recorder.h"
#include "support/recordingevents.h"
#include "support/site.h"
#include "tasks/wholesite/crawl.h"

using namespace pictorva;
using Paths = std::set<std::string>;

namespace {

int next_label = 0;

// A small tree: two branches under the start page, three levels deep on
// one of them, a folder of its own on the other, and a picture at the top
// that a deep page shows too.
class ScopeTest : public ::testing::Test {
  protected:
    ScopeTest() {
        www_ = "www.s" + std::to_string(::getpid()) + "n" + std::to_string(next_label++) +
               ".localhost";
        saveFolder_ = tmp_.path() + "pics/";
        dbPath_ = tmp_.path() + "queue.mdb";
        site_.page(www_, "/",
                   R"(<img src="/p0.jpg"><a href="/a/1.html">a</a><a href="/b/1.html">b</a>)");
        site_.page(www_, "/a/1.html",
                   R"(<img src="/a/p1.jpg"><img src="/p0.jpg"><a href="2.html">2</a>)");
        site_.page(www_, "/a/2.html", R"(<img src="/a/p2.jpg"><a href="3.html">3</a>)");
        site_.page(www_, "/a/3.html", R"(<img src="/a/p3.jpg">)");
        site_.page(www_, "/b/1.html", R"(<img src="/b/q1.jpg"><a href="/b/tmp/x.html">x</a>)");
        site_.page(www_, "/b/tmp/x.html", R"(<img src="/b/tmp/t.jpg">)");
        for (const char* p :
             {"/p0.jpg", "/a/p1.jpg", "/a/p2.jpg", "/a/p3.jpg", "/b/q1.jpg", "/b/tmp/t.jpg"})
            site_.picture(www_, p, sitetest::jpegBytes(500));
    }
    void SetUp() override {
        ASSERT_TRUE(store::writeTaskTemplate(dbPath_));
        std::filesystem::create_directory(saveFolder_);
    }

    std::string url(const std::string& path) const { return site_.url(www_, path); }

    // One run over the queue file, as a start makes it: the start addresses
    // seeded again, one job so the pages come in queue order.
    tasks::TaskEnd walk(const tasks::WalkScope& scope, std::vector<std::string> starts = {"/"},
                        support::RecordingEvents* seen = nullptr) {
        tasks::TaskRun run;
        run.settings.wantedKinds = kindBit(PictureKind::Jpg);
        run.settings.saveFolder = saveFolder_;
        run.scope = scope;
        for (const std::string& s : starts) run.starts.push_back(url(s));
        run.state.siteStartUrl = run.starts.front();
        run.jobs = 1;
        run.net.connectTimeoutMs = 10000;
        run.net.stallTimeoutMs = 10000;
        store::Connection queue;
        const bool opened = scope.dryRun ? store::openScratchTaskDatabase(queue)
                                         : store::openTaskDatabase(queue, dbPath_);
        EXPECT_TRUE(opened) << store::lastError(queue);
        for (const std::string& s : run.starts) EXPECT_TRUE(store::seedQueue(queue, s));
        run.queue = &queue;
        support::RecordingEvents own;
        return wholesite::runCrawl(run, seen != nullptr ? *seen : own);
    }

    // The paths asked for since the last call, robots.txt aside.
    Paths fetched() {
        Paths out;
        const auto log = site_.log();
        for (std::size_t i = logSeen_; i < log.size(); ++i) {
            const std::string path = log[i].substr(log[i].find('/'));
            if (path != "/robots.txt") out.insert(path);
        }
        logSeen_ = log.size();
        return out;
    }

    // (address, analysed, depth) of every queued page, in queue order.
    std::vector<std::tuple<std::string, int, int>> rows() const {
        std::vector<std::tuple<std::string, int, int>> out;
        sqlite3* db = nullptr;
        sqlite3_open_v2(dbPath_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT A_url, A_is_downloaded, depth FROM DownLoadSetting ORDER BY id",
                           -1, &s, nullptr);
        while (s != nullptr && sqlite3_step(s) == SQLITE_ROW)
            out.emplace_back(
                reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), sqlite3_column_int(s, 1),
                sqlite3_column_type(s, 2) == SQLITE_NULL ? -1 : sqlite3_column_int(s, 2));
        sqlite3_finalize(s);
        sqlite3_close(db);
        return out;
    }

    sitetest::TempFolder tmp_;
    sitetest::Site site_;
    std::string www_, saveFolder_, dbPath_;
    std::size_t logSeen_ = 0;
};

tasks::WalkScope depth(int n) {
    tasks::WalkScope s;
    s.maxDepth = n;
    return s;
}

TEST_F(ScopeTest, EachLimitAndFilterKeepsTheWalkToItsPart) {
    struct Case {
        const char* what;
        tasks::WalkScope scope;
        std::vector<std::string> starts;
        Paths expected;
    };
    tasks::WalkScope pages2;
    pages2.maxPages = 2;
    tasks::WalkScope noParent;
    noParent.noParent = true;
    tasks::WalkScope accept;
    accept.acceptRegex = "/a/|p0";
    tasks::WalkScope reject;
    reject.rejectRegex = "q1\\.jpg|/a/2";
    tasks::WalkScope exclude;
    exclude.excludeDirectories = {"/b/tmp"};
    tasks::WalkScope wildcard;
    wildcard.excludeDirectories = {"/*/tm?", "/nowhere"};
    const std::vector<Case> cases = {
        {"depth 0 reads the start only", depth(0), {"/"}, {"/", "/p0.jpg"}},
        {"links of the start are depth 1",
         depth(1),
         {"/"},
         {"/", "/p0.jpg", "/a/1.html", "/a/p1.jpg", "/b/1.html", "/b/q1.jpg"}},
        {"the page limit takes pages in queue order",
         pages2,
         {"/"},
         {"/", "/p0.jpg", "/a/1.html", "/a/p1.jpg"}},
        // Pictures above the folder still count; pages above it are not read.
        {"no parent",
         noParent,
         {"/a/1.html"},
         {"/a/1.html", "/a/p1.jpg", "/p0.jpg", "/a/2.html", "/a/p2.jpg", "/a/3.html", "/a/p3.jpg"}},
        {"accepted addresses only, the start aside",
         accept,
         {"/"},
         {"/", "/p0.jpg", "/a/1.html", "/a/p1.jpg", "/a/2.html", "/a/p2.jpg", "/a/3.html",
          "/a/p3.jpg"}},
        {"rejected pages and pictures",
         reject,
         {"/"},
         {"/", "/p0.jpg", "/a/1.html", "/a/p1.jpg", "/b/1.html", "/b/tmp/x.html", "/b/tmp/t.jpg"}},
        {"an excluded folder",
         exclude,
         {"/"},
         {"/", "/p0.jpg", "/a/1.html", "/a/p1.jpg", "/a/2.html", "/a/p2.jpg", "/a/3.html",
          "/a/p3.jpg", "/b/1.html", "/b/q1.jpg"}},
        {"an excluded folder by wildcards",
         wildcard,
         {"/"},
         {"/", "/p0.jpg", "/a/1.html", "/a/p1.jpg", "/a/2.html", "/a/p2.jpg", "/a/3.html",
          "/a/p3.jpg", "/b/1.html", "/b/q1.jpg"}},
        // Two starts of one queue, each at depth 0.
        {"several starts",
         depth(0),
         {"/a/2.html", "/b/1.html"},
         {"/a/2.html", "/a/p2.jpg", "/b/1.html", "/b/q1.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(store::writeTaskTemplate(dbPath_));
        std::filesystem::remove_all(saveFolder_);
        std::filesystem::create_directory(saveFolder_);
        fetched();
        EXPECT_EQ(walk(c.scope, c.starts).kind, tasks::EndKind::Completed);
        EXPECT_EQ(fetched(), c.expected);
        std::size_t pictures = 0;
        for (const std::string& p : c.expected) pictures += p.ends_with(".jpg");
        EXPECT_EQ(sitetest::filesIn(saveFolder_).size(), pictures);
    }
}

// Links past the depth are not queued at all; the page limit leaves the
// rest pending for a later run.
TEST_F(ScopeTest, QueueHoldsDepthsAndWhatTheLimitLeft) {
    tasks::WalkScope s = depth(2);
    s.maxPages = 2;
    walk(s);
    using Row = std::tuple<std::string, int, int>;
    EXPECT_EQ(rows(), (std::vector<Row>{{url("/"), 1, 0},
                                        {url("/a/1.html"), 1, 1},
                                        {url("/b/1.html"), 0, 1},
                                        {url("/a/2.html"), 0, 2}}));
}

// A resumed walk keeps the depth of its pending pages and counts the pages
// its earlier runs analysed against the limit.
TEST_F(ScopeTest, ResumedWalkKeepsDepthsAndCountsEarlierPages) {
    tasks::WalkScope s = depth(2);
    s.maxPages = 2;
    walk(s);
    EXPECT_EQ(fetched(), (Paths{"/", "/p0.jpg", "/a/1.html", "/a/p1.jpg"}));

    s.maxPages = 4;
    support::RecordingEvents events;
    EXPECT_EQ(walk(s, {"/"}, &events).kind, tasks::EndKind::Completed);
    EXPECT_EQ(events.pages(), (std::vector<std::string>{url("/b/1.html"), url("/a/2.html")}));
    EXPECT_EQ(fetched(), (Paths{"/b/1.html", "/b/q1.jpg", "/a/2.html", "/a/p2.jpg"}));

    // /a/2.html was at depth 2: its link was never queued, whatever the run.
    s.maxPages = 0;
    walk(s);
    EXPECT_EQ(fetched(), (Paths{"/b/tmp/x.html", "/b/tmp/t.jpg"}));
    for (const auto& [address, analysed, d] : rows()) {
        EXPECT_EQ(analysed, 1) << address;
        EXPECT_NE(address, url("/a/3.html"));
    }
}

// A queue of an older form (no depths) keeps its pending pages, taken as
// starts; a page out of this run's scope is passed over unread.
TEST_F(ScopeTest, OlderQueueAndPagesOutOfScopeWhenResumed) {
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(dbPath_.c_str(), &db), SQLITE_OK);
        const std::string sql = "INSERT INTO DownLoadSetting (A_url, A_is_downloaded) VALUES ('" +
                                url("/") + "', 1), ('" + url("/a/2.html") + "', 0), ('" +
                                url("/b/1.html") + "', 0)";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    tasks::WalkScope s = depth(1);
    s.rejectRegex = "/b/";
    EXPECT_EQ(walk(s).kind, tasks::EndKind::Completed);
    EXPECT_EQ(fetched(), (Paths{"/a/2.html", "/a/p2.jpg", "/a/3.html", "/a/p3.jpg"}));
    using Row = std::tuple<std::string, int, int>;
    EXPECT_EQ(rows(), (std::vector<Row>{{url("/"), 1, 0},
                                        {url("/a/2.html"), 1, -1},
                                        {url("/b/1.html"), 1, -1},
                                        {url("/a/3.html"), 1, 1}}));
}

// The dry run names each picture once, fetches none and writes nothing.
TEST_F(ScopeTest, DryRunListsPicturesOnceAndFetchesNone) {
    tasks::WalkScope s;
    s.dryRun = true;
    struct Listing : support::RecordingEvents {
        void pictureListed(const std::string& page, const std::string& address) override {
            lines.push_back(page + " " + address);
        }
        std::vector<std::string> lines;
    } events;
    const std::string before = sitetest::readFile(dbPath_);
    std::filesystem::remove(saveFolder_);
    EXPECT_EQ(walk(s, {"/"}, &events).kind, tasks::EndKind::Completed);
    EXPECT_EQ(events.lines, (std::vector<std::string>{
                                url("/") + " " + url("/p0.jpg"),
                                url("/a/1.html") + " " + url("/a/p1.jpg"),
                                url("/b/1.html") + " " + url("/b/q1.jpg"),
                                url("/a/2.html") + " " + url("/a/p2.jpg"),
                                url("/b/tmp/x.html") + " " + url("/b/tmp/t.jpg"),
                                url("/a/3.html") + " " + url("/a/p3.jpg"),
                            }));
    EXPECT_TRUE(events.pictures().empty());
    EXPECT_EQ(fetched(),
              (Paths{"/", "/a/1.html", "/b/1.html", "/a/2.html", "/b/tmp/x.html", "/a/3.html"}));
    EXPECT_EQ(sitetest::readFile(dbPath_), before);
    EXPECT_FALSE(std::filesystem::exists(saveFolder_));
}

// A pattern that is no regular expression fails the walk before any request.
TEST_F(ScopeTest, BadPatternFailsTheWalkAtOnce) {
    tasks::WalkScope s;
    s.acceptRegex = "([a-";
    const tasks::TaskEnd end = walk(s);
    EXPECT_EQ(end.kind, tasks::EndKind::StartFailed);
    EXPECT_NE(end.reason.find("([a-"), std::string::npos) << end.reason;
    EXPECT_TRUE(fetched().empty());
}

}  // namespace
