#include "window/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "app/appvalues.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/state.h"
#include "app/version.h"
#include "text/text.h"
#include "window/anchor.h"
#include "window/icons.h"
#include "window/queuedreporter.h"
#include "window/resultsmodel.h"
#include "window/statusparts.h"
#include "window/thumbnails.h"
#include "window/viewer.h"

namespace pictorva {
namespace {

constexpr int kColumnWidths[ResultsModel::kColumns] = {60, 340, 160, 80, 80, 0};
// The columns whose widths the settings file keeps (the last one is hidden).
constexpr int kKeptColumns = column::FullPath;

// A report list whose every left click, on a row or on empty space, counts
// as a click; a click on empty space leaves no row current, as in a
// classic report view. A move of the current row by the keyboard is told
// too, and Enter counts as a click.
class ResultsView : public QTreeView {
  public:
    using QTreeView::QTreeView;
    std::function<void()> onPress;
    std::function<void()> onClick;
    std::function<void()> onKeyMove;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && onClick) {
            onClick();
            return;
        }
        const QModelIndex before = currentIndex();
        QTreeView::keyPressEvent(event);
        if (currentIndex() != before && onKeyMove) onKeyMove();
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (onPress) onPress();
        if (event->button() == Qt::LeftButton && !indexAt(event->position().toPoint()).isValid()) {
            selectionModel()->clear();
        }
        QTreeView::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        QTreeView::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && onClick) onClick();
    }
};

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    end_ = [] {
        // The running task stops (its transfers within a second) and its
        // thread is waited for, so no picture is left half written.
        stopAndJoinWorker();
        std::fflush(nullptr);
        // No destructor runs: nothing else may race one.
        std::_Exit(0);
    };
    move(50, 50);
    resize(756, 485);

    auto* client = new QWidget(this);
    setCentralWidget(client);
    status_ = new StatusParts;
    statusBar()->addWidget(status_, 1);
    stop_ = new QAction(stopIcon(), tr("停止下载"), this);
    stop_->setEnabled(false);
    connect(stop_, &QAction::triggered, this, &MainWindow::stopDownload);
    buildToolBar(client);
    buildMenu();
    buildList(client);
    // The toolbar is in the Tab order before the list.
    for (QAction* a : toolBar_->actions())
        if (QWidget* b = toolBar_->widgetForAction(a); b && !a->isSeparator())
            b->setFocusPolicy(Qt::TabFocus);
    setTabOrder(toolBar_, list_);
    ticker_ = new QTimer(this);
    ticker_->setInterval(500);
    connect(ticker_, &QTimer::timeout, this, [this] {
        showPausing();
        updateTitle(true);
    });
    setAcceptDrops(true);
    reporter_ = new QueuedReporter(*this);

    caption_ = QString::fromStdString(startupTitle());
    setWindowTitle(caption_);
    // The anchors measure their margins on the real client area at the
    // 756 x 485 starting size, so the layout comes first and the saved
    // geometry after them.
    layout()->activate();
    anchorChild(toolBar_, true, true, true, false);
    anchorChild(list_, true, true, true, true);
    anchorChild(failures_, false, false, true, true);
    openMainDatabase();
    restoreGeometryAndColumns();
    restoreDisplayState();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildMenu() {
    // Built after the toolbar: pause and continue are the toolbar's own
    // actions, so the menu hides and disables them with the buttons.
    QMenu* basic = menuBar()->addMenu(tr("基本[&A]"));
    menu_[int(MenuItem::NewWholeSite)] = basic->addAction(tr("新建整站下载任务"), this, [this] {
        if (openWholeSite_) openWholeSite_();
    });
    menu_[int(MenuItem::NewWholeSite)]->setShortcut(QKeySequence::New);
    menu_[int(MenuItem::NewSinglePage)] = basic->addAction(tr("新建单页下载任务"), this, [this] {
        if (openSinglePage_) openSinglePage_();
    });
    menu_[int(MenuItem::NewSinglePage)]->setShortcut(
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    menu_[int(MenuItem::NewImageSearch)] = basic->addAction(tr("百度图片下载任务"), this, [this] {
        if (openImageSearch_) openImageSearch_();
    });
    menu_[int(MenuItem::NewImageSearch)]->setShortcut(QKeySequence::Find);
    basic->addSeparator();
    // One key for both: only one of the two is ever shown.
    tools_[int(ToolButton::Pause)]->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    tools_[int(ToolButton::Continue)]->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    basic->addAction(tools_[int(ToolButton::Pause)]);
    basic->addAction(tools_[int(ToolButton::Continue)]);
    stop_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Period));
    basic->addAction(stop_);
    menu_[int(MenuItem::Stop)] = stop_;
    basic->addSeparator();
    menu_[int(MenuItem::OpenFolder)] =
        basic->addAction(tr("打开保存目录"), this, &MainWindow::openSaveFolderFromMenu);
    menu_[int(MenuItem::OpenFolder)]->setShortcut(QKeySequence::Open);
    basic->addSeparator();
    menu_[int(MenuItem::Exit)] = basic->addAction(tr("退出"), this, &MainWindow::exitProgram);
    menu_[int(MenuItem::Exit)]->setShortcut(QKeySequence::Quit);

    QMenu* help = menuBar()->addMenu(tr("帮助(&H)"));
    menu_[int(MenuItem::HomePage)] =
        help->addAction(tr("访问主页"), this, &MainWindow::visitHomePage);
    menu_[int(MenuItem::HomePage)]->setShortcut(QKeySequence::HelpContents);
    menu_[int(MenuItem::About)] =
        help->addAction(tr("关于 Pictorva"), this, &MainWindow::showAbout);
}

