#include "window/thumbnails.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <algorithm>

namespace pictorva {
namespace {

// Rows asked for while others are decoded; past this the oldest are
// forgotten (the list has scrolled on since).
constexpr std::size_t kMostQueued = 256;
// A picture this large gets no thumbnail: decoding it would cost more
// memory than the whole cache.
constexpr qint64 kMostPixels = 40'000'000;
// What the cache holds at most, in bytes of thumbnails.
constexpr int kCacheBytes = 8 << 20;

QImage decode(const QString& path, QSize box) {
    // A pipe or a device under a picture's name would keep the reader waiting.
    if (!QFileInfo(path).isFile()) return {};
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (!full.isValid() || qint64{full.width()} * full.height() > kMostPixels) return {};
    // Readers that can (JPEG) decode at the small size straight away.
    reader.setScaledSize(full.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return reader.read();
}

}  // namespace

ThumbnailCache::ThumbnailCache(int side, QObject* parent)
    : QObject(parent), side_(side), cache_(kCacheBytes) {
    pool_.setMaxThreadCount(1);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        ratio_ = app->devicePixelRatio();
}

ThumbnailCache::~ThumbnailCache() {
    queue_.clear();
    pool_.clear();
    pool_.waitForDone();
}

const QIcon* ThumbnailCache::find(const QString& path, int row) {
    if (const QIcon* icon = cache_.object(path)) return icon->isNull() ? nullptr : icon;
    if (asked_.contains(path)) return nullptr;
    asked_.insert(path, true);
    queue_.push_front({row, path});
    if (queue_.size() > kMostQueued) {
        asked_.remove(queue_.back().path);
        queue_.pop_back();
    }
    startNext();
    return nullptr;
}

void ThumbnailCache::startNext() {
    if (running_ > 0 || queue_.empty()) return;
    const Request r = queue_.front();
    queue_.pop_front();
    ++running_;
    const int side = static_cast<int>(side_ * ratio_);
    pool_.start([this, r, side] {
        const QImage image = decode(r.path, QSize(side, side));
        QMetaObject::invokeMethod(
            this, [this, r, image] { arrived(r.row, r.path, image); }, Qt::QueuedConnection);
    });
}

void ThumbnailCache::arrived(int row, const QString& path, const QImage& image) {
    --running_;
    asked_.remove(path);
    auto* icon = new QIcon;
    if (!image.isNull()) {
        QPixmap pixmap = QPixmap::fromImage(image);
        pixmap.setDevicePixelRatio(ratio_);
        icon->addPixmap(pixmap);
    }
    const int cost = std::max(64, image.width() * image.height() * 4);
    const bool shown = !image.isNull();
    cache_.insert(path, icon, cost);
    if (shown) emit ready(row, path);
    startNext();
}

}  // namespace pictorva
