#include "window/queuedreporter.h"

#include <QItemSelectionModel>
#include <QThread>
#include <QTimer>
#include <QTreeView>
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
constexpr std::size_t kQueueLimit = 50000;
constexpr auto kCatchUpWait = std::chrono::milliseconds(100);

}  // namespace

QueuedReporter::QueuedReporter(MainWindow& window) : QObject(&window), window_(window) {}

void QueuedReporter::clearRows() {
    rows_ = 0;
    push({Op::Clear});
}

int QueuedReporter::listRowCount() {
    return rows_;
}

void QueuedReporter::appendRow() {
    ++rows_;
    push({Op::Append});
}

void QueuedReporter::setCell(int row, int column, const std::string& text) {
    push({Op::Cell, row, column, 0, text});
}

void QueuedReporter::setCellIcon(int row, int column, IconRole icon) {
    push({Op::Icon, row, column, static_cast<int>(icon)});
}

void QueuedReporter::revealRow(int row) {
    push({Op::Reveal, row});
}
void QueuedReporter::selectRow(int row) {
    push({Op::Select, row});
}

void QueuedReporter::setStatus(int part, const std::string& text) {
    push({Op::Status, part, 0, 0, text});
}

void QueuedReporter::setButtonEnabled(ToolButton button, bool enabled) {
    push({Op::Enable, static_cast<int>(button), enabled});
}

void QueuedReporter::setButtonVisible(ToolButton button, bool visible) {
    push({Op::Visible, static_cast<int>(button), visible});
}

void QueuedReporter::setCaption(const std::string& text) {
    push({Op::Caption, 0, 0, 0, text});
}

void QueuedReporter::setNewTaskMenuEnabled(bool enabled) {
    push({Op::Menu, enabled});
}

void QueuedReporter::transfersPaused() {
    push({Op::Paused});
}

void QueuedReporter::setRowRecord(int row, const PictureRecord& record) {
    push({Op::Record, row, 0, 0, {}, std::make_shared<const PictureRecord>(record)});
}

void QueuedReporter::runStarted(const std::string& saveFolder) {
    running_ = true;
    push({Op::Started, 0, 0, 0, saveFolder});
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
        drain();
        return;
    }
    timerArmed_ = true;
    QTimer::singleShot(static_cast<int>(kBatchGapMs - since), this, [this] {
        timerArmed_ = false;
        drain();
    });
}

void QueuedReporter::drain() {
    // A request made from inside a batch (a slot reacting to a selection,
    // say) runs right after the batch, still in order.
    if (draining_) {
        again_ = true;
        return;
    }
    draining_ = true;
    do {
        again_ = false;
        std::vector<Request> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(queue_);
        }
        drained_.notify_all();
        if (!batch.empty()) apply(batch);
    } while (again_);
    draining_ = false;
    sinceDrain_.start();
}

void QueuedReporter::apply(std::vector<Request>& batch) {
    ResultsModel& model = *window_.resultsModel();
    QTreeView& view = *window_.resultsList();
    // Scrolling and selecting are only worth doing for the last row asked.
    int reveal = -1;
    int select = -1;
    for (Request& r : batch) {
        switch (r.op) {
            case Op::Clear:
                model.clear();
                reveal = select = -1;
                break;
            case Op::Append:
                model.appendRow();
                break;
            case Op::Cell:
                model.setCell(r.a, r.b, QString::fromUtf8(r.text));
                break;
            case Op::Icon:
                model.setIcon(r.a, r.b, static_cast<IconRole>(r.c));
                break;
            case Op::Reveal:
                reveal = r.a;
                break;
            case Op::Select:
                select = r.a;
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
                window_.runStarted(QString::fromStdString(r.text));
                break;
            case Op::Record:
                model.setRecord(r.a, *r.record);
                break;
            case Op::Ended:
                running_ = false;
                window_.runEnded();
                break;
        }
    }
    model.publish();
    if (reveal >= 0 && reveal < model.rowCount())
        view.scrollTo(model.index(reveal, column::Number));
    if (select >= 0 && select < model.rowCount()) {
        view.selectionModel()->setCurrentIndex(
            model.index(select, column::Number),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
}

}  // namespace pictorva
