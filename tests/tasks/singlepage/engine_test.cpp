// The single-page engine against a real HTTP server on 127.0.0.1, with real
// files; its events go through the window's texts into a recorder.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/state.h"
#include "links/links.h"
#include "support/recorder.h"
#include "support/recordingevents.h"
#include "support/servers.h"
#include "tasks/common/eventtexts.h"
#include "tasks/singlepage/singlepage.h"

namespace fs = std::filesystem;
using namespace pictorva;
using namespace pictorva::singlepage;
using namespace std::chrono_literals;

namespace {

std::string jpegOf(std::size_t size) {
    std::string b(size, 'x');
    const char sig[] = "\xFF\xD8\xFF\xE0";
    for (std::size_t i = 0; i < 4 && i < size; ++i) b[i] = sig[i];
    return b;
}
const std::string kJpeg = jpegOf(100);
const std::string kGif = "GIF89a" + std::string(50, 'g');
const std::string kPng = "\x89PNG\r\n\x1A\n" + std::string(50, 'p');

struct Answer {
    int status = 200;
    std::string type;
    std::string body;
    int headStatus = 0;  // when set, HEAD gets this status instead
};

class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server_.routes().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            std::unique_lock lock(mutex_);
            log_.push_back(req.method + " " + req.path);
            arrived_.notify_all();
            if (req.path == heldPath_)
                heldReleased_ = arrived_.wait_for(lock, 10s, [&] { return releasedBy(); });
            auto it = answers_.find(req.path);
            if (it == answers_.end()) {
                res.status = 404;
                return;
            }
            const Answer& a = it->second;
            res.status = req.method == "HEAD" && a.headStatus ? a.headStatus : a.status;
            res.set_content(a.body, a.type);
        });
        ASSERT_TRUE(server_.start());

        folder_ = fs::temp_directory_path() /
                  ("pictorva-sp-" +
                   std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                   "-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        settings_.saveFolder = folder_.string() + "/";
        settings_.wantedKinds = kindBit(PictureKind::Jpg);
    }

    void TearDown() override {
        server_.stop();
        fs::remove_all(folder_);
    }

    void serve(const std::string& path, Answer a) {
        std::lock_guard lock(mutex_);
        answers_[path] = std::move(a);
    }
    void page(const std::string& path, const std::string& html) {
        serve(path, {200, "text/html", html});
    }
    void picture(const std::string& path, const std::string& bytes = kJpeg) {
        serve(path, {200, "image/jpeg", bytes});
    }

    std::string host() const { return server_.host(); }
    std::string url(const std::string& path) const { return "http://" + host() + path; }
    // The name a picture of this server gets in the save folder.
    std::string local(const std::string& path) const { return links::localFileNameOf(url(path)); }

    // The run of run_: its events kept in events_, and shown as the
    // window's rows in r.
    tasks::EndKind run(Reporter& r) {
        run_.net.connectTimeoutMs = 10000;
        run_.net.stallTimeoutMs = 10000;
        tasks::EventTexts texts(r, tasks::TaskKind::SinglePage);
        events_ = std::make_unique<support::RecordingEvents>(&texts);
        const tasks::EndKind kind = runSinglePage(run_, *events_).kind;
        events_->handOnTo(nullptr);
        return kind;
    }
    using Event = support::RecordingEvents::Event;
    std::unique_ptr<support::RecordingEvents> events_;

    int requests(const std::string& methodAndPath) {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const std::string& s : log_) n += s == methodAndPath;
        return n;
    }

    std::string fileText(const std::string& name) {
        std::ifstream in(folder_ / name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // One field of every row's record, in the rows' order.
    template <typename Field>
    static auto each(const RecordingReporter& r, Field field) {
        std::vector<std::decay_t<decltype(field(PictureRecord{}))>> out;
        for (const ListRow& row : r.rows()) out.push_back(field(row.record));
        return out;
    }
    static std::vector<std::string> addresses(const RecordingReporter& r) {
        return each(r, [](const PictureRecord& p) { return p.address; });
    }
    static std::vector<std::string> names(const RecordingReporter& r) {
        return each(r, [](const PictureRecord& p) { return links::fileNameOfPath(p.localPath); });
    }
    static std::vector<PictureState> states(const RecordingReporter& r) {
        return each(r, [](const PictureRecord& p) { return p.state; });
    }

    tasks::TaskRun run_;
    TaskSettings& settings_ = run_.settings;
    RunState& state_ = run_.state;
    fs::path folder_;

    // The answer to `path` waits (a bounded time) until `until` has been asked for.
    void hold(const std::string& path, const std::string& until) {
        std::lock_guard lock(mutex_);
        heldPath_ = path;
        releasePath_ = until;
    }
    bool heldReleased() {
        std::lock_guard lock(mutex_);
        return heldReleased_;
    }

  private:
    bool releasedBy() const {
        return std::find(log_.begin(), log_.end(), "GET " + releasePath_) != log_.end();
    }

    nettest::LocalServer server_;
    std::condition_variable arrived_;
    std::string heldPath_, releasePath_;
    bool heldReleased_ = false;
    std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::vector<std::string> log_;
};

using Strings = std::vector<std::string>;

TEST_F(EngineTest, WalksTheListOncePerLineAndEndsWithTheCompletion) {
    // Page a: a picture twice, the shared one, an upper-case kind, a name
    // without "." (kept by its bytes, with the kind's extension), and a tag
    // closed by a slash right after its value.
    page("/a.html",
         "<img src='l1-one.jpg'><img src=\"l1-one.jpg\"><img src=/pics/l1-shared.jpg>"
         "<img src=\"l1-UP.JPG\"><img src=\"/pics/l1-noext\"><img src=\"/pics/l1-slash.jpg\"/>");
    page("/b.html",
         "<img src=\"/pics/l1-shared.jpg\"><img src=\"http://" + host() + "/l1-abs.jpg\">");
    for (const char* p : {"/l1-one.jpg", "/pics/l1-shared.jpg", "/l1-UP.JPG", "/pics/l1-noext",
                          "/pics/l1-slash.jpg", "/l1-abs.jpg"})
        picture(p);

    // A trailing "\r\n" gives no page; the empty middle line is the page
    // "http://"; the third line has no scheme.
    settings_.startUrl = url("/a.html") + "\r\n\r\n" + host() + "/b.html\r\n";
    RecordingReporter r;
    ASSERT_EQ(run(r), tasks::EndKind::Completed);

    EXPECT_EQ(addresses(r),
              (Strings{url("/l1-one.jpg"), url("/pics/l1-shared.jpg"), url("/l1-UP.JPG"),
                       url("/pics/l1-noext"), url("/pics/l1-slash.jpg"), url("/l1-abs.jpg")}));
    std::vector<int> numbers;
    for (const ListRow& row : r.rows()) numbers.push_back(row.number);
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(states(r), std::vector<PictureState>(6, PictureState::Saved));
    EXPECT_EQ(names(r), (Strings{local("/l1-one.jpg"), local("/pics/l1-shared.jpg"),
                                 local("/l1-UP.JPG"), local("/pics/l1-noext.jpg"),
                                 local("/pics/l1-slash.jpg"), local("/l1-abs.jpg")}));
    const PictureRecord first = r.rows()[0].record;
    EXPECT_EQ(first.bytes, static_cast<long long>(kJpeg.size()));
    EXPECT_EQ(first.localPath, settings_.saveFolder + local("/l1-one.jpg"));
    EXPECT_EQ(first.kind, &infoOf(PictureKind::Jpg));
    EXPECT_EQ(first.page, url("/a.html"));

    EXPECT_EQ(requests("GET /l1-one.jpg"), 1);
    EXPECT_EQ(requests("GET /pics/l1-shared.jpg"), 1);
    EXPECT_EQ(requests("GET /pics/l1-noext"), 1);
    EXPECT_EQ(requests("GET /pics/l1-slash.jpg"), 1);
    EXPECT_EQ(requests("GET /b.html"), 1);
    EXPECT_EQ(fileText(local("/l1-one.jpg")), kJpeg);

    EXPECT_EQ(state_.pagesAnalysed, 3);
    EXPECT_EQ(state_.picturesSaved, 6);
    ASSERT_EQ(events_->log(Event::Listed).size(), 1u);
    EXPECT_EQ(events_->log(Event::Listed)[0].count, 3);
    EXPECT_EQ(events_->pages(), (Strings{url("/a.html"), "http://", url("/b.html")}));
    // The whole task's progress counts the listed pages.
    EXPECT_EQ(r.pageProgress(), std::pair(3, 0));
    EXPECT_EQ(events_->log(Event::Page).back().count, 3);
    EXPECT_EQ(events_->log(Event::Ended).back().count, 6);
    ASSERT_EQ(events_->ends().size(), 1u);
    const tasks::TaskEnd end = events_->ends()[0];
    EXPECT_EQ(end.kind, tasks::EndKind::Completed);
    // The line that is no address counts as a page that could not be read.
    EXPECT_EQ(end.pagesRead, 2);
    EXPECT_EQ(end.pagesFailed, 1);
    EXPECT_EQ(end.failedPage, "http://");
    EXPECT_EQ(end.failedReason, "bad address");
    for (ToolButton b :
         {ToolButton::NewWholeSite, ToolButton::NewSinglePage, ToolButton::NewImageSearch})
        EXPECT_EQ(r.buttonEnabled(b), 1);
    // The run leaves the pause and folder buttons and the menu alone.
    EXPECT_EQ(r.buttonEnabled(ToolButton::Pause), -1);
    EXPECT_EQ(r.buttonEnabled(ToolButton::OpenFolder), -1);
    EXPECT_EQ(r.menuEnabled(), -1);

    // The same list again in the same run: every picture was met, so no
    // rows and no fetches.
    RecordingReporter again;
    state_.pagesAnalysed = 0;
    ASSERT_EQ(run(again), tasks::EndKind::Completed);
    EXPECT_TRUE(again.rows().empty());
    EXPECT_EQ(requests("GET /l1-one.jpg"), 1);
    EXPECT_EQ(state_.pagesAnalysed, 3);
}

// Also keeps every row as it was shown, so the passing stages of a row can
// be seen.
class HistoryReporter : public RecordingReporter {
  public:
    void showRow(const ListRow& row) override {
        RecordingReporter::showRow(row);
        std::lock_guard lock(m_);
        shown.push_back(row);
    }
    std::vector<ListRow> shown;

  private:
    std::mutex m_;
};

// With several jobs the next pages are read while one is still coming; its
// pictures still come first in the rows.
TEST_F(EngineTest, ReadsPagesAheadWithRowsInPageOrder) {
    page("/a.html", "<img src=\"/a1.jpg\"><img src=\"/a2.jpg\">");
    page("/b.html", "<img src=\"/b1.jpg\">");
    page("/c.html", "<img src=\"/c1.jpg\">");
    for (const char* p : {"/a1.jpg", "/a2.jpg", "/b1.jpg", "/c1.jpg"}) picture(p);
    hold("/a.html", "/b.html");
    run_.jobs = 4;
    settings_.startUrl = url("/a.html") + "\r\n" + url("/b.html") + "\r\n" + url("/c.html");
    RecordingReporter r;
    EXPECT_EQ(run(r), tasks::EndKind::Completed);
    EXPECT_TRUE(heldReleased());
    EXPECT_EQ(addresses(r),
              (Strings{url("/a1.jpg"), url("/a2.jpg"), url("/b1.jpg"), url("/c1.jpg")}));
    EXPECT_EQ(state_.pagesAnalysed, 3);
    for (const char* p : {"/a.html", "/b.html", "/c.html"})
        EXPECT_EQ(requests(std::string("GET ") + p), 1) << p;
}

TEST_F(EngineTest, RowShowsTheDownloadUnderWayBeforeItsResult) {
    picture("/h7-a.jpg");
    page("/h.html", "<img src=h7-a.jpg>");
    settings_.startUrl = url("/h.html");
    HistoryReporter r;
    ASSERT_EQ(run(r), tasks::EndKind::Completed);

    // Waiting when found, loading once its transfer started, then ended.
    std::vector<RowStage> stages;
    for (const ListRow& row : r.shown) {
        EXPECT_EQ(row.record.address, url("/h7-a.jpg"));
        EXPECT_EQ(row.record.localPath, settings_.saveFolder + local("/h7-a.jpg"));
        if (stages.empty() || stages.back() != row.stage) stages.push_back(row.stage);
    }
    EXPECT_EQ(stages,
              (std::vector<RowStage>{RowStage::Waiting, RowStage::Loading, RowStage::Ended}));
    EXPECT_EQ(r.shown.front().record.ended, false);
    EXPECT_EQ(r.shown.back().record.state, PictureState::Saved);
    EXPECT_EQ(r.shown.back().record.bytes, static_cast<long long>(kJpeg.size()));
    // Its transfer's start is told once.
    EXPECT_EQ(events_->log(Event::Started).size(), 1u);
}

TEST_F(EngineTest, KindsAreWholeWordsAndAnExistingFileIsSkipped) {
    page("/k.html",
         "<img src=k2-a.gif><img src=k2-b.png><img src=k2-c.jpeg><img src=k2-d.ico>"
         "<img src=k2-e.jp><img src=k2-f.html><img src=k2-present.jpg><img src=k2-g.Png>");
    serve("/k2-a.gif", {200, "image/gif", kGif});
    serve("/k2-b.png", {200, "image/png", kPng});
    picture("/k2-c.jpeg");
    serve("/k2-g.Png", {200, "image/png", kPng});
    picture("/k2-present.jpg");
    std::ofstream(folder_ / local("/k2-present.jpg")) << "mine";

    settings_.wantedKinds |= kindBit(PictureKind::Png);  // JPG and PNG, not GIF or ICO
    settings_.startUrl = url("/k.html");
    RecordingReporter r;
    ASSERT_EQ(run(r), tasks::EndKind::Completed);

    EXPECT_EQ(names(r), (Strings{local("/k2-b.png"), local("/k2-c.jpeg"), local("/k2-present.jpg"),
                                 local("/k2-g.Png")}));
    EXPECT_EQ(r.rows()[0].record.kind, &infoOf(PictureKind::Png));
    // Every extension of the JPG kind is one.
    EXPECT_EQ(r.rows()[1].record.kind, &infoOf(PictureKind::Jpg));
    EXPECT_EQ(r.rows()[2].record.skip, SkipReason::FileExists);
    EXPECT_EQ(requests("GET /k2-a.gif"), 0);
    EXPECT_EQ(requests("GET /k2-present.jpg"), 0);
    EXPECT_EQ(fileText(local("/k2-present.jpg")), "mine");
}

// The classic gallery: thumbnails linked to their full-size pictures; and
// addresses without an extension, kept only when their bytes are a picture.
TEST_F(EngineTest, GalleryLinksAndExtensionlessPicturesAreSaved) {
    page("/g.html",
         "<a href=\"/g-full1.jpg\"><img src=\"/g-thumb1.jpg\"></a>"
         "<a href=\"/g-page\">next</a>"
         "<img src=\"/g-pic?id=3\"><img src=\"/g-notpic\">");
    picture("/g-full1.jpg", jpegOf(300));
    picture("/g-thumb1.jpg", jpegOf(50));
    picture("/g-pic", jpegOf(70));
    page("/g-notpic", "<html>not a picture</html>");
    page("/g-page", "<html>a page</html>");

    settings_.startUrl = url("/g.html");
    RecordingReporter r;
    ASSERT_EQ(run(r), tasks::EndKind::Completed);

    EXPECT_EQ(addresses(r),
              (Strings{url("/g-thumb1.jpg"), url("/g-pic?id=3"), url("/g-full1.jpg")}));
    EXPECT_EQ(states(r), std::vector<PictureState>(3, PictureState::Saved));
    const std::string extensionless = links::localFileNameOf(url("/g-pic_id=3.jpg"));
    EXPECT_EQ(names(r)[1], extensionless);
    EXPECT_EQ(fileText(extensionless).size(), 70u);
    EXPECT_EQ(requests("GET /g-notpic"), 1);
    // A page link is no picture source: never fetched by the single-page task.
    EXPECT_EQ(requests("GET /g-page"), 0);
}

// Sheets of every page, each read once in the run; their pictures come
// after the page's picture sources and before its links to pictures.
TEST_F(EngineTest, StyleSheetPicturesComeBetweenSourcesAndLinks) {
    const std::string html =
        "<link rel=stylesheet href=\"/s/site.css\"><a href=\"/full.jpg\">f</a>"
        "<img src=\"/own.jpg\">";
    page("/one.html", html);
    page("/two.html", html);
    serve("/s/site.css", {200, "text/css", "@import 'more.css'; .a{background:url(bg.jpg)}"});
    serve("/s/more.css", {200, "text/css", ".b{background:url(/more.jpg)}"});
    for (const char* p : {"/own.jpg", "/s/bg.jpg", "/more.jpg", "/full.jpg"}) picture(p);

    settings_.startUrl = url("/one.html") + "\r\n" + url("/two.html");
    RecordingReporter r;
    ASSERT_EQ(run(r), tasks::EndKind::Completed);
    EXPECT_EQ(addresses(r),
              (Strings{url("/own.jpg"), url("/s/bg.jpg"), url("/more.jpg"), url("/full.jpg")}));
    EXPECT_EQ(requests("GET /s/site.css"), 1);
    EXPECT_EQ(requests("GET /s/more.css"), 1);
}

TEST_F(EngineTest, SizeWindowBoundsAreInclusiveAfterRounding) {
    struct Case {
        std::string name;
        std::size_t bytes;
        PictureState state;
    } cases[] = {
        {"s3-2042.jpg", 2042, PictureState::Skipped},  // below 2 KB
        {"s3-2043.jpg", 2043, PictureState::Saved},    // rounds to the minimum
        {"s3-3077.jpg", 3077, PictureState::Saved},    // rounds to the maximum
        {"s3-3078.jpg", 3078, PictureState::Skipped},  // above it
    };
    std::string html;
    for (const Case& c : cases) {
        picture("/" + c.name, jpegOf(c.bytes));
        html += "<img src=" + c.name + ">";
    }
    page("/s.html", html);
    settings_.startUrl = url("/s.html");
    settings_.sizeLimitOn = true;
    settings_.minSizeKb = 2;
    settings_.maxSizeKb = 3;
    RecordingReporter r;
    ASSERT_EQ(run(r), tasks::EndKind::Completed);

    auto rows = r.rows();
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Case& c = cases[i];
        const bool saved = c.state == PictureState::Saved;
        EXPECT_EQ(rows[i].record.state, c.state) << c.name;
        EXPECT_EQ(rows[i].record.bytes, static_cast<long long>(c.bytes)) << c.name;
        EXPECT_EQ(rows[i].record.localPath, settings_.saveFolder + local("/" + c.name)) << c.name;
        EXPECT_EQ(requests("HEAD /" + c.name), 1) << c.name;
        EXPECT_EQ(requests("GET /" + c.name), saved ? 1 : 0) << c.name;
        EXPECT_EQ(fs::exists(folder_ / local("/" + c.name)), saved) << c.name;
    }
    EXPECT_EQ(state_.picturesSaved, 2);
}