void MainWindow::buildToolBar(QWidget* client) {
    toolBar_ = new QToolBar(client);
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
    toolBar_->setIconSize(QSize(16, 16));
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolBar_->setGeometry(0, 0, width(), 26);

    auto add = [this](ToolButton b, const QString& caption, auto slot) {
        QAction* a = toolBar_->addAction(toolIcon(b), caption);
        connect(a, &QAction::triggered, this, slot);
        tools_[int(b)] = a;
    };
    toolBar_->addSeparator();
    // The toolbar's captions may be shorter than the menu's in a translation
    // (the "toolbar" ones): every button must stay on the 756-pixel toolbar.
    add(ToolButton::NewWholeSite, tr("新建整站下载任务", "toolbar"), [this] {
        if (openWholeSite_) openWholeSite_();
    });
    toolBar_->addSeparator();
    add(ToolButton::NewSinglePage, tr("新建单页下载任务", "toolbar"), [this] {
        if (openSinglePage_) openSinglePage_();
    });
    toolBar_->addSeparator();
    add(ToolButton::NewImageSearch, tr("百度图片下载任务", "toolbar"), [this] {
        if (openImageSearch_) openImageSearch_();
    });
    toolBar_->addSeparator();
    add(ToolButton::Pause, tr("暂停下载"), [this] { pauseDownload(); });
    add(ToolButton::Continue, tr("继续下载"), [this] { continueDownload(); });
    toolBar_->addAction(stop_);
    // The toolbar is 756 px wide and its caption would push 退出 off it: the
    // icon alone, the caption as its tooltip and in the menu.
    if (auto* b = qobject_cast<QToolButton*>(toolBar_->widgetForAction(stop_)))
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolBar_->addSeparator();
    add(ToolButton::OpenFolder, tr("打开保存目录", "toolbar"), [this] { openSaveFolder(); });
    toolBar_->addSeparator();
    add(ToolButton::Exit, tr("退出"), [this] { exitProgram(); });

    tools_[int(ToolButton::Pause)]->setEnabled(false);
    tools_[int(ToolButton::Continue)]->setVisible(false);
    tools_[int(ToolButton::OpenFolder)]->setEnabled(false);

    // A thin line under the toolbar: the whole task's progress, in tenths
    // of a percent.
    separator_ = new QProgressBar(client);
    separator_->setTextVisible(false);
    separator_->setRange(0, 1000);
    separator_->setValue(0);
    separator_->setGeometry(3, 26, 1500, 2);
}

