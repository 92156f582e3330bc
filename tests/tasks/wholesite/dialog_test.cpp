/*
 * Drives the dialog that sets up a whole-site picture download, through simulated clicks and keys,
 * and checks the effects in widgets, stored settings, queue databases and a recording reporter.
 * DialogTest prepares the application in a temporary folder, opens the dialog under a parent
 * widget and finds its controls by object name. Message boxes block the click that raises them, so
 * a BoxAnswerer must exist before the click and answers from a timer. A started download runs on a
 * worker, so tests let the window close, wait for the worker, and only then read the results.
 * Addresses on port 1 of the loopback make such walks fail quickly, while one test uses a local
 * site with real pages.
 */
#include "tasks/wholesite/dialog.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <future>
#include <thread>

#include "app/appvalues.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/state.h"
#include "store/store.h"
#include "support/recorder.h"
#include "support/site.h"
#include "tasks/wholesite/start.h"

using namespace pictorva;
using wholesite::WholeSiteTaskDialog;
using Queue = std::vector<std::pair<std::string, int>>;

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// The texts and icon are copied out because the click that follows ends the box.
struct SeenBox {
    QString title, text;
    QMessageBox::Icon icon;
};

// Answers the message boxes that come up, in order, and keeps what they said.
class BoxAnswerer {
  public:
    // The timer callback keeps a pointer to this object, so it must stay where it was built; the
    // QTimer member already rules out copying. Timer events still arrive while a modal box runs
    // its own event loop, which is what lets this code answer a box from within the click that
    // opened it.
    explicit BoxAnswerer(std::vector<QMessageBox::StandardButton> answers)
        : answers_(std::move(answers)) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Other modal windows and moments without a box are passed over until the next tick.
            // Once the answers are used up, a further box is neither recorded nor clicked.
            if (!box || next_ >= answers_.size()) return;
            seen.push_back({box->windowTitle(), box->text(), box->icon()});
            // The box must have the button asked for, as the lookup gives null otherwise. next_
            // moves on before the click, so a tick that runs during the click already sees the
            // following answer.
            box->button(answers_[next_++])->click();
        });
        timer_.start();
    }
    std::vector<SeenBox> seen;

  private:
    std::vector<QMessageBox::StandardButton> answers_;
    // Index of the next answer to give; it equals seen.size() between ticks as long as the test
    // leaves seen alone.
    std::size_t next_ = 0;
    QTimer timer_;
};

class DialogTest : public ::testing::Test {
  protected:
    // The order matters: the folders are prepared first, then the main database is opened, and
    // root_ is read from the values that belong to these roots. A failed ASSERT ends the setup and
    // gtest skips the test body.
    void SetUp() override {
        FolderRoots roots{tmp_.path() + "data", tmp_.path() + "config", tmp_.path() + "Pictures"};
        ASSERT_TRUE(prepareApplication(roots));
        ASSERT_TRUE(openMainDatabase());
        root_ = q(appValues().pictureRoot);
    }
    void TearDown() override {
        // Deleting here rather than leaving it to owner_ matters because members go in reverse
        // order: rep_, which was handed to the dialog, would be gone before owner_ deleted its
        // children. If the dialog has already closed, the pointer is null and the delete does
        // nothing.
        delete dialog_.data();
        waitForWorker();
        // The connection is closed only after the wait, so no worker is running by then unless the
        // wait itself has failed.
        store::close(mainConnection());
    }

