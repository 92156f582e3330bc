// The single-page task window and the two windows that fill its address
// list: the batch address generator and the pagination import.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <string>

#include "app/reporter.h"
#include "tasks/common/forms.h"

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

class SinglePageTaskDialog : public QWidget {
    Q_OBJECT
  public:
    SinglePageTaskDialog(QWidget* owner, Reporter& mainWindow);
    ~SinglePageTaskDialog() override;  // writes the settings

    // The list with "\r\n" line ends, whatever the widget keeps inside.
    std::string listText() const;
    // Appends at the end of the list, as typing there would.
    void appendToList(const std::string& text);

    void startDownload();
    void openBatchGenerator();
    void openPaginationImport();

    QGroupBox *urlGroup, *kindGroup, *saveGroup;
    QLabel *urlLabel, *urlHintLabel, *onlySaveLabel;
    QPushButton *batchGenerateButton, *importPagesButton;
    QPlainTextEdit* pageListEdit;
    forms::KindChecks kindChecks{};
    QCheckBox* sizeLimitCheck;
    QComboBox *minSizeCombo, *maxSizeCombo;
    QLineEdit* saveFolderEdit;
    QPushButton *startDownloadButton, *cancelButton;

  private:
    void applySizeLimitState();
    void folderFromList();

    Reporter& mainWindow_;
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

}  // namespace pictorva::singlepage
