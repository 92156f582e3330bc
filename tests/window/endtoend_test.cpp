// The program as the user drives it: the real main window with the real task
// windows and engines, against web sites served on the loopback.
#include <sqlite3.h>

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/appvalues.h"
#include "app/settings.h"
#include "support/searchservice.h"
#include "support/site.h"
#include "tasks/common/taskstart.h"
#include "tasks/imagesearch/dialog.h"
#include "tasks/singlepage/dialogs.h"
#include "tasks/wholesite/dialog.h"
#include "window/resultsmodel.h"
#include "window/statusparts.h"
#include "window/viewer.h"
#include "window_fixture.h"

namespace pictorva::testing {
namespace {

QString u8(const std::string& s) {
    return QString::fromStdString(s);
}

// Waits (does not time) for a condition while the window handles its events.
template <class F>
bool waitUntil(F done, int boundMs = 20000) {
    // The condition is tried before the clock, so one that already holds succeeds without handling
    // a single event. It runs on the calling thread between rounds of events and may therefore
    // look at widgets. False means that the bound passed first.
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > boundMs) return false;
        // Reports and timers reach the window only while events are handled, so a plain sleep here
        // would leave most conditions unchanged for good. The short sleep after it leaves time to
        // the server and engine threads.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The openers as the program installs them.
void installOpeners(MainWindow& w) {
    // Answers whether a task is under way, and if so tells the user first. The openers below do
    // nothing more when it returns true, so one task at a time is started from the toolbar.
    auto running = [&w] {
        if (!w.taskRunning()) return false;
        QMessageBox::information(&w, QString::fromUtf8("提示"),
                                 QString::fromUtf8(tasks::kTaskRunningNotice));
        return true;
    };
    // The openers outlive this function, so each holds its own copy of the local check; the window
    // is held by reference and has to live as long as they do.
    w.setTaskOpeners(
        [&w, running] {
            if (!running()) openWholeSiteDialog(w.dialogOwner(), w.reporter());
        },
        [&w, running] {
            if (!running()) singlepage::openSinglePageDialog(w.dialogOwner(), w.reporter());
        },
        [&w, running] {
            if (!running()) openImageSearchDialog(w.dialogOwner(), w.reporter());
        });
}

// A picture the viewer can decode, of a known size.
std::string pngOfSize(int width, int height) {
    // The picture is encoded in memory. PNG keeps the exact pixel size, which the viewer test
    // compares with the size of the viewer window.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Holds the answers to one address until released.
class Gate {
  public:
    // Called for each GET the site receives. A request for another address passes at once. For the
    // chosen one it first records the arrival, so the test knows that the transfer is under way,
    // then waits with the mutex released, which lets open() and reached() in. The predicate covers
    // a gate opened before the wait begins, and the 20 second bound lets the answer go even if
    // nobody opens it.
    void hold(const std::string& key) {
        std::unique_lock lock(m_);
        if (key != key_) return;
        reached_ = true;
        cv_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
    }
    // Has to come before the request is made: an answer that has already passed hold() is not
    // called back.
    void close(std::string key) {
        std::lock_guard lock(m_);
        key_ = std::move(key);
        open_ = false;
    }
    void open() {
        {
            std::lock_guard lock(m_);
            open_ = true;
        }
        // Notified after the lock is dropped, so the woken thread can take the mutex at once.
        cv_.notify_all();
    }
    bool reached() {
        std::lock_guard lock(m_);
        return reached_;
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    std::string key_;
    bool open_ = true;
    // Stays true once set, since close() does not reset it. A second close() in the same test
    // could not use reached() to learn of a new arrival.
    bool reached_ = false;
};

// Joins the window of the base fixture with a web site on the loopback and a gate that can hold
// back one of its answers. The helpers act as the user would, by clicks and keys, and read back
// what the window shows; each one that waits keeps the window's events running meanwhile.
class EndToEndTest : public WindowTest {
  protected:
    void SetUp() override {
        // The base comes first because the openers need its window. The hook sends each GET
        // through the gate, which starts open, so tests that never close it are not slowed.
        WindowTest::SetUp();
        installOpeners(*window_);
        site_.onGet([this](const std::string& key) { gate_.hold(key); });
    }
    void TearDown() override {
        // An engine must not outlive the window it reports to.
        gate_.open();
        stopControlledRun();
        EXPECT_TRUE(waitUntil([] { return !workerRunning(); }));
        WindowTest::TearDown();
    }

    // Names under .localhost stand for the loopback, so one server can play several sites that
    // differ by host name, as the walk needs to tell its own links from foreign ones.
    std::string host(const char* name) const { return std::string(name) + ".localhost"; }
    // The address the way a user types it: no scheme.
    std::string typed(const std::string& h, const std::string& path) const {
        return h + ":" + std::to_string(site_.port()) + path;
    }
    std::string url(const std::string& h, const std::string& path) const {
        return site_.url(h, path);
    }

    // Presses a toolbar button as the user does.
    void press(ToolButton b) {
        // Changes of state still waiting in the event queue are applied first, so the button is
        // judged as the user would see it. The check before the click makes a hidden or disabled
        // button fail here, with its number, and not later as a wait that runs out.
        QCoreApplication::processEvents();
        QWidget* button = window_->toolBar()->widgetForAction(window_->toolAction(b));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible() && button->isEnabled()) << int(b);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // 'e' enabled, 'd' disabled, '-' hidden, in toolbar order.
    std::string toolStates() {
        QCoreApplication::processEvents();
        std::string s;
        // Relies on the values 0 to 6 of ToolButton following the toolbar's order. A button
        // without a widget counts as hidden.
        for (int i = 0; i < 7; ++i) {
            QWidget* b = window_->toolBar()->widgetForAction(
                window_->toolAction(static_cast<ToolButton>(i)));
            s += !b || !b->isVisible() ? '-' : b->isEnabled() ? 'e' : 'd';
        }
        return s;
    }
    // The task window of the given kind that the user sees.
    template <class T>
    T* openWindow() {
        // Waits up to 5 seconds for a visible window of the type and gives null if none shows, so
        // callers check the result. Hidden ones are passed over, since a dialog from an earlier
        // task may still be a child of the window; among several visible ones the last in the list
        // wins.
        T* found = nullptr;
        waitUntil(
            [&] {
                for (T* w : window_->findChildren<T*>())
                    if (w->isVisible()) found = w;
                return found != nullptr;
            },
            5000);
        return found;
    }
    // As UTF-8, so a failed comparison prints readable text.
    std::string status(int part) const { return window_->statusParts()->part(part).toStdString(); }
    std::string cell(int row, int column) const {
        return window_->resultsModel()->text(row, column).toStdString();
    }
    int rows() const { return window_->resultsModel()->rowCount(); }

    // Until the engine has returned and every report it made is shown.
    bool waitForTaskEnd(const char* finalText) {
        // Both halves are needed: the text alone may be left from an earlier task with the same
        // ending, and the end of the run alone may come before its last text is shown. The text is
        // compared whole, so a trailing blank counts. The flush is done after a timeout too, so
        // that the checks which follow see all reports.
        const bool ended =
            waitUntil([&] { return !window_->taskRunning() && status(1) == finalText; });
        window_->flushReports();
        return ended;
    }

    // Goes the user's way from the toolbar button to the start button. If the dialog asks a
    // question, the last click returns only once the box is answered, so a BoxAnswer has to exist
    // before the call.
    void startWholeSite(const std::string& address) {
        press(ToolButton::NewWholeSite);
        auto* dialog = openWindow<wholesite::WholeSiteTaskDialog>();
        ASSERT_NE(dialog, nullptr);
        auto* combo = dialog->findChild<QComboBox*>("urlCombo");
        ASSERT_NE(combo, nullptr);
        QTest::keyClicks(combo->lineEdit(), u8(address));
        QTest::mouseClick(dialog->findChild<QPushButton*>("startDownloadButton"), Qt::LeftButton);
    }

    // Writes one address per line, in the given order. The flag ticks the PNG box in addition to
    // the kinds the dialog already has chosen.
    void startSinglePage(const std::vector<std::string>& pages, bool png = false) {
        press(ToolButton::NewSinglePage);
        auto* dialog = openWindow<singlepage::SinglePageTaskDialog>();
        ASSERT_NE(dialog, nullptr);
        QString list;
        for (const std::string& p : pages) list += u8(p) + "\n";
        dialog->pageListEdit->setPlainText(list);
        if (png) dialog->kindChecks[2]->setChecked(true);
        QTest::mouseClick(dialog->startDownloadButton, Qt::LeftButton);
    }

    // Declared before the site, so it is destroyed after it: the site's hook refers to the gate
    // and must not find it gone.
    Gate gate_;
    sitetest::Site site_;
};

// Answers the next message box with the given button and keeps its text.
struct BoxAnswer {
    std::string text;
    QTimer timer;
    // A message box runs its own event loop inside the click that opened it, so code after that
    // click is too late to answer. The timer is armed beforehand and looks every 5 ms, from within
    // that loop, for a box on top.
    explicit BoxAnswer(QMessageBox::StandardButton answer) {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this, answer] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                // The text is copied and the timer stopped before the click, because the click
                // ends the box, and a timer still running would answer the next box as well.
                text = box->text().toStdString();
                timer.stop();
                box->button(answer)->click();
            }
        });
        timer.start();
    }
};

