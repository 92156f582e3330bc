/*
 * Builds the main window and joins its menu, toolbar and results list to the task openers, the
 * running task and the picture viewer. Changes to buttons and status made by pause and continue go
 * through the queued reporter, while the pause flag itself is set directly. A press in the list
 * first drains that queue, then the release shows the picture of the selected row. Every way out
 * ends in closeEvent, which deletes owned windows, stores the display state and only then runs the
 * process end.
 */
#include "app/window/mainwindow.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>
#include <cstdio>
#include <cstdlib>

#include "app/appvalues.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/state.h"
#include "app/window/anchor.h"
#include "app/window/icons.h"
#include "app/window/queuedreporter.h"
#include "app/window/resultsmodel.h"
#include "app/window/statusparts.h"
#include "app/window/viewer.h"
#include "text/text.h"

namespace pictorva {
namespace {

// Widths by column index. The sixth, column 5, is hidden by buildList but still holds the path
// that listClicked gives to the viewer.
constexpr int kColumnWidths[ResultsModel::kColumns] = {60, 340, 160, 80, 80, 0};

// A report list whose every left click, on a row or on empty space, counts
// as a click; a click on empty space leaves no row current, as in a
// classic report view.
class ResultsView : public QTreeView {
  public:
    using QTreeView::QTreeView;
    std::function<void()> onPress;
    std::function<void()> onClick;

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        // Must come before the hit test: draining may add rows, and indexAt has to judge the click
        // against the list as it then stands.
        if (onPress) onPress();
        if (event->button() == Qt::LeftButton && !indexAt(event->position().toPoint()).isValid()) {
            // Clears the selection as well as the current index, so currentRow gives -1 on release
            // and listClicked hides the viewer.
            selectionModel()->clear();
        }
        QTreeView::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The base class finishes the release first, so onClick reads the selection as the click
        // left it.
        QTreeView::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && onClick) onClick();
    }
};

