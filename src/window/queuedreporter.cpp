#include "window/queuedreporter.h"

#include <QThread>
#include <QTimer>
#include <chrono>

#include "window/mainwindow.h"
#include "window/resultsmodel.h"
#include "window/statusparts.h"

namespace pictorva {
namespace {

// The shortest time between two batches: the list and the status bar get a
// chance to paint, and a fast worker fills larger batches instead of many tiny ones.
constexpr int kBatchGapMs = 10;
// A worker far ahead of the list waits briefly for the list to catch up, so
// the queue stays small; the wait is bounded, so a busy or blocked user
// interface can never stop an engine for good.
constexpr std::size_t kQueueLimit = 20000;
// A batch carries out at most this many requests: the user-interface
// thread never stands still for long, however far ahead the worker is.
constexpr std::size_t kBatchMost = 6000;
constexpr auto kCatchUpWait = std::chrono::milliseconds(100);

}  // namespace

QueuedReporter::QueuedReporter(MainWindow& window) : QObject(&window), window_(window) {}

void QueuedReporter::clearRows() {
    push({Op::Clear});
}

void QueuedReporter::showRow(const ListRow& row) {
    push({Op::Row, 0, 0, {}, std::make_shared<ListRow>(row)});
}

void QueuedReporter::retryRows() {
    push({Op::Retry});
}

void QueuedReporter::pageProgress(int done, int waiting) {
    push({Op::Pages, done, waiting});
}

void QueuedReporter::setStatus(int part, const std::string& text) {
    push({Op::Status, part, 0, text});
}

void QueuedReporter::setButtonEnabled(ToolButton button, bool enabled) {
    push({Op::Enable, static_cast<int>(button), enabled});
}

void QueuedReporter::setButtonVisible(ToolButton button, bool visible) {
    push({Op::Visible, static_cast<int>(button), visible});
}

void QueuedReporter::setCaption(const std::string& text) {
    push({Op::Caption, 0, 0, text});
}

void QueuedReporter::setNewTaskMenuEnabled(bool enabled) {
    push({Op::Menu, enabled});
}

void QueuedReporter::transfersPaused() {
    push({Op::Paused});
}

void QueuedReporter::runStarted(const std::string& saveFolder) {
    running_ = true;
    push({Op::Started, 0, 0, saveFolder});
}

void QueuedReporter::runEnded() {
    push({Op::Ended});
}

void QueuedReporter::push(Request request) {
    const bool uiThread = QThread::currentThread() == thread();
    bool wasEmpty;
    {
        std::unique_lock lock(mutex_);
        if (!uiThread && queue_.size() >= kQueueLimit) {
            drained_.wait_for(lock, kCatchUpWait, [this] { return queue_.size() < kQueueLimit; });
        }
        wasEmpty = queue_.empty();
        queue_.push_back(std::move(request));
    }
    // A call from the user-interface thread itself takes effect before it
    // returns, after everything queued before it.
    if (uiThread) {
        drain();
        return;
    }
    if (wasEmpty) QMetaObject::invokeMethod(this, &QueuedReporter::schedule, Qt::QueuedConnection);
}

std::size_t QueuedReporter::pending() {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void QueuedReporter::schedule() {
    if (timerArmed_) return;
    const qint64 since = sinceDrain_.isValid() ? sinceDrain_.elapsed() : kBatchGapMs;
    if (since >= kBatchGapMs) {
        drain(kBatchMost);
        return;
    }
    timerArmed_ = true;
    QTimer::singleShot(static_cast<int>(kBatchGapMs - since), this, [this] {
        timerArmed_ = false;
        drain(kBatchMost);
    });
}

void QueuedReporter::drain(std::size_t most) {
    // A request made from inside a batch (a slot reacting to a selection,
    // say) runs right after the batch, still in order.
    if (draining_) {
        again_ = true;
        return;
    }
    draining_ = true;
    bool left = false;
    do {
        again_ = false;
        std::vector<Request> batch;
        {
            std::lock_guard lock(mutex_);
            if (queue_.size() <= most) {
                batch.swap(queue_);
            } else {
                const auto end = queue_.begin() + static_cast<std::ptrdiff_t>(most);
                batch.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(end));
                queue_.erase(queue_.begin(), end);
                left = true;
            }
        }
        drained_.notify_all();
        if (!batch.empty()) apply(batch);
    } while (again_);
    draining_ = false;
    sinceDrain_.start();
    // The rest once the events already waiting (the list's and the status
    // bar's paints among them) have been handled.
    if (left)
        QMetaObject::invokeMethod(
            this, [this] { drain(kBatchMost); }, Qt::QueuedConnection);
}

void QueuedReporter::apply(std::vector<Request>& batch) {
    ResultsModel& model = *window_.resultsModel();
    // Following the newest row is only worth doing for the last one ended.
    int newest = -1;
    bool rows = false;
    for (Request& r : batch) {
        switch (r.op) {
            case Op::Clear:
                model.clear();
                newest = -1;
                rows = true;
                break;
            case Op::Row: {
                const bool ended = r.row->stage == RowStage::Ended;
                const int at = model.showRow(std::move(*r.row));
                if (ended) newest = at;
                rows = true;
                break;
            }
            case Op::Retry:
                model.retryNext();
                break;
            case Op::Pages:
                window_.pageProgress(r.a, r.b);
                break;
            case Op::Status:
                window_.engineStatus(r.a, QString::fromUtf8(r.text));
                break;
            case Op::Enable:
                window_.setToolButtonEnabled(static_cast<ToolButton>(r.a), r.b != 0);
                break;
            case Op::Visible:
                window_.setToolButtonVisible(static_cast<ToolButton>(r.a), r.b != 0);
                break;
            case Op::Caption:
                window_.setCaption(QString::fromUtf8(r.text));
                break;
            case Op::Menu:
                window_.setNewTaskMenuEnabled(r.a != 0);
                break;
            case Op::Paused:
                window_.transfersPaused();
                break;
            case Op::Started:
                model.runStarted();
                window_.runStarted(QString::fromStdString(r.text));
                break;
            case Op::Ended:
                running_ = false;
                // The window counts the shown rows at the end: the rows of
                // this batch are shown first.
                model.publish();
                window_.runEnded();
                break;
        }
    }
    model.publish();
    if (rows) window_.rowsChanged(newest);
}

}  // namespace pictorva