    // The dialog is looked up by type among the children of owner_, so an earlier one has to be
    // really deleted before the next opening, or the search could return the old window. Tests
    // that open twice call letCloseFinish() or delete the dialog in between.
    WholeSiteTaskDialog* open() {
        openWholeSiteDialog(&owner_, rep_);
        dialog_ = owner_.findChild<WholeSiteTaskDialog*>();
        EXPECT_NE(dialog_, nullptr);
        dialog_->activateWindow();
        // Keyboard focus belongs to the active window, and the focus checks and key presses in the
        // tests build on that.
        QApplication::setActiveWindow(dialog_);
        return dialog_;
    }
    template <class T>
    T* child(const char* name) {
        // The name is the Qt object name and the type must match too; a failure prints the name
        // that was looked for.
        T* w = dialog_->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QComboBox* urlCombo() { return child<QComboBox>("urlCombo"); }
    QLineEdit* folderEdit() { return child<QLineEdit>("saveFolderEdit"); }
    QCheckBox* box(const char* name) { return child<QCheckBox>(name); }
    QPushButton* button(const char* name) { return child<QPushButton>(name); }

    // Closing deletes the window later; this lets it go now.
    void letCloseFinish() {
        // processEvents() does not carry out deferred deletes, so they are sent by type first; the
        // null receiver means all objects. A window that was not closed survives this, which is
        // why tests can call it and then check dialog_.isNull() either way.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    // Polls for up to 1000 × 10 ms, about ten seconds, without running the event loop. The ASSERT
    // needs a void function and leaves only this helper, so a timeout marks the test as failed but
    // the caller goes on.
    static void waitForWorker() {
        for (int i = 0; i < 1000 && workerRunning(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_FALSE(workerRunning());
    }

    // Declared first and so destroyed last, after the widgets and the reporter.
    sitetest::TempFolder tmp_;
    QWidget owner_;
    RecordingReporter rep_;
    // Turns null by itself when the dialog is destroyed, which is how the tests tell a closed
    // window from one that stayed open.
    QPointer<WholeSiteTaskDialog> dialog_;
    QString root_;
};

TEST_F(DialogTest, FirstOpeningShowsTheDesignedDefaults) {
    open();
    EXPECT_EQ(dialog_->windowTitle(), QString::fromUtf8("新建整站图片下载任务"));
    EXPECT_EQ(dialog_->geometry(), QRect(50, 50, 581, 373));
    EXPECT_TRUE(dialog_->isWindow());
    // Having a parent makes it neither an embedded widget nor modal, so the main window stays
    // usable and another task can start while it is open.
    EXPECT_FALSE(dialog_->isModal());
    EXPECT_EQ(child<QGroupBox>("saveGroup")->geometry(), QRect(12, 170, 544, 111));
    EXPECT_EQ(urlCombo()->geometry(), QRect(148, 27, 374, 20));
    EXPECT_EQ(folderEdit()->geometry(), QRect(131, 68, 390, 22));
    EXPECT_EQ(button("startDownloadButton")->text(), QString::fromUtf8("开始下载(&S)"));
    EXPECT_EQ(button("cancelButton")->geometry(), QRect(421, 294, 113, 31));

    // No address has been remembered in this test, so the list is empty and the save folder is the
    // bare picture root.
    EXPECT_EQ(urlCombo()->count(), 0);
    EXPECT_EQ(urlCombo()->currentText(), "");
    EXPECT_EQ(folderEdit()->text(), root_);
    EXPECT_TRUE(box("jpgCheck")->isChecked());
    for (const char* name : {"gifCheck", "pngCheck", "icoCheck", "webpCheck", "avifCheck",
                             "svgCheck", "sizeLimitCheck"})
        EXPECT_FALSE(box(name)->isChecked()) << name;

    auto* minCombo = child<QComboBox>("minSizeCombo");
    auto* maxCombo = child<QComboBox>("maxSizeCombo");
    QStringList minItems;
    for (int i = 0; i < minCombo->count(); ++i) minItems << minCombo->itemText(i);
    // Steps of one up to 10, then steps of ten up to 100.
    EXPECT_EQ(minItems.join(","), "0,1,2,3,4,5,6,7,8,9,10,20,30,40,50,60,70,80,90,100");
    EXPECT_EQ(maxCombo->count(), 3);
    EXPECT_EQ(minCombo->currentText(), "30");
    EXPECT_EQ(maxCombo->currentText(), "30000");
    // The bounds show their values but cannot be changed while sizeLimitCheck is off.
    EXPECT_FALSE(minCombo->isEnabled());
    EXPECT_FALSE(maxCombo->isEnabled());
    EXPECT_EQ(child<QLabel>("onlySaveLabel")->palette().color(QPalette::WindowText),
              QApplication::palette().color(QPalette::WindowText));
    EXPECT_EQ(dialog_->focusWidget(), urlCombo());
}

TEST_F(DialogTest, RecentAddressesAreListedNewestFirst) {
    for (const char* a : {"http://one.example/", "http://two.example/", "http://three.example/"})
        ASSERT_TRUE(store::rememberStartUrl(mainConnection(), a));
    open();
    ASSERT_EQ(urlCombo()->count(), 3);
    EXPECT_EQ(urlCombo()->itemText(0), "http://three.example/");
    EXPECT_EQ(urlCombo()->itemText(2), "http://one.example/");
    // A filled list must not preselect an entry: the address stays empty, and with it the folder
    // stays at the root.
    EXPECT_EQ(urlCombo()->currentText(), "");
    EXPECT_EQ(folderEdit()->text(), root_);

    urlCombo()->setCurrentIndex(1);
    emit urlCombo()->activated(1);
    EXPECT_EQ(folderEdit()->text(), root_ + "two_example/");
}

TEST_F(DialogTest, SaveFolderFollowsTheAddress) {
    open();
    QLineEdit* address = urlCombo()->lineEdit();
    QTest::keyClicks(address, "www.a");
    EXPECT_EQ(folderEdit()->text(), root_ + "www_a/");
    QTest::keyClicks(address, ".b/x");
    EXPECT_EQ(folderEdit()->text(), root_ + "www_a_b/");

    // A click replaces only an empty or default folder, and only with the left button.
    struct Case {
        QString before;
        Qt::MouseButton mouse;
        QString after;
    };
    const Case cases[] = {
        {"/home/me/mine", Qt::LeftButton, "/home/me/mine"},
        {"", Qt::LeftButton, root_ + "www_a_b/"},
        {root_, Qt::LeftButton, root_ + "www_a_b/"},
        {root_, Qt::RightButton, root_},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before.toStdString());
        folderEdit()->setText(c.before);
        QTest::mouseClick(folderEdit(), c.mouse);
        EXPECT_EQ(folderEdit()->text(), c.after);
    }

    // Typing into the folder has no effect of its own, a later address change wins.
    folderEdit()->clear();
    QTest::keyClicks(folderEdit(), "/home/me/typed");
    QTest::mouseClick(folderEdit(), Qt::LeftButton);
    EXPECT_EQ(folderEdit()->text(), "/home/me/typed");
    QTest::keyClicks(address, "y");
    EXPECT_EQ(folderEdit()->text(), root_ + "www_a_b/");
}

TEST_F(DialogTest, SizeLimitBoxSwitchesTheBounds) {
    // A dark theme: the label off takes the theme's light text, not black.
    const QPalette before = QApplication::palette();
    QPalette dark = before;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    // Set before the dialog opens, so the window is built under the dark theme. The palette
    // belongs to the whole application, and without the Restore object below the later tests would
    // inherit it.
    QApplication::setPalette(dark);
    struct Restore {
        QPalette p;
        ~Restore() { QApplication::setPalette(p); }
    } restore{before};
    open();
    auto* minCombo = child<QComboBox>("minSizeCombo");
    auto* label = child<QLabel>("onlySaveLabel");
    // A real click is used because switching the limit on is also expected to move the focus to
    // the lower bound.
    QTest::mouseClick(box("sizeLimitCheck"), Qt::LeftButton);
    EXPECT_TRUE(minCombo->isEnabled());
    EXPECT_TRUE(child<QComboBox>("maxSizeCombo")->isEnabled());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_EQ(dialog_->focusWidget(), minCombo);

    QTest::mouseClick(box("sizeLimitCheck"), Qt::LeftButton);
    EXPECT_FALSE(minCombo->isEnabled());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(230, 230, 230));
}

TEST_F(DialogTest, ChecksStopTheStartWithTheirMessage) {
    struct Case {
        const char* address;
        bool jpg;
        const char* folder;
        const char* message;
        const char* focus;
    };
    const Case cases[] = {
        {"", true, "/tmp/x/", "请设置网址", "urlCombo"},
        {"ftp://files.example/", true, "/tmp/x/", "只能下载 http 或 https 网址", "urlCombo"},
        {"www.a.b", false, "/tmp/x/", "请至少勾选一种要下载的图片类型", "jpgCheck"},
        {"www.a.b", true, "", "请设置保存目录", "saveFolderEdit"},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        urlCombo()->setEditText(c.address);
        box("jpgCheck")->setChecked(c.jpg);
        // Set after the address, because a change of address can rewrite the folder and would undo
        // the empty one in the last row.
        folderEdit()->setText(c.folder);
        // A new answerer for each row starts again at its first answer, and its seen list holds
        // only this row's box.
        BoxAnswerer answers({QMessageBox::Ok});
        QTest::mouseClick(button("startDownloadButton"), Qt::LeftButton);
        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(answers.seen[0].title, QString::fromUtf8("提示"));
        EXPECT_EQ(answers.seen[0].text, QString::fromUtf8(c.message));
        EXPECT_EQ(answers.seen[0].icon, QMessageBox::Information);
        // An ASSERT, as the lines below use the dialog and would follow a null pointer if it had
        // closed.
        ASSERT_FALSE(dialog_.isNull());
        EXPECT_TRUE(dialog_->isVisible());
        EXPECT_EQ(dialog_->focusWidget()->objectName(), c.focus);
        EXPECT_EQ(urlCombo()->currentText(), c.address);
    }
    // A refused start changes nothing: no run, no remembered address, no queue.
    EXPECT_EQ(rep_.runsStarted(), 0);
    EXPECT_FALSE(workerRunning());
    EXPECT_EQ(rep_.caption(), "");
    EXPECT_TRUE(store::recentStartUrls(mainConnection()).empty());
    EXPECT_FALSE(QFileInfo::exists(q(wholesite::queueFileOf("www.a.b"))));
}

// A window left open while another task started must leave that task alone.
TEST_F(DialogTest, StartIsRefusedWhileAnotherTaskRuns) {
    std::promise<void> release;
    // Static, so the state handed to the worker outlives the test body whichever way the test
    // ends.
    static pictorva::RunState blocker;
    // The worker sits in wait() until release is set, so the click below surely falls while a task
    // is running. A shared future keeps the lambda copyable, which a plain std::future would not.
    ASSERT_TRUE(startWorker(blocker, [done = release.get_future().share()] { done.wait(); }));
    // One row is put in beforehand, so that a start which clears the list would show up in the row
    // count at the end.
    rep_.showRow({});

    open();
    // Loopback port 1: should the start go through, its walk ends at once.
    urlCombo()->setEditText("www.ws.localhost:1/x");
    BoxAnswerer answers({QMessageBox::Ok});
    QTest::mouseClick(button("startDownloadButton"), Qt::LeftButton);
    release.set_value();
    waitForWorker();

    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].title, QString::fromUtf8("提示"));
    EXPECT_EQ(answers.seen[0].text, QString::fromUtf8("已有任务正在运行,请等它结束后再新建任务"));
    ASSERT_FALSE(dialog_.isNull());
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_EQ(rep_.runsStarted(), 0);
    EXPECT_EQ(rep_.rows().size(), 1u);
    EXPECT_EQ(rep_.caption(), "");
    EXPECT_FALSE(QFileInfo::exists(q(wholesite::queueFileOf("www.ws.localhost:1/x"))));
}