QString u8(const char* s) {
    return QString::fromUtf8(s);
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    end_ = [] {
        // The running task stops (its transfers within a second) and its
        // thread is waited for, so no picture is left half written.
        stopAndJoinWorker();
        // _Exit need not write out buffered C streams, so they are flushed here, after the worker
        // has ended and can print no more.
        std::fflush(nullptr);
        // No destructor runs: nothing else may race one.
        std::_Exit(0);
    };
    move(50, 50);
    resize(756, 485);

    buildMenu();
    auto* client = new QWidget(this);
    setCentralWidget(client);
    status_ = new StatusParts;
    statusBar()->addWidget(status_, 1);
    buildToolBar(client);
    buildList(client);
    reporter_ = new QueuedReporter(*this);

    // The creation handler, in its order.
    setWindowTitle(QString::fromStdString(startupTitle()));
    // Lay the window out at its designed size so the margins are measured
    // against the real client area.
    layout()->activate();
    anchorChild(toolBar_, true, true, true, false);
    anchorChild(list_, true, true, true, true);
    openMainDatabase();
    // Comes last: a maximised window would no longer have the designed 756 by 485 size at which
    // the anchors above take their margins.
    restoreDisplayState();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildMenu() {
    QMenu* basic = menuBar()->addMenu(u8("基本[&A]"));
    // The opener is looked up when the item is chosen, not when the menu is built, so
    // setTaskOpeners may follow construction. Until it is set, the item does nothing.
    menu_[int(MenuItem::NewWholeSite)] = basic->addAction(u8("新建整站下载任务"), this, [this] {
        if (openWholeSite_) openWholeSite_();
    });
    menu_[int(MenuItem::NewSinglePage)] = basic->addAction(u8("新建单页下载任务"), this, [this] {
        if (openSinglePage_) openSinglePage_();
    });
    basic->addSeparator();
    menu_[int(MenuItem::OpenFolder)] =
        basic->addAction(u8("打开保存目录"), this, &MainWindow::openSaveFolderFromMenu);
    basic->addSeparator();
    menu_[int(MenuItem::Exit)] = basic->addAction(u8("退出"), this, &MainWindow::exitProgram);

    QMenu* help = menuBar()->addMenu(u8("帮助(&H)"));
    menu_[int(MenuItem::HomePage)] =
        help->addAction(u8("访问主页"), this, &MainWindow::visitHomePage);
}

void MainWindow::buildToolBar(QWidget* client) {
    toolBar_ = new QToolBar(client);
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
    toolBar_->setIconSize(QSize(16, 16));
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolBar_->setGeometry(0, 0, width(), 26);

    // Files each action under its enum value. The setters and toolAction index tools_ without a
    // check, so a new ToolButton value needs its own add call here.
    auto add = [this](ToolButton b, const char* caption, auto slot) {
        QAction* a = toolBar_->addAction(toolIcon(b), u8(caption));
        connect(a, &QAction::triggered, this, slot);
        tools_[int(b)] = a;
    };
    toolBar_->addSeparator();
    add(ToolButton::NewWholeSite, "新建整站下载任务", [this] {
        if (openWholeSite_) openWholeSite_();
    });
    toolBar_->addSeparator();
    add(ToolButton::NewSinglePage, "新建单页下载任务", [this] {
        if (openSinglePage_) openSinglePage_();
    });
    toolBar_->addSeparator();
    add(ToolButton::NewImageSearch, "百度图片下载任务", [this] {
        if (openImageSearch_) openImageSearch_();
    });
    toolBar_->addSeparator();
    add(ToolButton::Pause, "暂停下载", [this] { pauseDownload(); });
    add(ToolButton::Continue, "继续下载", [this] { continueDownload(); });
    toolBar_->addSeparator();
    add(ToolButton::OpenFolder, "打开保存目录", [this] { openSaveFolder(); });
    toolBar_->addSeparator();
    add(ToolButton::Exit, "退出", [this] { exitProgram(); });

    // Pause and Continue share one place: one is visible while the other is hidden. Before a task
    // runs that is Pause, greyed out.
    tools_[int(ToolButton::Pause)]->setEnabled(false);
    tools_[int(ToolButton::Continue)]->setVisible(false);
    tools_[int(ToolButton::OpenFolder)]->setEnabled(false);

    // A thin line under the toolbar; nothing ever sets its position.
    separator_ = new QProgressBar(client);
    separator_->setTextVisible(false);
    // Unlike the toolbar and the list, the line is not anchored. Its 1500 pixels reach well past
    // the designed width of 756, so it still spans a window that has been widened.
    separator_->setGeometry(3, 26, 1500, 2);
}

void MainWindow::buildList(QWidget* client) {
    model_ = new ResultsModel(this);
    auto* view = new ResultsView(client);
    view->setModel(model_);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    // Lets the view take one height for all rows instead of measuring each, which matters for long
    // lists. Rows of differing heights would break this.
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setIconSize(QSize(16, 16));
    view->header()->setStretchLastSection(false);
    view->header()->setSectionsMovable(false);
    for (int c = 0; c < ResultsModel::kColumns; ++c) view->setColumnWidth(c, kColumnWidths[c]);
    view->setColumnHidden(5, true);
    // The top of 28 is the toolbar's 26 pixels plus the 2 of the line beneath it; a change to
    // either height has to be carried over here.
    view->setGeometry(1, 28, 745, 380);
    // Reports still queued are carried out before the press, so a queued
    // selection of the engine's newest row cannot replace the row clicked.
    view->onPress = [this] { flushReports(); };
    view->onClick = [this] { listClicked(); };
    list_ = view;
}

Reporter& MainWindow::reporter() {
    return *reporter_;
}

void MainWindow::setTaskOpeners(std::function<void()> wholeSite, std::function<void()> singlePage,
                                std::function<void()> imageSearch) {
    openWholeSite_ = std::move(wholeSite);
    openSinglePage_ = std::move(singlePage);
    openImageSearch_ = std::move(imageSearch);
}

// Replaces the default end set in the constructor, which stops the worker and exits the process.
// With an empty function, closing the window merely accepts the event, and the caller has to see
// to the worker.
void MainWindow::setProcessEnd(std::function<void()> end) {
    end_ = std::move(end);
}

// The number stored under "位置": 2 minimised, 3 maximised or full screen, 0 otherwise. Minimised is
// tested first because a window can carry both states; one minimised while maximised gives 2.
int MainWindow::displayState() const {
    if (isMinimized()) return 2;
    if (isMaximized() || isFullScreen()) return 3;
    return 0;
}

// With no stored value the present state serves as the default. Numbers other than 2 and 3 give a
// normal window, and one closed in full screen comes back maximised, since both are stored as 3.
void MainWindow::restoreDisplayState() {
    const std::string stored = readSetting("位置", std::to_string(displayState()));
    switch (text::truncateToInt(text::leadingNumber(stored))) {
        case 2:
            setWindowState(Qt::WindowMinimized);
            break;
        case 3:
            setWindowState(Qt::WindowMaximized);
            break;
        default:
            setWindowState(Qt::WindowNoState);
            break;
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Owned windows go first, as when the owner is destroyed: a task window
    // still open writes its settings on the way.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // The isWindow test spares the menu bar, status bar and central widget, which are direct
        // children too. The list of children was made before the loop, so deleting one does not
        // disturb the walk.
        if (child->isWindow()) delete child;
    }
    // Has to precede end_, whose default never returns.
    writeSetting("位置", std::to_string(displayState()));
    event->accept();
    if (end_) end_();
}

void MainWindow::pauseDownload() {
    // Through the reporter, so the pause text comes after every message the
    // engine sent before it.
    reporter_->setButtonVisible(ToolButton::Continue, true);
    reporter_->setButtonVisible(ToolButton::Pause, false);
    // Set directly, not queued: the task sees the flag at its next pause point. Without a
    // controlled run this does nothing.
    pauseControlledRun(true);
    reporter_->setStatus(1, "用户已暂停下载!");
}

// Sends no status text of its own, so the pause message stays until the next report to that part
// replaces it.
void MainWindow::continueDownload() {
    reporter_->setButtonVisible(ToolButton::Pause, true);
    reporter_->setButtonVisible(ToolButton::Continue, false);
    pauseControlledRun(false);
}

void MainWindow::openSaveFolder() {
    // The folder is not checked: a missing one is the file manager's to report.
    QDesktopServices::openUrl(
        QUrl::fromLocalFile(QString::fromStdString(taskSettings().saveFolder)));
}

// The menu item is not disabled at the start as the toolbar's button is, so it can be chosen
// before any folder is set; that case is caught here.
void MainWindow::openSaveFolderFromMenu() {
    if (taskSettings().saveFolder.empty()) {
        QMessageBox::information(this, u8("提示"), u8("未设置图片保存目录,请在新建任务时设置"));
        return;
    }
    openSaveFolder();
}

void MainWindow::visitHomePage() {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(homePageUrl())));
}

