// The main window as the user meets it: layout, menus, toolbar states,
// commands, list clicks and the picture viewer, resizing and the display state.
#include <sys/stat.h>

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QHeaderView>
#include <QImage>
#include <QImageReader>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "app/appvalues.h"
#include "app/settings.h"
#include "app/version.h"
#include "tasks/common/eventtexts.h"
#include "window/anchor.h"
#include "window/resultsmodel.h"
#include "window/statusparts.h"
#include "window/viewer.h"
#include "window_fixture.h"

namespace pictorva::testing {
namespace {

QStringList captionsOf(const QList<QAction*>& actions) {
    QStringList out;
    for (QAction* a : actions) out << (a->isSeparator() ? QStringLiteral("|") : a->text());
    return out;
}

// What the task windows do when they start a task.
void startTask(Reporter& r, bool menuToo) {
    r.setButtonEnabled(ToolButton::NewWholeSite, false);
    r.setButtonEnabled(ToolButton::NewSinglePage, false);
    r.setButtonEnabled(ToolButton::NewImageSearch, false);
    r.setButtonEnabled(ToolButton::Pause, true);
    r.setButtonEnabled(ToolButton::OpenFolder, true);
    if (menuToo) r.setNewTaskMenuEnabled(false);
}

// A run counts as started, its pause and stop reaching control, while a
// test plays its engine's part.
struct PretendWorker {
    explicit PretendWorker(MainWindow& w) : window(w) {
        setControlledRun(&control);
        window.reporter().runStarted("");
    }
    ~PretendWorker() {
        setControlledRun(nullptr);
        window.reporter().runEnded();
        window.flushReports();
    }
    PretendWorker(const PretendWorker&) = delete;
    PretendWorker& operator=(const PretendWorker&) = delete;
    MainWindow& window;
    RunState control;
};

// An engine on the worker thread, as the window's start runs one: the window
// hears of the run's start now and of its end after the engine's last report.
bool startEngine(MainWindow& w, RunState& control, std::function<void()> engine) {
    w.reporter().runStarted("");
    return startWorker(control, [&w, engine = std::move(engine)] {
        engine();
        w.reporter().runEnded();
    });
}

// Waits for the next modal message box, notes what it says and closes it.
struct MessageBoxCatcher {
    QString text, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int seen = 0;

    void arm() {
        auto* timer = new QTimer;
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer, tries = 0]() mutable {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                text = box->text();
                title = box->windowTitle();
                icon = box->icon();
                ++seen;
                box->done(QMessageBox::Ok);
                timer->deleteLater();
            } else if (++tries > 400) {
                timer->deleteLater();
            }
        });
        timer->start();
    }
};

class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> urls;
  public slots:
    void open(const QUrl& url) { urls << url; }
};

TEST_F(WindowTest, DesignedLayoutAndTexts) {
    MainWindow& w = *window_;
    EXPECT_EQ(w.windowTitle().toStdString(), startupTitle());
    EXPECT_EQ(w.size(), QSize(756, 485));

    QTreeView* list = w.resultsList();
    EXPECT_EQ(list->geometry(), QRect(1, 28, 745, 380));
    EXPECT_EQ(w.separatorBar()->geometry(), QRect(3, 26, 1500, 2));
    const char* headers[] = {"编号",     "图片远程地址", "图片本地名",
                             "图片大小", "下载进度",     "本地全路径"};
    const int widths[] = {60, 340, 160, 80, 80};
    for (int c = 0; c < 6; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(w.resultsModel()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(),
                  u8(headers[c]));
        if (c < 5) {
            EXPECT_EQ(list->columnWidth(c), widths[c]);
        }
        const auto align = w.resultsModel()
                               ->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole)
                               .value<Qt::Alignment>();
        EXPECT_EQ(align & Qt::AlignHorizontal_Mask,
                  (c == 3 || c == 4) ? Qt::AlignHCenter : Qt::AlignLeft);
    }
    EXPECT_TRUE(list->isColumnHidden(5));

    EXPECT_EQ(captionsOf(w.menuBar()->actions()), QStringList({u8("基本[&A]"), u8("帮助(&H)")}));
    EXPECT_EQ(captionsOf(w.menuBar()->actions()[0]->menu()->actions()),
              QStringList({u8("新建整站下载任务"), u8("新建单页下载任务"), u8("百度图片下载任务"),
                           "|", u8("暂停下载"), u8("继续下载"), u8("停止下载"), "|",
                           u8("打开保存目录"), "|", u8("退出")}));
    EXPECT_EQ(captionsOf(w.menuBar()->actions()[1]->menu()->actions()),
              QStringList({u8("访问主页"), u8("关于 Pictorva")}));
    EXPECT_EQ(captionsOf(w.toolBar()->actions()),
              QStringList({"|", u8("新建整站下载任务"), "|", u8("新建单页下载任务"), "|",
                           u8("百度图片下载任务"), "|", u8("暂停下载"), u8("继续下载"),
                           u8("停止下载"), "|", u8("打开保存目录"), "|", u8("退出")}));
    for (int i = 0; i < 7; ++i) {
        const QIcon icon = w.toolAction(static_cast<ToolButton>(i))->icon();
        EXPECT_FALSE(icon.pixmap(16, 16).toImage().isNull()) << i;
    }
    EXPECT_FALSE(w.stopAction()->icon().pixmap(16, 16).toImage().isNull());
    EXPECT_EQ(w.menuAction(MenuItem::Stop), w.stopAction());
    // Every button fits the 756-pixel toolbar: none is pushed into the overflow.
    EXPECT_EQ(toolStates(w), "eeed-ded");
}

