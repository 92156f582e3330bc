// Small pictures of saved files for the results list, decoded on a thread
// of their own and kept in a cache of bounded size. Only what the list asks
// for (the rows it paints) is ever read.
#pragma once

#include <QCache>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <deque>

namespace pictorva {

class ThumbnailCache : public QObject {
    Q_OBJECT
  public:
    // side: the thumbnails' size in device-independent pixels.
    explicit ThumbnailCache(int side, QObject* parent = nullptr);
    ~ThumbnailCache() override;

    // The thumbnail of the file at path, or nullptr: not read yet (it is
    // asked for, and ready() tells when it has come), or no picture there.
    // row is handed back with ready().
    const QIcon* find(const QString& path, int row);
    // Requests not yet decoded (tests).
    int pending() const { return static_cast<int>(queue_.size()) + running_; }

  signals:
    void ready(int row, const QString& path);

  private:
    struct Request {
        int row;
        QString path;
    };
    void startNext();
    void arrived(int row, const QString& path, const QImage& image);

    int side_;
    qreal ratio_ = 1;
    QThreadPool pool_;
    // Newest first: the rows painted last are the ones on show.
    std::deque<Request> queue_;
    QHash<QString, bool> asked_;  // queued or being decoded
    int running_ = 0;
    // A null icon marks a file that is no picture (or too large to read).
    QCache<QString, QIcon> cache_;
};

}  // namespace pictorva
