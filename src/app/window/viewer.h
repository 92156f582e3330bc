// The small window that shows one picture as its background.
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

namespace pictorva {

class PictureViewer : public QWidget {
  public:
    // A top-level window owned by owner; it deletes itself when closed.
    explicit PictureViewer(QWidget* owner);

    // Sizes the window to the picture's pixels (0 x 0 when the file is no
    // picture), shows the picture and the window.
    void showPicture(const QString& path);
    // True once closed: the window is gone for the user even while its
    // deletion is still pending, so the next list click must not reuse it.
    bool closed() const { return closed_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    QPixmap picture_;
    bool closed_ = false;
};

}  // namespace pictorva
