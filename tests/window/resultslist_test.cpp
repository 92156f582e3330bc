// The results list over its rows: the texts and icons each state of a
// record shows, following the newest row, sorting, the failure filter, the
// retry in place and the task's progress.
#include <sys/stat.h>

#include <QFile>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <thread>

#include "app/kinds.h"
#include "window/icons.h"
#include "window/resultsmodel.h"
#include "window/thumbnails.h"
#include "window_fixture.h"

namespace pictorva::testing {
namespace {

// A row as first reported: the id doubles as the shown number, and the stage keeps its default,
// which the list shows as waiting. The local name carries the host as a prefix, so "a.jpg" is
// shown as "x_example__a.jpg".
ListRow pictureRow(PictureId id, const std::string& name) {
    ListRow row;
    row.number = static_cast<int>(id);
    row.record.id = id;
    row.record.address = "http://x.example/" + name;
    row.record.localPath = "/pics/x_example__" + name;
    row.record.kind = &infoOf(PictureKind::Jpg);
    return row;
}

// Builds on pictureRow and sets both the row's stage and the record's own ended flag, as the two
// are separate fields. The failure and its reason matter for the failed states; saved rows leave
// them at their defaults.
ListRow endedRow(PictureId id, const std::string& name, PictureState state, long long bytes,
                 FailReason failure = FailReason::None, const std::string& reason = {}) {
    ListRow row = pictureRow(id, name);
    row.stage = RowStage::Ended;
    row.record.ended = true;
    row.record.state = state;
    row.record.bytes = bytes;
    row.record.failure = failure;
    row.record.reason = reason;
    return row;
}

// Copies of a QIcon share their cache key, so equal keys mean the same icon without comparing
// pixels. A cell without an icon gives a null QIcon, whose key is 0.
qint64 iconKey(const ResultsModel& m, int row, int column) {
    return m.data(m.index(row, column), Qt::DecorationRole).value<QIcon>().cacheKey();
}

TEST_F(WindowTest, EachStateOfARecordHasItsTexts) {
    ListRow loading = pictureRow(3, "c.jpg");
    loading.stage = RowStage::Loading;
    ListRow progressing = loading;
    // 50 of 200 KB received is a quarter, hence the expected text "50 KB 25%".
    progressing.received = 50 * 1024;
    progressing.total = 200 * 1024;
    ListRow stopped =
        endedRow(6, "f.jpg", PictureState::Failed, 4096, FailReason::Stopped, "stopped");
    ListRow onDisk = endedRow(0, "h.jpg", PictureState::Skipped, 0);
    onDisk.record.skip = SkipReason::FileExists;
    // 2042 / 1024 is 1.994, shown with two decimals as "1.99 KB". A skipped row shows its size
    // when bytes are known and nothing when they are 0, as in the row before.
    ListRow sizeWindow = endedRow(9, "i.jpg", PictureState::Skipped, 2042);
    sizeWindow.record.skip = SkipReason::SizeWindow;
    ListRow searching = pictureRow(10, "j.png");
    searching.look = RowLook::SearchResult;
    searching.record.kind = &infoOf(PictureKind::Png);
    ListRow found = searching;
    found.stage = RowStage::Ended;
    found.record.ended = true;
    found.record.bytes = 1024;
    // The copy keeps the 1024 bytes of the found row, yet the size text expected below is empty: a
    // failed row hides its bytes in the search look too.
    ListRow lost = found;
    lost.record.state = PictureState::Failed;
    lost.record.failure = FailReason::HttpStatus;
    lost.record.reason = "HTTP 404";
    struct Case {
        ListRow row;
        const char *name, *size, *state, *note;
    } cases[] = {
        {pictureRow(1, "a.jpg"), "x_example__a.jpg", "..", "等待中", ""},
        {loading, "x_example__c.jpg", "..", "下载中..", ""},
        {progressing, "x_example__c.jpg", "50 KB 25%", "下载中..", ""},
        {endedRow(4, "d.jpg", PictureState::Saved, 2048), "x_example__d.jpg", "2 KB", "已下载", ""},
        // The error page's 21 bytes are no size of the picture.
        {endedRow(5, "e.jpg", PictureState::Failed, 21, FailReason::HttpStatus, "HTTP 404"),
         "x_example__e.jpg", "", "下载失败", "下载失败: HTTP 404"},
        {stopped, "x_example__f.jpg", "", "已停止", ""},
        {endedRow(7, "g.jpg", PictureState::SaveFailed, 1024, FailReason::Write, "No space"),
         "x_example__g.jpg", "1 KB", "保存失败", "保存失败: No space"},
        {onDisk, "x_example__h.jpg", "", "跳过", ""},
        {sizeWindow, "x_example__i.jpg", "1.99 KB", "跳过", ""},
        // The image search's rows show the whole path, in Chinese too.
        {searching, "/pics/x_example__j.png", "", "正在下载", ""},
        {found, "/pics/x_example__j.png", "1 KB", "完成", ""},
        {lost, "/pics/x_example__j.png", "", "失败", "失败: HTTP 404"},
    };
    ResultsModel& m = *window_->resultsModel();
    for (const Case& c : cases) {
        // Empties the list so that the case's row is row 0, which the checks below read.
        m.clear();
        m.showRow(c.row);
        m.publish();
        SCOPED_TRACE(c.row.record.address + " " + c.state);
        EXPECT_EQ(m.text(0, column::Number), QString::number(c.row.number));
        EXPECT_EQ(m.text(0, column::Address).toStdString(), c.row.record.address);
        EXPECT_EQ(m.text(0, column::LocalName), u8(c.name));
        EXPECT_EQ(m.text(0, column::Size), u8(c.size));
        EXPECT_EQ(m.text(0, column::State), u8(c.state));
        // An invalid QVariant turns into an empty string, so "" also fits a state that gives no
        // tooltip at all.
        EXPECT_EQ(m.data(m.index(0, column::State), Qt::ToolTipRole).toString(), u8(c.note));
        const bool search = c.row.look == RowLook::SearchResult;
        EXPECT_EQ(iconKey(m, 0, column::Number), roleIcon(IconRole::Row).cacheKey());
        EXPECT_EQ(iconKey(m, 0, column::Address),
                  roleIcon(search ? IconRole::SearchLink : IconRole::PageLink).cacheKey());
        // The image search names the kind once the picture has come.
        const bool kindShown = !search || c.row.stage == RowStage::Ended;
        EXPECT_EQ(iconKey(m, 0, column::LocalName),
                  kindShown ? roleIcon(c.row.record.kind->icon).cacheKey() : 0);
        // Asks for no decoration whatever; an empty QIcon would still be a valid QVariant and fail
        // here.
        EXPECT_EQ(m.data(m.index(0, column::Size), Qt::DecorationRole).isValid(), false);
    }
}

TEST_F(WindowTest, ListFollowsTheNewestRowUntilTheUserPicksOne) {
    MainWindow& w = *window_;
    Reporter& r = w.reporter();
    // Sends the rows from a second thread, as an engine would, and then has the window apply the
    // queued reports at once. The join comes first, so all the rows are queued before the flush
    // and the captured references outlive the thread.
    auto fromEngine = [&](std::vector<ListRow> rows) {
        std::thread([&] {
            for (const ListRow& row : rows) r.showRow(row);
        }).join();
        w.flushReports();
    };
    r.runStarted("/pics/");
    fromEngine({endedRow(1, "a.jpg", PictureState::Saved, 10), pictureRow(2, "b.jpg"),
                endedRow(3, "c.jpg", PictureState::Saved, 10), pictureRow(4, "d.jpg")});
    // The newest row that ended, not the newest found.
    EXPECT_EQ(w.currentRow(), 2);

    QTreeView* list = w.resultsList();
    // A real click on the viewport, not a call that sets the current row, since the list must tell
    // the user's choice from its own moves.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(0, 1)).center());
    EXPECT_EQ(w.currentRow(), 0);
    // Both kinds of change that would move a following list: a row already there ends, and a new
    // ended row arrives. The picked row 0 must stay current.
    fromEngine({endedRow(2, "b.jpg", PictureState::Saved, 10),
                endedRow(5, "e.jpg", PictureState::Saved, 10)});
    EXPECT_EQ(w.currentRow(), 0);

    // A new run follows again.
    r.runEnded();
    // The new run uses ids 1 and 2 again, so the old rows have to go first or they would be taken
    // for the new ones.
    r.clearRows();
    r.runStarted("/pics/");
    fromEngine({endedRow(1, "f.jpg", PictureState::Saved, 10),
                endedRow(2, "g.jpg", PictureState::Saved, 10)});
    EXPECT_EQ(w.currentRow(), 1);
}

TEST_F(WindowTest, HeaderClicksSortUpDownAndBackToTheOrderFound) {
    MainWindow& w = *window_;
    ResultsModel& m = *w.resultsModel();
    // Chosen so that sorting by text would show: as text "100 KB" comes before "2 KB". The two
    // sizes of 100 cover equal values, and eleven rows bring in the numbers 10 and 11.
    const long long sizes[] = {300, 100, 5000, 20, 700, 100, 9, 64, 1, 2, 30};
    for (PictureId id = 1; id <= std::size(sizes); ++id)
        m.showRow(endedRow(id, "p" + std::to_string(id) + ".jpg", PictureState::Saved,
                           sizes[id - 1] * 1024));
    m.publish();
    // The model the view shows, which sorts and filters; its row numbers differ from those of m
    // once a sort is on.
    QAbstractItemModel* shown = w.resultsList()->model();
    // Reads a column's texts from top to bottom as the user sees them, through the view's model.
    auto column = [&](int c) {
        std::vector<std::string> out;
        for (int r = 0; r < shown->rowCount(); ++r)
            out.push_back(shown->index(r, c).data().toString().toStdString());
        return out;
    };
    using Texts = std::vector<std::string>;
    QHeaderView* header = w.resultsList()->header();
    EXPECT_FALSE(header->isSortIndicatorShown());

    // Successive clicks on one header go from ascending to descending to no sort. Calling the
    // handler directly avoids having to hit the section with the mouse.
    w.headerClicked(column::Size);
    EXPECT_EQ(column(column::Size), (Texts{"1 KB", "2 KB", "9 KB", "20 KB", "30 KB", "64 KB",
                                           "100 KB", "100 KB", "300 KB", "700 KB", "5000 KB"}));
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), column::Size);
    // The commands act on the row picked, wherever the sort put it.
    w.resultsList()->setCurrentIndex(shown->index(0, 0));
    // The smallest picture, 1 KB, is the ninth in sizes, so row 0 of the view is row 8 of the
    // results model. currentRow gives the latter.
    EXPECT_EQ(w.currentRow(), 8);
    EXPECT_EQ(m.record(w.currentRow()).bytes, 1024);