TEST_F(DialogTest, CancelKeepsTheChoicesForTheNextOpening) {
    open();
    box("jpgCheck")->setChecked(false);
    box("pngCheck")->setChecked(true);
    QTest::mouseClick(box("sizeLimitCheck"), Qt::LeftButton);
    // Not one of the listed values: the bound takes free text, and the checks below expect it back
    // as 5.9, neither rounded nor cut.
    child<QComboBox>("minSizeCombo")->setEditText("5.9");
    child<QComboBox>("maxSizeCombo")->setEditText("2000");
    // Pictures under way at once: 4 unless chosen, kept like the rest.
    EXPECT_EQ(child<QSpinBox>("jobsBox")->value(), 4);
    child<QSpinBox>("jobsBox")->setValue(8);
    QTest::mouseClick(button("cancelButton"), Qt::LeftButton);
    // The first window has to be gone before the second open(), which searches the same parent.
    letCloseFinish();
    EXPECT_TRUE(dialog_.isNull());

    // Check boxes are stored as the words 真 for on and 假 for off; the bounds and the count are
    // stored as their text.
    EXPECT_EQ(readSetting("Aset1", ""), "假");
    EXPECT_EQ(readSetting("Aset3", ""), "真");
    EXPECT_EQ(readSetting("Aset5", ""), "真");
    EXPECT_EQ(readSetting("Bset2", ""), "5.9");
    EXPECT_EQ(readSetting("Bset3", ""), "2000");
    EXPECT_EQ(readSetting("同时下载", ""), "8");

    open();
    EXPECT_FALSE(box("jpgCheck")->isChecked());
    EXPECT_TRUE(box("pngCheck")->isChecked());
    EXPECT_FALSE(box("gifCheck")->isChecked());
    EXPECT_TRUE(box("sizeLimitCheck")->isChecked());
    EXPECT_TRUE(child<QComboBox>("minSizeCombo")->isEnabled());
    EXPECT_EQ(child<QComboBox>("minSizeCombo")->currentText(), "5.9");
    EXPECT_EQ(child<QComboBox>("maxSizeCombo")->currentText(), "2000");
    EXPECT_EQ(child<QSpinBox>("jobsBox")->value(), 8);
    writeSetting("同时下载", "4");
}

