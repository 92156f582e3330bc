#include "tasks/wholesite/start.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/appvalues.h"
#include "app/recorder.h"
#include "app/startup.h"
#include "app/state.h"
#include "support/site.h"
#include "store/store.h"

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
    void TearDown() override {
        store::close(taskConnection());
        store::close(mainConnection());
    }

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
    RecordingReporter rep_;
};

TEST_F(StartTest, FreshStartFillsTheRecordsAndSeedsTheQueue) {
    RunState& st = runState();
    st.pagesAnalysed = 7;
    st.picturesSaved = 9;
    setPauseRequested(st, true);
    st.stopRequested = true;
    rep_.appendRow();
    int asked = 0;

    const auto prepared = wholesite::prepareCrawl(request(), rep_, [&] {
        ++asked;
        return true;
    });

    const std::string dbPath = appValues().taskDbFolder + "www_a_b_12.5.mdb";
    EXPECT_FALSE(prepared.resumed);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(prepared.taskDatabasePath, dbPath);

    const TaskSettings& s = taskSettings();
    EXPECT_EQ(s.startUrl, "http://www.a.b/x");
    EXPECT_EQ(s.taskDatabasePath, dbPath);
    EXPECT_EQ(s.wantedKinds, kindBit(PictureKind::Ico));
    EXPECT_TRUE(s.sizeLimitOn);
    EXPECT_EQ(s.minSizeKb, 5);
    EXPECT_EQ(s.maxSizeKb, 0);
    // The folder as named, with the final "/" that keeps the pictures inside it.
    EXPECT_EQ(s.saveFolder, tmp_.path() + "Pictures/mine/");
    EXPECT_TRUE(std::filesystem::is_directory(s.saveFolder));

    EXPECT_EQ(st.pagesAnalysed, 0);
    EXPECT_EQ(st.picturesSaved, 0);
    EXPECT_FALSE(st.pauseRequested);
    EXPECT_FALSE(st.stopRequested);
    EXPECT_EQ(st.siteStartUrl, "http://www.a.b/x");

    EXPECT_EQ(rep_.caption(), "Pictorva v12.5 - " + dbPath);
    EXPECT_EQ(rep_.menuEnabled(), 0);
    EXPECT_EQ(rep_.buttonEnabled(ToolButton::NewWholeSite), 0);
    EXPECT_EQ(rep_.buttonEnabled(ToolButton::NewSinglePage), 0);
    EXPECT_EQ(rep_.buttonEnabled(ToolButton::NewImageSearch), 0);
    EXPECT_EQ(rep_.buttonEnabled(ToolButton::Pause), 1);
    EXPECT_EQ(rep_.buttonEnabled(ToolButton::OpenFolder), 1);
    EXPECT_TRUE(rep_.rows().empty());

    EXPECT_TRUE(taskConnection().isOpen());
    EXPECT_EQ(store::pendingPageCount(taskConnection()), 1);
    EXPECT_EQ(sitetest::queueRows(dbPath), (Queue{{"http://www.a.b/x", 0}}));
    const auto recent = store::recentStartUrls(mainConnection());
    ASSERT_FALSE(recent.empty());
    EXPECT_EQ(recent.front(), "http://www.a.b/x");
}

TEST_F(StartTest, ExistingQueueIsKeptOnYesAndReplacedOnNo) {
    wholesite::prepareCrawl(request(), rep_, nullptr);
    const std::string dbPath = taskSettings().taskDatabasePath;
    store::Connection& q = taskConnection();
    ASSERT_TRUE(store::addPageLinks(q, {"http://www.a.b/y.html"}));
    ASSERT_TRUE(store::markPageAnalysed(q, "http://www.a.b/x"));
    const Queue walked = {{"http://www.a.b/x", 1}, {"http://www.a.b/y.html", 0}};

    struct Case {
        bool answer;
        Queue queue;
        std::string caption;
    };
    const Case cases[] = {
        {true, walked, "Pictorva v12.5 - " + dbPath + " (续传)"},
        {false, {{"http://www.a.b/x", 0}}, "Pictorva v12.5 - " + dbPath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        int asked = 0;
        const auto prepared = wholesite::prepareCrawl(request(), rep_, [&] {
            ++asked;
            return c.answer;
        });
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(prepared.resumed, c.answer);
        EXPECT_EQ(rep_.caption(), c.caption);
        EXPECT_EQ(sitetest::queueRows(dbPath), c.queue);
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
