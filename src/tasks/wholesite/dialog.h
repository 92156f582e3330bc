// The whole-site task window: start address, picture kinds, size window and
// save folder; on start it prepares the site's queue and starts the walk.
#pragma once

#include <QWidget>
#include <string>

#include "app/reporter.h"
#include "tasks/common/forms.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pictorva::wholesite {

class WholeSiteTaskDialog : public QWidget {
    Q_OBJECT
  public:
    WholeSiteTaskDialog(QWidget* owner, Reporter& mainWindow);
    ~WholeSiteTaskDialog() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::string defaultSaveFolder() const;
    QString siteSaveFolderOf(const QString& address) const;
    void applySizeLimitState();
    void start();
    void writeSettings();
    void notice(const std::string& message, QWidget* focus);

    Reporter& mainWindow_;
    QComboBox* urlCombo_ = nullptr;
    forms::KindChecks kindChecks_{};
    QSpinBox* jobsBox_ = nullptr;
    QCheckBox* sizeLimitCheck_ = nullptr;
    QComboBox* minSizeCombo_ = nullptr;
    QComboBox* maxSizeCombo_ = nullptr;
    QLabel* onlySaveLabel_ = nullptr;
    QLineEdit* saveFolderEdit_ = nullptr;
    QPushButton* startDownloadButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};

}  // namespace pictorva::wholesite

namespace pictorva {

// Creates the non-modal window owned by owner at (50, 50) and shows it.
void openWholeSiteDialog(QWidget* owner, Reporter& mainWindow);

}  // namespace pictorva
