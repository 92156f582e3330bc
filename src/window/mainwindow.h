// The program's only permanent window: menu, toolbar, results list, status
// bar and the picture viewer, and the commands behind them.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "app/reporter.h"

class QAction;
class QDragEnterEvent;
class QDropEvent;
class QMimeData;
class QSystemTrayIcon;
class QMenu;
class QProgressBar;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeView;

namespace pictorva {

class PictureViewer;
class QueuedReporter;
class ResultsFilter;
class ResultsModel;
class StatusParts;

enum class MenuItem {
    NewWholeSite,
    NewSinglePage,
    OpenFolder,
    Exit,
    HomePage,
    Stop,
    About,
    NewImageSearch
};

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    // Runs the creation handler: caption, anchoring, the MainDatabase and the
    // display state saved under "位置". prepareApplication must have run.
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // What the task windows need: the reporter for their engines and the
    // window that owns them.
    Reporter& reporter();
    QWidget* dialogOwner() { return this; }
    // The three new-task commands; until they are set the commands open nothing.
    void setTaskOpeners(std::function<void()> wholeSite, std::function<void()> singlePage,
                        std::function<void()> imageSearch);

    // Addresses dropped onto the window; until it is set a drop is refused.
    using DropOpener = std::function<void(const std::vector<std::string>& addresses)>;
    void setDropOpener(DropOpener drop);

    // The row menu's retry: a new task of the failed rows' pictures. Until it
    // is set the menu offers no retry.
    using RetryOpener = std::function<void(const std::vector<PictureRecord>& failed)>;
    void setRetryOpener(RetryOpener retry);

    // Called after the display state is written on close. By default it ends
    // the process at once with code 0, without waiting for a worker.
    void setProcessEnd(std::function<void()> end);

    // 0 normal, 2 minimised, 3 maximised.
    int displayState() const;

    // The commands.
    void pauseDownload();
    void continueDownload();
    void stopDownload();
    void openSaveFolder();          // toolbar form
    void openSaveFolderFromMenu();  // asks for a task first when no folder is set
    void visitHomePage();
    void showAbout();
    void exitProgram();

    // Direct control of the parts, user-interface thread only. The engines go
    // through reporter(), which keeps their requests in order.
    void setToolButtonEnabled(ToolButton button, bool enabled);
    void setToolButtonVisible(ToolButton button, bool visible);
    void setNewTaskMenuEnabled(bool enabled);
    // The engine's caption; the title adds the run's progress to it.
    void setCaption(const QString& caption);

    QAction* toolAction(ToolButton button) const;
    QAction* menuAction(MenuItem item) const;
    // The stop command, on the toolbar and in the menu.
    QAction* stopAction() const { return stop_; }
    QToolBar* toolBar() const { return toolBar_; }
    QTreeView* resultsList() const { return list_; }
    ResultsModel* resultsModel() const { return model_; }
    // What the list shows of the model: sorted, or only the failed rows.
    ResultsFilter* resultsFilter() const { return filter_; }
    // The count of failed rows; checked, the list shows only them.
    QToolButton* failuresButton() const { return failures_; }
    // A click on a column's header: sorted up by it, then down, then back
    // in the order found.
    void headerClicked(int column);
    StatusParts* statusParts() const { return status_; }
    // The line under the toolbar: the whole task's progress.
    QProgressBar* separatorBar() const { return separator_; }
    PictureViewer* viewer() const;
    // Carries out every queued report now (tests, screenshots).
    void flushReports();
    // The row of the model the list reports as current, or -1.
    int currentRow() const;
    // The menu a right click on row shows (the caller runs it).
    QMenu* rowMenu(int row);
    // The picture of row in the viewer, created or reused.
    void showInViewer(int row);

    // Status parts as the engines set them: while the task is paused or
    // stopping, field 1 keeps the user's text and the engine's newest one
    // waits for the continue.
    void engineStatus(int part, const QString& text);
    // The engine's word that its transfers under way have ended in a pause.
    void transfersPaused();
    // Rows have come or changed; newestEnded is the last that ended, or -1.
    // The list follows it until the user picks a row.
    void rowsChanged(int newestEnded);
    void pageProgress(int done, int waiting);
    // A run has started (its pictures go to saveFolder), and one has ended
    // after its last report: a stop in progress is over.
    void runStarted(const QString& saveFolder);
    void runEnded();
    // Whether a run has started and its end has not been carried out yet.
    bool taskRunning() const;
    // The folder the open-folder commands show: the last started run's.
    const QString& saveFolder() const { return saveFolder_; }
    // A run that lasted at least this long (10 s by default) tells its end
    // to a user who is looking elsewhere (the window not active).
    void setLongTaskMs(int ms) { longTaskMs_ = ms; }
    // The last such notice, "" before any.
    const QString& lastEndNotice() const { return endNotice_; }
    // What a drop would start: the http and https addresses among the
    // dropped links or the lines of dropped text, each once, in order.
    static std::vector<std::string> droppedAddresses(const QMimeData& data);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void buildMenu();
    void buildToolBar(QWidget* client);
    void buildList(QWidget* client);
    void restoreDisplayState();
    void restoreGeometryAndColumns();
    void writeGeometryAndColumns();
    void listClicked();
    void openRowPicture(int row);
    void openRowFolder(int row);
    std::vector<PictureRecord> failedRecords() const;
    // The model's row as the list shows it, or an invalid index when the
    // filter hides it; and the model's row of a shown one.
    QModelIndex shownIndex(int row) const;
    int modelRow(const QModelIndex& shown) const;
    void showProgress();
    void showFailures();
    // The file a row's picture was written to (or would have been), once
    // it ended; "" before, or for a name that is no file.
    QString rowPath(int row) const;
    // False, with a message box naming what, when no program opens url.
    bool openOrTell(const QUrl& url, const QString& what);
    // While a pause waits for the transfers under way: says how many.
    void showPausing();
    // The title: the caption and, once the run has rows, its saved count.
    void updateTitle(bool recount);
    void tellEnd();

    QueuedReporter* reporter_ = nullptr;
    ResultsModel* model_ = nullptr;
    ResultsFilter* filter_ = nullptr;
    QToolButton* failures_ = nullptr;
    QTreeView* list_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QProgressBar* separator_ = nullptr;
    StatusParts* status_ = nullptr;
    QPointer<PictureViewer> viewer_;
    std::array<QAction*, 7> tools_{};
    std::array<QAction*, 8> menu_{};
    QAction* stop_ = nullptr;
    bool paused_ = false;
    bool stopping_ = false;
    bool picked_ = false;  // the user chose a row since the run started
    int pagesDone_ = 0;
    int pagesWaiting_ = 0;
    QString saveFolder_;
    QString heldStatus_;        // the engine's part-1 text that came while paused
    bool pausedIdle_ = false;   // the engine said its transfers have ended
    QTimer* ticker_ = nullptr;  // the pausing count and the title while a run goes
    QString caption_;
    int titleSaved_ = 0, titleRows_ = 0;
    qint64 runStartMs_ = 0;
    int longTaskMs_ = 10000;
    QString endNotice_;
    QSystemTrayIcon* tray_ = nullptr;
    DropOpener drop_;
    std::function<void()> openWholeSite_, openSinglePage_, openImageSearch_;
    RetryOpener retry_;
    std::function<void()> end_;
};

}  // namespace pictorva
