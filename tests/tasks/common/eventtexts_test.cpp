// A run's events for the window: rows keep the order pictures were found
// in, whatever order they end in, and carry the records as they are.
#include "tasks/common/eventtexts.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/recorder.h"

using namespace pictorva;
using namespace pictorva::tasks;

namespace {

PictureFound found(PictureId id, const std::string& name) {
    PictureFound f;
    f.id = id;
    f.address = "http://h.example/" + name;
    f.name = name;
    f.localPath = "/pics/h_example__" + name;
    f.kind = &infoOf(PictureKind::Jpg);
    return f;
}

PictureEnded ended(PictureId id, PictureState state, long long size) {
    PictureEnded e;
    e.id = id;
    e.state = state;
    e.size = size;
    return e;
}

TEST(EventTexts, TwoPicturesUnderWayNeverShareARow) {
    RecordingReporter r;
    EventTexts texts(r, TaskKind::WholeSite);
    texts.pictureFound(found(7, "a.jpg"));
    texts.pictureFound(found(3, "b.jpg"));
    texts.pictureEnded(ended(3, PictureState::Failed, 10), 0);
    texts.pictureEnded(ended(7, PictureState::Saved, 2048), 1);
    // An end nobody found, or a second end, changes nothing.
    texts.pictureEnded(ended(7, PictureState::Failed, 1), 1);
    texts.pictureEnded(ended(99, PictureState::Saved, 1), 1);

    const auto rows = r.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].number, 1);
    EXPECT_EQ(rows[0].stage, RowStage::Ended);
    EXPECT_EQ(rows[0].record.id, 7u);
    EXPECT_EQ(rows[0].record.address, "http://h.example/a.jpg");
    EXPECT_EQ(rows[0].record.localPath, "/pics/h_example__a.jpg");
    EXPECT_EQ(rows[0].record.state, PictureState::Saved);
    EXPECT_EQ(rows[0].record.bytes, 2048);
    EXPECT_EQ(rows[1].number, 2);
    EXPECT_EQ(rows[1].record.address, "http://h.example/b.jpg");
    EXPECT_EQ(rows[1].record.state, PictureState::Failed);
    EXPECT_EQ(r.status(2), "已下载图片 1 个");
}