TEST_F(WindowTest, ToolbarAndMenuOverTheLifeOfTasks) {
    MainWindow& w = *window_;
    QAction* menuWhole = w.menuAction(MenuItem::NewWholeSite);
    QAction* menuSingle = w.menuAction(MenuItem::NewSinglePage);
    QAction* menuSearch = w.menuAction(MenuItem::NewImageSearch);
    auto menuStates = [&] {
        std::string m;
        for (QAction* a : {menuWhole, menuSingle, menuSearch}) m += a->isEnabled() ? 'e' : 'd';
        return m;
    };
    {
        auto worker = std::make_unique<PretendWorker>(w);
        startTask(w.reporter(), true);
        EXPECT_EQ(toolStates(w), "ddde-eee");
        EXPECT_EQ(menuStates(), "ddd");

        w.toolAction(ToolButton::Pause)->trigger();
        EXPECT_EQ(toolStates(w), "ddd-eeee");
        w.toolAction(ToolButton::Continue)->trigger();
        EXPECT_EQ(toolStates(w), "ddde-eee");

        // The engine gives the new-task buttons back from its own thread; the
        // rest keep their states until the run's end.
        w.toolAction(ToolButton::Pause)->trigger();
        std::thread engine([&] {
            for (ToolButton b : {ToolButton::NewWholeSite, ToolButton::NewSinglePage,
                                 ToolButton::NewImageSearch}) {
                w.reporter().setButtonEnabled(b, true);
            }
        });
        engine.join();
        ASSERT_TRUE(QTest::qWaitFor([&] { return toolStates(w) == "eee-eeee"; }, 2000))
            << toolStates(w);
    }
    // Ended, the menu can start every task again.
    EXPECT_EQ(toolStates(w), "eee-eeed");
    EXPECT_EQ(menuStates(), "eee");

    // Pause given while idle stays clickable, but the next start shows the
    // running state: pause offered, continue hidden.
    {
        PretendWorker worker(w);
        startTask(w.reporter(), true);
        EXPECT_EQ(toolStates(w), "ddde-eee");
        EXPECT_FALSE(worker.control.pauseRequested);
    }
    // The menu's image search follows its button, which this run kept.
    EXPECT_EQ(menuStates(), "eed");
}

TEST_F(WindowTest, EveryCommandHasAMenuEntryAndAKey) {
    MainWindow& w = *window_;
    int wholeSite = 0, singlePage = 0, imageSearch = 0;
    w.setTaskOpeners([&] { ++wholeSite; }, [&] { ++singlePage; }, [&] { ++imageSearch; });
    const QList<QAction*> basic = w.menuBar()->actions()[0]->menu()->actions();
    struct Case {
        QAction* action;
        QKeySequence keys;
    } cases[] = {
        {w.menuAction(MenuItem::NewWholeSite), QKeySequence::New},
        {w.menuAction(MenuItem::NewSinglePage), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)},
        {w.menuAction(MenuItem::NewImageSearch), QKeySequence::Find},
        {w.toolAction(ToolButton::Pause), QKeySequence(Qt::CTRL | Qt::Key_P)},
        {w.toolAction(ToolButton::Continue), QKeySequence(Qt::CTRL | Qt::Key_P)},
        {w.stopAction(), QKeySequence(Qt::CTRL | Qt::Key_Period)},
        {w.menuAction(MenuItem::OpenFolder), QKeySequence::Open},
        {w.menuAction(MenuItem::Exit), QKeySequence::Quit},
        {w.menuAction(MenuItem::HomePage), QKeySequence::HelpContents},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action->text().toStdString());
        EXPECT_EQ(c.action->shortcut(), c.keys);
        EXPECT_TRUE(basic.contains(c.action) ||
                    w.menuBar()->actions()[1]->menu()->actions().contains(c.action));
    }
    // The keys reach the commands.
    QApplication::setActiveWindow(&w);
    w.resultsList()->setFocus();
    QTest::keySequence(&w, QKeySequence::New);
    QTest::keySequence(&w, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    QTest::keySequence(&w, QKeySequence::Find);
    EXPECT_EQ(wholeSite, 1);
    EXPECT_EQ(singlePage, 1);
    EXPECT_EQ(imageSearch, 1);
    // One key pauses and continues: only one of the two is ever shown.
    PretendWorker worker(w);
    startTask(w.reporter(), true);
    QTest::keySequence(&w, QKeySequence(Qt::CTRL | Qt::Key_P));
    EXPECT_TRUE(worker.control.pauseRequested);
    QTest::keySequence(&w, QKeySequence(Qt::CTRL | Qt::Key_P));
    EXPECT_FALSE(worker.control.pauseRequested);
    // The toolbar's buttons are in the Tab order.
    for (ToolButton b : {ToolButton::NewWholeSite, ToolButton::Exit})
        EXPECT_EQ(w.toolBar()->widgetForAction(w.toolAction(b))->focusPolicy(), Qt::TabFocus);
}

TEST_F(WindowTest, ClosingDuringATaskAsksFirst) {
    MainWindow& w = *window_;
    {
        PretendWorker worker(w);
        struct Answer {
            QMessageBox::StandardButton button;
            int ends;
        } answers[] = {{QMessageBox::No, 0}, {QMessageBox::Yes, 1}};
        for (const Answer& a : answers) {
            QString asked;
            QTimer timer;
            timer.setInterval(5);
            QObject::connect(&timer, &QTimer::timeout, [&] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    asked = box->text();
                    timer.stop();
                    box->button(a.button)->click();
                }
            });
            timer.start();
            w.menuAction(MenuItem::Exit)->trigger();
            EXPECT_EQ(asked, u8("任务正在运行,确定要退出吗?"));
            EXPECT_EQ(ends_, a.ends);
        }
    }
    // With no task the exit asks nothing.
    w.show();
    w.exitProgram();
    EXPECT_EQ(ends_, 2);
}

TEST_F(WindowTest, TitleShowsTheCaptionAndTheSavedCount) {
    MainWindow& w = *window_;
    PretendWorker worker(w);
    w.reporter().setCaption("Pictorva v1 - http://a.example/");
    w.flushReports();
    EXPECT_EQ(w.windowTitle(), "Pictorva v1 - http://a.example/");
    Reporter& r = w.reporter();
    for (int i = 0; i < 3; ++i) {
        ListRow row;
        row.record.id = static_cast<PictureId>(i + 1);
        row.record.ended = i != 2;
        row.record.state = PictureState::Saved;
        row.stage = row.record.ended ? RowStage::Ended : RowStage::Waiting;
        r.showRow(row);
    }
    w.flushReports();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return w.windowTitle() == u8("Pictorva v1 - http://a.example/ - 已下载图片 2 个"); },
        5000))
        << w.windowTitle().toStdString();
}