// A HEAD answered 404 tells no size: the bytes decide, unless no size at
// all is inside the window.
TEST_F(EngineTest, FailedProbeLeavesTheWindowToTheBytes) {
    struct Case {
        const char* name;
        std::size_t bytes;
        int min, max;
        PictureState state;
        int gets;
    } cases[] = {
        {"/p4-a.jpg", 100, 0, 100, PictureState::Saved, 1},
        {"/p4-b.jpg", 100, 1, 100, PictureState::Skipped, 1},  // 0.1 KB, under the minimum
        {"/p4-c.jpg", 3000, 1, 100, PictureState::Saved, 1},
        {"/p4-d.jpg", 3000, 5, 1, PictureState::Skipped, 0},  // crossed bounds
    };
    settings_.sizeLimitOn = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer a{200, "image/jpeg", jpegOf(c.bytes)};
        a.headStatus = 404;
        serve(c.name, a);
        page("/p.html", std::string("<img src=") + (c.name + 1) + ">");
        settings_.startUrl = url("/p.html");
        settings_.minSizeKb = c.min;
        settings_.maxSizeKb = c.max;
        RecordingReporter r;
        ASSERT_EQ(run(r), tasks::EndKind::Completed);
        ASSERT_EQ(r.rows().size(), 1u);
        EXPECT_EQ(r.rows()[0].record.state, c.state);
        EXPECT_EQ(requests(std::string("GET ") + c.name), c.gets);
        EXPECT_EQ(fs::exists(folder_ / local(c.name)), c.state == PictureState::Saved);
    }
}

