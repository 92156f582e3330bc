/*
 * Keeps the picture last loaded as a pixmap, which showPicture replaces and paintEvent draws from
 * the top left corner; a left click closes the window, and closeEvent marks it closed before Qt
 * deletes it.
 */
#include "app/window/viewer.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

namespace pictorva {

PictureViewer::PictureViewer(QWidget* owner) : QWidget(owner, Qt::Window) {
    // Qt deletes the object after a close, so it must be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("查看图片"));
    setGeometry(50, 50, 380, 250);
}

void PictureViewer::showPicture(const QString& path) {
    QImage image;
    // Only plain files: opening a pipe or device found under a picture's
    // name would block the user interface.
    if (path.isEmpty() || !QFileInfo(path).isFile() || !image.load(path)) {
        // Drops the earlier picture, so paintEvent draws nothing.
        picture_ = QPixmap();
        resize(0, 0);
    } else {
        picture_ = QPixmap::fromImage(image);
        resize(image.size());
    }
    // A picture of the same size causes no resize, so the repaint is asked for here.
    update();
    show();
}

void PictureViewer::paintEvent(QPaintEvent*) {
    if (picture_.isNull()) return;
    QPainter p(this);
    p.drawPixmap(0, 0, picture_);
}

void PictureViewer::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        close();
        return;
    }
    QWidget::mousePressEvent(event);
}

void PictureViewer::closeEvent(QCloseEvent* event) {
    closed_ = true;
    QWidget::closeEvent(event);
}

}  // namespace pictorva
