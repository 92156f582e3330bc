// The small window that shows one picture as its background, scaled down to
// fit the screen.
#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QMargins>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>
#include <optional>

namespace pictorva {

class PictureViewer : public QWidget {
  public:
    // Where a picture of the given pixels goes on a screen's available area,
    // with the frame the window manager adds around the window: the frame's
    // corner at frameAt, or centred without one, moved only as far as the
    // frame needs to stay on the screen.
    struct Placement {
        QSize client;      // the window without its frame
        QPoint frameAt;    // the frame's top-left corner
        double scale = 1;  // client / picture, never above 1
    };
    static Placement placementFor(QSize picture, const QRect& available, const QMargins& frame,
                                  std::optional<QPoint> frameAt = std::nullopt);

    // A tool window of owner, above it, that never takes the focus from it;
    // it deletes itself when closed.
    explicit PictureViewer(QWidget* owner);
    ~PictureViewer() override;

    // Shows the picture at its pixels (device pixels on a scaled screen),
    // or scaled down to fit the available area of the screen, with its
    // frame on the screen: the first time centred on the owner's screen,
    // later where the viewer is; the title names the picture, its pixels
    // and the scale. The pixels are decoded off the user-interface thread
    // and painted once they are there. No file, or no plain one: 0 x 0. A
    // file that cannot be decoded: a message saying why.
    void showPicture(const QString& path);
    // The message shown in place of a picture, "" while none.
    const QString& message() const { return message_; }
    // Whether the pixels of the last picture are painted (tests wait for it).
    bool pictureReady() const { return !picture_.isNull(); }
    // The device pixels of what is painted.
    QSize shownPixels() const { return picture_.size(); }
    // True once closed: the window is gone for the user even while its
    // deletion is still pending, so the next list click must not reuse it.
    bool closed() const { return closed_; }
    QSize pictureSize() const { return pictureSize_; }
    double scale() const { return scale_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    QMargins frameMargins() const;
    void decoded(const QImage& image, const QString& error);
    void showMessage(const QString& text, const QRect& available, const QMargins& frame,
                     std::optional<QPoint> keep);

    QPixmap picture_;
    QString message_;
    QString path_;
    QSize shownSize_;  // the client size the decode is for, in logical pixels
    // The decode under way; its result is taken only for the path it is for.
    QFutureWatcher<std::pair<QImage, QString>>* watcher_ = nullptr;
    QSize pictureSize_;
    double scale_ = 1;
    bool closed_ = false;
    bool shown_ = false;
};

}  // namespace pictorva
