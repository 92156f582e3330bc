// The single-page task window and the two windows that fill its address
// list: the batch address generator and the pagination import.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "app/reporter.h"
#include "tasks/common/forms.h"
#include "tasks/common/pagepictures.h"
#include "tasks/singlepage/batch.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace pictorva::singlepage {

inline constexpr const char* kExampleList =
    "http://www.example.com/album/1001.html\r\nhttp://www.example.com/album/1002.html\r\n";
inline constexpr const char* kExamplePattern = "http://www.example.com/album/1001_(*).htm";

// The batch generator asks before making more addresses than this, and
// makes no more than the second number at all.
inline constexpr long long kAskAboveAddresses = 100000;
inline constexpr long long kMostAddresses = 1000000;
// The addresses added to the list in one step of the user-interface thread.
inline constexpr long long kAddressesPerStep = 2000;

class SinglePageTaskDialog : public QWidget {
    Q_OBJECT
  public:
    SinglePageTaskDialog(QWidget* owner, Reporter& mainWindow);
    ~SinglePageTaskDialog() override;  // writes the settings

    // The list with "\r\n" line ends, whatever the widget keeps inside.
    std::string listText() const;
    // Appends at the end of the list, as typing there would.
    void appendToList(const std::string& text);
    // Appends the batch's addresses, a step at a time so the windows keep
    // painting; the first step at once. The save folder follows the list
    // once, at the end; meanwhile the list cannot be edited nor the task
    // started.
    void appendBatch(const BatchRange& range);
    bool appending() const { return batch_.has_value(); }
    // How often the save folder was derived from the list (one per change).
    int folderUpdates() const { return folderUpdates_; }

    void startDownload();
    void openBatchGenerator();
    void openPaginationImport();

    QGroupBox *urlGroup, *kindGroup, *saveGroup;
    QLabel *urlLabel, *urlHintLabel, *onlySaveLabel;
    QPushButton *batchGenerateButton, *importPagesButton;
    QPlainTextEdit* pageListEdit;
    forms::KindChecks kindChecks{};
    QSpinBox* jobsBox = nullptr;
    QCheckBox* sizeLimitCheck;
    QComboBox *minSizeCombo, *maxSizeCombo;
    QLineEdit* saveFolderEdit;
    QPushButton *startDownloadButton, *cancelButton;

  private:
    void applySizeLimitState();
    void folderFromList();
    void appendBatchStep();

    Reporter& mainWindow_;
    std::optional<BatchRange> batch_;
    long long batchDone_ = 0;
    int folderUpdates_ = 0;
};

class BatchUrlDialog : public QDialog {
    Q_OBJECT
  public:
    explicit BatchUrlDialog(SinglePageTaskDialog* owner);
    ~BatchUrlDialog() override;  // writes the settings

    void generate();

    QLineEdit *patternEdit, *rangeFromEdit, *rangeToEdit;
    QLabel* picture;
    QProgressBar* dividerBar;
    QPushButton *generateButton, *batchCancelButton;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPointer<SinglePageTaskDialog> target_;
};

class PaginationImportDialog : public QDialog {
    Q_OBJECT
  public:
    explicit PaginationImportDialog(SinglePageTaskDialog* owner);

    void importCopied();

    QLabel *instructionPicture, *tipLabel;
    QPushButton *copiedButton, *importCancelButton;

  private:
    QPointer<SinglePageTaskDialog> target_;
};

// The pictures of the two helper windows, drawn here.
QPixmap batchPicture();
QPixmap instructionPictureImage();

// Opens the task window, non-modal, owned by owner.
void openSinglePageDialog(QWidget* owner, pictorva::Reporter& mainWindow);

// A new task of the given pages (addresses dropped onto the main window):
// the task window with them as its list, started at once; a start its
// checks refuse leaves the window open with the notice.
void startPages(QWidget* owner, const std::vector<std::string>& pages,
                pictorva::Reporter& mainWindow);

// A new task of the failed rows' pictures, each fetched again with its
// referer into its folder, as the single-page task fetches pictures.
// Refused with the notice while a task runs.
void retryPictures(QWidget* owner, const std::vector<PictureRecord>& failed,
                   pictorva::Reporter& mainWindow);

}  // namespace pictorva::singlepage
