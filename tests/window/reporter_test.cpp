// The window's Reporter driven from a worker thread, as the engines do.
#include <QTest>
#include <QTreeView>
#include <thread>

#include "window/resultsmodel.h"
#include "window/statusparts.h"
#include "window_fixture.h"

namespace pictorva::testing {
namespace {

// The full row protocol of the engines: found, started, ended.
void reportPicture(Reporter& r, int n) {
    // One row object serves all three reports. The id stays the same, so the later two update the
    // first one's row instead of adding rows.
    ListRow row;
    row.number = n;
    row.record.id = static_cast<PictureId>(n);
    row.record.address = "http://a.example/" + std::to_string(n) + ".jpg";
    row.record.localPath = "/p/" + std::to_string(n) + ".jpg";
    row.record.kind = &infoOf(PictureKind::Jpg);
    r.showRow(row);
    row.stage = RowStage::Loading;
    r.showRow(row);
    row.stage = RowStage::Ended;
    row.record.ended = true;
    // Gives picture n a size of exactly n KB, which lets the test work out the size text from the
    // row number.
    row.record.bytes = n * 1024LL;
    r.showRow(row);
    r.setStatus(2, "已下载图片 " + std::to_string(n) + " 个");
}

bool settled(MainWindow& w, int rows) {
    return w.resultsModel()->rowCount() == rows && w.resultsModel()->storedRows() == rows;
}

TEST_F(WindowTest, WorkerRequestsArriveInOrder) {
    MainWindow& w = *window_;
    Reporter& r = w.reporter();
    constexpr int kRows = 3000;
    std::thread engine([&] {
        // Rows from an earlier task, then a new task empties the list.
        for (int n = 1; n <= 5; ++n) reportPicture(r, n);
        // The ids 1 to 5 come again after this call. A clear carried out late would drop rows of
        // the new task, and the count would stay below 3000.
        r.clearRows();
        for (int n = 1; n <= kRows; ++n) {
            reportPicture(r, n);
            // Sent at 1000, 2000 and 3000; the last one must stand as the window title.
            if (n % 1000 == 0) r.setCaption("caption " + std::to_string(n));
        }
        r.setStatus(1, "下载完成!");
        r.setButtonEnabled(ToolButton::NewWholeSite, false);
    });
    // No events are handled here while the worker runs, so a report that waited for this thread
    // would hang the test.
    engine.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(w, kRows); }, 5000))
        << w.resultsModel()->rowCount();
    // The wait above looks at the rows alone, while the last status text and the button change are
    // sent after the last row.
    QTest::qWait(20);

    const ResultsModel& m = *w.resultsModel();
    // Row i must hold id i + 1. ASSERT stops at the first row out of order instead of printing
    // thousands of failures.
    for (int i = 0; i < kRows; ++i) ASSERT_EQ(m.record(i).id, static_cast<PictureId>(i + 1));
    for (int row : {0, 1, 1234, kRows - 1}) {
        SCOPED_TRACE(row);
        const std::string n = std::to_string(row + 1);
        EXPECT_EQ(m.text(row, 0).toStdString(), n);
        EXPECT_EQ(m.text(row, 2).toStdString(), n + ".jpg");
        EXPECT_EQ(m.text(row, 3).toStdString(), n + " KB");
        EXPECT_EQ(m.text(row, 4), QString::fromUtf8("已下载"));
        EXPECT_EQ(m.text(row, 5).toStdString(), "/p/" + n + ".jpg");
        EXPECT_FALSE(m.data(m.index(row, 2), Qt::DecorationRole).isNull());
        EXPECT_TRUE(m.data(m.index(row, 3), Qt::DecorationRole).isNull());
    }
    // Nobody picked a row: the list followed the newest.
    EXPECT_EQ(w.currentRow(), kRows - 1);
    EXPECT_EQ(w.statusParts()->part(1), QString::fromUtf8("下载完成!"));
    EXPECT_EQ(w.statusParts()->part(2).toStdString(),
              "已下载图片 " + std::to_string(kRows) + " 个");
    EXPECT_EQ(w.windowTitle(), "caption 3000");
    EXPECT_FALSE(w.toolAction(ToolButton::NewWholeSite)->isEnabled());

    // The last row was revealed.
    QTreeView* list = w.resultsList();
    // visualRect answers in viewport coordinates, so it can be compared with the viewport's own
    // rectangle.
    const QRect last = list->visualRect(list->model()->index(kRows - 1, 0));
    EXPECT_TRUE(list->viewport()->rect().intersects(last));
}

TEST_F(WindowTest, UserInterfaceThreadCallsTakeEffectBeforeReturning) {
    MainWindow& w = *window_;
    Reporter& r = w.reporter();
    std::thread([&] { reportPicture(r, 7); }).join();
    // The worker's row is still queued; a task window empties the list.
    r.clearRows();
    EXPECT_EQ(w.resultsModel()->rowCount(), 0);
    reportPicture(r, 1);
    EXPECT_EQ(w.resultsModel()->rowCount(), 1);
    EXPECT_EQ(w.currentRow(), 0);
    QTest::qWait(20);
    // The wait let queued calls run. Had the worker's row 7 outlived the clear, there would be two
    // rows now.
    EXPECT_EQ(w.resultsModel()->rowCount(), 1);
}

}  // namespace
}  // namespace pictorva::testing