// Puts a page into the queue of a finished walk, straight through SQLite, to stand for one an
// interrupted walk had not reached. Only the address is given; the other columns keep their
// defaults.
void addPendingPage(const std::string& databasePath, const std::string& address) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(databasePath.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(
        sqlite3_exec(db, ("INSERT INTO DownLoadSetting (A_url) VALUES ('" + address + "')").c_str(),
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
}

TEST_F(EndToEndTest, WholeSiteWalkThenResume) {
    const std::string h = host("www.walk");
    const std::string other = host("elsewhere");
    // The start page offers one picture to take, one of a kind not wanted, one link to follow and
    // one that leaves the site. The second page links back, so a walk that forgot its visited
    // pages would count more than two.
    site_.page(h, "/",
               "<img src=\"/img/a.jpg\"><img src=\"/img/skip.gif\">"
               "<a href=\"/page2.html\">2</a><a href=\"" +
                   url(other, "/x.html") + "\">out</a>");
    site_.page(h, "/page2.html", "<img src=\"img/c.jpg\"><a href=\"/\">home</a>");
    site_.picture(h, "/img/a.jpg", sitetest::jpegBytes(2048));
    site_.picture(h, "/img/c.jpg", sitetest::jpegBytes(3584));
    site_.picture(h, "/img/skip.gif", sitetest::gifBytes(100));
    // No page links to this one, so the first walk cannot find it. Only the row added to the queue
    // later leads there.
    site_.page(h, "/page3.html", "<img src=\"/img/a.jpg\"><img src=\"/img/d.jpg\">");
    site_.picture(h, "/img/d.jpg", sitetest::jpegBytes(1024));

    const std::string typedAddress = typed(h, "/");
    const std::string siteName = "www_walk_localhost:" + std::to_string(site_.port());
    const std::string folder = appValues().pictureRoot + siteName + "/";
    const std::string dbPath = appValues().taskDbFolder + siteName + "_12.5.mdb";
    // File names drop the leading www, then join host, port and the folders of the address:
    // /img/a.jpg ends as walk_localhost_, the port, _img__a.jpg.
    const std::string prefix = "walk_localhost_" + std::to_string(site_.port()) + "_img__";

    startWholeSite(typedAddress);
    // The GIF of a walk that wants JPG only is counted at its end.
    ASSERT_TRUE(waitForTaskEnd("全部搜索完成! (因类型未选而略过 1 个: 1 gif)")) << status(1);

    // The program, the site and the progress.
    EXPECT_EQ(window_->windowTitle().toStdString(),
              baseTitle() + " - http://" + typedAddress + " - 已下载图片 2 个");
    ASSERT_EQ(rows(), 2);
    const struct {
        const char *number, *path, *size;
    } expected[] = {{"1", "/img/a.jpg", "2 KB"}, {"2", "/img/c.jpg", "3.5 KB"}};
    // The sizes follow from the bytes served: 2048 / 1024 = 2 KB and 3584 / 1024 = 3.5 KB. Adding
    // 5 to a path skips "/img/" and leaves the bare file name.
    for (int r = 0; r < 2; ++r) {
        SCOPED_TRACE(r);
        const std::string name = prefix + (expected[r].path + 5);
        EXPECT_EQ(cell(r, 0), expected[r].number);
        EXPECT_EQ(cell(r, 1), url(h, expected[r].path));
        EXPECT_EQ(cell(r, 2), name);
        EXPECT_EQ(cell(r, 3), expected[r].size);
        EXPECT_EQ(cell(r, 4), "已下载");
        EXPECT_EQ(cell(r, 5), folder + name);
    }
    EXPECT_EQ(sitetest::filesIn(folder),
              (std::vector<std::string>{prefix + "a.jpg", prefix + "c.jpg"}));
    EXPECT_EQ(sitetest::readFile(folder + prefix + "c.jpg"), sitetest::jpegBytes(3584));
    // Neither the foreign page nor the unwanted picture was even asked for; the GIF is ruled out
    // without a GET.
    EXPECT_EQ(site_.count("GET", other, "/x.html"), 0);
    EXPECT_EQ(site_.count("GET", h, "/img/skip.gif"), 0);

    EXPECT_EQ(status(2), "已下载图片 2 个");
    EXPECT_EQ(status(3), "已分析网页 2 个");
    EXPECT_EQ(status(4), "待分析网页 0 个");
    EXPECT_EQ(toolStates(), "eeee-ee");
    EXPECT_TRUE(window_->menuAction(MenuItem::NewWholeSite)->isEnabled());
    EXPECT_TRUE(window_->menuAction(MenuItem::NewSinglePage)->isEnabled());

    // An interrupted walk leaves a page pending; the second start resumes it.
    addPendingPage(dbPath, url(h, "/page3.html"));
    {
        BoxAnswer yes(QMessageBox::Yes);
        startWholeSite(typedAddress);
        // Can be read right away, since startWholeSite returned only after the box had been
        // answered.
        EXPECT_EQ(yes.text, "此站点之前的网页已被下载过，续传(是) 或 重新下载(否)？");
    }
    // No note on skipped kinds this time: the one page walked has no GIF.
    ASSERT_TRUE(waitForTaskEnd("全部搜索完成! "));
    EXPECT_EQ(window_->windowTitle().toStdString(),
              baseTitle() + " - http://" + typedAddress + " (续传) - 已下载图片 1 个");
    // The list starts over; the picture already on disk is skipped, with a row.
    ASSERT_EQ(rows(), 2);
    // a.jpg is on the pending page too but already saved, so its row carries no size and it does
    // not count in the title, which speaks of 1 picture.
    EXPECT_EQ(cell(0, 0), "1");
    EXPECT_EQ(cell(0, 1), url(h, "/img/a.jpg"));
    EXPECT_EQ(cell(0, 4), "跳过");
    EXPECT_EQ(cell(0, 3), "");
    EXPECT_EQ(cell(1, 0), "2");
    EXPECT_EQ(cell(1, 1), url(h, "/img/d.jpg"));
    EXPECT_EQ(cell(1, 4), "已下载");
    EXPECT_EQ(status(3), "已分析网页 1 个");
    // Counted over both walks: the resumed one asked neither for the saved picture nor for the
    // start page again.
    EXPECT_EQ(site_.count("GET", h, "/img/a.jpg"), 1);
    EXPECT_EQ(site_.count("GET", h, "/"), 1);
    EXPECT_EQ(sitetest::filesIn(folder).size(), 3u);
}

// A walk whose start page is missing says so and why; the menu and the
// toolbar can start the next task.
TEST_F(EndToEndTest, WalkWhoseStartPageFailsEndsWithTheReason) {
    // Nothing is registered under this address, so the site answers 404. The message names the
    // full address with its scheme, though it was typed without one.
    const std::string h = host("www.gone");
    startWholeSite(typed(h, "/missing.html"));
    const std::string expected = "无法读取起始网页 " + url(h, "/missing.html") + ": HTTP 404";
    ASSERT_TRUE(waitForTaskEnd(expected.c_str())) << status(1);
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(toolStates(), "eeee-ee");
    EXPECT_TRUE(window_->menuAction(MenuItem::NewWholeSite)->isEnabled());
    EXPECT_TRUE(window_->menuAction(MenuItem::NewSinglePage)->isEnabled());
}

// Addresses dropped onto the window start a single-page task of them.
TEST_F(EndToEndTest, DroppedAddressesRunAsASinglePageTask) {
    const std::string h = host("www.dropped");
    site_.page(h, "/a.html", "<img src=\"/p/one.jpg\">");
    site_.picture(h, "/p/one.jpg", sitetest::jpegBytes(1024));
    // The fixture installs only the openers of the three toolbar tasks, so the test adds the one
    // for drops itself.
    window_->setDropOpener([this](const std::vector<std::string>& addresses) {
        singlepage::startPages(window_->dialogOwner(), addresses, window_->reporter());
    });
    QMimeData data;
    // The same address is dropped twice; the single row and the single GET at the end show that it
    // is taken once.
    data.setText(u8(url(h, "/a.html") + "\n" + url(h, "/a.html") + "\n"));
    // As a drag does it: it enters the window, then drops.
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window_.get(), &enter);
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window_.get(), &drop);
    ASSERT_TRUE(waitForTaskEnd("任务完成!")) << status(1);
    ASSERT_EQ(rows(), 1);
    EXPECT_EQ(cell(0, 1), url(h, "/p/one.jpg"));
    EXPECT_EQ(site_.count("GET", h, "/a.html"), 1);
}