    w.headerClicked(column::Size);
    EXPECT_EQ(column(column::Size).front(), "5000 KB");
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    w.headerClicked(column::Size);
    EXPECT_FALSE(header->isSortIndicatorShown());
    // With the sort gone the rows stand in the order they were added, and the numbers run from 1
    // to 11.
    EXPECT_EQ(column(column::Number),
              (Texts{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}));
    // Numbers sort as numbers, down first when clicked twice.
    w.headerClicked(column::Number);
    w.headerClicked(column::Number);
    // Compared as text, "9" would come first in descending order.
    EXPECT_EQ(column(column::Number).front(), "11");

    // A sorted list keeps its order as rows change.
    w.headerClicked(column::Size);
    // The click on another column started an ascending sort again. Picture 3 drops from 5000 KB,
    // the largest, to 0, so its row has to move from the end to the front.
    m.showRow(endedRow(3, "p3.jpg", PictureState::Saved, 0));
    m.publish();
    EXPECT_EQ(column(column::Address).front(), "http://x.example/p3.jpg");
}

TEST_F(WindowTest, FailureCountShowsOnlyTheFailedRowsWhenClicked) {
    MainWindow& w = *window_;
    Reporter& r = w.reporter();
    QToolButton* failures = w.failuresButton();
    r.showRow(endedRow(1, "a.jpg", PictureState::Saved, 10));
    // isHidden tells whether the button itself was hidden, whereas isVisible would also depend on
    // its window being shown.
    EXPECT_TRUE(failures->isHidden());
    r.showRow(endedRow(2, "b.jpg", PictureState::Failed, 0, FailReason::HttpStatus, "HTTP 404"));
    r.showRow(endedRow(3, "c.jpg", PictureState::SaveFailed, 9, FailReason::Write, "full"));
    // A stop is no failure of the picture.
    r.showRow(endedRow(4, "d.jpg", PictureState::Failed, 0, FailReason::Stopped, "stopped"));
    r.showRow(pictureRow(5, "e.jpg"));
    EXPECT_FALSE(failures->isHidden());
    // Of the five rows, the HTTP failure and the failed save count; the saved, the stopped and the
    // waiting row do not.
    EXPECT_EQ(failures->text(), u8("失败 2 个"));

    QTest::mouseClick(failures, Qt::LeftButton);
    QAbstractItemModel* shown = w.resultsList()->model();
    ASSERT_EQ(shown->rowCount(), 2);
    EXPECT_EQ(shown->index(0, column::Address).data().toString(), u8("http://x.example/b.jpg"));
    EXPECT_EQ(shown->index(1, column::Address).data().toString(), u8("http://x.example/c.jpg"));
    // A failed row that ends well after all leaves the filtered list.
    r.showRow(endedRow(2, "b.jpg", PictureState::Saved, 10));
    // The report with id 2 updates the row in place, so the count and the filtered list both fall
    // from 2 to 1 without another click.
    EXPECT_EQ(shown->rowCount(), 1);
    EXPECT_EQ(failures->text(), u8("失败 1 个"));
    QTest::mouseClick(failures, Qt::LeftButton);
    EXPECT_EQ(shown->rowCount(), 5);
    // A new list has no failures: the filter is off and the count gone.
    QTest::mouseClick(failures, Qt::LeftButton);
    // Cleared while the filter is on. If the filter stayed, the saved row that follows would be
    // hidden and the list would look empty.
    r.clearRows();
    r.showRow(endedRow(1, "f.jpg", PictureState::Saved, 10));
    EXPECT_TRUE(failures->isHidden());
    EXPECT_FALSE(failures->isChecked());
    EXPECT_EQ(shown->rowCount(), 1);
}