TEST(EventTexts, EachTaskEndsWithItsOwnTexts) {
    struct Case {
        TaskKind kind;
        EndKind end;
        int read, failed;
        std::string status;
    } cases[] = {
        {TaskKind::WholeSite, EndKind::Completed, 3, 0, "全部搜索完成! "},
        {TaskKind::WholeSite, EndKind::QueueUnwritable, 0, 0, "任务数据库无法写入,已停止"},
        {TaskKind::SinglePage, EndKind::Completed, 1, 0, "任务完成!"},
        {TaskKind::ImageSearch, EndKind::Completed, 2, 0, "下载完成!"},
        {TaskKind::SinglePage, EndKind::Stopped, 0, 3, ""},
        {TaskKind::WholeSite, EndKind::SaveFailing, 1, 0,
         "图片无法保存,已停止: No space left on device"},
        // Pages that could not be read are counted, with the first's reason;
        // a start page that failed is the walk's whole outcome.
        {TaskKind::WholeSite, EndKind::Completed, 0, 1,
         "无法读取起始网页 http://h.example/p: HTTP 404"},
        {TaskKind::WholeSite, EndKind::Completed, 5, 2,
         "全部搜索完成! 2 个网页无法读取 (http://h.example/p: HTTP 404)"},
        {TaskKind::SinglePage, EndKind::Completed, 1, 7,
         "任务完成! 7 个网页无法读取 (http://h.example/p: HTTP 404)"},
        {TaskKind::ImageSearch, EndKind::Completed, 0, 1, "百度图片服务没有应答: HTTP 404"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        RecordingReporter r;
        EventTexts texts(r, c.kind);
        TaskEnd end;
        end.kind = c.end;
        if (c.end == EndKind::SaveFailing) end.reason = "No space left on device";
        end.pagesRead = c.read;
        end.pagesFailed = c.failed;
        if (c.failed > 0) {
            end.failedPage = "http://h.example/p";
            end.failedReason = "HTTP 404";
        }
        texts.taskEnded(end);
        EXPECT_EQ(r.status(1), c.status);
        EXPECT_EQ(r.buttonEnabled(ToolButton::NewWholeSite), 1);
    }
}

TEST(EventTexts, FailedRowsTellTheirReasonStoppedOnesDoNot) {
    RecordingReporter r;
    EventTexts texts(r, TaskKind::WholeSite);
    struct Case {
        PictureState state;
        FailReason failure;
        std::string reason, status1;
    } cases[] = {
        {PictureState::Failed, FailReason::HttpStatus, "HTTP 404", "下载失败 p0.jpg: HTTP 404"},
        {PictureState::Failed, FailReason::Timeout, "no answer in 20 s",
         "下载失败 p1.jpg: no answer in 20 s"},
        {PictureState::SaveFailed, FailReason::Write, "cannot write /pics/x",
         "保存失败 p2.jpg: cannot write /pics/x"},
        // The user's stop is no fault of the picture; a saved one has none.
        {PictureState::Failed, FailReason::Stopped, "stopped", "/ 正在下载 p3.jpg"},
        {PictureState::Saved, FailReason::None, "", "\\ 正在下载 p4.jpg"},
    };
    PictureId id = 1;
    for (const Case& c : cases) {
        const std::string name = "p" + std::to_string(id - 1) + ".jpg";
        SCOPED_TRACE(name);
        const std::string before = r.status(1);
        texts.pictureFound(found(id, name));
        // Found ahead of its start, a picture leaves the status as it is.
        EXPECT_EQ(r.status(1), before);
        texts.pictureStarted(id);
        PictureEnded e = ended(id, c.state, 0);
        e.failure = c.failure;
        e.reason = c.reason;
        texts.pictureEnded(e, 0);
        EXPECT_EQ(r.status(1), c.status1);
        ++id;
    }
    EXPECT_EQ(r.rows().size(), 5u);
}

TEST(EventTexts, LoadingRowShowsItsProgressAndTheStatusTheSpeed) {
    using namespace std::chrono_literals;
    RecordingReporter r;
    EventTexts texts(r, TaskKind::SinglePage);
    const EventTexts::Clock::time_point t0{};
    texts.pictureFound(found(1, "a.jpg"));
    texts.pictureFound(found(2, "b.jpg"));
    // Found rows wait for their transfer to start.
    EXPECT_EQ(r.rows()[0].stage, RowStage::Waiting);
    texts.pictureStarted(1);
    EXPECT_EQ(r.rows()[0].stage, RowStage::Loading);
    EXPECT_EQ(r.rows()[1].stage, RowStage::Waiting);
    auto progress = [&](int row) {
        const ListRow shown = r.rows()[row];
        return std::pair{shown.received, shown.total};
    };
    EXPECT_EQ(progress(0), std::pair(-1LL, 0LL));

    texts.pictureProgressAt(1, 50 * 1024, 200 * 1024, t0 + 1ms);
    EXPECT_EQ(progress(0), std::pair(50 * 1024LL, 200 * 1024LL));
    // A few updates a second: one 100 ms later changes nothing yet.
    texts.pictureProgressAt(1, 60 * 1024, 200 * 1024, t0 + 101ms);
    EXPECT_EQ(progress(0), std::pair(50 * 1024LL, 200 * 1024LL));
    texts.pictureProgressAt(1, 100 * 1024, 200 * 1024, t0 + 301ms);
    EXPECT_EQ(progress(0), std::pair(100 * 1024LL, 200 * 1024LL));
    // Progress is a start too, should the start not have been told.
    texts.pictureProgressAt(2, 3000, -1, t0 + 400ms);
    EXPECT_EQ(r.rows()[1].stage, RowStage::Loading);
    EXPECT_EQ(progress(1), std::pair(3000LL, -1LL));
    EXPECT_EQ(r.status(2), "");
    // After a second the speed of all pictures together: 102400 + 3000 bytes.
    texts.pictureProgressAt(2, 3000, -1, t0 + 1001ms);
    EXPECT_EQ(r.status(2), "103 KB/s");

    texts.pictureEnded(ended(1, PictureState::Saved, 200 * 1024), 1);
    EXPECT_EQ(r.rows()[0].stage, RowStage::Ended);
    EXPECT_EQ(r.rows()[0].record.bytes, 200 * 1024);
    EXPECT_EQ(r.status(2), "已下载图片 1 个  103 KB/s");
    texts.taskEnded(TaskEnd{});
    EXPECT_EQ(r.status(2), "已下载图片 1 个");
}

TEST(EventTexts, PauseTakesTheSpeedAwayAndItCountsAfreshAfter) {
    using namespace std::chrono_literals;
    struct : RecordingReporter {
        int told = 0;
        void transfersPaused() override { ++told; }
    } r;
    EventTexts texts(r, TaskKind::SinglePage);
    const EventTexts::Clock::time_point t0{};
    texts.pictureFound(found(1, "a.jpg"));
    texts.pictureProgressAt(1, 0, -1, t0 + 1ms);
    texts.pictureProgressAt(1, 200 * 1024, -1, t0 + 1001ms);
    EXPECT_EQ(r.status(2), "200 KB/s");
    texts.transfersPaused();
    EXPECT_EQ(r.status(2), "");
    EXPECT_EQ(r.told, 1);
    // A minute later the transfers go on: the speed counts from then, not
    // over the pause (which would read 5 KB/s).
    texts.pictureProgressAt(1, 300 * 1024, -1, t0 + 61s);
    EXPECT_EQ(r.status(2), "");
    texts.pictureProgressAt(1, 400 * 1024, -1, t0 + 62s);
    EXPECT_EQ(r.status(2), "200 KB/s");
}

TEST(EventTexts, ProgressAndSpeedTexts) {
    const std::pair<double, const char*> speeds[] = {
        {0, "0 KB/s"}, {1536, "2 KB/s"}, {999 * 1024, "999 KB/s"}, {1.5 * 1024 * 1024, "1.5 MB/s"}};
    for (const auto& [bytes, text] : speeds) EXPECT_EQ(EventTexts::speedText(bytes), text);
    EXPECT_EQ(EventTexts::progressText(5000, 4000), "4 KB 100%");
}

// The whole task's progress counts pages once: a walk's taken and still
// waiting (the queue's count holds the open ones), a list's taken and left.
TEST(EventTexts, PageProgressNeverCountsAPageTwice) {
    RecordingReporter walk;
    EventTexts site(walk, TaskKind::WholeSite);
    site.pendingPages(6);
    site.pageStarted("http://h.example/", 1);
    site.pageStarted("http://h.example/2", 2);
    EXPECT_EQ(walk.pageProgress(), std::pair(0, 6));
    site.linksStarted("http://h.example/");
    EXPECT_EQ(walk.pageProgress(), std::pair(1, 6));
    site.pendingPages(5);
    EXPECT_EQ(walk.pageProgress(), std::pair(1, 5));

    RecordingReporter list;
    EventTexts pages(list, TaskKind::SinglePage);
    pages.pagesListed(3);
    pages.pageStarted("http://h.example/a", 1);
    EXPECT_EQ(list.pageProgress(), std::pair(1, 2));
}

// The image search names the picture it fetches in the caption, and says at
// the end whether the service answered at all.
TEST(EventTexts, ImageSearchCaptionNamesThePictureThenTheEnd) {
    RecordingReporter r;
    EventTexts texts(r, TaskKind::ImageSearch);
    texts.pictureFound(found(1, "a.jpg"));
    EXPECT_EQ(r.caption(), "下载 http://h.example/a.jpg");
    // Saved, it goes back to reading the result pages.
    texts.pictureEnded(ended(1, PictureState::Saved, 10), 1);
    EXPECT_EQ(r.status(1), "正在读取百度图片网页...");
    TaskEnd end;
    end.pagesRead = 1;
    texts.taskEnded(end);
    EXPECT_EQ(r.caption(), "下载完成!");
    end.pagesRead = 0;
    end.pagesFailed = 1;
    end.failedReason = "no answer";
    texts.taskEnded(end);
    EXPECT_EQ(r.caption(), "百度图片服务没有应答: no answer");
    EXPECT_EQ(r.status(1), "百度图片服务没有应答: no answer");
}

// A file already on disk is a row of its own, numbered with the others, and
// the image search's rows keep their look.
TEST(EventTexts, FileOnDiskIsAnEndedSkippedRow) {
    for (TaskKind kind : {TaskKind::WholeSite, TaskKind::ImageSearch}) {
        RecordingReporter r;
        EventTexts texts(r, kind);
        texts.pictureFound(found(1, "a.jpg"));
        texts.pictureSkipped("http://h.example/old.jpg", "/pics/old.jpg", SkipReason::FileExists);
        const auto rows = r.rows();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[1].number, 2);
        EXPECT_EQ(rows[1].stage, RowStage::Ended);
        EXPECT_EQ(rows[1].record.state, PictureState::Skipped);
        EXPECT_EQ(rows[1].record.skip, SkipReason::FileExists);
        EXPECT_EQ(rows[1].record.localPath, "/pics/old.jpg");
        EXPECT_EQ(rows[1].look,
                  kind == TaskKind::ImageSearch ? RowLook::SearchResult : RowLook::Picture);
    }
}

}  // namespace
