// The window's texts for a run's events: rows keep the order pictures were
// found in, whatever order they end in.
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
    EXPECT_EQ(rows[0].cells,
              (std::array<std::string, 6>{"1", "http://h.example/a.jpg", "h_example__a.jpg", "2 KB",
                                          "已下载", "/pics/h_example__a.jpg"}));
    EXPECT_EQ(rows[1].cells[0], "2");
    EXPECT_EQ(rows[1].cells[1], "http://h.example/b.jpg");
    EXPECT_EQ(rows[1].cells[4], "下载失败");
    EXPECT_EQ(rows[1].cells[3], "0.01 KB");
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

TEST(EventTexts, LoadingRowShowsBytesAndPercentAndTheStatusTheSpeed) {
    using namespace std::chrono_literals;
    RecordingReporter r;
    EventTexts texts(r, TaskKind::SinglePage);
    const EventTexts::Clock::time_point t0{};
    texts.pictureFound(found(1, "a.jpg"));
    texts.pictureFound(found(2, "b.jpg"));
    auto size = [&](int row) { return r.rows()[row].cells[3]; };

    texts.pictureProgressAt(1, 50 * 1024, 200 * 1024, t0 + 1ms);
    EXPECT_EQ(size(0), "50 KB 25%");
    // A few updates a second: one 100 ms later changes nothing yet.
    texts.pictureProgressAt(1, 60 * 1024, 200 * 1024, t0 + 101ms);
    EXPECT_EQ(size(0), "50 KB 25%");
    texts.pictureProgressAt(1, 100 * 1024, 200 * 1024, t0 + 301ms);
    EXPECT_EQ(size(0), "100 KB 50%");
    // Without a known total only the bytes.
    texts.pictureProgressAt(2, 3000, -1, t0 + 400ms);
    EXPECT_EQ(size(1), "2 KB");
    EXPECT_EQ(r.status(2), "");
    // After a second the speed of all pictures together: 102400 + 3000 bytes.
    texts.pictureProgressAt(2, 3000, -1, t0 + 1001ms);
    EXPECT_EQ(r.status(2), "103 KB/s");

    texts.pictureEnded(ended(1, PictureState::Saved, 200 * 1024), 1);
    EXPECT_EQ(size(0), "200 KB");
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

}  // namespace
