#include "tasks/wholesite/start.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/appvalues.h"
#include "app/startup.h"
#include "app/state.h"
#include "store/store.h"
#include "support/site.h"

using namespace pictorva;
using Queue = std::vector<std::pair<std::string, int>>;

namespace {

class StartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FolderRoots roots{tmp_.path() + "data", tmp_.path() + "config", tmp_.path() + "Pictures"};
        ASSERT_TRUE(prepareApplication(roots));
        ASSERT_TRUE(openMainDatabase());
    }
    void TearDown() override { store::close(mainConnection()); }

    wholesite::WholeSiteRequest request() const {
        wholesite::WholeSiteRequest r;
        r.typedUrl = "www.a.b/x";
        r.wantedKinds = kindBit(PictureKind::Ico);
        r.sizeLimitOn = true;
        r.minSizeText = "5.9";
        r.maxSizeText = "abc";
        r.saveFolder = tmp_.path() + "Pictures/mine";
        return r;
    }

    sitetest::TempFolder tmp_;
};

TEST_F(StartTest, FreshStartFillsTheRunAndSeedsItsOwnQueue) {
    int asked = 0;
    const tasks::StartResult started = wholesite::startCrawl(request(), {}, [&] {
        ++asked;
        return true;
    });
    ASSERT_TRUE(started.run) << started.refusal;

    const std::string dbPath = appValues().taskDbFolder + "www_a_b_12.5.mdb";
    EXPECT_FALSE(started.resumed);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(started.queuePath, dbPath);

    const tasks::TaskRun& run = *started.run;
    const TaskSettings& s = run.settings;
    EXPECT_EQ(s.startUrl, "http://www.a.b/x");
    EXPECT_EQ(s.taskDatabasePath, dbPath);
    EXPECT_EQ(s.wantedKinds, kindBit(PictureKind::Ico));
    EXPECT_TRUE(s.sizeLimitOn);
    EXPECT_EQ(s.minSizeKb, 5);
    EXPECT_EQ(s.maxSizeKb, 0);
    // The folder as named, with the final "/" that keeps the pictures inside it.
    EXPECT_EQ(s.saveFolder, tmp_.path() + "Pictures/mine/");
    EXPECT_TRUE(std::filesystem::is_directory(s.saveFolder));
    EXPECT_EQ(run.state.siteStartUrl, "http://www.a.b/x");
    EXPECT_TRUE(run.state.startError.empty());
    // The program and the site; the queue file's path is no concern of the user's.
    EXPECT_EQ(wholesite::crawlCaption(started), "Pictorva v12.5 - http://www.a.b/x");

    ASSERT_EQ(run.queue, &run.ownQueue);
    EXPECT_EQ(store::pendingPageCount(*run.queue), 1);
    EXPECT_EQ(sitetest::queueRows(dbPath), (Queue{{"http://www.a.b/x", 0}}));
    const auto recent = store::recentStartUrls(mainConnection());
    ASSERT_FALSE(recent.empty());
    EXPECT_EQ(recent.front(), "http://www.a.b/x");
}

// A walk looks for each picture's file on disk only where a file can be:
// a folder that held anything at the start is looked in for every name.
TEST_F(StartTest, RunKnowsWhetherItsFolderWasEmpty) {
    {
        const tasks::StartResult started = wholesite::startCrawl(request(), {}, nullptr);
        ASSERT_TRUE(started.run) << started.refusal;
        EXPECT_TRUE(started.run->saveFolderWasEmpty);
    }
    std::filesystem::create_directories(tmp_.path() + "Pictures/mine/sub");
    {
        const tasks::StartResult started =
            wholesite::startCrawl(request(), {}, [] { return true; });
        ASSERT_TRUE(started.run) << started.refusal;
        EXPECT_FALSE(started.run->saveFolderWasEmpty);
    }
}