TEST_F(WindowTest, RetryUpdatesTheFailedRowsInPlaceAndKeepsTheOthers) {
    MainWindow& w = *window_;
    Reporter& r = w.reporter();
    r.runStarted("/pics/");
    r.showRow(endedRow(1, "a.jpg", PictureState::Saved, 10));
    r.showRow(endedRow(2, "b.jpg", PictureState::Failed, 0, FailReason::HttpStatus, "HTTP 404"));
    r.showRow(endedRow(3, "c.jpg", PictureState::Failed, 0, FailReason::Stopped, "stopped"));
    r.runEnded();

    // The retry run numbers its pictures from 1 again, with ids of its own.
    r.retryRows();
    // retryRows comes before the new run starts and takes the place of clearRows, so the three
    // rows of the first run stay.
    r.runStarted("/pics/");
    // Id 1 belonged to a.jpg in the first run and now stands for b.jpg. Matching by id alone would
    // overwrite the saved a.jpg in row 0 and leave b.jpg failed.
    ListRow b = pictureRow(1, "b.jpg");
    b.number = 1;
    r.showRow(b);
    // This picture's first report in the retry is already its end, so the old row must be found
    // without a waiting report before it.
    ListRow c = endedRow(2, "c.jpg", PictureState::Saved, 30);
    c.number = 2;
    r.showRow(c);
    r.showRow(endedRow(1, "b.jpg", PictureState::Saved, 20));
    r.runEnded();

    const ResultsModel& m = *w.resultsModel();
    ASSERT_EQ(m.rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        // The retry sent 1 and 2 as numbers for b.jpg and c.jpg, but the rows keep 2 and 3 from
        // the first run.
        EXPECT_EQ(m.text(row, column::Number), QString::number(row + 1));
        EXPECT_EQ(m.text(row, column::State), u8("已下载"));
    }
    // The different sizes show that each retried picture reached its own row: 20 bytes for b.jpg
    // and 30 for c.jpg.
    EXPECT_EQ(m.record(1).bytes, 20);
    EXPECT_EQ(m.record(2).bytes, 30);
    EXPECT_TRUE(w.failuresButton()->isHidden());
}