// A run's end that comes in one batch with its last rows counts them.
TEST_F(WindowTest, TitleAtTheEndCountsTheRowsOfTheLastBatch) {
    MainWindow& w = *window_;
    RunState control;
    setControlledRun(&control);
    w.reporter().runStarted("");
    w.reporter().setCaption("Pictorva v1 - http://a.example/");
    w.flushReports();
    // From the engine's thread, before the window has taken any of it.
    std::thread([&] {
        for (int i = 0; i < 2; ++i) {
            ListRow row;
            row.record.id = static_cast<PictureId>(i + 1);
            row.record.ended = true;
            row.record.state = PictureState::Saved;
            row.stage = RowStage::Ended;
            w.reporter().showRow(row);
        }
        w.reporter().runEnded();
    }).join();
    setControlledRun(nullptr);
    w.flushReports();
    EXPECT_EQ(w.windowTitle().toStdString(), "Pictorva v1 - http://a.example/ - 已下载图片 2 个");
}

TEST_F(WindowTest, DroppedAddressesStartATask) {
    MainWindow& w = *window_;
    std::vector<std::vector<std::string>> started;
    w.setDropOpener([&](const std::vector<std::string>& a) { started.push_back(a); });
    struct Case {
        const char* what;
        QList<QUrl> urls;
        QString text;
        std::vector<std::string> addresses;
    } cases[] = {
        {"a link", {QUrl("http://a.example/1.html")}, {}, {"http://a.example/1.html"}},
        {"a list as text",
         {},
         "http://a.example/1.html\n  https://b.example/2.html \nftp://c.example/\nwords\n"
         "http://a.example/1.html\n",
         {"http://a.example/1.html", "https://b.example/2.html"}},
        {"a file", {QUrl::fromLocalFile("/tmp/x.html")}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        started.clear();
        QMimeData data;
        if (!c.urls.isEmpty()) data.setUrls(c.urls);
        if (!c.text.isEmpty()) data.setText(c.text);
        EXPECT_EQ(MainWindow::droppedAddresses(data), c.addresses);
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &enter);
        EXPECT_EQ(enter.isAccepted(), !c.addresses.empty());
        QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &drop);
        EXPECT_EQ(started.size(), c.addresses.empty() ? 0u : 1u);
        if (!started.empty()) {
            EXPECT_EQ(started[0], c.addresses);
        }
    }
}

TEST_F(WindowTest, LongTaskEndingUnseenIsTold) {
    MainWindow& w = *window_;
    // Another window is the active one: the user is looking elsewhere.
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_FALSE(w.isActiveWindow());
    {
        PretendWorker worker(w);
        w.reporter().setStatus(1, "任务完成!");
    }
    // A short task is not worth a notice.
    EXPECT_EQ(w.lastEndNotice(), "");
    w.setLongTaskMs(0);
    {
        PretendWorker worker(w);
        w.reporter().setStatus(1, "全部搜索完成! ");
    }
    EXPECT_EQ(w.lastEndNotice(), u8("全部搜索完成! "));
}

TEST_F(WindowTest, PauseAndContinueHoldAndReleaseTheEngine) {
    MainWindow& w = *window_;
    PretendWorker worker(w);
    startTask(w.reporter(), true);
    w.reporter().setStatus(1, "正在搜索 http://a.example/ ...");

    w.toolAction(ToolButton::Pause)->trigger();
    EXPECT_TRUE(worker.control.pauseRequested);
    // The transfers under way go on; the pause text comes once they ended.
    EXPECT_EQ(w.statusParts()->part(1), u8("正在暂停: 等待 0 个传输结束..."));
    std::thread([&] { w.reporter().transfersPaused(); }).join();
    w.flushReports();
    EXPECT_EQ(w.statusParts()->part(1), u8("用户已暂停下载!"));

    std::atomic<bool> passed{false};
    std::thread engine([&] {
        pausePoint(worker.control);
        passed = true;
    });
    QTest::qWait(50);
    EXPECT_FALSE(passed);

    w.toolAction(ToolButton::Continue)->trigger();
    EXPECT_FALSE(worker.control.pauseRequested);
    engine.join();
    EXPECT_TRUE(passed);
    // Continue leaves the text for the engine's next message.
    EXPECT_EQ(w.statusParts()->part(1), u8("用户已暂停下载!"));
}

TEST_F(WindowTest, PauseSaysAtOnceHowManyTransfersItWaitsFor) {
    MainWindow& w = *window_;
    PretendWorker worker(w);
    startTask(w.reporter(), true);
    worker.control.transfersUnderWay = 3;
    // Queued by the engine, not yet carried out when the user pauses: it
    // comes first, the pausing text after it.
    std::thread([&] { w.reporter().setStatus(1, "正在下载 a.jpg"); }).join();
    w.pauseDownload();
    EXPECT_EQ(w.statusParts()->part(1), u8("正在暂停: 等待 3 个传输结束..."));
    // The count follows the transfers as they end.
    worker.control.transfersUnderWay = 1;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return w.statusParts()->part(1) == u8("正在暂停: 等待 1 个传输结束..."); }, 5000))
        << w.statusParts()->part(1).toStdString();
    worker.control.transfersUnderWay = 0;
    std::thread([&] { w.reporter().transfersPaused(); }).join();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return w.statusParts()->part(1) == u8("用户已暂停下载!"); }, 5000))
        << w.statusParts()->part(1).toStdString();
    // Told late, after a continue, it changes nothing.
    w.continueDownload();
    std::thread([&] {
        w.reporter().setStatus(1, "正在下载 b.jpg");
        w.reporter().transfersPaused();
    }).join();
    w.flushReports();
    EXPECT_EQ(w.statusParts()->part(1), u8("正在下载 b.jpg"));
}

TEST_F(WindowTest, PauseWithNoTaskRunningShowsThePauseTextAtOnce) {
    MainWindow& w = *window_;
    // A task that has ended leaves the pause button enabled.
    startTask(w.reporter(), true);
    w.reporter().setStatus(1, "任务完成!");
    w.toolAction(ToolButton::Pause)->trigger();
    EXPECT_EQ(w.statusParts()->part(1), u8("用户已暂停下载!"));
    w.toolAction(ToolButton::Continue)->trigger();
    EXPECT_EQ(w.statusParts()->part(1), u8("用户已暂停下载!"));
}

