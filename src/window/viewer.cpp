#include "window/viewer.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace pictorva {
namespace {

QMargins marginsOf(const QWidget* w) {
    const QRect inner = w->geometry(), outer = w->frameGeometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

}  // namespace

PictureViewer::Placement PictureViewer::placementFor(QSize picture, const QRect& available,
                                                     const QMargins& frame,
                                                     std::optional<QPoint> frameAt) {
    Placement p;
    const int roomW = std::max(1, available.width() - frame.left() - frame.right());
    const int roomH = std::max(1, available.height() - frame.top() - frame.bottom());
    p.client = picture;
    if (picture.width() > roomW || picture.height() > roomH) {
        p.scale = std::min(double(roomW) / picture.width(), double(roomH) / picture.height());
        // Rounded down, so the scaled picture never exceeds the room.
        p.client = QSize(std::clamp(int(std::floor(picture.width() * p.scale)), 1, roomW),
                         std::clamp(int(std::floor(picture.height() * p.scale)), 1, roomH));
    }
    const QSize outer(p.client.width() + frame.left() + frame.right(),
                      p.client.height() + frame.top() + frame.bottom());
    QPoint at = frameAt ? *frameAt
                        : available.topLeft() + QPoint((available.width() - outer.width()) / 2,
                                                       (available.height() - outer.height()) / 2);
    // Moved only as far as the frame needs to be inside: the title bar is
    // never above the screen.
    at.setX(std::clamp(at.x(), available.left(),
                       std::max(available.left(), available.right() + 1 - outer.width())));
    at.setY(std::clamp(at.y(), available.top(),
                       std::max(available.top(), available.bottom() + 1 - outer.height())));
    p.frameAt = at;
    return p;
}

PictureViewer::PictureViewer(QWidget* owner) : QWidget(owner, Qt::Window) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QCoreApplication::translate("PictureViewer", "查看图片"));
    setGeometry(50, 50, 380, 250);
}

QMargins PictureViewer::frameMargins() const {
    // Before the window manager framed this window, the owner's frame is the
    // best guess at what it will add.
    if (isVisible() && frameGeometry() != geometry()) return marginsOf(this);
    if (parentWidget() != nullptr && parentWidget()->isVisible())
        return marginsOf(parentWidget()->window());
    return {};
}

void PictureViewer::showPicture(const QString& path) {
    const QMargins frame = frameMargins();
    // Once shown, the viewer stays where the user put it, on the screen it is on.
    std::optional<QPoint> keep;
    QScreen* screen = nullptr;
    if (shown_) {
        keep = geometry().topLeft() - QPoint(frame.left(), frame.top());
        screen = QGuiApplication::screenAt(geometry().center());
    }
    if (screen == nullptr)
        screen = parentWidget() != nullptr ? parentWidget()->screen() : this->screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 800, 600);

    QImage image;
    pictureSize_ = QSize();
    scale_ = 1;
    // Only plain files: opening a pipe or device found under a picture's
    // name would block the user interface.
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        QImageReader reader(path);
        const QSize full = reader.size();
        if (full.isValid() && !full.isEmpty()) {
            const Placement p = placementFor(full, available, frame);
            // Decoded at the shown size where the format can (JPEG), so a
            // huge photograph costs what its window shows.
            if (p.scale < 1) reader.setScaledSize(p.client);
            if (reader.read(&image)) {
                pictureSize_ = full;
                scale_ = p.scale;
            }
        } else if (image.load(path)) {
            pictureSize_ = image.size();
        }
    }
    // The client area is placed, with the frame it is expected to get, so the
    // position does not depend on whether the window manager framed it yet.
    auto place = [this, &frame](const Placement& p) {
        setGeometry(QRect(p.frameAt + QPoint(frame.left(), frame.top()), p.client));
    };
    if (pictureSize_.isEmpty()) {
        picture_ = QPixmap();
        setWindowTitle(QCoreApplication::translate("PictureViewer", "查看图片"));
        place(placementFor(QSize(0, 0), available, frame, keep));
    } else {
        const Placement p = placementFor(pictureSize_, available, frame, keep);
        if (image.size() != p.client)
            image = image.scaled(p.client, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        scale_ = p.scale;
        picture_ = QPixmap::fromImage(image);
        setWindowTitle(QCoreApplication::translate("PictureViewer", "查看图片 - %1 (%2 × %3, %4%)")
                           .arg(QFileInfo(path).fileName())
                           .arg(pictureSize_.width())
                           .arg(pictureSize_.height())
                           .arg(std::lround(scale_ * 100)));
        place(p);
    }
    update();
    show();
    shown_ = true;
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

void PictureViewer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PictureViewer::closeEvent(QCloseEvent* event) {
    closed_ = true;
    QWidget::closeEvent(event);
}

}  // namespace pictorva