TEST_F(EndToEndTest, PauseLetsTheCurrentPictureFinishAndHoldsTheNext) {
    const std::string h = host("www.pause");
    site_.page(h, "/", "<img src=\"/slow.jpg\"><img src=\"/next.jpg\">");
    site_.picture(h, "/slow.jpg", sitetest::jpegBytes(5000));
    site_.picture(h, "/next.jpg", sitetest::jpegBytes(1500));
    gate_.close(h + "/slow.jpg");
    // One picture at a time, so there is a next one to hold back.
    writeSetting("同时下载", "1");

    startWholeSite(typed(h, "/"));
    // Once the request has reached the server, the pause is sure to fall in the middle of a
    // transfer.
    ASSERT_TRUE(waitUntil([&] { return gate_.reached(); }));
    press(ToolButton::Pause);
    // Pausing swaps the fourth and fifth buttons: ddd-eee here becomes ddde-ee after Continue. The
    // three that start tasks stay disabled, as a paused task still counts as running.
    EXPECT_EQ(toolStates(), "ddd-eee");
    // At once it says that it pauses, and for the picture under way.
    EXPECT_EQ(status(1).rfind("正在暂停: 等待 ", 0), 0u) << status(1);
    EXPECT_TRUE(waitUntil([&] { return status(1) == "正在暂停: 等待 1 个传输结束..."; }, 5000))
        << status(1);
    gate_.open();

    // The picture under way is finished: its row to the end, then the counter.
    ASSERT_TRUE(waitUntil([&] { return status(2) == "已下载图片 1 个"; }));
    EXPECT_EQ(cell(0, 4), "已下载");
    EXPECT_EQ(cell(0, 3), "4.88 KB");
    EXPECT_EQ(sitetest::filesIn(appValues().pictureRoot +
                                "www_pause_localhost:" + std::to_string(site_.port()) + "/")
                  .size(),
              1u);
    // Paused: the next picture is neither listed nor asked for.
    waitUntil([&] { return site_.count("GET", h, "/next.jpg") > 0; }, 500);
    window_->flushReports();
    EXPECT_EQ(site_.count("GET", h, "/next.jpg"), 0);
    EXPECT_EQ(site_.count("HEAD", h, "/next.jpg"), 0);
    EXPECT_EQ(rows(), 1);
    EXPECT_TRUE(window_->taskRunning());
    EXPECT_EQ(status(1), "用户已暂停下载!");

    press(ToolButton::Continue);
    EXPECT_EQ(toolStates(), "ddde-ee");
    // The gate is open by now, so after Continue the second picture runs through and the walk ends
    // by itself.
    ASSERT_TRUE(waitForTaskEnd("全部搜索完成! "));
    ASSERT_EQ(rows(), 2);
    EXPECT_EQ(cell(1, 1), url(h, "/next.jpg"));
    EXPECT_EQ(cell(1, 4), "已下载");
    EXPECT_EQ(site_.count("GET", h, "/next.jpg"), 1);
    EXPECT_EQ(status(2), "已下载图片 2 个");
    EXPECT_EQ(toolStates(), "eeee-ee");
}