TEST_F(WindowTest, TaskEndingWhileHeldWithNothingUnderWayShowsThePauseText) {
    MainWindow& w = *window_;
    startTask(w.reporter(), true);
    static RunState control;
    static std::atomic<bool> release;
    release = false;
    // An engine past its last pause point, so no pool tells of the pause.
    ASSERT_TRUE(startEngine(w, control, [&w] {
        w.reporter().setStatus(1, "正在下载 a.jpg");
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        w.reporter().setStatus(1, "任务完成!");
    }));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return w.statusParts()->part(1) == u8("正在下载 a.jpg"); }, 2000));
    w.pauseDownload();
    EXPECT_EQ(w.statusParts()->part(1), u8("正在暂停: 等待 0 个传输结束..."));
    release = true;
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return w.statusParts()->part(1) == u8("用户已暂停下载!"); }, 5000))
        << w.statusParts()->part(1).toStdString();
    EXPECT_FALSE(w.taskRunning());
    // The engine's last word comes with the continue.
    w.continueDownload();
    EXPECT_EQ(w.statusParts()->part(1), u8("任务完成!"));
}

TEST_F(WindowTest, OpenFolderAndHomePage) {
    MainWindow& w = *window_;
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    QDesktopServices::setUrlHandler("https", &catcher, "open");

    // Before any task: the menu explains, the toolbar button cannot be pressed.
    EXPECT_FALSE(w.toolAction(ToolButton::OpenFolder)->isEnabled());
    MessageBoxCatcher box;
    box.arm();
    w.menuAction(MenuItem::OpenFolder)->trigger();
    EXPECT_EQ(box.seen, 1);
    EXPECT_EQ(box.text, u8("未设置图片保存目录,请在新建任务时设置"));
    EXPECT_EQ(box.title, u8("提示"));
    EXPECT_EQ(box.icon, QMessageBox::Information);
    EXPECT_TRUE(catcher.urls.isEmpty());

    // With a run's folder both forms open it, existing or not.
    w.reporter().runStarted(home_.path().toStdString() + "/图片 一/");
    w.reporter().runEnded();
    w.menuAction(MenuItem::OpenFolder)->trigger();
    w.openSaveFolder();
    ASSERT_EQ(catcher.urls.size(), 2);
    EXPECT_EQ(catcher.urls[0].toLocalFile(), home_.path() + u8("/图片 一/"));
    EXPECT_EQ(catcher.urls[1], catcher.urls[0]);

    w.menuAction(MenuItem::HomePage)->trigger();
    writeSetting("HomePage", "https://mirror.example.net/pictorva/");
    w.visitHomePage();
    ASSERT_EQ(catcher.urls.size(), 4);
    EXPECT_EQ(catcher.urls[2], QUrl("https://pictorva.example.org/"));
    EXPECT_EQ(catcher.urls[3], QUrl("https://mirror.example.net/pictorva/"));

    QDesktopServices::unsetUrlHandler("file");
    QDesktopServices::unsetUrlHandler("https");
}

class ListClickTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        picture_ = home_.path() + "/a.png";
        QImage image(37, 23, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(picture_));
        QFile notPicture(home_.path() + "/b.jpg");
        ASSERT_TRUE(notPicture.open(QIODevice::WriteOnly));
        notPicture.write("<html>not found</html>");
        notPicture.close();
        addRow("http://x.example/a.png", picture_);
        addRow("http://x.example/b.jpg", notPicture.fileName());
        addRow("http://x.example/c.gif", home_.path() + "/missing.gif");
        addRow("http://x.example/d.jpg", "");  // skipped: no local path
        // A pipe under a picture's name: reading it would wait for a writer.
        const QString pipe = home_.path() + "/e.png";
        ASSERT_EQ(::mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
        addRow("http://x.example/e.png", pipe);
        window_->flushReports();
    }

    // A row of an ended picture: the record the list's commands act on.
    void addRow(const std::string& address, const QString& path) {
        // From the user-interface thread the row is there at once.
        const int row = window_->resultsModel()->storedRows();
        showEnded(endedRecord(row, address, path.toStdString(), PictureState::Saved), row + 1);
    }
    void showEnded(const PictureRecord& record, int number) {
        ListRow row;
        row.record = record;
        row.number = number;
        row.stage = RowStage::Ended;
        window_->reporter().showRow(row);
    }
    static PictureRecord endedRecord(int row, const std::string& address, const std::string& path,
                                     PictureState state) {
        PictureRecord record;
        record.id = static_cast<PictureId>(row + 1);
        record.address = address;
        record.page = "http://x.example/page.html";
        record.referer = "http://x.example/page.html";
        record.localPath = path;
        record.ended = true;
        record.state = path.empty() ? PictureState::Skipped : state;
        return record;
    }

    void clickRow(int row) {
        QTreeView* list = window_->resultsList();
        const QRect rect = list->visualRect(list->model()->index(row, 1));
        ASSERT_TRUE(rect.isValid());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }

    void clickEmptySpace() {
        QWidget* vp = window_->resultsList()->viewport();
        QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(100, vp->height() - 5));
    }

    QString clipboard() const { return QGuiApplication::clipboard()->text(); }

    // The viewer's frame sits in the middle of the main window's screen.
    static void expectCentred(const PictureViewer& v, const MainWindow& w) {
        const QRect available = w.screen()->availableGeometry();
        const QRect frame = v.frameGeometry();
        EXPECT_TRUE(available.contains(frame)) << frame.x() << "," << frame.y();
        EXPECT_LE(std::abs(frame.center().x() - available.center().x()), 1);
        EXPECT_LE(std::abs(frame.center().y() - available.center().y()), 1);
    }

    QString picture_;
};

TEST_F(ListClickTest, ViewerFollowsTheCurrentRowAndAddressGoesToTheClipboard) {
    MainWindow& w = *window_;
    clickEmptySpace();
    EXPECT_EQ(w.viewer(), nullptr);

    struct Case {
        int row;
        QSize size;
        const char* address;
    };
    const Case cases[] = {
        {0, QSize(37, 23), "http://x.example/a.png"},
        {1, QSize(360, 90), "http://x.example/b.jpg"},  // not a picture: a message says so
        {2, QSize(0, 0), "http://x.example/c.gif"},     // file missing
        {3, QSize(0, 0), "http://x.example/d.jpg"},     // no path
        {4, QSize(0, 0), "http://x.example/e.png"},     // not a plain file
        {0, QSize(37, 23), "http://x.example/a.png"},
    };
    PictureViewer* first = nullptr;
    QPoint corner;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        clickRow(c.row);
        ASSERT_NE(w.viewer(), nullptr);
        if (!first) {
            first = w.viewer();
            expectCentred(*first, w);
            corner = first->frameGeometry().topLeft();
        }
        EXPECT_EQ(w.viewer(), first);  // reused while it exists, where it is
        EXPECT_EQ(w.viewer()->size(), c.size);
        EXPECT_EQ(w.viewer()->frameGeometry().topLeft(), corner);
        EXPECT_TRUE(w.viewer()->isVisible());
        EXPECT_EQ(clipboard(), u8(c.address));
        EXPECT_EQ(w.viewer()->windowTitle(),
                  c.row != 0 ? u8("查看图片") : u8("查看图片 - a.png (37 × 23, 100%)"));
        EXPECT_EQ(w.viewer()->message().isEmpty(), c.row != 1);
        if (c.row == 0) {
            // The pixels come from a decode off the user-interface thread.
            EXPECT_TRUE(QTest::qWaitFor([&] { return w.viewer()->pictureReady(); }, 5000));
        }
    }
    EXPECT_TRUE(first->isWindow());
    EXPECT_EQ(first->parentWidget(), &w);

    // A click that leaves no row current hides the viewer and copies nothing.
    QGuiApplication::clipboard()->setText("kept");
    clickEmptySpace();
    EXPECT_EQ(w.currentRow(), -1);
    ASSERT_EQ(w.viewer(), first);
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(clipboard(), "kept");
    clickRow(0);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->frameGeometry().topLeft(), corner);
}

