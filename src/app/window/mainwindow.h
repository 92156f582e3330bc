// The program's only permanent window: menu, toolbar, results list, status
// bar and the picture viewer, and the commands behind them.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <functional>

#include "app/reporter.h"

class QAction;
class QProgressBar;
class QToolBar;
class QTreeView;

namespace pictorva {

class PictureViewer;
class QueuedReporter;
class ResultsModel;
class StatusParts;

enum class MenuItem { NewWholeSite, NewSinglePage, OpenFolder, Exit, HomePage };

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

    // Called after the display state is written on close. By default it ends
    // the process at once with code 0, without waiting for a worker.
    void setProcessEnd(std::function<void()> end);

    // 0 normal, 2 minimised, 3 maximised.
    int displayState() const;

    // The commands.
    void pauseDownload();
    void continueDownload();
    void openSaveFolder();          // toolbar form
    void openSaveFolderFromMenu();  // asks for a task first when no folder is set
    void visitHomePage();
    void exitProgram();

    // Direct control of the parts, user-interface thread only. The engines go
    // through reporter(), which keeps their requests in order.
    void setToolButtonEnabled(ToolButton button, bool enabled);
    void setToolButtonVisible(ToolButton button, bool visible);
    void setNewTaskMenuEnabled(bool enabled);

    QAction* toolAction(ToolButton button) const;
    QAction* menuAction(MenuItem item) const;
    QToolBar* toolBar() const { return toolBar_; }
    QTreeView* resultsList() const { return list_; }
    ResultsModel* resultsModel() const { return model_; }
    StatusParts* statusParts() const { return status_; }
    QProgressBar* separatorBar() const { return separator_; }
    PictureViewer* viewer() const;
    // Carries out every queued report now (tests, screenshots).
    void flushReports();
    // The row the list reports as current, or -1.
    int currentRow() const;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildMenu();
    void buildToolBar(QWidget* client);
    void buildList(QWidget* client);
    void restoreDisplayState();
    void listClicked();

    QueuedReporter* reporter_ = nullptr;
    ResultsModel* model_ = nullptr;
    QTreeView* list_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QProgressBar* separator_ = nullptr;
    StatusParts* status_ = nullptr;
    QPointer<PictureViewer> viewer_;
    std::array<QAction*, 7> tools_{};
    std::array<QAction*, 5> menu_{};
    std::function<void()> openWholeSite_, openSinglePage_, openImageSearch_;
    std::function<void()> end_;
};

}  // namespace pictorva