// Nothing listens on port 1 of the loopback, so each walk ends at once.
TEST_F(DialogTest, StartAsksToResumeAnEarlierQueue) {
    const std::string typed = "www.ws.localhost:1/x";
    const std::string startUrl = "http://" + typed;
    // The name comes from the host: dots become underscores, the port stays as :1 and the path x
    // is dropped. Despite its ending the file is an SQLite database, as the direct sqlite3_open()
    // below relies on.
    const std::string dbPath = appValues().taskDbFolder + "www_ws_localhost:1_12.5.mdb";

    // No retries: the refused connections (robots.txt, the page) end at once.
    writeSetting("Retries", "0");
    // One full start with the given answers. The window is expected to be gone before the worker
    // is waited for, so the run must not depend on it. When this returns the worker has ended, and
    // the queue file and the reporter can be read without a race.
    auto startWith = [&](std::vector<QMessageBox::StandardButton> answers) {
        open();
        urlCombo()->setEditText(q(typed));
        child<QComboBox>("minSizeCombo")->setEditText("5.9");
        BoxAnswerer answerer(std::move(answers));
        QTest::mouseClick(button("startDownloadButton"), Qt::LeftButton);
        letCloseFinish();
        EXPECT_TRUE(dialog_.isNull());
        waitForWorker();
        return answerer.seen;
    };

    // No earlier file: no question, a fresh queue.
    rep_.showRow({});
    EXPECT_TRUE(startWith({}).empty());
    EXPECT_EQ(rep_.caption(), baseTitle() + " - " + startUrl);
    EXPECT_EQ(rep_.runFolder(), appValues().pictureRoot + "www_ws_localhost:1/");
    EXPECT_EQ(rep_.runsEnded(), 1);
    EXPECT_EQ(rep_.menuEnabled(), 0);
    // The row shown before the start is gone, so a new run clears the list.
    EXPECT_TRUE(rep_.rows().empty());
    // Nothing answers there: the walk says so, not that it completed.
    EXPECT_EQ(rep_.status(1).rfind("无法读取起始网页 " + startUrl + ": ", 0), 0u) << rep_.status(1);
    // A page that could not be read stays pending for the next walk.
    EXPECT_EQ(sitetest::queueRows(dbPath), (Queue{{startUrl, 0}}));
    EXPECT_EQ(store::recentStartUrls(mainConnection()).front(), startUrl);

    // A page left pending, as an interrupted walk leaves it.
    const std::string more = "http://www.ws.localhost:1/more.html";
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(dbPath.c_str(), &db), SQLITE_OK);
        // Only the address is given; the new row then counts as pending, as the pair {more, 0}
        // shows after the resume.
        sqlite3_exec(db, ("INSERT INTO DownLoadSetting (A_url) VALUES ('" + more + "')").c_str(),
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }

    const auto seen = startWith({QMessageBox::Yes});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, QString::fromUtf8("询问"));
    EXPECT_EQ(seen[0].text,
              QString::fromUtf8("此站点之前的网页已被下载过，续传(是) 或 重新下载(否)？"));
    EXPECT_EQ(seen[0].icon, QMessageBox::Question);
    EXPECT_EQ(rep_.caption(), baseTitle() + " - " + startUrl + " (续传)");
    // The kept queue goes on with its pending pages.
    EXPECT_EQ(sitetest::queueRows(dbPath), (Queue{{startUrl, 0}, {more, 0}}));
    EXPECT_EQ(rep_.status(3), "已分析网页 2 个");
    // rfind() with position 0 can match only at the very start, so this tests for a prefix and
    // leaves the rest of the message open.
    EXPECT_EQ(rep_.status(1).rfind("全部搜索完成! 2 个网页无法读取 (", 0), 0u) << rep_.status(1);

    EXPECT_EQ(startWith({QMessageBox::No}).size(), 1u);
    EXPECT_EQ(rep_.caption(), baseTitle() + " - " + startUrl);
    // Answering No builds the queue anew: the added page is gone and only the start address
    // remains.
    EXPECT_EQ(sitetest::queueRows(dbPath), (Queue{{startUrl, 0}}));
}

