// The window's texts for a run's events: rows keep the order pictures were
// found in, whatever order they end in.
#include "tasks/common/eventtexts.h"

#include <gtest/gtest.h>

#include "app/recorder.h"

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
        std::string status;
    } cases[] = {
        {TaskKind::WholeSite, EndKind::Completed, "全部搜索完成! "},
        {TaskKind::WholeSite, EndKind::QueueUnwritable, "任务数据库无法写入,已停止"},
        {TaskKind::SinglePage, EndKind::Completed, "任务完成!"},
        {TaskKind::ImageSearch, EndKind::Completed, "下载完成!"},
        {TaskKind::SinglePage, EndKind::Stopped, ""},
    };
    for (const Case& c : cases) {
        RecordingReporter r;
        EventTexts texts(r, c.kind);
        texts.taskEnded({c.end, {}});
        EXPECT_EQ(r.status(1), c.status);
        EXPECT_EQ(r.buttonEnabled(ToolButton::NewWholeSite), c.end == EndKind::Stopped ? -1 : 1);
    }
}

}  // namespace
