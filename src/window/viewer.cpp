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
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

namespace pictorva {
namespace {

// The window of a picture that cannot be shown: room for the message.
constexpr QSize kMessageSize(360, 90);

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

PictureViewer::PictureViewer(QWidget* owner) : QWidget(owner, Qt::Tool) {
    setAttribute(Qt::WA_DeleteOnClose);
    // The list keeps the focus: its arrow keys move the viewer along.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QCoreApplication::translate("PictureViewer", "查看图片"));
    setGeometry(50, 50, 380, 250);
}

PictureViewer::~PictureViewer() {
    // A decode still under way ends on its own; nothing waits for it.
    if (watcher_ != nullptr) watcher_->disconnect(this);
}

QMargins PictureViewer::frameMargins() const {
    // Before the window manager framed this window, the owner's frame is the
    // best guess at what it will add.
    if (isVisible() && frameGeometry() != geometry()) return marginsOf(this);
    if (parentWidget() != nullptr && parentWidget()->isVisible())
        return marginsOf(parentWidget()->window());
    return {};
}

namespace {

// On a worker thread: the picture decoded at size (when valid), or why not.
std::pair<QImage, QString> decode(const QString& path, QSize size) {
    QImageReader reader(path);
    // Decoded at the shown size where the format can (JPEG), so a huge
    // photograph costs what its window shows.
    if (size.isValid()) reader.setScaledSize(size);
    QImage image;
    if (!reader.read(&image)) return {QImage(), reader.errorString()};
    if (size.isValid() && image.size() != size)
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return {image, QString()};
}

}  // namespace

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
    const qreal dpr = screen != nullptr ? screen->devicePixelRatio() : 1.0;

    if (watcher_ != nullptr) {
        watcher_->disconnect(this);
        watcher_->deleteLater();
        watcher_ = nullptr;
    }
    picture_ = QPixmap();
    message_.clear();
    pictureSize_ = QSize();
    scale_ = 1;
    path_ = path;
    // The client area is placed, with the frame it is expected to get, so the
    // position does not depend on whether the window manager framed it yet.
    auto place = [this, &frame](const Placement& p) {
        setGeometry(QRect(p.frameAt + QPoint(frame.left(), frame.top()), p.client));
    };

    // Only plain files: opening a pipe or device found under a picture's
    // name would block the user interface.
    QSize full;
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        QImageReader reader(path);
        if (!reader.canRead()) {
            showMessage(reader.errorString(), available, frame, keep);
            return;
        }
        full = reader.size();
    }
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        setWindowTitle(QCoreApplication::translate("PictureViewer", "查看图片"));
        place(placementFor(QSize(0, 0), available, frame, keep));
    } else {
        QSize decodeAt;
        if (full.isValid() && !full.isEmpty()) {
            // Each picture pixel is one screen pixel: on a 2x screen the
            // window is half the picture's size in logical pixels.
            const QSize logical(std::max(1, int(std::ceil(full.width() / dpr))),
                                std::max(1, int(std::ceil(full.height() / dpr))));
            Placement p = placementFor(logical, available, frame, keep);
            pictureSize_ = full;
            decodeAt = QSize(std::min(full.width(), int(std::lround(p.client.width() * dpr))),
                             std::min(full.height(), int(std::lround(p.client.height() * dpr))));
            scale_ = std::min(1.0, double(decodeAt.width()) / full.width());
            shownSize_ = p.client;
            setWindowTitle(
                QCoreApplication::translate("PictureViewer", "查看图片 - %1 (%2 × %3, %4%)")
                    .arg(QFileInfo(path).fileName())
                    .arg(full.width())
                    .arg(full.height())
                    .arg(std::lround(scale_ * 100)));
            place(p);
        } else {
            // A format that tells no size first: placed once decoded.
            shownSize_ = QSize();
            setWindowTitle(QCoreApplication::translate("PictureViewer", "查看图片"));
            place(placementFor(QSize(0, 0), available, frame, keep));
        }
        watcher_ = new QFutureWatcher<std::pair<QImage, QString>>(this);
        connect(watcher_, &QFutureWatcherBase::finished, this, [this, w = watcher_, dpr] {
            if (w != watcher_) return;
            watcher_ = nullptr;
            w->deleteLater();
            auto [image, error] = w->result();
            image.setDevicePixelRatio(dpr);
            decoded(image, error);
        });
        watcher_->setFuture(QtConcurrent::run(decode, path, decodeAt));
    }
    update();
    show();
    shown_ = true;
}

void PictureViewer::decoded(const QImage& image, const QString& error) {
    const QMargins frame = frameMargins();
    QScreen* screen = QGuiApplication::screenAt(geometry().center());
    if (screen == nullptr) screen = this->screen();
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    const std::optional<QPoint> keep = geometry().topLeft() - QPoint(frame.left(), frame.top());
    if (image.isNull()) {
        pictureSize_ = QSize();
        scale_ = 1;
        showMessage(error, available, frame, keep);
        return;
    }
    if (!shownSize_.isValid()) {
        // Its size is known only now: placed at its pixels, or fitted.
        const qreal dpr = image.devicePixelRatio();
        pictureSize_ = image.size();
        const QSize logical(std::max(1, int(std::ceil(image.width() / dpr))),
                            std::max(1, int(std::ceil(image.height() / dpr))));
        const Placement p = placementFor(logical, available, frame, keep);
        scale_ = p.scale;
        shownSize_ = p.client;
        QImage fitted = image.scaled(QSize(int(std::lround(p.client.width() * dpr)),
                                           int(std::lround(p.client.height() * dpr))),
                                     Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        fitted.setDevicePixelRatio(dpr);
        picture_ = QPixmap::fromImage(fitted);
        setWindowTitle(QCoreApplication::translate("PictureViewer", "查看图片 - %1 (%2 × %3, %4%)")
                           .arg(QFileInfo(path_).fileName())
                           .arg(pictureSize_.width())
                           .arg(pictureSize_.height())
                           .arg(std::lround(scale_ * 100)));
        setGeometry(QRect(p.frameAt + QPoint(frame.left(), frame.top()), p.client));
    } else {
        picture_ = QPixmap::fromImage(image);
    }
    update();
}

void PictureViewer::showMessage(const QString& why, const QRect& available, const QMargins& frame,
                                std::optional<QPoint> keep) {
    picture_ = QPixmap();
    message_ = QCoreApplication::translate("PictureViewer", "无法显示这张图片:\n%1\n%2")
                   .arg(QFileInfo(path_).fileName(), why);
    setWindowTitle(QCoreApplication::translate("PictureViewer", "查看图片"));
    const Placement p = placementFor(kMessageSize, available, frame, keep);
    setGeometry(QRect(p.frameAt + QPoint(frame.left(), frame.top()), p.client));
    update();
    show();
    shown_ = true;
}

void PictureViewer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!message_.isEmpty()) {
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, message_);
        return;
    }
    if (picture_.isNull()) return;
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