// A finished walk says so in the question; a resume into another folder
// than the walk's asks, and goes on in the walk's own folder.
TEST_F(DialogTest, FinishedWalkAndAnotherFolderAreToldBeforeTheResume) {
    const std::string typed = "www.done.localhost:1/";
    const std::string dbPath = wholesite::queueFileOf(typed);
    const std::string recorded = tmp_.path() + "walked/";
    {
        store::Connection c;
        // False is the expected result here, where the file did not exist before; the call still
        // leaves a database that can be opened.
        ASSERT_FALSE(store::prepareTaskDatabase(dbPath, {}));
        ASSERT_TRUE(store::openTaskDatabase(c, dbPath));
        ASSERT_TRUE(store::seedQueue(c, "http://" + typed));
        // The only queued page is marked as analysed, so nothing is pending and the question gains
        // its first line, 已全部分析.
        ASSERT_TRUE(store::markPageAnalysed(c, "http://" + typed));
        ASSERT_TRUE(store::setWalkFolder(c, recorded));
    }
    writeSetting("Retries", "0");
    open();
    urlCombo()->setEditText(q(typed));
    folderEdit()->setText(q(tmp_.path() + "elsewhere"));
    // The first Yes resumes the walk, the second agrees to go on in the recorded folder.
    BoxAnswerer answers({QMessageBox::Yes, QMessageBox::Yes});
    QTest::mouseClick(button("startDownloadButton"), Qt::LeftButton);
    letCloseFinish();
    waitForWorker();
    ASSERT_EQ(answers.seen.size(), 2u);
    EXPECT_EQ(answers.seen[0].text,
              q(typed + " 已全部分析\n此站点之前的网页已被下载过，续传(是) 或 重新下载(否)？"));
    EXPECT_EQ(answers.seen[1].text, q("此站点的遍历保存在 " + recorded + ",续传到该目录?"));
    EXPECT_EQ(rep_.runFolder(), recorded);
    // The folder typed in the window is not even created, as the run goes to the recorded one.
    EXPECT_FALSE(QFileInfo::exists(q(tmp_.path() + "elsewhere")));
}

