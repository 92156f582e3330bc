// Renders the program's windows offscreen into PNG files:
//   pictorva-screenshot <folder>
// Every file and setting it touches lives in a temporary folder.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/reporter.h"
#include "app/startup.h"
#include "app/window/mainwindow.h"
#include "tasks/imagesearch/dialog.h"
#include "tasks/singlepage/dialogs.h"
#include "tasks/wholesite/dialog.h"

namespace {

using pictorva::IconRole;

struct Shot {
    const char* file;
    // Returns the window to grab; windows other than the main one are
    // created owned by it.
    std::function<QWidget*(pictorva::MainWindow&)> window;
};

// One line per window.
const std::vector<Shot>& shots() {
    static const std::vector<Shot> list = {
        {"main-window.png", [](pictorva::MainWindow& w) -> QWidget* { return &w; }},
        {"whole-site-task.png",
         [](pictorva::MainWindow& w) -> QWidget* {
             // The dialog is found by its type among the main window's descendants, not through
             // the opener. It must be there as soon as the opener returns, since main uses the
             // pointer at once.
             pictorva::openWholeSiteDialog(&w, w.reporter());
             return w.findChild<pictorva::wholesite::WholeSiteTaskDialog*>();
         }},
        {"single-page-task.png",
         [](pictorva::MainWindow& w) -> QWidget* {
             return new pictorva::singlepage::SinglePageTaskDialog(&w, w.reporter());
         }},
        {"batch-url.png",
         [](pictorva::MainWindow& w) -> QWidget* {
             // The batch dialog is built on a task dialog that is only constructed here; main
             // shows and closes just the returned window.
             auto* t = new pictorva::singlepage::SinglePageTaskDialog(&w, w.reporter());
             return new pictorva::singlepage::BatchUrlDialog(t);
         }},
        {"pagination-import.png",
         [](pictorva::MainWindow& w) -> QWidget* {
             auto* t = new pictorva::singlepage::SinglePageTaskDialog(&w, w.reporter());
             return new pictorva::singlepage::PaginationImportDialog(t);
         }},
        {"image-search-dialog.png",
         [](pictorva::MainWindow& w) -> QWidget* {
             pictorva::openImageSearchDialog(&w, w.reporter());
             return w.findChild<pictorva::imagesearch::ImageSearchDialog*>();
         }},
    };
    return list;
}

// Puts five rows and four status texts through the reporter, the way the engines reach the window,
// so the main window's picture shows a task at work.
void sampleRows(pictorva::Reporter& r) {
    struct Sample {
        const char* address;
        const char* name;
        const char* size;
        const char* state;
        IconRole kind;
    };
    const Sample samples[] = {
        {"http://photo.example.com/gallery/2019/spring-001.jpg", "spring-001.jpg", "86.47 KB",
         "已下载", IconRole::Jpg},
        {"http://photo.example.com/gallery/2019/spring-002.jpg", "spring-002.jpg", "112.3 KB",
         "已下载", IconRole::Jpg},
        {"http://photo.example.com/images/banner.gif", "banner.gif", "12.5 KB", "已下载",
         IconRole::Gif},
        {"http://photo.example.com/gallery/2019/lake.png", "lake.png", "1024 KB", "跳过",
         IconRole::Picture},
        {"http://photo.example.com/gallery/2019/spring-003.jpg", "spring-003.jpg", "..", "下载中..",
         IconRole::Jpg},
    };
    for (const Sample& s : samples) {
        r.appendRow();
        // The new row is the last one, so the count must already include it: after the first
        // append to an empty list it is 1, which gives row 0 with the number 1 in its first cell.
        const int row = r.listRowCount() - 1;
        r.setCell(row, 0, std::to_string(row + 1));
        r.setCellIcon(row, 0, IconRole::Row);
        r.setCell(row, 1, s.address);
        r.setCellIcon(row, 1, IconRole::PageLink);
        r.setCell(row, 3, s.size);
        r.setCell(row, 4, s.state);
        r.setCellIcon(row, 2, s.kind);
        r.setCell(row, 2, s.name);
        r.revealRow(row);
        // Each pass moves the selection on, so the row still downloading ends up selected.
        r.selectRow(row);
    }
    // These texts agree with the samples: three rows are marked 已下载 and the last one is in
    // progress. Change both together.
    r.setStatus(1, "正在下载 spring-003.jpg");
    r.setStatus(2, "已下载图片 3 个");
    r.setStatus(3, "已分析网页 2 个");
    r.setStatus(4, "待分析网页 7 个");
}

}  // namespace

// Returns 2 for a wrong argument count, 1 when at least one picture could not be written and 0
// otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pictorva-screenshot <folder>\n");
        return 2;
    }
    // Has to come before QApplication, whose constructor picks the platform. A value already set
    // in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Declared before app and window so that it is destroyed after them; its destructor removes
    // the folder and what was written there.
    QTemporaryDir home;
    // Keeps Qt's runtime files out of the user's folders too.
    qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);

    const std::string root = home.path().toStdString();
    pictorva::prepareApplication({root + "/data", root + "/config", root + "/Pictures"});

    pictorva::MainWindow window;
    // Replaces the default end, which leaves the process at once with code 0 and would bypass the
    // return value below.
    window.setProcessEnd({});
    window.show();
    sampleRows(window.reporter());
    window.setToolButtonEnabled(pictorva::ToolButton::NewWholeSite, false);
    window.setToolButtonEnabled(pictorva::ToolButton::NewSinglePage, false);
    window.setToolButtonEnabled(pictorva::ToolButton::NewImageSearch, false);
    window.setToolButtonEnabled(pictorva::ToolButton::Pause, true);
    window.setToolButtonEnabled(pictorva::ToolButton::OpenFolder, true);

    int failures = 0;
    for (const Shot& shot : shots()) {
        QWidget* w = shot.window(window);
        w->show();
        QApplication::processEvents();
        const QString path = folder + "/" + QString::fromUtf8(shot.file);
        // The .png ending picks the format. A failed save is counted and the loop goes on, so the
        // other pictures are still made.
        if (!w->grab().save(path)) {
            std::fprintf(stderr, "could not write %s\n", path.toLocal8Bit().constData());
            ++failures;
        } else {
            std::printf("%s\n", path.toLocal8Bit().constData());
        }
        // The main window stays open because the later dialogs are owned by it.
        if (w != &window) w->close();
    }
    return failures == 0 ? 0 : 1;
}