// A single-page task, then an image search whose rows replace its rows.
TEST_F(EndToEndTest, SinglePageThenImageSearchClearsTheList) {
    const std::string h = host("www.single");
    // Both pages show shared.jpg, so four image tags make three rows, in the order of first
    // appearance.
    site_.page(h, "/one.html", "<img src=\"/p/first.jpg\"><img src=\"/p/shared.jpg\">");
    site_.page(h, "/two.html", "<img src=\"/p/shared.jpg\"><img src=\"/p/second.jpg\">");
    site_.picture(h, "/p/first.jpg", sitetest::jpegBytes(1024));
    site_.picture(h, "/p/shared.jpg", sitetest::jpegBytes(2048));
    site_.picture(h, "/p/second.jpg", sitetest::jpegBytes(512));

    // One address with a scheme and one without, as a user may mix them in the list.
    startSinglePage({url(h, "/one.html"), typed(h, "/two.html")});
    ASSERT_TRUE(waitForTaskEnd("任务完成!")) << status(1);
    const std::string folder =
        appValues().pictureRoot + "www_single_localhost:" + std::to_string(site_.port()) + "/";
    const std::string prefix = "single_localhost_" + std::to_string(site_.port()) + "_p__";
    ASSERT_EQ(rows(), 3);
    const char* paths[] = {"/p/first.jpg", "/p/shared.jpg", "/p/second.jpg"};
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(cell(r, 0), std::to_string(r + 1));
        EXPECT_EQ(cell(r, 1), url(h, paths[r]));
        EXPECT_EQ(cell(r, 4), "已下载");
        // Adding 3 skips "/p/" and leaves the file name behind the common prefix.
        EXPECT_EQ(cell(r, 5), folder + prefix + (paths[r] + 3));
    }
    EXPECT_EQ(cell(2, 3), "0.5 KB");
    // The files compare in alphabetical order, so second.jpg comes before shared.jpg here, unlike
    // in the rows.
    EXPECT_EQ(sitetest::filesIn(folder),
              (std::vector<std::string>{prefix + "first.jpg", prefix + "second.jpg",
                                        prefix + "shared.jpg"}));
    EXPECT_EQ(status(2), "已下载图片 3 个");
    EXPECT_EQ(status(3), "已分析网页 2 个");
    EXPECT_EQ(toolStates(), "eeee-ee");
    EXPECT_TRUE(window_->menuAction(MenuItem::NewSinglePage)->isEnabled());

    SearchService service;
    // The first result page holds two pictures and later ones are empty. The second address is
    // given in its encoded form and still has to appear plain in its row.
    service.answer = [&](int pn) {
        if (pn != 0) return std::string();
        return "{" + objEntry(service.url("/pics/one.png")) +
               objEntry(obfuscate(service.url("/pics/two.png"))) + "}";
    };
    // Points the search at the local service, and has to be set before the search starts.
    writeSetting("ImageSearchHost", service.host());

    press(ToolButton::NewImageSearch);
    auto* dialog = openWindow<imagesearch::ImageSearchDialog>();
    ASSERT_NE(dialog, nullptr);
    auto* keyword = dialog->findChild<QLineEdit*>("keywordEdit");
    auto* depth = dialog->findChild<QLineEdit*>("depthEdit");
    ASSERT_TRUE(keyword && depth);
    keyword->setText("e2e cats");
    // Depth 0 leads to a single query, which the count of searches below confirms.
    depth->setText("0");
    QTest::mouseClick(dialog->findChild<QPushButton*>("startButton"), Qt::LeftButton);
    ASSERT_TRUE(waitForTaskEnd("下载完成!")) << status(1);

    EXPECT_EQ(window_->windowTitle().toStdString(), "下载完成! - 已下载图片 2 个");
    ASSERT_EQ(service.searches().size(), 1u);
    EXPECT_EQ(service.searches()[0].word, "e2e cats");
    // The folder is named after the keyword without its blank: "e2e cats" gives e2ecats.
    const std::string searchFolder = appValues().pictureRoot + "e2ecats/";
    // The single-page task's rows are gone: they are no results of the search.
    ASSERT_EQ(rows(), 2);
    const char* names[] = {"one.png", "two.png"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const int r = i;
        EXPECT_EQ(cell(r, 0), std::to_string(i + 1));
        EXPECT_EQ(cell(r, 1), service.url(std::string("/pics/") + names[i]));
        // In the rows of a search this column holds the whole path, where the rows of a walk hold
        // just the file name.
        EXPECT_EQ(cell(r, 2), searchFolder + names[i]);
        EXPECT_EQ(cell(r, 4), "完成");
        EXPECT_EQ(sitetest::readFile(searchFolder + names[i]), kPng + names[i]);
    }
    EXPECT_EQ(status(2), "已下载图片 2 个");
    EXPECT_EQ(toolStates(), "eeee-ee");
}