TEST_F(ListClickTest, ReusedViewerStaysWhereTheUserPutItAsFarAsTheScreenAllows) {
    MainWindow& w = *window_;
    const QRect available = w.screen()->availableGeometry();
    clickRow(0);
    ASSERT_NE(w.viewer(), nullptr);
    PictureViewer& v = *w.viewer();
    struct Case {
        QPoint putAt;  // where the user drags the frame, from the screen's corner
        int row;
        QPoint shownAt;  // where the frame is after the click
    };
    // The 37 x 23 picture with the frame the platform adds.
    const QSize outer = v.frameGeometry().size();
    const int right = available.width() - outer.width();
    const int bottom = available.height() - outer.height();
    const Case cases[] = {
        {{200, 150}, 1, {200, 150}},  // an empty viewer stays
        {{200, 150}, 0, {200, 150}},  // the picture comes back there
        {{right - 5, bottom - 5}, 0, {right - 5, bottom - 5}},
        {{right + 10, bottom + 30}, 0, {right, bottom}},  // pulled back by what sticks out
        {{-40, 100}, 0, {0, 100}},
        {{300, -20}, 1, {300, 0}},  // the title bar never above the screen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.putAt.x());
        v.move(available.topLeft() + c.putAt);
        clickRow(c.row);
        EXPECT_EQ(w.viewer(), &v);
        EXPECT_EQ(v.frameGeometry().topLeft(), available.topLeft() + c.shownAt);
        EXPECT_TRUE(available.contains(v.frameGeometry()));
    }
}

TEST_F(ListClickTest, ClickOnTheViewerClosesItAndTheNextOneStartsAfresh) {
    MainWindow& w = *window_;
    clickRow(0);
    QPointer<PictureViewer> viewer = w.viewer();
    ASSERT_TRUE(viewer);
    viewer->move(200, 150);
    QTest::mouseClick(viewer, Qt::LeftButton, {}, QPoint(5, 5));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(viewer.isNull());
    EXPECT_EQ(w.viewer(), nullptr);

    clickRow(0);
    ASSERT_NE(w.viewer(), nullptr);
    expectCentred(*w.viewer(), w);
    EXPECT_EQ(w.viewer()->size(), QSize(37, 23));
}

TEST_F(ListClickTest, ClickRightAfterClosingTheViewerDoesNotReuseTheClosedOne) {
    MainWindow& w = *window_;
    clickRow(0);
    QPointer<PictureViewer> old = w.viewer();
    ASSERT_TRUE(old);
    old->move(200, 150);
    QTest::mouseClick(old, Qt::LeftButton, {}, QPoint(5, 5));
    // Its deletion is still pending when the list is clicked again.
    ASSERT_TRUE(old);
    clickRow(1);
    ASSERT_NE(w.viewer(), nullptr);
    EXPECT_NE(w.viewer(), old.data());
    expectCentred(*w.viewer(), w);
    EXPECT_TRUE(w.viewer()->isVisible());
    EXPECT_EQ(clipboard(), u8("http://x.example/b.jpg"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    ASSERT_NE(w.viewer(), nullptr);
}

TEST_F(ListClickTest, ClickedRowWinsOverTheEnginesQueuedSelection) {
    MainWindow& w = *window_;
    // A row ended, which the list would follow; the request is still queued.
    const ListRow newest = w.resultsModel()->row(3);
    std::thread([&] { w.reporter().showRow(newest); }).join();
    clickRow(0);
    EXPECT_EQ(w.currentRow(), 0);
    EXPECT_EQ(clipboard(), u8("http://x.example/a.png"));
    ASSERT_NE(w.viewer(), nullptr);
    EXPECT_EQ(w.viewer()->size(), QSize(37, 23));
}

TEST_F(ListClickTest, ViewerLeavesTheFocusToTheListAndStaysAboveTheWindow) {
    MainWindow& w = *window_;
    QApplication::setActiveWindow(&w);
    w.resultsList()->setFocus();
    clickRow(0);
    ASSERT_NE(w.viewer(), nullptr);
    PictureViewer& v = *w.viewer();
    // A tool window of the main window: above it, never its focus.
    EXPECT_EQ(v.windowType(), Qt::Tool);
    EXPECT_EQ(v.parentWidget(), &w);
    EXPECT_TRUE(v.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(v.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(QApplication::focusWidget(), w.resultsList());
    // So the arrow keys go on moving the viewer along.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(w.currentRow(), 1);
}

TEST_F(ListClickTest, PictureQtRefusesToDecodeShowsWhy) {
    MainWindow& w = *window_;
    // A picture beyond what Qt allocates for one (as a 16-bit 8000 x 8000
    // PNG is): here the limit comes down to the picture instead.
    const QString big = home_.path() + "/wide.png";
    QImage image(1200, 1000, QImage::Format_RGB32);
    image.fill(Qt::green);
    ASSERT_TRUE(image.save(big));
    addRow("http://x.example/wide.png", big);
    w.flushReports();
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(1);
    clickRow(5);
    ASSERT_NE(w.viewer(), nullptr);
    PictureViewer& v = *w.viewer();
    const bool told = QTest::qWaitFor([&] { return !v.message().isEmpty(); }, 5000);
    QImageReader::setAllocationLimit(limit);
    ASSERT_TRUE(told);
    EXPECT_TRUE(v.isVisible());
    EXPECT_TRUE(v.message().contains("wide.png")) << v.message().toStdString();
    EXPECT_EQ(v.size(), QSize(360, 90));
    EXPECT_FALSE(v.pictureReady());
    // The next picture is shown again.
    clickRow(0);
    EXPECT_TRUE(v.message().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return v.pictureReady(); }, 5000));
    EXPECT_EQ(v.size(), QSize(37, 23));
}

// On a 2x screen (the test runs again with QT_SCALE_FACTOR=2) each picture
// pixel is one device pixel: the window is half the picture in logical
// pixels, the pixels decoded at the device's size.
TEST_F(ListClickTest, ViewerShowsEachPixelOnceOnAScaledScreen) {
    MainWindow& w = *window_;
    const qreal dpr = w.screen()->devicePixelRatio();
    const QString path = home_.path() + "/even.png";
    QImage image(200, 120, QImage::Format_RGB32);
    image.fill(Qt::yellow);
    ASSERT_TRUE(image.save(path));
    addRow("http://x.example/even.png", path);
    w.flushReports();
    clickRow(5);
    ASSERT_NE(w.viewer(), nullptr);
    PictureViewer& v = *w.viewer();
    EXPECT_EQ(v.size(), QSize(int(std::ceil(200 / dpr)), int(std::ceil(120 / dpr))));
    EXPECT_EQ(v.pictureSize(), QSize(200, 120));
    EXPECT_DOUBLE_EQ(v.scale(), 1.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.pictureReady(); }, 5000));
    EXPECT_EQ(v.shownPixels(), QSize(200, 120));
}