void MainWindow::buildList(QWidget* client) {
    model_ = new ResultsModel(this);
    model_->setThumbnails(new ThumbnailCache(16, model_));
    filter_ = new ResultsFilter(model_, this);
    auto* view = new ResultsView(client);
    view->setModel(filter_);
    // Names and addresses of one site share their start: the end tells them apart.
    view->setTextElideMode(Qt::ElideMiddle);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setIconSize(QSize(16, 16));
    view->header()->setStretchLastSection(false);
    view->header()->setSectionsMovable(false);
    view->header()->setSectionsClickable(true);
    connect(view->header(), &QHeaderView::sectionClicked, this, &MainWindow::headerClicked);
    for (int c = 0; c < ResultsModel::kColumns; ++c) view->setColumnWidth(c, kColumnWidths[c]);
    view->setColumnHidden(5, true);
    view->setGeometry(1, 28, 745, 380);
    // Reports still queued are carried out before the press, so a queued
    // selection of the engine's newest row cannot replace the row clicked.
    view->onPress = [this] { flushReports(); };
    view->onClick = [this] {
        if (currentRow() >= 0) picked_ = true;
        listClicked();
    };
    // Arrow keys move the viewer along when it is open; they copy nothing.
    view->onKeyMove = [this] {
        picked_ = true;
        const int row = currentRow();
        if (row >= 0 && viewer_ && !viewer_->closed() && viewer_->isVisible()) showInViewer(row);
    };
    connect(view, &QTreeView::doubleClicked, this,
            [this](const QModelIndex& index) { openRowPicture(modelRow(index)); });
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& at) {
        const QModelIndex index = view->indexAt(at);
        if (!index.isValid()) return;
        QMenu* menu = rowMenu(modelRow(index));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(view->viewport()->mapToGlobal(at));
    });
    list_ = view;
    // In the strip under the list, at its right end: the status bar's fields
    // keep their widths.
    failures_ = new QToolButton(client);
    failures_->setAutoRaise(true);
    failures_->setCheckable(true);
    failures_->setToolTip(tr("只显示下载失败的图片"));
    failures_->setGeometry(636, 410, 110, 22);
    failures_->setVisible(false);
    connect(failures_, &QToolButton::toggled, this, [this](bool on) {
        filter_->setOnlyFailed(on);
        const int row = currentRow();
        if (row >= 0) list_->scrollTo(shownIndex(row));
    });
}

void MainWindow::headerClicked(int column) {
    QHeaderView* header = list_->header();
    const int sorted = filter_->sortColumn();
    if (sorted != column) {
        filter_->sort(column, Qt::AscendingOrder);
    } else if (filter_->sortOrder() == Qt::AscendingOrder) {
        filter_->sort(column, Qt::DescendingOrder);
    } else {
        filter_->sort(-1);
        header->setSortIndicatorShown(false);
        return;
    }
    header->setSortIndicator(column, filter_->sortOrder());
    header->setSortIndicatorShown(true);
}

QModelIndex MainWindow::shownIndex(int row) const {
    return filter_->mapFromSource(model_->index(row, column::Number));
}

int MainWindow::modelRow(const QModelIndex& shown) const {
    return shown.isValid() ? filter_->mapToSource(shown).row() : -1;
}

