// The three windows as real widgets on the offscreen platform, with the
// settings file and picture folders in a temporary folder of this process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "app/appvalues.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/state.h"
#include "support/recorder.h"
#include "tasks/singlepage/dialogs.h"
#include "tasks/singlepage/htmlformat.h"
#include "text/text.h"

namespace fs = std::filesystem;
using namespace pictorva;
using namespace pictorva::singlepage;
using namespace std::chrono_literals;

namespace {

// Set once in main, before the application object exists. The tests build their own output folders
// below it, and main removes the whole tree at the end.
std::string g_root;

// Asks for the picture folder at each call instead of caching it. The expected folders are plain
// concatenations to this value, with no separator added.
std::string root() {
    return appValues().pictureRoot;
}

// Answers the message boxes that show up while it lives, keeping their texts.
class BoxAnswerer {
  public:
    // A message box blocks the click that opened it inside a nested event loop, and this timer
    // keeps firing in that loop. An instance therefore has to exist before the click that brings
    // the box up.
    BoxAnswerer() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Most ticks may find no box on screen; they just wait for the next one.
            if (!box) return;
            texts.push_back(box->text().toStdString());
            titles.push_back(box->windowTitle().toStdString());
            // One box with another icon turns this false for good, so a single check at the end
            // covers all boxes answered so far.
            information = information && box->icon() == QMessageBox::Information;
            // Comes last, because the click ends the box and its texts must be read before that.
            // It needs a box with an Ok button: button() gives null for one the box does not have.
            box->button(QMessageBox::Ok)->click();
        });
        timer_.start(5);
    }
    // Filled together, so the same index in both belongs to the same box.
    std::vector<std::string> texts, titles;
    bool information = true;

  private:
    // Dies with the object, which ends the connection and its captured this pointer.
    QTimer timer_;
};

// Windows that close through deleteLater() are only gone once their DeferredDelete event is
// delivered. Outside a running event loop processEvents() alone may leave it queued, so it is sent
// explicitly first; the second call then handles whatever the deletion posted.
void flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

class DialogTest : public ::testing::Test {
  protected:
    // The settings file has to go before the window opens, since the window takes its initial
    // state from it. A file that does not exist is no error for fs::remove.
    void SetUp() override {
        // Each test starts without settings.
        fs::remove(appValues().settingsPath);
        owner_ = std::make_unique<QWidget>();
        dialog_ = open();
        ASSERT_NE(dialog_, nullptr);
    }
    // Deleting the owner deletes the windows parented to it. The flush then delivers deletions
    // still queued, so that none of them reaches into the next test.
    void TearDown() override {
        owner_.reset();
        flushDeletes();
    }

    // Finds the new window among the owner's children, where the last one is the newest. A null
    // result makes SetUp fail, and the test body is then skipped.
    SinglePageTaskDialog* open() {
        openSinglePageDialog(owner_.get(), reporter_);
        auto all = owner_->findChildren<SinglePageTaskDialog*>();
        return all.isEmpty() ? nullptr : all.back();
    }
    // Checks that the old window is really deleted before opening another, otherwise the test
    // could go on with a stale one. A failed ASSERT here leaves only this helper, not the calling
    // test.
    void closeAndReopen() {
        QPointer<SinglePageTaskDialog> old = dialog_;
        dialog_->close();
        flushDeletes();
        ASSERT_TRUE(old.isNull());
        dialog_ = open();
    }

    // Looks the child window up by its type, newest last, and gives null when none is open.
    // QApplication::activeModalWidget() would not find these windows, as the batch test shows.
    template <class D>
    D* modalOf() {
        auto found = dialog_->findChildren<D*>();
        return found.isEmpty() ? nullptr : found.back();
    }

    // Declared before the owner, so it is destroyed after the windows that were handed a reference
    // to it.
    RecordingReporter reporter_;
    std::unique_ptr<QWidget> owner_;
    // Turns null by itself when the window is deleted, so a test can ask whether a window is gone
    // without touching freed memory.
    QPointer<SinglePageTaskDialog> dialog_;
};