TEST_F(StartTest, ExistingQueueIsKeptOnYesAndReplacedOnNo) {
    std::string dbPath;
    {
        const tasks::StartResult first = wholesite::startCrawl(request(), {}, nullptr);
        ASSERT_TRUE(first.run);
        dbPath = first.queuePath;
        store::Connection& q = *first.run->queue;
        ASSERT_TRUE(store::addPageLinks(q, {"http://www.a.b/y.html"}));
        ASSERT_TRUE(store::markPageAnalysed(q, "http://www.a.b/x"));
    }
    const Queue walked = {{"http://www.a.b/x", 1}, {"http://www.a.b/y.html", 0}};

    struct Case {
        bool answer;
        Queue queue;
        std::string caption;
    };
    const Case cases[] = {
        {true, walked, "Pictorva v12.5 - http://www.a.b/x (续传)"},
        {false, {{"http://www.a.b/x", 0}}, "Pictorva v12.5 - http://www.a.b/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        int asked = 0;
        const tasks::StartResult started = wholesite::startCrawl(request(), {}, [&] {
            ++asked;
            return c.answer;
        });
        ASSERT_TRUE(started.run);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(started.resumed, c.answer);
        EXPECT_EQ(wholesite::crawlCaption(started), c.caption);
        EXPECT_EQ(sitetest::queueRows(dbPath), c.queue);
    }
}

// A walk under way holds its queue: a second start of the site runs, but its
// engine is to end at once with the holder named, the queue untouched.
TEST_F(StartTest, QueueHeldByAnotherRunIsNeitherResumedNorRewritten) {
    const tasks::StartResult first = wholesite::startCrawl(request(), {}, nullptr);
    ASSERT_TRUE(first.run);
    ASSERT_TRUE(store::addPageLinks(*first.run->queue, {"http://www.a.b/y.html"}));
    int asked = 0;
    const tasks::StartResult second = wholesite::startCrawl(request(), {}, [&] {
        ++asked;
        return false;
    });
    ASSERT_TRUE(second.run);
    EXPECT_EQ(asked, 0);
    EXPECT_NE(second.run->state.startError.find(std::to_string(::getpid())), std::string::npos)
        << second.run->state.startError;
    EXPECT_EQ(sitetest::queueRows(first.queuePath),
              (Queue{{"http://www.a.b/x", 0}, {"http://www.a.b/y.html", 0}}));
}

// A refused start changes nothing anywhere: no queue file, no folder, no
// remembered address.
TEST_F(StartTest, RefusedStartChangesNothing) {
    struct Case {
        const char* what;
        wholesite::WholeSiteRequest request;
        tasks::NetworkChoice network;
        bool usage;
    };
    wholesite::WholeSiteRequest noKind = request();
    noKind.wantedKinds = 0;
    wholesite::WholeSiteRequest noFolder = request();
    noFolder.saveFolder.clear();
    tasks::NetworkChoice badCookies;
    badCookies.cookieFile = tmp_.path() + "missing-cookies.txt";
    const Case cases[] = {
        {"no kind", noKind, {}, true},
        {"no folder", noFolder, {}, true},
        {"unreadable cookie file", request(), badCookies, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int asked = 0;
        const tasks::StartResult started = wholesite::startCrawl(c.request, c.network, [&] {
            ++asked;
            return true;
        });
        EXPECT_FALSE(started.run);
        EXPECT_FALSE(started.refusal.empty());
        EXPECT_EQ(started.usage, c.usage);
        EXPECT_EQ(asked, 0);
        EXPECT_FALSE(std::filesystem::exists(wholesite::queueFileOf(c.request.typedUrl)));
        EXPECT_FALSE(std::filesystem::exists(tmp_.path() + "Pictures/mine"));
        EXPECT_TRUE(store::recentStartUrls(mainConnection()).empty());
    }
}

// The window's checks as a plain function, address, scheme, kinds, folder,
// the first that fails reported: the command line runs the same ones.
TEST(WholeSiteChecks, FirstFailureIsReported) {
    struct Case {
        std::string url;
        KindSet kinds;
        std::string folder;
        wholesite::RequestCheck check;
    } cases[] = {
        {"", kindBit(PictureKind::Jpg), "/tmp/x/", wholesite::RequestCheck::NoAddress},
        {"ftp://a.example/", kindBit(PictureKind::Jpg), "/tmp/x/",
         wholesite::RequestCheck::BadScheme},
        {"www.a.example", 0, "/tmp/x/", wholesite::RequestCheck::NoKind},
        {"www.a.example", kindBit(PictureKind::Png), "", wholesite::RequestCheck::NoFolder},
        {"www.a.example", kindBit(PictureKind::Png), "/tmp/x", wholesite::RequestCheck::Ok},
    };
    for (const Case& c : cases) {
        wholesite::WholeSiteRequest r;
        r.typedUrl = c.url;
        r.wantedKinds = c.kinds;
        r.saveFolder = c.folder;
        TaskSettings s;
        EXPECT_EQ(wholesite::fillWholeSiteSettings(r, s), c.check) << c.url;
        if (c.check == wholesite::RequestCheck::Ok) {
            EXPECT_EQ(s.startUrl, "http://www.a.example");
            EXPECT_EQ(s.saveFolder, "/tmp/x/");
        }
    }
    EXPECT_EQ(wholesite::checkMessage(wholesite::RequestCheck::BadScheme),
              "只能下载 http 或 https 网址");
}

}  // namespace

namespace {

// The address's user-info becomes the run's credentials for its host; the
// queue, its name, the run's start and the recent list have the address
// without it. Credentials given by the choice win over it.
TEST_F(StartTest, UserInfoIsCredentialsAndNamedNowhere) {
    struct Case {
        const char* typed;
        tasks::NetworkChoice choice;
        const char *user, *password;
    };
    tasks::NetworkChoice given;
    given.user = "bob";
    given.password = "pw";
    const Case cases[] = {
        {"http://ann:s%3Acret@www.a.b/x", {}, "ann", "s:cret"},
        {"ann@www.a.b/x", {}, "ann", ""},
        {"http://ann:one@www.a.b/x", given, "bob", "pw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        wholesite::WholeSiteRequest req = request();
        req.typedUrl = c.typed;
        const tasks::StartResult started =
            wholesite::startCrawl(req, c.choice, [] { return false; });
        ASSERT_TRUE(started.run) << started.refusal;
        const tasks::TaskRun& run = *started.run;
        EXPECT_EQ(run.net.user, c.user);
        EXPECT_EQ(run.net.password, c.password);
        EXPECT_EQ(run.net.authSite, "http://www.a.b/x");
        EXPECT_EQ(run.state.siteStartUrl, "http://www.a.b/x");
        EXPECT_EQ(started.queuePath, appValues().taskDbFolder + "www_a_b_12.5.mdb");
        EXPECT_EQ(sitetest::queueRows(started.queuePath), (Queue{{"http://www.a.b/x", 0}}));
        for (const std::string& recent : store::recentStartUrls(mainConnection()))
            EXPECT_EQ(recent.find('@'), std::string::npos) << recent;
    }
}

}  // namespace