TEST_F(EngineTest, OnlyACompletePictureAnswerCountsAndWriteFailuresShow) {
    serve("/f5-missing.jpg", {404, "text/html", "<html>not here</html>"});
    serve("/f5-page.jpg", {200, "text/html", "<html>a page</html>"});
    picture("/f5-good.jpg");
    page("/f.html", "<img src=f5-missing.jpg><img src=f5-page.jpg><img src=f5-good.jpg>");
    settings_.startUrl = url("/f.html");
    RecordingReporter r;
    ASSERT_EQ(run(r), tasks::EndKind::Completed);

    EXPECT_EQ(states(r), (std::vector<PictureState>{PictureState::Failed, PictureState::Failed,
                                                    PictureState::Saved}));
    EXPECT_EQ(each(r, [](const PictureRecord& p) { return p.failure; }),
              (std::vector<FailReason>{FailReason::HttpStatus, FailReason::NotPicture,
                                       FailReason::None}));
    EXPECT_EQ(state_.picturesSaved, 1);
    // Only the good picture, and no temporary file left beside it.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder_)) names.push_back(e.path().filename());
    EXPECT_EQ(names, Strings{local("/f5-good.jpg")});

    // A save folder that cannot be written to.
    picture("/f5-unwritable.jpg");
    page("/g.html", "<img src=f5-unwritable.jpg>");
    settings_.startUrl = url("/g.html");
    settings_.saveFolder = (folder_ / "missing").string() + "/";
    RecordingReporter w;
    ASSERT_EQ(run(w), tasks::EndKind::Completed);
    EXPECT_EQ(states(w), std::vector<PictureState>{PictureState::SaveFailed});
    EXPECT_EQ(state_.picturesSaved, 1);
}