// Stop ends a walk at once and keeps its queue for a later resume; the next
// tasks start with clean status parts and say why a picture failed.
TEST_F(EndToEndTest, StopEndsTheWalkAndTheNextTasksStartClean) {
    const std::string h = host("www.stop");
    site_.page(h, "/", "<img src=\"/slow.jpg\"><img src=\"/next.jpg\"><a href=\"/2.html\">2</a>");
    site_.picture(h, "/slow.jpg", sitetest::jpegBytes(5000));
    site_.picture(h, "/next.jpg", sitetest::jpegBytes(1500));
    site_.page(h, "/broken.html", "<img src=\"/here.jpg\"><img src=\"/gone.jpg\">");
    site_.picture(h, "/here.jpg", sitetest::jpegBytes(900));
    site_.page(h, "/empty.html", "<p>no pictures</p>");
    gate_.close(h + "/slow.jpg");

    EXPECT_FALSE(window_->stopAction()->isEnabled());
    startWholeSite(typed(h, "/"));
    ASSERT_TRUE(waitUntil([&] { return gate_.reached(); }));
    // The button is waited for on its own, as the request reaching the server does not mean that
    // the window has already enabled it.
    ASSERT_TRUE(waitUntil([&] { return window_->stopAction()->isEnabled(); }, 2000));
    QCoreApplication::processEvents();
    QWidget* stop = window_->toolBar()->widgetForAction(window_->stopAction());
    ASSERT_NE(stop, nullptr);
    QTest::mouseClick(stop, Qt::LeftButton);
    // The text changes within the click itself, before the engine has ended.
    EXPECT_EQ(status(1), "用户已停止下载!");
    EXPECT_FALSE(window_->stopAction()->isEnabled());
    // The answer is still held back by the server: the transfer is cut.
    ASSERT_TRUE(waitUntil([this] { return !window_->taskRunning(); }, 3000));
    EXPECT_TRUE(waitUntil([&] { return toolStates().substr(0, 3) == "eee"; }, 2000));
    window_->flushReports();
    // Checked again after the flush: reports the engine made while ending must not replace the
    // text of the stop.
    EXPECT_EQ(status(1), "用户已停止下载!");
    gate_.open();

    // The stopped walk is there to resume.
    {
        // The question itself proves that the queue was kept. Cancel starts nothing and leaves the
        // dialog open, so it is found and closed before the next task.
        BoxAnswer cancel(QMessageBox::Cancel);
        startWholeSite(typed(h, "/"));
        EXPECT_EQ(cancel.text, "此站点之前的网页已被下载过，续传(是) 或 重新下载(否)？");
    }
    EXPECT_FALSE(window_->taskRunning());
    auto* still = openWindow<wholesite::WholeSiteTaskDialog>();
    ASSERT_NE(still, nullptr);
    still->close();

    startSinglePage({url(h, "/broken.html")});
    ASSERT_TRUE(waitForTaskEnd("任务完成!")) << status(1);
    ASSERT_EQ(rows(), 2);
    EXPECT_EQ(cell(0, 4), "已下载");
    EXPECT_EQ(cell(1, 4), "下载失败");
    // The cell says only that the picture failed; the reason is in the tooltip of the address
    // column.
    EXPECT_EQ(window_->resultsModel()
                  ->data(window_->resultsModel()->index(1, 1), Qt::ToolTipRole)
                  .toString()
                  .toStdString(),
              "下载失败: HTTP 404");
    EXPECT_EQ(status(4), "");  // the walk's pending pages are gone

    // The row menu's retry fetches the failed picture again, now that it exists.
    site_.picture(h, "/gone.jpg", sitetest::jpegBytes(700));
    window_->setRetryOpener([this](const std::vector<PictureRecord>& failed) {
        singlepage::retryPictures(window_->dialogOwner(), failed, window_->reporter());
    });
    // Row 1 is the failed one. The menu entry is found by its text, so a change of wording has to
    // be made here too.
    QMenu* menu = window_->rowMenu(1);
    QAction* retry = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == QString::fromUtf8("重新下载失败的图片")) retry = a;
    ASSERT_NE(retry, nullptr);
    ASSERT_TRUE(retry->isEnabled());
    retry->trigger();
    ASSERT_TRUE(waitForTaskEnd("任务完成!")) << status(1);
    // In place: the saved row stays, the failed one is the retry's.
    ASSERT_EQ(rows(), 2);
    EXPECT_EQ(cell(0, 1), url(h, "/here.jpg"));
    EXPECT_EQ(cell(0, 4), "已下载");
    EXPECT_EQ(cell(1, 0), "2");
    EXPECT_EQ(cell(1, 1), url(h, "/gone.jpg"));
    EXPECT_EQ(cell(1, 4), "已下载");
    // Counts the retry alone. The picture saved earlier keeps its row but is neither counted again
    // nor, as the single GET below shows, fetched again.
    EXPECT_EQ(status(2), "已下载图片 1 个");
    EXPECT_EQ(sitetest::readFile(cell(1, 5)), sitetest::jpegBytes(700));
    EXPECT_EQ(site_.count("GET", h, "/here.jpg"), 1);

    startSinglePage({url(h, "/empty.html")});
    ASSERT_TRUE(waitForTaskEnd("任务完成!")) << status(1);
    // A page without pictures still clears the rows of the task before it, and the picture counter
    // stays blank instead of showing 0.
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(status(2), "");
    EXPECT_EQ(status(3), "已分析网页 1 个");
}