// The walk keys of the settings file hold in the window too; a pattern
// there that is none refuses the start, saying which.
TEST_F(DialogTest, WalkKeysOfTheSettingsFileHold) {
    // Lives until the test body ends, and start() waits for the worker each time, so the site
    // outlasts the walks that read from it.
    sitetest::Site site;
    const std::string host = "www.keys.localhost";
    site.page(host, "/", "<img src=\"/p.jpg\"><img src=\"/skip.jpg\"><a href=\"/a.html\">a</a>");
    site.page(host, "/a.html", "<img src=\"/q.jpg\">");
    for (const char* p : {"/p.jpg", "/skip.jpg", "/q.jpg"})
        site.picture(host, p, sitetest::jpegBytes(300));
    // With depth 0 the start page is read and its pictures are fetched, but the link to /a.html is
    // not followed. The reject pattern takes out /skip.jpg, which leaves /p.jpg as the one picture
    // asked for.
    writeSetting("MaxDepth", "0");
    writeSetting("RejectRegex", "skip");
    auto start = [&](std::vector<QMessageBox::StandardButton> answers) {
        open();
        urlCombo()->setEditText(q(site.url(host, "/")));
        BoxAnswerer answerer(std::move(answers));
        QTest::mouseClick(button("startDownloadButton"), Qt::LeftButton);
        letCloseFinish();
        waitForWorker();
        return answerer.seen;
    };
    start({});
    EXPECT_EQ(site.count("GET", host, "/p.jpg"), 1);
    EXPECT_EQ(site.count("GET", host, "/skip.jpg"), 0);
    EXPECT_EQ(site.count("GET", host, "/a.html"), 0);

    // A lone opening bracket is not a valid pattern. The first run left a queue, so the resume
    // question comes first and the complaint about the pattern second; hence two answers.
    writeSetting("AcceptRegex", "(");
    const auto seen = start({QMessageBox::Yes, QMessageBox::Ok});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1].text.startsWith(QString::fromUtf8("正则表达式无效: (")))
        << seen[1].text.toStdString();
    // The refused start left the window open, so it is removed by hand.
    delete dialog_.data();
    // Still one request for the start page, the one from the first run, so the refused start
    // fetched nothing.
    EXPECT_EQ(site.count("GET", host, "/"), 1);
}

