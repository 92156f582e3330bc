// Rows through the real main window on the offscreen platform: a worker
// pushes 100,000 pictures through the full row protocol (found, started,
// ended), saved files whose thumbnails the list shows; the figures are the
// rows per second until the list shows them all, the peak memory, and how
// long scrolling and selecting take in the full list.
#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <QTreeView>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/kinds.h"
#include "app/reporter.h"
#include "app/startup.h"
#include "tasks/singlepage/batch.h"
#include "tasks/singlepage/dialogs.h"
#include "window/mainwindow.h"
#include "window/resultsmodel.h"

namespace {

constexpr int kRows = 100000;

long peakRssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// Saved pictures the rows point at, so the list's thumbnails are made as
// they would be in a run.
constexpr int kFiles = 64;

std::vector<std::string> writePictures(const QString& folder) {
    std::vector<std::string> paths;
    for (int i = 0; i < kFiles; ++i) {
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 5, 200, 220));
        const QString path = folder + "/picture-" + QString::number(i) + ".jpg";
        image.save(path, "JPG", 85);
        paths.push_back(path.toStdString());
    }
    return paths;
}

// Each picture as the engines report it: found, started, ended.
void pushRows(pictorva::Reporter& r, const std::vector<std::string>& files) {
    const pictorva::KindInfo* jpg = pictorva::kindOfExtension("jpg");
    for (int n = 1; n <= kRows; ++n) {
        const std::string num = std::to_string(n);
        pictorva::ListRow row;
        row.number = n;
        row.record.id = static_cast<pictorva::PictureId>(n);
        row.record.address = "http://photo.example.com/gallery/2019/album-" + num + "/picture.jpg";
        row.record.localPath = files[static_cast<std::size_t>(n % kFiles)];
        row.record.kind = jpg;
        r.showRow(row);
        row.stage = pictorva::RowStage::Loading;
        r.showRow(row);
        r.setStatus(1, "正在下载 album-" + num + "-picture.jpg");
        row.stage = pictorva::RowStage::Ended;
        row.record.ended = true;
        row.record.bytes = 88545;
        r.showRow(row);
        r.setStatus(2, "已下载图片 " + num + " 个");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    const std::string root = home.path().toStdString();
    pictorva::prepareApplication({root + "/data", root + "/config", root + "/Pictures"});

    pictorva::MainWindow window;
    window.setProcessEnd({});
    window.show();
    QApplication::processEvents();
    const long baseKb = peakRssKb();

    pictorva::ResultsModel& model = *window.resultsModel();
    const std::vector<std::string> files = writePictures(home.path());
    QElapsedTimer clock;
    clock.start();
    std::atomic<bool> pushed{false};
    std::thread worker([&] {
        pushRows(window.reporter(), files);
        pushed = true;
    });
    qint64 pushedMs = -1;
    // The longest the user-interface thread stands still while rows arrive.
    qint64 rowStallMs = 0;
    QElapsedTimer event;
    while (model.rowCount() < kRows) {
        event.start();
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        rowStallMs = std::max(rowStallMs, event.elapsed());
        if (pushedMs < 0 && pushed) pushedMs = clock.elapsed();
    }
    const qint64 appliedMs = clock.elapsed();
    worker.join();
    if (pushedMs < 0) pushedMs = appliedMs;
    QApplication::processEvents();  // the last paint

    // The batch generator's 200,000 addresses into the single-page window.
    auto* task = new pictorva::singlepage::SinglePageTaskDialog(&window, window.reporter());
    task->show();
    QElapsedTimer batchClock;
    batchClock.start();
    task->appendBatch(
        pictorva::singlepage::BatchRange("http://a.example/album_(*).htm", "1", "200000"));
    qint64 batchStallMs = 0;
    while (task->appending()) {
        event.start();
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        batchStallMs = std::max(batchStallMs, event.elapsed());
    }
    const qint64 batchMs = batchClock.elapsed();
    delete task;

    std::printf("rows: %d\n", kRows);
    std::printf("longest stall while rows arrive: %lld ms (goal: under 50)\n",
                static_cast<long long>(rowStallMs));
    std::printf("200,000 batch addresses: %lld ms, longest stall %lld ms (goal: under 50)\n",
                static_cast<long long>(batchMs), static_cast<long long>(batchStallMs));
    std::printf("worker done after: %lld ms\n", static_cast<long long>(pushedMs));
    std::printf("list complete after: %lld ms\n", static_cast<long long>(appliedMs));
    std::printf("rows/s (until shown): %.0f\n", kRows * 1000.0 / std::max<qint64>(appliedMs, 1));
    std::printf("peak memory: %ld kB (window alone %ld kB)\n", peakRssKb(), baseKb);

    // Scrolling and clicking in the full list.
    QTreeView& list = *window.resultsList();
    const int steps = 200;
    qint64 moveNs = 0, paintNs = 0;
    for (int i = 0; i < steps; ++i) {
        const int row = static_cast<int>((static_cast<long long>(i) * 7919) % kRows);
        const QModelIndex index = list.model()->index(row, 0);
        clock.restart();
        list.scrollTo(index);
        list.selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        moveNs += clock.nsecsElapsed();
        clock.restart();
        list.viewport()->repaint();
        paintNs += clock.nsecsElapsed();
    }
    std::printf("at %d rows, per jump: scroll + select %.3f ms, repaint %.3f ms\n", kRows,
                moveNs / 1e6 / steps, paintNs / 1e6 / steps);
    return model.rowCount() == kRows ? 0 : 1;
}