TEST_F(EndToEndTest, ClickOnAFinishedRowShowsItsPicture) {
    const std::string h = host("www.view");
    site_.page(h, "/album.html", "<img src=\"/wide.png\"><img src=\"/tall.png\">");
    site_.picture(h, "/wide.png", pngOfSize(120, 45));
    site_.picture(h, "/tall.png", pngOfSize(30, 80));

    // The flag is needed because both pictures are PNG.
    startSinglePage({url(h, "/album.html")}, true);
    ASSERT_TRUE(waitForTaskEnd("任务完成!")) << status(1);
    ASSERT_EQ(rows(), 2);
    ASSERT_EQ(cell(0, 4), "已下载");
    EXPECT_EQ(window_->viewer(), nullptr);

    QTreeView* list = window_->resultsList();
    const QRect rect = list->visualRect(list->model()->index(0, 1));
    ASSERT_TRUE(rect.isValid());
    // visualRect gives viewport coordinates, so the click has to go to the viewport and not to the
    // list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    ASSERT_NE(window_->viewer(), nullptr);
    EXPECT_TRUE(window_->viewer()->isVisible());
    EXPECT_TRUE(
        window_->screen()->availableGeometry().contains(window_->viewer()->frameGeometry()));
    // The viewer takes the picture's own size. The click also puts the picture's address on the
    // clipboard.
    EXPECT_EQ(window_->viewer()->size(), QSize(120, 45));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), url(h, "/wide.png"));

    const QRect second = list->visualRect(list->model()->index(1, 1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    ASSERT_NE(window_->viewer(), nullptr);
    // The second picture is narrower and taller than the first, so the viewer has to change in
    // both directions and cannot pass by keeping its old size.
    EXPECT_EQ(window_->viewer()->size(), QSize(30, 80));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), url(h, "/tall.png"));
}

}  // namespace
}  // namespace pictorva::testing