TEST(Anchoring, EachFlagCombinationFollowsItsEdges) {
    QWidget parent;
    parent.resize(400, 300);
    parent.show();
    struct Case {
        bool left, top, right, bottom;
        QRect after;  // once the parent is 500 x 360
    };
    // Every child starts at 10,20 with 100 x 50: margins right 290, bottom 230.
    const Case cases[] = {
        {true, true, true, true, QRect(10, 20, 200, 110)},
        {true, true, false, false, QRect(10, 20, 100, 50)},
        {false, false, true, true, QRect(110, 80, 100, 50)},
        {true, false, true, false, QRect(10, 80, 200, 50)},
        {false, true, false, true, QRect(10, 20, 100, 110)},
    };
    std::vector<QWidget*> children;
    for (const Case& c : cases) {
        auto* child = new QWidget(&parent);
        child->setGeometry(10, 20, 100, 50);
        anchorChild(child, c.left, c.top, c.right, c.bottom);
        children.push_back(child);
    }
    // A child that goes before its parent is forgotten, not touched.
    auto* gone = new QWidget(&parent);
    gone->setGeometry(1, 1, 5, 5);
    anchorChild(gone, true, true, true, true);
    delete gone;

    parent.resize(500, 360);
    QCoreApplication::processEvents();
    for (std::size_t i = 0; i < children.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(children[i]->geometry(), cases[i].after);
    }
}

TEST_F(WindowTest, ResizeKeepsTheListsDistancesToAllFourEdges) {
    MainWindow& w = *window_;
    QTreeView* list = w.resultsList();
    auto distances = [&] {
        const QRect g = list->geometry();
        const QWidget* client = list->parentWidget();
        return std::array<int, 4>{g.left(), g.top(), client->width() - g.x() - g.width(),
                                  client->height() - g.y() - g.height()};
    };
    const auto atStart = distances();
    EXPECT_EQ(atStart[0], 1);
    EXPECT_EQ(atStart[1], 28);
    EXPECT_EQ(atStart[2], 756 - 746);

    for (QSize size : {QSize(1100, 800), QSize(500, 300), QSize(756, 485)}) {
        SCOPED_TRACE(size.width());
        w.resize(size);
        QCoreApplication::processEvents();
        EXPECT_EQ(distances(), atStart);
        EXPECT_EQ(list->width(), size.width() - 11);
        EXPECT_EQ(w.toolBar()->width(), list->parentWidget()->width());
        EXPECT_EQ(list->columnWidth(1), 340);
    }
    EXPECT_EQ(list->geometry(), QRect(1, 28, 745, 380));
}

TEST_F(WindowTest, DisplayStateIsSavedOnCloseAndRestoredAtStart) {
    window_->showMaximized();
    window_->menuAction(MenuItem::Exit)->trigger();
    EXPECT_EQ(ends_, 1);
    EXPECT_EQ(readSetting("位置", ""), "3");

    auto next = makeWindow();
    EXPECT_TRUE(next->windowState() & Qt::WindowMaximized);
    next->show();
    EXPECT_TRUE(next->isMaximized());
    next->showNormal();
    next->toolAction(ToolButton::Exit)->trigger();
    EXPECT_EQ(readSetting("位置", ""), "0");

    struct Case {
        const char* stored;
        Qt::WindowState state;
    };
    const Case cases[] = {
        {"2", Qt::WindowMinimized}, {"3abc", Qt::WindowMaximized}, {" 3", Qt::WindowMaximized},
        {"abc", Qt::WindowNoState}, {"1", Qt::WindowNoState},      {"0", Qt::WindowNoState},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        writeSetting("位置", c.stored);
        EXPECT_EQ(makeWindow()->windowState(), c.state);
    }

    auto minimised = makeWindow();
    minimised->showMinimized();
    minimised->close();
    EXPECT_EQ(readSetting("位置", ""), "2");
}

TEST_F(WindowTest, PausedTaskKeepsThePauseTextUntilContinue) {
    MainWindow& w = *window_;
    PretendWorker worker(w);
    startTask(w.reporter(), true);
    w.pauseDownload();
    // The engine finishes the step it is in, says what it does next, and
    // that it is held.
    std::thread([&] {
        w.reporter().setStatus(1, "正在分析链接 http://a.example/ ...");
        w.reporter().setStatus(3, "已分析网页 1 个");
        w.reporter().transfersPaused();
    }).join();
    w.flushReports();
    EXPECT_EQ(w.statusParts()->part(1), u8("用户已暂停下载!"));
    EXPECT_EQ(w.statusParts()->part(3), u8("已分析网页 1 个"));
    w.continueDownload();
    EXPECT_EQ(w.statusParts()->part(1), u8("正在分析链接 http://a.example/ ..."));
}

