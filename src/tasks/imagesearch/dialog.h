// The image-search task window: a keyword and a depth, and a start button.
#pragma once

#include <QDialog>

#include "app/reporter.h"

class QLineEdit;
class QPushButton;

namespace pictorva::imagesearch {

class ImageSearchDialog : public QDialog {
    Q_OBJECT
  public:
    ImageSearchDialog(QWidget* owner, Reporter& mainWindow);

  private:
    void start();

    Reporter& mainWindow_;
    QLineEdit* keywordEdit_ = nullptr;
    QLineEdit* depthEdit_ = nullptr;
    QPushButton* startButton_ = nullptr;
};

}  // namespace pictorva::imagesearch

namespace pictorva {

// Creates the non-modal window owned by owner at (50, 50) and shows it.
void openImageSearchDialog(QWidget* owner, Reporter& mainWindow);

}  // namespace pictorva