TEST_F(DialogTest, FirstOpeningShowsTheFormDefaults) {
    SinglePageTaskDialog& d = *dialog_;
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(d.isWindow());
    EXPECT_EQ(d.windowTitle(), QString("新建单页图片下载任务"));
    EXPECT_EQ(d.size(), QSize(581, 467));
    EXPECT_EQ(d.pageListEdit->geometry(), QRect(17, 54, 509, 96));
    EXPECT_EQ(d.pageListEdit->parentWidget(), d.urlGroup);
    // The examples are a placeholder: no text of the list.
    EXPECT_EQ(d.listText(), "");
    EXPECT_EQ(d.pageListEdit->placeholderText().toStdString(),
              text::replaceAll(kExampleList, "\r\n", "\n"));
    EXPECT_TRUE(d.kindChecks[0]->isChecked());
    for (std::size_t i = 1; i < d.kindChecks.size(); ++i)
        EXPECT_FALSE(d.kindChecks[i]->isChecked()) << i;
    EXPECT_FALSE(d.sizeLimitCheck->isChecked());
    EXPECT_FALSE(d.minSizeCombo->isEnabled());
    EXPECT_FALSE(d.maxSizeCombo->isEnabled());
    // With the limit off the label must have the ordinary text colour of the application. It is
    // compared with the palette, so the test does not depend on the style's colours.
    EXPECT_EQ(d.onlySaveLabel->palette().color(QPalette::WindowText),
              QApplication::palette().color(QPalette::WindowText));
    EXPECT_EQ(d.minSizeCombo->currentText(), QString("0"));
    // The count and one entry from the middle pin the list without repeating all of it here.
    EXPECT_EQ(d.minSizeCombo->count(), 20);
    EXPECT_EQ(d.minSizeCombo->itemText(11), QString("20"));
    EXPECT_EQ(d.maxSizeCombo->currentText(), QString("30000"));
    EXPECT_EQ(d.saveFolderEdit->text().toStdString(), root() + "单页图片/");
    // Asks the window, not the application: this answer does not depend on the window being
    // active.
    EXPECT_EQ(d.focusWidget(), d.pageListEdit);

    d.sizeLimitCheck->click();
    EXPECT_TRUE(d.minSizeCombo->isEnabled() && d.maxSizeCombo->isEnabled());
    EXPECT_EQ(d.onlySaveLabel->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    // Unticking has to undo both effects, the enabled boxes and the red label.
    d.sizeLimitCheck->click();
    EXPECT_FALSE(d.minSizeCombo->isEnabled());
    EXPECT_EQ(d.onlySaveLabel->palette().color(QPalette::WindowText),
              QApplication::palette().color(QPalette::WindowText));
}

TEST_F(DialogTest, EveryChangeOfTheListRederivesTheFolderFromTheFirstLine) {
    SinglePageTaskDialog& d = *dialog_;
    struct Case {
        std::string list, folder;
    } cases[] = {
        {"http://www.a.b/x.html\r\nhttp://c.d/y.html", "www_a_b/"},
        {"www.a.b/x.html", "www_a_b/"},
        {"HTTPS://www.a.b/x.html", "www_a_b/"},
        {"http://www.a.b:8080/x.html", "www_a_b:8080/"},
        {"\r\nhttp://c.d/y.html", "/"},
    };
    for (const Case& c : cases) {
        // The first three cases expect the same folder. Without this reset a case could pass on
        // what the case before it left behind.
        d.saveFolderEdit->setText("/typed/by/hand/");
        // The edit control is fed "\n" as its line end; listText() is what gives "\r\n" back.
        d.pageListEdit->setPlainText(QString::fromStdString(c.list).replace("\r\n", "\n"));
        EXPECT_EQ(d.saveFolderEdit->text().toStdString(), root() + c.folder) << c.list;
    }

    // Typing recomputes on every keystroke.
    d.pageListEdit->clear();
    d.pageListEdit->setFocus();
    QTest::keyClicks(d.pageListEdit, "e.f");
    EXPECT_EQ(d.saveFolderEdit->text().toStdString(), root() + "e_f/");

    // Appending "\r\n" lines reads back as "\r\n" lines.
    d.pageListEdit->clear();
    d.appendToList("http://g.h/1.html\r\n");
    d.appendToList("http://i.j/2.html\r\n");
    EXPECT_EQ(d.listText(), "http://g.h/1.html\r\nhttp://i.j/2.html\r\n");
    // The second append must not move the folder away from the host of the first line.
    EXPECT_EQ(d.saveFolderEdit->text().toStdString(), root() + "g_h/");
}

// Each case passes the checks before the one it is about. The first also has no kind ticked, so
// its message shows that the list is looked at first. The other kinds stay unticked from the
// defaults, which lets the first box alone decide the kind check.
TEST_F(DialogTest, FailedChecksShowTheirMessageAndKeepTheWindow) {
    SinglePageTaskDialog& d = *dialog_;
    struct Case {
        std::string list;
        bool jpg;
        std::string folder, message;
        QWidget* focus;
    } cases[] = {
        // The list is tested before the kinds.
        {"", false, "/x/", "请设置网址", d.pageListEdit},
        {"a.b/1.html", false, "/x/", "请至少勾选一种要下载的图片类型", d.kindChecks[0]},
        {"a.b/1.html", true, "", "请设置保存目录", d.saveFolderEdit},
    };
    for (const Case& c : cases) {
        d.pageListEdit->setPlainText(QString::fromStdString(c.list));
        d.kindChecks[0]->setChecked(c.jpg);
        d.saveFolderEdit->setText(QString::fromStdString(c.folder));
        // Lives for one case only, so its lists hold just the boxes of this click.
        BoxAnswerer answers;
        d.startDownloadButton->click();
        EXPECT_EQ(answers.texts, std::vector<std::string>{c.message});
        EXPECT_EQ(answers.titles, std::vector<std::string>{"提示"});
        EXPECT_TRUE(answers.information);
        // The focus must land on the control the message is about.
        EXPECT_EQ(d.focusWidget(), c.focus) << c.message;
        EXPECT_TRUE(d.isVisible());
        // A refused start must not tidy up or fill in the folder field; in the last case it stays
        // empty.
        EXPECT_EQ(d.saveFolderEdit->text().toStdString(), c.folder);
    }
    // Nothing may have reached the main window: a start that goes through leaves 0 here.
    EXPECT_EQ(reporter_.menuEnabled(), -1);
    EXPECT_FALSE(workerRunning());
    EXPECT_EQ(reporter_.runsStarted(), 0);
}

TEST_F(DialogTest, StartFillsTheTaskRunsItAndCloses) {
    SinglePageTaskDialog& d = *dialog_;
    const std::string folder = g_root + "/out/pics";
    // A closed loopback port: the page read fails at once (after its retries).
    writeSetting("Retries", "0");
    // The line break at the end leaves an empty last line. It must not count as a page, and the
    // final status below speaks of one page.
    d.pageListEdit->setPlainText("http://127.0.0.1:1/none.html\n");
    d.kindChecks[2]->setChecked(true);
    d.sizeLimitCheck->click();
    // The box takes text that is not in its list. It is saved as typed, not rounded to 5, as the
    // last check of this test shows.
    d.minSizeCombo->setCurrentText("5.9");
    d.maxSizeCombo->setCurrentText("2000");
    d.saveFolderEdit->setText(QString::fromStdString(folder));
    // A row left over from before, so that the empty table checked further down proves that a
    // start clears it.
    reporter_.showRow({});

    QPointer<SinglePageTaskDialog> watched = dialog_;
    d.startDownloadButton->click();
    flushDeletes();
    EXPECT_TRUE(watched.isNull());
    // The worker outlives the window that started it. The wait is bounded at 500 times 10 ms,
    // about 5 seconds, so a stuck worker fails the test instead of hanging it.
    for (int i = 0; i < 500 && workerRunning(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(workerRunning());

    // The search message is soon replaced by the final one in the same field, so it can only be
    // found in the log.
    const auto log = reporter_.statusLog();
    EXPECT_NE(
        std::find(log.begin(), log.end(),
                  std::pair<int, std::string>{1, "正在搜索 http://127.0.0.1:1/none.html ..."}),
        log.end());
    // The folder was typed without a slash at its end; the run works with one added.
    EXPECT_EQ(reporter_.runFolder(), folder + "/");
    EXPECT_EQ(reporter_.runsEnded(), 1);
    // The folder and its missing parent are created although no picture was loaded.
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(reporter_.rows().empty());
    EXPECT_EQ(reporter_.menuEnabled(), 0);
    EXPECT_EQ(reporter_.buttonEnabled(ToolButton::Pause), 1);
    EXPECT_EQ(reporter_.buttonEnabled(ToolButton::OpenFolder), 1);
    EXPECT_EQ(reporter_.buttonEnabled(ToolButton::NewSinglePage), 1);  // given back at the end
    EXPECT_EQ(reporter_.status(1),
              "任务完成! 1 个网页无法读取 (http://127.0.0.1:1/none.html: connection refused)");
    // The title names the program and the page.
    EXPECT_EQ(reporter_.caption(), baseTitle() + " - http://127.0.0.1:1/none.html");
    EXPECT_EQ(reporter_.status(3), "已分析网页 1 个");

    // The settings were written on the way out.
    EXPECT_EQ(readSetting("Cset3", ""), "真");
    EXPECT_EQ(readSetting("Cset2", ""), "假");
    EXPECT_EQ(readSetting("Dset2", ""), "5.9");
}

// A window left open while another task started must leave that task alone.
TEST_F(DialogTest, StartIsRefusedWhileAnotherTaskRuns) {
    // The worker waits on this promise, which keeps it busy for exactly as long as the test needs.
    std::promise<void> release;
    // Static, so it outlives the test body even if an assertion returns early.
    static pictorva::RunState blocker;
    // share() makes the future copyable, and with it the lambda that captures it.
    ASSERT_TRUE(startWorker(blocker, [done = release.get_future().share()] { done.wait(); }));
    reporter_.showRow({});
    {
        BoxAnswerer answers;
        dialog_->startDownloadButton->click();
        EXPECT_EQ(answers.texts,
                  std::vector<std::string>{"已有任务正在运行,请等它结束后再新建任务"});
        EXPECT_EQ(answers.titles, std::vector<std::string>{"提示"});
    }
    // Must come before the wait below, which could otherwise only time out.
    release.set_value();
    for (int i = 0; i < 500 && workerRunning(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(workerRunning());

    // A window that had scheduled its own deletion would vanish here, which gives the next check
    // its meaning.
    flushDeletes();
    ASSERT_FALSE(dialog_.isNull());
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_EQ(reporter_.runsStarted(), 0);
    // The row of the running task is still there: the refusal comes before the table is cleared.
    EXPECT_EQ(reporter_.rows().size(), 1u);
    EXPECT_EQ(reporter_.menuEnabled(), -1);
}

TEST_F(DialogTest, SettingsSurviveClosingByFrameOrCancel) {
    dialog_->kindChecks[0]->setChecked(false);
    dialog_->kindChecks[3]->setChecked(true);
    // The box starts unticked because SetUp removed the settings, so one click turns the limit on.
    dialog_->sizeLimitCheck->click();
    dialog_->maxSizeCombo->setCurrentText("3000");
    closeAndReopen();
    EXPECT_FALSE(dialog_->kindChecks[0]->isChecked());
    EXPECT_TRUE(dialog_->kindChecks[3]->isChecked());
    EXPECT_TRUE(dialog_->sizeLimitCheck->isChecked());
    // Restoring the tick must also enable the boxes, not just set the mark.
    EXPECT_TRUE(dialog_->minSizeCombo->isEnabled());
    EXPECT_EQ(dialog_->maxSizeCombo->currentText(), QString("3000"));

    QPointer<SinglePageTaskDialog> watched = dialog_;
    dialog_->kindChecks[1]->setChecked(true);
    dialog_->cancelButton->click();
    flushDeletes();
    EXPECT_TRUE(watched.isNull());
    // Cancel discards no choices: the second kind is stored as ticked.
    EXPECT_EQ(readSetting("Cset2", ""), "真");
}

TEST_F(DialogTest, BatchWindowAppendsNumberedAddresses) {
    dialog_->batchGenerateButton->click();
    auto* batch = modalOf<BatchUrlDialog>();
    ASSERT_NE(batch, nullptr);
    EXPECT_TRUE(batch->isVisible());
    // Only the task window is blocked; the window that owns it is not.
    EXPECT_FALSE(dialog_->isEnabled());
    // Qt passes a disabled state on to children, and this window is a child of the disabled one.
    // Its own state and that of a field in it are therefore checked separately.
    EXPECT_TRUE(batch->isEnabled());
    EXPECT_TRUE(batch->patternEdit->isEnabled());
    EXPECT_TRUE(owner_->isEnabled());
    // The blocking comes from the disabled task window, not from modality as Qt counts it.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(batch->windowTitle(), QString("批量生成网址"));
    EXPECT_EQ(batch->size(), QSize(546, 223));
    EXPECT_EQ(batch->patternEdit->text(), QString(kExamplePattern));
    EXPECT_EQ(batch->rangeFromEdit->text(), QString("1"));
    EXPECT_EQ(batch->rangeToEdit->text(), QString("13"));
    EXPECT_EQ(batch->picture->pixmap().size(), QSize(32, 32));

    // A click into the example pattern empties it.
    QTest::mouseClick(batch->patternEdit, Qt::LeftButton);
    EXPECT_TRUE(batch->patternEdit->text().isEmpty());

    // The list does not end with "\r\n": the first address is glued to it.
    dialog_->pageListEdit->setPlainText("old");
    // Only "(*)" is the place for the number; the bare "*" at the end has to come through
    // unchanged.
    batch->patternEdit->setText("http://www.x.y/a.php?id=(*)&p=*");
    batch->rangeFromEdit->setText("3");
    // The fraction is cut off, not rounded: 1.5 counts as 1. With a start of 3 the numbers run
    // downwards as 3, 2, 1.
    batch->rangeToEdit->setText("1.5");
    QPointer<BatchUrlDialog> watched = batch;
    batch->generateButton->click();
    flushDeletes();
    EXPECT_TRUE(watched.isNull());
    EXPECT_TRUE(dialog_->isEnabled());
    EXPECT_EQ(dialog_->listText(),
              "oldhttp://www.x.y/a.php?id=3&p=*\r\nhttp://www.x.y/a.php?id=2&p=*\r\n"
              "http://www.x.y/a.php?id=1&p=*\r\n");
    // "=" is stored as a word and turned back on loading, so the pattern survives the settings
    // file. The reopened window below shows the way back.
    EXPECT_EQ(readSetting("主体网址", ""), "http://www.x.y/a.php?id等于(*)&p等于*");

    // Reopened: the pattern comes back with "=", and a click keeps it.
    dialog_->pageListEdit->clear();
    dialog_->batchGenerateButton->click();
    batch = modalOf<BatchUrlDialog>();
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->patternEdit->text(), QString("http://www.x.y/a.php?id=(*)&p=*"));
    EXPECT_EQ(batch->rangeFromEdit->text(), QString("3"));
    EXPECT_EQ(batch->rangeToEdit->text(), QString("1.5"));
    // Only the example is emptied by a click; a pattern of the user's own must stay.
    QTest::mouseClick(batch->patternEdit, Qt::LeftButton);
    EXPECT_EQ(batch->patternEdit->text(), QString("http://www.x.y/a.php?id=(*)&p=*"));

    // An empty list: the first generated address decides the folder.
    batch->patternEdit->setText("http://img.z.w/p_(*).htm");
    batch->rangeFromEdit->setText("5");
    // Equal bounds give exactly one address.
    batch->rangeToEdit->setText("5");
    batch->generateButton->click();
    flushDeletes();
    EXPECT_EQ(dialog_->listText(), "http://img.z.w/p_5.htm\r\n");
    EXPECT_EQ(dialog_->saveFolderEdit->text().toStdString(), root() + "img_z_w/");

    // Cancel leaves the list alone but still saves.
    dialog_->batchGenerateButton->click();
    batch = modalOf<BatchUrlDialog>();
    ASSERT_NE(batch, nullptr);
    batch->rangeToEdit->setText("99");
    batch->batchCancelButton->click();
    flushDeletes();
    EXPECT_EQ(dialog_->listText(), "http://img.z.w/p_5.htm\r\n");
    EXPECT_EQ(readSetting("主体范围2", ""), "99");
}

// 1 -> 200,000 takes minutes if every appended line re-derives the folder
// from the whole list: the folder is derived once and the list grows in
// steps of bounded size, so the windows keep painting.
TEST_F(DialogTest, BatchOfTwoHundredThousandIsBoundedWork) {
    SinglePageTaskDialog& d = *dialog_;
    d.pageListEdit->clear();
    // Read after the clear, so that any update the clear itself causes stays out of the count.
    const int before = d.folderUpdates();
    dialog_->batchGenerateButton->click();
    auto* batch = modalOf<BatchUrlDialog>();
    ASSERT_NE(batch, nullptr);
    batch->patternEdit->setText("http://big.example/p/(*).html");
    batch->rangeFromEdit->setText("1");
    batch->rangeToEdit->setText("200000");
    std::vector<std::string> asked;
    QTimer answer;
    // Answers the question with Yes, which BoxAnswerer cannot do, as it presses Ok.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        asked.push_back(box->text().toStdString());
        box->button(QMessageBox::Yes)->click();
    });
    answer.start(5);
    // Returns once the question is answered. The addresses are added by later events, which is why
    // the loop below has to process them.
    batch->generateButton->click();
    answer.stop();
    EXPECT_EQ(asked, std::vector<std::string>{"将生成 200000 个网址,是否继续?"});

    // Meanwhile the list is being filled: no start, no edits.
    EXPECT_TRUE(d.appending());
    EXPECT_FALSE(d.startDownloadButton->isEnabled());
    EXPECT_TRUE(d.pageListEdit->isReadOnly());
    int steps = 0;
    // The cap of 1000 only keeps a filling that never ends from hanging the test; the real bound
    // is checked after the loop.
    while (d.appending() && steps < 1000) {
        QCoreApplication::processEvents();
        ++steps;
    }
    ASSERT_FALSE(d.appending());
    // One event per step of at most kAddressesPerStep lines: 50 of them.
    EXPECT_LE(steps, 200000 / kAddressesPerStep + 1);
    EXPECT_EQ(d.folderUpdates() - before, 1);
    // Each of the 200,000 lines ends with a line break, which leaves one empty block after the
    // last.
    EXPECT_EQ(d.pageListEdit->document()->blockCount(), 200001);
    EXPECT_EQ(d.saveFolderEdit->text().toStdString(), root() + "big_example/");
    EXPECT_TRUE(d.startDownloadButton->isEnabled());
    EXPECT_FALSE(d.pageListEdit->isReadOnly());
    const std::string list = d.listText();
    // rfind with position 0 tests for a prefix and does not search the rest of the long string.
    EXPECT_EQ(list.rfind("http://big.example/p/1.html\r\nhttp://big.example/p/2.html\r\n", 0), 0u);
    EXPECT_TRUE(
        list.ends_with("http://big.example/p/199999.html\r\nhttp://big.example/p/200000.html\r\n"));
    // Typing in the long list still re-derives from the first line alone.
    QTest::keyClick(d.pageListEdit, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(d.pageListEdit, "x");
    // One typed character adds one update: the first came from the batch, the second from this
    // key.
    EXPECT_EQ(d.folderUpdates() - before, 2);
}

// The count includes both bounds. 1 to 100000 passes without a question, and one more address
// asks. 0 to 1000000 is 1,000,001 addresses and one too many. " 2.5" to "+4" is accepted despite
// the blank and the sign, and gives 2, 3 and 4.
TEST_F(DialogTest, BatchAsksAboveAHundredThousandAndRefusesTooManyOrNoNumber) {
    struct Case {
        const char *from, *to;
        QMessageBox::StandardButton answer;
        // Empty when no box may appear; the answer is then not used.
        std::string message;
        bool generated;
    } cases[] = {
        {"1", "100000", QMessageBox::NoButton, "", true},
        {"100001", "1", QMessageBox::No, "将生成 100001 个网址,是否继续?", false},
        {"0", "1000000", QMessageBox::Ok, "一次最多生成 1000000 个网址,请缩小范围", false},
        {"1", "2147483647", QMessageBox::Ok, "一次最多生成 1000000 个网址,请缩小范围", false},
        // A bound that is no number would count as 0.
        {"abc", "3", QMessageBox::Ok, "请输入数字: abc", false},
        {"1", "", QMessageBox::Ok, "请输入数字: ", false},
        {" 2.5", "+4", QMessageBox::NoButton, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        // The line break makes this two blocks, so more than two at the end means that addresses
        // were added.
        dialog_->pageListEdit->setPlainText("kept\n");
        dialog_->batchGenerateButton->click();
        // A batch that goes through may delete its window before the case ends, so the pointer has
        // to notice that.
        QPointer<BatchUrlDialog> batch = modalOf<BatchUrlDialog>();
        ASSERT_TRUE(batch);
        batch->patternEdit->setText("http://n.example/(*)");
        batch->rangeFromEdit->setText(c.from);
        batch->rangeToEdit->setText(c.to);
        std::vector<std::string> seen;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            seen.push_back(box->text().toStdString());
            box->button(c.answer)->click();
        });
        answer.start(5);
        batch->generateButton->click();
        answer.stop();
        EXPECT_EQ(seen, c.message.empty() ? std::vector<std::string>{}
                                          : std::vector<std::string>{c.message});
        while (dialog_->appending()) QCoreApplication::processEvents();
        EXPECT_EQ(dialog_->pageListEdit->document()->blockCount() > 2, c.generated);
        // A window still open is closed and flushed here, so the next case finds its own new one.
        if (batch) batch->close();
        flushDeletes();
    }
}

TEST_F(DialogTest, KeysTabLeavesTheListEnterStartsEscapeCloses) {
    SinglePageTaskDialog& d = *dialog_;
    // Without an active window QApplication::focusWidget() would be null, and the check after Tab
    // would pass for the wrong reason.
    QApplication::setActiveWindow(&d);
    d.pageListEdit->setPlainText("a.example/1.html");
    d.pageListEdit->setFocus();
    QTest::keyClick(d.pageListEdit, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(d.pageListEdit, Qt::Key_Tab);
    // Tab must move on without leaving a character; with Ctrl it inserts one, as checked below.
    EXPECT_EQ(d.listText(), "a.example/1.html");
    EXPECT_NE(QApplication::focusWidget(), d.pageListEdit);
    d.pageListEdit->setFocus();
    QTest::keyClick(d.pageListEdit, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(d.listText(), "a.example/1.html\t");
    // Enter in the list is a new line there.
    QTest::keyClick(d.pageListEdit, Qt::Key_Return);
    EXPECT_EQ(d.listText(), "a.example/1.html\t\r\n");
    EXPECT_TRUE(d.isVisible());

    // Escape closes the window.
    QPointer<SinglePageTaskDialog> watched = dialog_;
    QTest::keyClick(d.saveFolderEdit, Qt::Key_Escape);
    flushDeletes();
    EXPECT_TRUE(watched.isNull());

    // Enter elsewhere starts: a closed loopback port ends the task at once.
    dialog_ = open();
    writeSetting("Retries", "0");
    // The second address has blanks in front and still counts as a page: the status and the title
    // both speak of two.
    dialog_->pageListEdit->setPlainText("http://127.0.0.1:1/enter.html\n  http://127.0.0.1:1/b\n");
    dialog_->saveFolderEdit->setText(QString::fromStdString(g_root + "/enter"));
    watched = dialog_;
    QTest::keyClick(dialog_->saveFolderEdit, Qt::Key_Return);
    flushDeletes();
    EXPECT_TRUE(watched.isNull());
    for (int i = 0; i < 500 && workerRunning(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(workerRunning());
    EXPECT_EQ(reporter_.runFolder(), g_root + "/enter/");
    // Only the start is compared, because the text goes on after it with details of the failures.
    EXPECT_EQ(reporter_.status(1).rfind("任务完成! 2 个网页无法读取", 0), 0u)
        << reporter_.status(1);
    EXPECT_EQ(reporter_.caption(), baseTitle() + " - http://127.0.0.1:1/enter.html 等 2 个网页");
}

// The 56-pixel boxes show the largest bound whole, whatever the font.
TEST_F(DialogTest, SizeBoxesShowTheirWholeNumbers) {
    // The font belongs to the whole application, so it is put back at the end for the tests that
    // follow.
    const QFont original = QApplication::font();
    for (double points : {8.0, 10.0, 12.0, 15.0}) {
        SCOPED_TRACE(points);
        QFont f = original;
        f.setPointSizeF(points);
        QApplication::setFont(f);
        // The window is built anew for each size, so that its boxes are laid out with the font
        // just set.
        closeAndReopen();
        EXPECT_EQ(dialog_->maxSizeCombo->width(), 56);
        EXPECT_TRUE(forms::showsWhole(dialog_->maxSizeCombo, "30000"));
        EXPECT_TRUE(forms::showsWhole(dialog_->minSizeCombo, "30000"));
    }
    QApplication::setFont(original);
}

// Writes each UTF-16 unit low byte first and without a byte order mark: "h", 0x0068, becomes 68
// 00. Characters outside the basic plane are already two units in a QString and need no extra
// care.
std::string utf16le(const QString& s) {
    std::string out;
    for (QChar c : s) {
        out.push_back(static_cast<char>(c.unicode() & 0xFF));
        out.push_back(static_cast<char>(c.unicode() >> 8));
    }
    return out;
}

// Passes the length along, because UTF-16 text is full of zero bytes that would end a C string
// early.
QByteArray bytes(const std::string& s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// A pagination bar of the page http://www.pics.example/album/set/page_2.html.
const std::string kSource = "http://www.pics.example/album/set/page_2.html";
// Mixes the link forms an import has to handle: a picture with a path from the site's root, page
// names relative to the source page, links that occur twice, and "&amp;", which has to come out as
// "&".
const std::string kBar =
    "<div class=\"pages\"><a href=\"page_1.html\"><img src=\"/img/prev.gif\">上一页</a>"
    "<a href=\"page_1.html\">1</a><a href=\"page_2.html\">2</a>"
    "<a href=\"page_3.html?from=bar&amp;n=3\">3</a><a "
    "href=\"page_3.html?from=bar&amp;n=3\">下一页</a></div>";
// The folder part of the source address, against which the relative page names resolve.
const std::string kAlbum = "http://www.pics.example/album/set/";
// Each address once, in the bar's order.
const std::vector<std::string> kImported{"http://www.pics.example/img/prev.gif",
                                         kAlbum + "page_1.html", kAlbum + "page_2.html",
                                         kAlbum + "page_3.html?from=bar&n=3"};

// Relative links need the address of their page, and each form carries it elsewhere: in the HTML
// Format data, in a separate UTF-16 entry, or in a separate entry of plain bytes. All three must
// lead to the same list.
TEST_F(DialogTest, PaginationImportReadsEachClipboardForm) {
    struct Case {
        const char* what;
        std::vector<std::pair<QString, QByteArray>> forms;
    } cases[] = {
        {"Windows HTML Format",
         {{"application/x-qt-windows-mime;value=\"HTML Format\"",
           bytes(htmlFormatOf(kBar, kSource))}}},
        {"Firefox",
         {{"text/html",
           bytes("<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\">" + kBar)},
          {"text/x-moz-url-priv", bytes(utf16le(QString::fromStdString(kSource)))}}},
        {"Chromium",
         {{"text/html", bytes("<meta charset='utf-8'>" + kBar)},
          {"chromium/x-source-url", bytes(kSource)}}},
    };
    for (const Case& c : cases) {
        // Never deleted here: the clipboard takes ownership in setMimeData().
        auto* data = new QMimeData;
        for (const auto& [format, content] : c.forms) data->setData(format, content);
        QGuiApplication::clipboard()->setMimeData(data);

        // Starts every case from the same single line. Its line break keeps the first imported
        // address from being glued to it.
        dialog_->pageListEdit->setPlainText("http://first.example/x.html\n");
        dialog_->importPagesButton->click();
        auto* import = modalOf<PaginationImportDialog>();
        ASSERT_NE(import, nullptr) << c.what;
        QPointer<PaginationImportDialog> watched = import;
        import->copiedButton->click();
        flushDeletes();
        EXPECT_TRUE(watched.isNull()) << c.what;

        std::string want = "http://first.example/x.html\r\n";
        for (const std::string& a : kImported) want += a + "\r\n";
        EXPECT_EQ(dialog_->listText(), want) << c.what;
    }
}

// Five lines go in and two come out. The blanks are trimmed, the line that is no address is
// dropped, first.example is already in the list, and a.example comes twice but is taken once.
TEST_F(DialogTest, PaginationImportTakesAPlainListOnceEach) {
    dialog_->pageListEdit->setPlainText("http://first.example/x.html\n");
    // As a text editor copies it: blanks around, a line that is no address,
    // one the list has, one twice.
    QGuiApplication::clipboard()->setText(
        "http://a.example/1.html\r\n  https://a.example/2.html \nnot an address\n"
        "http://first.example/x.html\nhttp://a.example/1.html\n");
    dialog_->importPagesButton->click();
    auto* import = modalOf<PaginationImportDialog>();
    ASSERT_NE(import, nullptr);
    import->copiedButton->click();
    flushDeletes();
    EXPECT_EQ(dialog_->listText(),
              "http://first.example/x.html\r\nhttp://a.example/1.html\r\n"
              "https://a.example/2.html\r\n");
}

TEST_F(DialogTest, PaginationImportWithoutHtmlKeepsTheWindowOpen) {
    dialog_->importPagesButton->click();
    auto* import = modalOf<PaginationImportDialog>();
    ASSERT_NE(import, nullptr);
    EXPECT_FALSE(dialog_->isEnabled());
    EXPECT_TRUE(import->copiedButton->isEnabled());
    EXPECT_TRUE(owner_->isEnabled());
    EXPECT_EQ(import->windowTitle(), QString("导入分页 (本功能只做处理分页用，如无分页则不需用)"));
    EXPECT_EQ(import->size(), QSize(486, 520));
    EXPECT_EQ(import->instructionPicture->pixmap().size(), QSize(434, 381));
    EXPECT_EQ(import->tipLabel->parentWidget(), import->instructionPicture);
    EXPECT_EQ(import->tipLabel->geometry(), QRect(45, 119, 379, 16));

    // Overwrites whatever an earlier test left on the clipboard, which could hold addresses.
    QGuiApplication::clipboard()->setText("no address in this text");
    const std::string before = dialog_->listText();
    {
        BoxAnswerer answers;
        import->copiedButton->click();
        EXPECT_EQ(answers.texts, std::vector<std::string>{"未复制到任何分页数据"});
        EXPECT_EQ(answers.titles, std::vector<std::string>{"提示"});
    }
    // Gives a wrongly closed window the chance to disappear before the checks that it is still
    // there.
    flushDeletes();
    ASSERT_NE(modalOf<PaginationImportDialog>(), nullptr);
    EXPECT_TRUE(import->isVisible());
    EXPECT_EQ(dialog_->listText(), before);

    QPointer<PaginationImportDialog> watched = import;
    import->importCancelButton->click();
    flushDeletes();
    EXPECT_TRUE(watched.isNull());
    EXPECT_EQ(dialog_->listText(), before);
}

}  // namespace

// The order matters: the environment has to be set before QApplication reads it, and the
// application values have to be prepared before a test asks for them.
int main(int argc, char** argv) {
    // A folder of this process, so parallel test processes do not share settings.
    std::string tmpl = (fs::temp_directory_path() / "pictorva-spdlg-XXXXXX").string();
    // mkdtemp writes the generated name into the string's own buffer, so tmpl holds the real path
    // afterwards.
    if (!::mkdtemp(tmpl.data())) return 1;
    g_root = tmpl;
    ::setenv("HOME", g_root.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (g_root + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (g_root + "/config").c_str(), 1);
    const std::string runtime = g_root + "/runtime";
    fs::create_directories(runtime);
    // Qt expects the runtime folder to be open to its owner only.
    fs::permissions(runtime, fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The platform variable above is set without overwriting, so a platform chosen by the caller
    // still wins.
    QApplication app(argc, argv);
    FolderRoots roots{g_root + "/data", g_root + "/config", g_root + "/Pictures"};
    // Fills the values behind root() and the settings path; without them no test can run.
    if (!prepareApplication(roots)) return 1;
    ::testing::InitGoogleTest(&argc, argv);
    // The result is kept, so the temporary folder is removed whether the tests pass or fail.
    const int rc = RUN_ALL_TESTS();
    fs::remove_all(g_root);
    return rc;
}