TEST_F(EngineTest, WaitsWhilePausedAndEndsOnStop) {
    picture("/w6-a.jpg");
    page("/w.html", "<img src=w6-a.jpg>");
    settings_.startUrl = url("/w.html");
    setPauseRequested(state_, true);
    RecordingReporter r;
    std::thread worker([&] { EXPECT_EQ(run(r), tasks::EndKind::Completed); });
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(requests("GET /w.html"), 0);
    setPauseRequested(state_, false);
    worker.join();
    EXPECT_EQ(requests("GET /w6-a.jpg"), 1);

    requestStop(state_);
    RecordingReporter stopped;
    EXPECT_EQ(run(stopped), tasks::EndKind::Stopped);
    EXPECT_EQ(requests("GET /w.html"), 1);
    EXPECT_EQ(events_->ends().back().kind, tasks::EndKind::Stopped);
}

}  // namespace

namespace {

// Pages of a GBK site (told by its header) and a Shift_JIS one (told by its
// <meta>) with pictures named in Chinese and Japanese: each is asked for by
// its UTF-8 path and saved under the characters the page wrote. The server
// sees paths decoded, so a request in the page's bytes would miss.
TEST_F(EngineTest, PagesInGbkAndShiftJisFetchTheirNonAsciiPictures) {
    serve("/gbk.html", {200, "text/html; charset=GBK",
                        "<img src=\"\xCD\xBC\xC6\xAC/\xC3\xA8.jpg\"><img src=\"/\xB4\xCA.jpg\">"});
    page("/sjis.html",
         "<meta charset=\"Shift_JIS\"><img src=\"/\x8E\xCA\x90\x5E/\x95\x5C\x8E\xA6.jpg\">");
    picture("/\xE5\x9B\xBE\xE7\x89\x87/\xE7\x8C\xAB.jpg", jpegOf(61));  // /图片/猫.jpg
    picture("/\xE8\xAF\x8D.jpg", jpegOf(62));                           // /词.jpg
    picture("/\xE5\x86\x99\xE7\x9C\x9F/\xE8\xA1\xA8\xE7\xA4\xBA.jpg",
            jpegOf(63));  // /写真/表示.jpg

    settings_.startUrl = url("/gbk.html") + "\r\n" + url("/sjis.html");
    RecordingReporter r;
    ASSERT_EQ(run(r), tasks::EndKind::Completed);

    EXPECT_EQ(addresses(r),
              (Strings{url("/%E5%9B%BE%E7%89%87/%E7%8C%AB.jpg"), url("/%E8%AF%8D.jpg"),
                       url("/%E5%86%99%E7%9C%9F/%E8%A1%A8%E7%A4%BA.jpg")}));
    EXPECT_EQ(states(r), std::vector<PictureState>(3, PictureState::Saved));
    EXPECT_EQ(fileText(local("/\xE5\x9B\xBE\xE7\x89\x87/\xE7\x8C\xAB.jpg")).size(), 61u);
    EXPECT_EQ(fileText(local("/\xE8\xAF\x8D.jpg")).size(), 62u);
    EXPECT_EQ(fileText(local("/\xE5\x86\x99\xE7\x9C\x9F/\xE8\xA1\xA8\xE7\xA4\xBA.jpg")).size(),
              63u);
}

// A page that answers 404 with a site's own error page: its pictures and
// links are no pictures of the page asked for.
TEST_F(EngineTest, AnErrorPageGivesNoPictures) {
    serve("/gone.html",
          {404, "text/html",
           "<img src=\"/logo.jpg\"><a href=\"/big.jpg\">x</a><a href=\"/\">home</a>"});
    picture("/logo.jpg");
    picture("/big.jpg");
    page("/ok.html", "<img src=\"/logo.jpg\">");

    settings_.startUrl = url("/gone.html") + "\r\n" + url("/ok.html");
    RecordingReporter r;
    ASSERT_EQ(run(r), tasks::EndKind::Completed);
    EXPECT_EQ(addresses(r), (Strings{url("/logo.jpg")}));
    EXPECT_EQ(requests("GET /big.jpg"), 0);
    EXPECT_EQ(requests("GET /logo.jpg"), 1);
    EXPECT_EQ(state_.pagesAnalysed, 2);
}

}  // namespace