TEST_F(WindowTest, LineUnderTheToolbarShowsTheTasksProgress) {
    MainWindow& w = *window_;
    Reporter& r = w.reporter();
    QProgressBar* bar = w.separatorBar();
    r.runStarted("/pics/");
    EXPECT_EQ(bar->value(), 0);
    r.showRow(endedRow(1, "a.jpg", PictureState::Saved, 10));
    r.showRow(pictureRow(2, "b.jpg"));
    // One page taken, three waiting (the page under way among them).
    r.pageProgress(1, 3);
    // Done are one page and one ended picture; the whole is 1 + 3 pages and 2 pictures. That makes
    // 2 of 6, a third of the bar. Multiplying before dividing keeps the integer division from
    // giving 0.
    EXPECT_EQ(bar->value(), (1 + 1) * bar->maximum() / (1 + 3 + 2));
    // A failed picture counts as done like a saved one. With four pages taken and none waiting, 2
    // + 4 of 4 + 0 + 2 fills the bar.
    r.showRow(endedRow(2, "b.jpg", PictureState::Failed, 0, FailReason::HttpStatus, "HTTP 404"));
    r.pageProgress(4, 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    // The next run starts from nothing.
    r.runEnded();
    r.clearRows();
    r.runStarted("/pics/");
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(WindowTest, SavedPicturesShowTheirThumbnailOnceRead) {
    ResultsModel& m = *window_->resultsModel();
    const QString picture = home_.path() + "/wide.png";
    // Four times as wide as high, so that a thumbnail stretched to a square would be noticed:
    // fitted into 16 pixels it becomes 16 by 4.
    QImage image(400, 100, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(picture));
    const QString notPicture = home_.path() + "/broken.png";
    QFile broken(notPicture);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The file has a picture's name but content that can't be decoded, so the row must keep the
    // kind's icon.
    broken.write("<html>not found</html>");
    broken.close();
    struct Case {
        QString path;
        PictureState state;
        bool thumbnail;
    } cases[] = {
        {picture, PictureState::Saved, true},
        {notPicture, PictureState::Saved, false},
        // A failed row's file is no picture of it, even where one exists.
        {picture, PictureState::SaveFailed, false},
        // A pipe would keep the reader waiting for a writer.
        {home_.path() + "/pipe.png", PictureState::Saved, false},
    };
    ASSERT_EQ(::mkfifo((home_.path() + "/pipe.png").toLocal8Bit().constData(), 0600), 0);
    const qint64 kindIcon = roleIcon(infoOf(PictureKind::Png).icon).cacheKey();
    PictureId id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // A new id for each case adds a row instead of updating the last, so showRow's return
        // value is needed to find it.
        ListRow row = endedRow(++id, "x.png", c.state, 1000);
        row.record.kind = &infoOf(PictureKind::Png);
        row.record.localPath = c.path.toStdString();
        const int at = m.showRow(row);
        m.publish();
        // The first paint asks for it; the kind's icon stands in meanwhile.
        EXPECT_EQ(iconKey(m, at, column::LocalName), kindIcon);
        if (c.thumbnail) {
            // qWaitFor handles events between its checks, which a result delivered by an event
            // needs; a plain sleep would block it.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return iconKey(m, at, column::LocalName) != kindIcon; }, 5000));
            const QIcon icon =
                m.data(m.index(at, column::LocalName), Qt::DecorationRole).value<QIcon>();
            // Fitted into the list's 16 pixels, its shape kept.
            EXPECT_EQ(icon.actualSize(QSize(16, 16)), QSize(16, 4));
        } else {
            // Nothing signals that no thumbnail will come, so the test gives a wrong one time to
            // appear and then looks again. The first case has already read the picture that the
            // SaveFailed row names, so that row also shows that the state counts and not just the
            // path.
            QTest::qWait(100);
            EXPECT_EQ(iconKey(m, at, column::LocalName), kindIcon);
        }
    }
}

TEST(Thumbnails, OnlyTheNewestRequestsWaitWhileTheListScrollsOn) {
    QTemporaryDir dir;
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::green);
    // More files than the cache keeps requests for: 270 are asked for and at most 257 stay
    // pending, so at least 13 must be dropped.
    for (int i = 0; i < 270; ++i)
        ASSERT_TRUE(image.save(dir.path() + "/" + QString::number(i) + ".png"));
    ThumbnailCache cache(16);
    int ready = 0;
    QObject::connect(&cache, &ThumbnailCache::ready, [&](int, const QString&) { ++ready; });
    // The requests come in one burst without events handled in between, like a list scrolled
    // faster than its pictures can be read. The index goes along with each path.
    for (int i = 0; i < 270; ++i) cache.find(dir.path() + "/" + QString::number(i) + ".png", i);
    EXPECT_LE(cache.pending(), 257);
    // Waits until the requests that were kept are dealt with; the checks below rely on nothing
    // being pending.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cache.pending() == 0; }, 10000));
    // The newest were read; the oldest were forgotten and are asked again.
    EXPECT_NE(cache.find(dir.path() + "/269.png", 269), nullptr);
    // A null result means that no thumbnail is held for the path. Had the request for 1.png been
    // kept, its picture would be here by now.
    EXPECT_EQ(cache.find(dir.path() + "/1.png", 1), nullptr);
    // One signal for each request that was kept: 270 less the 13 dropped.
    EXPECT_EQ(ready, 257);
}

}  // namespace
}  // namespace pictorva::testing