TEST_F(WindowTest, StopEndsTheRunningTaskAndGivesTheNewTaskButtonsBack) {
    MainWindow& w = *window_;
    startTask(w.reporter(), true);
    static RunState control;
    control.stopRequested = false;
    ASSERT_TRUE(startEngine(w, control, [&w] {
        w.reporter().setStatus(1, "正在搜索 http://a.example/ ...");
        while (pausePoint(control)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // What the engine reports after the stop reached it.
        w.reporter().setStatus(1, "正在下载 late.jpg");
        for (ToolButton b :
             {ToolButton::NewWholeSite, ToolButton::NewSinglePage, ToolButton::NewImageSearch})
            w.reporter().setButtonEnabled(b, true);
    }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.stopAction()->isEnabled(); }, 2000));
    // Stop reaches a paused task too.
    w.pauseDownload();
    EXPECT_EQ(toolStates(w), "ddd-eeee");

    w.stopAction()->trigger();
    EXPECT_TRUE(control.stopRequested);
    // The worker may end at once (its buttons then come back at once too),
    // so only the end state is certain.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.taskRunning(); }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return toolStates(w) == "eeed-eed"; }, 2000))
        << toolStates(w);
    EXPECT_EQ(w.statusParts()->part(1), u8("用户已停止下载!"));
    EXPECT_FALSE(w.stopAction()->isEnabled());
    // The next task's texts show again.
    w.reporter().setStatus(1, "正在搜索 http://b.example/ ...");
    EXPECT_EQ(w.statusParts()->part(1), u8("正在搜索 http://b.example/ ..."));
}

TEST_F(WindowTest, FailureReasonIsTheRowsTooltip) {
    Reporter& r = window_->reporter();
    ListRow row;
    row.stage = RowStage::Ended;
    row.record.ended = true;
    r.showRow(row);
    row.record.state = PictureState::Failed;
    row.record.failure = FailReason::HttpStatus;
    row.record.reason = "HTTP 404";
    r.showRow(row);
    window_->flushReports();
    ResultsModel& m = *window_->resultsModel();
    for (int c = 0; c < ResultsModel::kColumns; ++c)
        EXPECT_EQ(m.data(m.index(1, c), Qt::ToolTipRole).toString(), u8("下载失败: HTTP 404"));
    EXPECT_FALSE(m.data(m.index(0, 1), Qt::ToolTipRole).isValid());
    EXPECT_EQ(m.text(1, column::Note), u8("下载失败: HTTP 404"));
}

TEST_F(WindowTest, PositionSizeAndColumnWidthsAreRemembered) {
    window_->move(120, 80);
    window_->resize(900, 600);
    window_->resultsList()->setColumnWidth(1, 222);
    window_->resultsList()->setColumnWidth(4, 95);
    window_->exitProgram();
    EXPECT_EQ(readSetting("WindowGeometry", ""), "120,80,900,600");

    auto next = makeWindow();
    EXPECT_EQ(next->pos(), QPoint(120, 80));
    EXPECT_EQ(next->size(), QSize(900, 600));
    EXPECT_EQ(next->resultsList()->columnWidth(1), 222);
    EXPECT_EQ(next->resultsList()->columnWidth(4), 95);
    EXPECT_EQ(next->resultsList()->columnWidth(0), 60);

    // A place no screen shows keeps the default (50, 50); nonsense is ignored.
    writeSetting("WindowGeometry", "-9000,-9000,800,500");
    writeSetting("ColumnWidths", "60,abc");
    auto lost = makeWindow();
    EXPECT_EQ(lost->pos(), QPoint(50, 50));
    EXPECT_EQ(lost->size(), QSize(800, 500));
    EXPECT_EQ(lost->resultsList()->columnWidth(1), 340);
}

TEST_F(WindowTest, WhatNoProgramOpensIsToldInAMessageBox) {
    // A handler without the method: the desktop has nothing to open it with.
    QObject nobody;
    QDesktopServices::setUrlHandler("https", &nobody, "noSuchSlot");
    QDesktopServices::setUrlHandler("file", &nobody, "noSuchSlot");
    struct Case {
        std::function<void()> command;
        QString named;
    };
    window_->reporter().runStarted(home_.path().toStdString() + "/图片/");
    window_->reporter().runEnded();
    const Case cases[] = {
        {[&] { window_->visitHomePage(); }, u8("https://pictorva.example.org/")},
        {[&] { window_->openSaveFolder(); }, home_.path() + u8("/图片/")},
        {[&] { window_->menuAction(MenuItem::OpenFolder)->trigger(); },
         home_.path() + u8("/图片/")},
    };
    for (const Case& c : cases) {
        MessageBoxCatcher box;
        box.arm();
        c.command();
        EXPECT_EQ(box.seen, 1);
        EXPECT_TRUE(box.text.contains(c.named)) << box.text.toStdString();
        EXPECT_EQ(box.icon, QMessageBox::Warning);
    }
    QDesktopServices::unsetUrlHandler("file");
    QDesktopServices::unsetUrlHandler("https");
}

TEST_F(WindowTest, AboutNamesTheProgramVersionLicenceAndHomePage) {
    MessageBoxCatcher box;
    box.arm();
    window_->menuAction(MenuItem::About)->trigger();
    EXPECT_EQ(box.seen, 1);
    EXPECT_EQ(box.title, u8("关于 Pictorva"));
    for (const QString& part :
         {QString("Pictorva ") + kProgramVersion, QString("MIT"), QString("pictorva.example.org")})
        EXPECT_TRUE(box.text.contains(part)) << part.toStdString();
}

