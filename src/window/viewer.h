// The small window that shows one picture as its background, scaled down to
// fit the screen.
#pragma once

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

    // A top-level window owned by owner; it deletes itself when closed.
    explicit PictureViewer(QWidget* owner);

    // Shows the picture at its pixels, or scaled down to fit the available
    // area of the screen (0 x 0 when the file is no picture), with its frame
    // on the screen: the first time centred on the owner's screen, later
    // where the viewer is; the title names the picture, its pixels and the
    // scale.
    void showPicture(const QString& path);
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

    QPixmap picture_;
    QSize pictureSize_;
    double scale_ = 1;
    bool closed_ = false;
    bool shown_ = false;
};

}  // namespace pictorva