// Goes through closeEvent, so the menu, the toolbar and the title bar's button share one way out.
void MainWindow::exitProgram() {
    close();
}

void MainWindow::setToolButtonEnabled(ToolButton button, bool enabled) {
    tools_[int(button)]->setEnabled(enabled);
}

void MainWindow::setToolButtonVisible(ToolButton button, bool visible) {
    tools_[int(button)]->setVisible(visible);
}

// Covers the menu only; the toolbar's buttons are switched one by one through
// setToolButtonEnabled. The image search has no menu item to switch.
void MainWindow::setNewTaskMenuEnabled(bool enabled) {
    menu_[int(MenuItem::NewWholeSite)]->setEnabled(enabled);
    menu_[int(MenuItem::NewSinglePage)]->setEnabled(enabled);
}

QAction* MainWindow::toolAction(ToolButton button) const {
    return tools_[int(button)];
}
QAction* MainWindow::menuAction(MenuItem item) const {
    return menu_[int(item)];
}

PictureViewer* MainWindow::viewer() const {
    return viewer_;
}

void MainWindow::flushReports() {
    reporter_->drain();
}

// Reads the selection, not the view's current index, and gives -1 when nothing is selected. With
// single selection of whole rows, the first range is the one selected row, so its top is the row
// number.
int MainWindow::currentRow() const {
    const QItemSelection selection = list_->selectionModel()->selection();
    return selection.isEmpty() ? -1 : selection.first().top();
}

void MainWindow::listClicked() {
    const int row = currentRow();
    if (row < 0) {
        if (viewer_) viewer_->hide();
        return;
    }
    // An open viewer is reused and keeps the place the user gave it; only a new one, made at first
    // use or after the last was closed, starts at the top left corner.
    if (!viewer_ || viewer_->closed()) {
        viewer_ = new PictureViewer(this);
        viewer_->move(0, 0);
    }
    viewer_->showPicture(model_->text(row, 5));
    // Column 1 is the picture's address. Every left click that ends with a row selected replaces
    // the clipboard's text, even when that row was selected before.
    QGuiApplication::clipboard()->setText(model_->text(row, 1));
}

}  // namespace pictorva