// Escape on the resume question is its 取消: nothing starts, nothing is lost.
TEST_F(DialogTest, CancelOnTheResumeQuestionStartsNothingAndKeepsTheQueue) {
    const std::string typed = "www.keep.localhost:1/";
    const std::string dbPath = appValues().taskDbFolder + "www_keep_localhost:1_12.5.mdb";
    const std::string pending = "http://www.keep.localhost:1/later.html";
    // Creates the queue file, so that the start finds an earlier walk and asks.
    ASSERT_TRUE(store::prepareTaskDatabase(dbPath, {}) == false);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(dbPath.c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, ("INSERT INTO DownLoadSetting (A_url) VALUES ('" + pending + "')").c_str(),
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    // Holds just the pending page and not the start address, so a start that seeded or rebuilt the
    // queue would differ from this copy.
    const Queue before = sitetest::queueRows(dbPath);
    rep_.showRow({});
    rep_.setCaption("before");

    open();
    urlCombo()->setEditText(q(typed));
    QString buttons;
    // BoxAnswerer presses a named button; this test needs the Escape key and the button labels, so
    // it has a timer of its own.
    QTimer escape;
    escape.setInterval(5);
    QObject::connect(&escape, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        for (QAbstractButton* b : box->buttons()) buttons += b->text() + "|";
        // Stopped before the key press, so the labels are collected once and no second Escape is
        // sent.
        escape.stop();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    escape.start();
    QTest::keyClick(urlCombo()->lineEdit(), Qt::Key_Return);  // Enter starts, as the button does
    // If the window had been closed it would be deleted here, which gives the null check below its
    // meaning.
    letCloseFinish();

    // One separator is added per button, so three of them mean three choices.
    EXPECT_EQ(buttons.count('|'), 3) << buttons.toStdString();
    ASSERT_FALSE(dialog_.isNull());  // the window stays for another choice
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_FALSE(workerRunning());
    EXPECT_EQ(sitetest::queueRows(dbPath), before);
    EXPECT_EQ(rep_.caption(), "before");
    EXPECT_EQ(rep_.rows().size(), 1u);
    // A started run leaves 0 here, as the resume test shows; -1 means the menu was not touched.
    EXPECT_EQ(rep_.menuEnabled(), -1);

    // Escape in the window itself closes it.
    QTest::keyClick(urlCombo()->lineEdit(), Qt::Key_Escape);
    letCloseFinish();
    EXPECT_TRUE(dialog_.isNull());
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication is built, because that is when the platform plugin is chosen.
    // The tests then need no display, and a value set from outside still wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Exists before any test runs, since the fixture holds a QWidget and widgets need an
    // application object. It also takes Qt's own options out of argv before gtest reads the rest.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