void MainWindow::rowsChanged(int newestEnded) {
    showFailures();
    showProgress();
    if (newestEnded < 0 || picked_) return;
    const QModelIndex index = shownIndex(newestEnded);
    if (!index.isValid()) return;
    list_->scrollTo(index);
    list_->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void MainWindow::pageProgress(int done, int waiting) {
    pagesDone_ = done;
    pagesWaiting_ = waiting;
    showProgress();
}

void MainWindow::showProgress() {
    // Pages still waiting are counted once: the pages taken are done, and
    // a page's pictures count as they are found and end.
    const long long all = pagesDone_ + pagesWaiting_ + model_->storedRows();
    const long long done = pagesDone_ + model_->endedCount();
    separator_->setValue(all == 0 ? 0 : static_cast<int>(done * 1000 / all));
}

void MainWindow::showFailures() {
    const int failed = model_->failedCount();
    if (failed == 0 && failures_->isChecked()) failures_->setChecked(false);
    failures_->setVisible(failed > 0);
    failures_->setText(tr("失败 %1 个").arg(failed));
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

void MainWindow::setDropOpener(DropOpener drop) {
    drop_ = std::move(drop);
}

void MainWindow::setRetryOpener(RetryOpener retry) {
    retry_ = std::move(retry);
}

void MainWindow::setProcessEnd(std::function<void()> end) {
    end_ = std::move(end);
}

int MainWindow::displayState() const {
    if (isMinimized()) return 2;
    if (isMaximized() || isFullScreen()) return 3;
    return 0;
}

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

namespace {

std::vector<int> numbersOf(const std::string& text) {
    std::vector<int> out;
    for (const std::string& part : text::split(text, ","))
        out.push_back(text::truncateToInt(text::leadingNumber(part)));
    return out;
}

std::string joined(const std::vector<int>& numbers) {
    std::string out;
    for (int n : numbers) out += (out.empty() ? "" : ",") + std::to_string(n);
    return out;
}

}  // namespace

void MainWindow::restoreGeometryAndColumns() {
    const std::vector<int> g = numbersOf(readSetting("WindowGeometry", ""));
    if (g.size() == 4 && g[2] >= 200 && g[3] >= 150) {
        const QRect wanted(g[0], g[1], g[2], g[3]);
        // A place no screen shows any more (a monitor unplugged) is not taken.
        bool onScreen = false;
        for (QScreen* s : QGuiApplication::screens())
            onScreen = onScreen || s->availableGeometry().intersects(wanted);
        resize(wanted.size());
        if (onScreen) move(wanted.topLeft());
    }
    const std::vector<int> widths = numbersOf(readSetting("ColumnWidths", ""));
    if (widths.size() == kKeptColumns) {
        for (int c = 0; c < kKeptColumns; ++c)
            if (widths[c] >= 10 && widths[c] <= 5000) list_->setColumnWidth(c, widths[c]);
    }
}

void MainWindow::writeGeometryAndColumns() {
    // Maximised or minimised, the size to come back to is the normal one.
    const bool normal = displayState() == 0;
    const QPoint at = normal ? pos() : normalGeometry().topLeft();
    const QSize size = normal ? this->size() : normalGeometry().size();
    writeSetting("WindowGeometry", joined({at.x(), at.y(), size.width(), size.height()}));
    std::vector<int> widths;
    for (int c = 0; c < kKeptColumns; ++c) widths.push_back(list_->columnWidth(c));
    writeSetting("ColumnWidths", joined(widths));
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (taskRunning()) {
        QMessageBox box(QMessageBox::Question, tr("询问"), tr("任务正在运行,确定要退出吗?"),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setDefaultButton(QMessageBox::No);
        if (box.exec() != QMessageBox::Yes) {
            event->ignore();
            return;
        }
    }
    // Owned windows go first, as when the owner is destroyed: a task window
    // still open writes its settings on the way.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow()) delete child;
    }
    writeSetting("位置", std::to_string(displayState()));
    writeGeometryAndColumns();
    event->accept();
    if (end_) end_();
}

void MainWindow::pauseDownload() {
    // Everything the engine sent before comes first, so the pause text is
    // the last one shown.
    flushReports();
    setToolButtonVisible(ToolButton::Continue, true);
    setToolButtonVisible(ToolButton::Pause, false);
    // Until the transfers under way have ended the status bar says that it
    // pauses and how many it waits for; the engine then tells so, and the
    // pause text comes. Without a running task nothing is under way and
    // nobody else would tell.
    heldStatus_.clear();
    paused_ = true;
    pausedIdle_ = false;
    pauseControlledRun(true);
    if (!taskRunning()) {
        transfersPaused();
        return;
    }
    showPausing();
}

void MainWindow::showPausing() {
    if (!paused_ || pausedIdle_ || stopping_ || !taskRunning()) return;
    status_->setPart(status::Activity,
                     tr("正在暂停: 等待 %1 个传输结束...").arg(controlledTransfersUnderWay()));
}

void MainWindow::transfersPaused() {
    if (!paused_ || stopping_) return;
    pausedIdle_ = true;
    status_->setPart(status::Activity, tr("用户已暂停下载!"));
}

void MainWindow::continueDownload() {
    flushReports();
    setToolButtonVisible(ToolButton::Pause, true);
    setToolButtonVisible(ToolButton::Continue, false);
    paused_ = false;
    pausedIdle_ = false;
    pauseControlledRun(false);
    // What the engine said while it was being held back, if anything.
    if (!heldStatus_.isEmpty() && !stopping_) status_->setPart(status::Activity, heldStatus_);
    heldStatus_.clear();
}

void MainWindow::stopDownload() {
    if (!taskRunning()) return;
    flushReports();
    stopping_ = true;
    heldStatus_.clear();
    // The transfers end within a second; a paused engine wakes to stop.
    stopControlledRun();
    paused_ = false;
    pauseControlledRun(false);
    setToolButtonVisible(ToolButton::Pause, true);
    setToolButtonVisible(ToolButton::Continue, false);
    setToolButtonEnabled(ToolButton::Pause, false);
    stop_->setEnabled(false);
    status_->setPart(status::Activity, tr("用户已停止下载!"));
}

void MainWindow::engineStatus(int part, const QString& text) {
    if (part == status::Activity && (stopping_ || paused_)) {
        heldStatus_ = text;
        return;
    }
    status_->setPart(part, text);
}

bool MainWindow::taskRunning() const {
    return reporter_->taskRunning();
}

void MainWindow::runStarted(const QString& saveFolder) {
    saveFolder_ = saveFolder;
    // A pause given after an earlier task ended does not carry over, and
    // every start shows the running toolbar: pause offered.
    paused_ = false;
    pausedIdle_ = false;
    stopping_ = false;
    heldStatus_.clear();
    setToolButtonVisible(ToolButton::Pause, true);
    setToolButtonVisible(ToolButton::Continue, false);
    stop_->setEnabled(true);
    picked_ = false;
    pagesDone_ = pagesWaiting_ = 0;
    showProgress();
    runStartMs_ = QDateTime::currentMSecsSinceEpoch();
    ticker_->start();
    updateTitle(true);
}

void MainWindow::runEnded() {
    ticker_->stop();
    // A task that ended while held, past its last pause point, has no
    // transfer under way either.
    if (!stopping_) transfersPaused();
    stop_->setEnabled(false);
    // Whatever disabled them at the start, new tasks can be made again.
    setNewTaskMenuEnabled(true);
    updateTitle(true);
    tellEnd();
    // Every report of the run came before its end: a stop is over. A pause
    // keeps the engine's last word for the continue.
    if (!stopping_) return;
    stopping_ = false;
    heldStatus_.clear();
}

void MainWindow::setCaption(const QString& caption) {
    caption_ = caption;
    updateTitle(false);
}

void MainWindow::updateTitle(bool recount) {
    if (recount) {
        titleSaved_ = 0;
        for (int r = 0; r < model_->rowCount(); ++r) {
            const PictureRecord& rec = model_->record(r);
            if (rec.ended && rec.state == PictureState::Saved) ++titleSaved_;
        }
        titleRows_ = model_->rowCount();
    }
    // Before any picture the caption alone: the start-up title is no run's.
    setWindowTitle(titleRows_ == 0 ? caption_
                                   : tr("%1 - 已下载图片 %2 个").arg(caption_).arg(titleSaved_));
}

void MainWindow::tellEnd() {
    const qint64 lasted = QDateTime::currentMSecsSinceEpoch() - runStartMs_;
    if (lasted < longTaskMs_ || isActiveWindow()) return;
    endNotice_ = status_->part(status::Activity);
    QApplication::alert(this);
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    if (tray_ == nullptr) {
        tray_ = new QSystemTrayIcon(
            windowIcon().isNull() ? toolIcon(ToolButton::NewWholeSite) : windowIcon(), this);
        connect(tray_, &QSystemTrayIcon::messageClicked, this, [this] {
            showNormal();
            activateWindow();
        });
    }
    tray_->show();
    tray_->showMessage(QString::fromStdString(baseTitle()), endNotice_);
}

std::vector<std::string> MainWindow::droppedAddresses(const QMimeData& data) {
    QStringList candidates;
    if (data.hasUrls()) {
        for (const QUrl& u : data.urls()) candidates << u.toString();
    } else if (data.hasText()) {
        candidates = data.text().split(QLatin1Char('\n'));
    }
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const QString& c : candidates) {
        const QString t = c.trimmed();
        const QUrl u(t, QUrl::StrictMode);
        if (!u.isValid() || u.host().isEmpty()) continue;
        if (u.scheme() != QLatin1String("http") && u.scheme() != QLatin1String("https")) continue;
        if (seen.insert(t.toStdString()).second) out.push_back(t.toStdString());
    }
    return out;
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (drop_ && !droppedAddresses(*event->mimeData()).empty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const std::vector<std::string> addresses = droppedAddresses(*event->mimeData());
    if (!drop_ || addresses.empty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    drop_(addresses);
}

bool MainWindow::openOrTell(const QUrl& url, const QString& what) {
    if (QDesktopServices::openUrl(url)) return true;
    QMessageBox::warning(this, tr("提示"), what);
    return false;
}

void MainWindow::openSaveFolder() {
    // The folder is not checked: a missing one is the file manager's to report.
    const QString folder = saveFolder_;
    openOrTell(QUrl::fromLocalFile(folder),
               tr("没有可以打开文件夹的程序,请自行打开保存目录:\n%1").arg(folder));
}

void MainWindow::openSaveFolderFromMenu() {
    if (saveFolder_.isEmpty()) {
        QMessageBox::information(this, tr("提示"), tr("未设置图片保存目录,请在新建任务时设置"));
        return;
    }
    openSaveFolder();
}

void MainWindow::visitHomePage() {
    const QString address = QString::fromStdString(homePageUrl());
    openOrTell(QUrl(address), tr("没有可以打开网页的程序,请在浏览器中访问:\n%1").arg(address));
}

void MainWindow::showAbout() {
    const QString home = QString::fromStdString(homePageUrl()).toHtmlEscaped();
    QMessageBox::about(
        this, tr("关于 Pictorva"),
        tr("<p><b>Pictorva %1</b></p><p>保存网站上的图片: 整站、单页或图片搜索的结果。</p>"
           "<p>许可证: MIT</p><p>主页: <a href=\"%2\">%2</a></p>")
            .arg(QString::fromLatin1(kProgramVersion), home));
}

void MainWindow::exitProgram() {
    close();
}

void MainWindow::setToolButtonEnabled(ToolButton button, bool enabled) {
    tools_[int(button)]->setEnabled(enabled);
    // The menu's image search goes with its button: only the toolbar's
    // state tells when it may start.
    if (button == ToolButton::NewImageSearch)
        menu_[int(MenuItem::NewImageSearch)]->setEnabled(enabled);
}

void MainWindow::setToolButtonVisible(ToolButton button, bool visible) {
    tools_[int(button)]->setVisible(visible);
}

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

int MainWindow::currentRow() const {
    const QItemSelection selection = list_->selectionModel()->selection();
    return selection.isEmpty() ? -1 : modelRow(selection.first().indexes().value(0));
}

void MainWindow::listClicked() {
    const int row = currentRow();
    if (row < 0) {
        if (viewer_) viewer_->hide();
        return;
    }
    showInViewer(row);
    QGuiApplication::clipboard()->setText(QString::fromStdString(model_->record(row).address));
}

void MainWindow::showInViewer(int row) {
    if (!viewer_ || viewer_->closed()) viewer_ = new PictureViewer(this);
    viewer_->showPicture(rowPath(row));
}

QString MainWindow::rowPath(int row) const {
    const PictureRecord& r = model_->record(row);
    if (!r.ended || r.localPath.empty() || r.localPath.back() == '/') return {};
    return QString::fromStdString(r.localPath);
}

void MainWindow::openRowPicture(int row) {
    const QString path = rowPath(row);
    if (path.isEmpty() || !QFileInfo(path).isFile()) return;
    openOrTell(QUrl::fromLocalFile(path), tr("没有可以打开图片的程序:\n%1").arg(path));
}

void MainWindow::openRowFolder(int row) {
    const QString path = rowPath(row);
    if (path.isEmpty()) return;
    const QString folder = QFileInfo(path).absolutePath();
    openOrTell(QUrl::fromLocalFile(folder),
               tr("没有可以打开文件夹的程序,请自行打开:\n%1").arg(folder));
}

std::vector<PictureRecord> MainWindow::failedRecords() const {
    std::vector<PictureRecord> out;
    for (int r = 0; r < model_->storedRows(); ++r)
        if (failedRecord(model_->record(r))) out.push_back(model_->record(r));
    return out;
}

QMenu* MainWindow::rowMenu(int row) {
    auto* menu = new QMenu(list_);
    const QString path = rowPath(row);
    const bool saved = !path.isEmpty() && QFileInfo(path).isFile();
    menu->addAction(tr("打开图片"), this, [this, row] { openRowPicture(row); })->setEnabled(saved);
    menu->addAction(tr("打开所在目录"), this, [this, row] { openRowFolder(row); })
        ->setEnabled(!path.isEmpty());
    menu->addAction(tr("复制图片地址"), this, [this, row] {
        QGuiApplication::clipboard()->setText(QString::fromStdString(model_->record(row).address));
    });
    menu->addSeparator();
    const std::vector<PictureRecord> failed = failedRecords();
    QAction* retry = menu->addAction(tr("重新下载失败的图片"), this, [this, failed] {
        if (retry_ && !taskRunning()) retry_(failed);
    });
    retry->setEnabled(retry_ && !failed.empty() && !taskRunning());
    return menu;
}

}  // namespace pictorva