TEST(ViewerPlacement, ScaledDownCentredAndFramedOnTheScreen) {
    struct Case {
        QSize picture;
        QRect available;
        QMargins frame;
        QSize client;
        QPoint frameAt;
        std::optional<QPoint> now = std::nullopt;  // where a shown viewer's frame is
    };
    const Case cases[] = {
        // Fits: shown 1:1 in the middle.
        {{400, 300}, {0, 0, 1600, 1000}, {4, 30, 4, 4}, {400, 300}, {596, 333}},
        // The report's picture: taller than the room, title bar kept on screen.
        {{1600, 1200}, {0, 0, 1600, 1000}, {4, 30, 4, 4}, {1288, 966}, {152, 0}},
        // A second monitor with a panel on top.
        {{3000, 500}, {1600, 24, 1024, 676}, {4, 30, 4, 4}, {1016, 169}, {1600, 260}},
        // Never scaled up.
        {{1, 1}, {0, 0, 800, 600}, {}, {1, 1}, {399, 299}},
        // Where the frame is now: kept while it fits, else moved only as far
        // as needed (here the right and bottom edges).
        {{400, 300}, {0, 0, 1600, 1000}, {4, 30, 4, 4}, {400, 300}, {10, 20}, {{10, 20}}},
        {{400, 300}, {0, 0, 1600, 1000}, {4, 30, 4, 4}, {400, 300}, {1192, 666}, {{1500, 900}}},
        {{400, 300}, {1600, 24, 1024, 676}, {}, {400, 300}, {1600, 24}, {{1500, -5}}},
        {{1600, 1200}, {0, 0, 1600, 1000}, {4, 30, 4, 4}, {1288, 966}, {300, 0}, {{300, 50}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture.width());
        const auto p = PictureViewer::placementFor(c.picture, c.available, c.frame, c.now);
        EXPECT_EQ(p.client, c.client);
        EXPECT_EQ(p.frameAt, c.frameAt);
        const QRect frame(p.frameAt, p.client.grownBy(c.frame));
        EXPECT_TRUE(c.available.contains(frame));
        EXPECT_LE(p.scale, 1.0);
        // The aspect is kept to the pixel.
        EXPECT_NEAR(double(p.client.width()) / p.client.height(),
                    double(c.picture.width()) / c.picture.height(), 2.0 / p.client.height());
    }
}

TEST_F(ListClickTest, ViewerFitsABigPictureAndFollowsTheArrowKeys) {
    MainWindow& w = *window_;
    const QRect available = w.screen()->availableGeometry();
    const QString big = home_.path() + "/big.jpg";
    QImage image(available.width() * 3, available.height() * 2, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(big));
    addRow("http://x.example/big.jpg", big);
    w.flushReports();

    clickRow(5);
    ASSERT_NE(w.viewer(), nullptr);
    PictureViewer& v = *w.viewer();
    EXPECT_TRUE(available.contains(v.frameGeometry()));
    EXPECT_EQ(v.pictureSize(), image.size());
    EXPECT_LT(v.scale(), 0.5);
    EXPECT_LE(v.width(), available.width());
    EXPECT_LE(v.height(), available.height());
    EXPECT_TRUE(v.windowTitle().contains(
        QString("big.jpg (%1 × %2, ").arg(image.width()).arg(image.height())));

    // The keyboard moves the viewer along, without touching the clipboard.
    QGuiApplication::clipboard()->setText("kept");
    clickRow(0);
    QGuiApplication::clipboard()->setText("kept");
    QTest::keyClick(w.resultsList(), Qt::Key_Down);
    EXPECT_EQ(w.currentRow(), 1);
    EXPECT_EQ(w.viewer(), &v);
    EXPECT_FALSE(v.message().isEmpty());
    QTest::keyClick(w.resultsList(), Qt::Key_Up);
    EXPECT_EQ(v.size(), QSize(37, 23));
    EXPECT_EQ(clipboard(), "kept");

    // Escape closes it, as a click does.
    QTest::keyClick(&v, Qt::Key_Escape);
    EXPECT_TRUE(v.closed());
}

TEST_F(ListClickTest, RowMenuCopiesOpensAndRetriesTheFailedRows) {
    MainWindow& w = *window_;
    showEnded(endedRecord(1, "http://x.example/b.jpg", w.resultsModel()->record(1).localPath,
                          PictureState::Failed),
              2);
    showEnded(endedRecord(2, "http://x.example/c.gif", w.resultsModel()->record(2).localPath,
                          PictureState::SaveFailed),
              3);
    w.flushReports();
    auto actionsOf = [&](int row) {
        std::map<QString, QAction*> byText;
        QMenu* menu = w.rowMenu(row);
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) byText[a->text()] = a;
        return byText;
    };

    std::vector<std::string> retried;
    auto menu = actionsOf(0);
    EXPECT_FALSE(menu[u8("重新下载失败的图片")]->isEnabled());  // no retry opener yet
    std::vector<std::string> referers;
    w.setRetryOpener([&](const std::vector<PictureRecord>& failed) {
        for (const PictureRecord& f : failed) {
            retried.push_back(f.address);
            referers.push_back(f.referer);
        }
    });
    menu = actionsOf(0);
    EXPECT_TRUE(menu[u8("打开图片")]->isEnabled());
    menu[u8("复制图片地址")]->trigger();
    EXPECT_EQ(clipboard(), u8("http://x.example/a.png"));
    menu[u8("重新下载失败的图片")]->trigger();
    EXPECT_EQ(retried,
              (std::vector<std::string>{"http://x.example/b.jpg", "http://x.example/c.gif"}));
    EXPECT_EQ(referers, std::vector<std::string>(2, "http://x.example/page.html"));

    // A row without a saved file has nothing to open.
    EXPECT_FALSE(actionsOf(2)[u8("打开图片")]->isEnabled());
    EXPECT_FALSE(actionsOf(3)[u8("打开所在目录")]->isEnabled());

    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    actionsOf(0)[u8("打开所在目录")]->trigger();
    // A double click begins with a click, as the window system sends it.
    clickRow(0);
    QTest::mouseDClick(w.resultsList()->viewport(), Qt::LeftButton, {},
                       w.resultsList()->visualRect(w.resultsList()->model()->index(0, 1)).center());
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(catcher.urls.size(), 2);
    EXPECT_EQ(catcher.urls[0].toLocalFile(), home_.path());
    EXPECT_EQ(catcher.urls[1].toLocalFile(), picture_);
}

// A task window left open writes its settings when the program ends, as
// closing it would.
TEST_F(WindowTest, OwnedWindowsAreDestroyedBeforeTheProgramEnds) {
    struct TaskWindow : QWidget {
        explicit TaskWindow(QWidget* owner) : QWidget(owner, Qt::Window) {}
        ~TaskWindow() override { writeSetting("Aset2", "真"); }
    };
    QPointer<QWidget> task = new TaskWindow(window_.get());
    task->show();
    window_->toolAction(ToolButton::Exit)->trigger();
    EXPECT_EQ(ends_, 1);
    EXPECT_TRUE(task.isNull());
    EXPECT_EQ(readSetting("Aset2", ""), "真");
}

}  // namespace
}  // namespace pictorva::testing

#include "window_test.moc"
