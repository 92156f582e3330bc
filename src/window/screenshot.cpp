// Renders the program's windows offscreen into PNG files, in the language of
// the locale as the program chooses it (scripts/screenshot makes both):
//   pictorva-screenshot <folder>
// Every file and setting it touches lives in a temporary folder.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QToolTip>
#include <QTreeView>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/appvalues.h"
#include "app/kinds.h"
#include "app/language.h"
#include "app/reporter.h"
#include "app/startup.h"
#include "tasks/imagesearch/dialog.h"
#include "tasks/singlepage/dialogs.h"
#include "tasks/wholesite/dialog.h"
#include "window/mainwindow.h"
#include "window/resultsmodel.h"
#include "window/thumbnails.h"
#include "window/viewer.h"

namespace {

using pictorva::IconRole;

// One picture to take: main() calls the function, shows the window it returns, and saves the grab
// under this file name in the output folder.
struct Shot {
    const char* file;
    // Returns the window to grab; windows other than the main one are
    // created owned by it.
    std::function<QWidget*(pictorva::MainWindow&)> window;
};

// A photograph larger than any screen, for the viewer.
QString bigPicture() {
    // Static, so the folder outlives the call and the returned path stays readable until the
    // program exits.
    static QTemporaryDir dir;
    const QString path = dir.path() + "/harbour-at-dusk.jpg";
    QImage image(4000, 2600, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, 2600);
    sky.setColorAt(0, QColor(40, 60, 120));
    // Two stops close together make a sharp horizon: on 2600 lines they fall at 1430 and 1456. The
    // disc drawn below spans 1040 to 1560 and so crosses it.
    sky.setColorAt(0.55, QColor(240, 150, 90));
    sky.setColorAt(0.56, QColor(30, 70, 110));
    sky.setColorAt(1, QColor(10, 30, 60));
    p.fillRect(image.rect(), sky);
    p.setBrush(QColor(255, 220, 140));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(2600, 1300), 260, 260);
    // Painting has to be finished before the image is saved.
    p.end();
    image.save(path, "JPG", 85);
    return path;
}

// A saved picture for a sample row, so the list shows its thumbnail.
std::string samplePicture(const std::string& name, QColor top, QColor bottom) {
    // One folder for all sample pictures, kept until exit because the thumbnails are read from it
    // later. A repeated name overwrites its file, as happens when pausedTask() fills the rows
    // again.
    static QTemporaryDir dir;
    const QString path = dir.path() + "/" + QString::fromStdString(name);
    QImage image(320, 240, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 0, 240);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(image.rect(), g);
    p.end();
    image.save(path, "JPG", 90);
    return path.toStdString();
}

// The main window with the tooltip of a failed row, painted into one image.
QPixmap withRowTooltip(pictorva::MainWindow& w) {
    QTreeView* list = w.resultsList();
    // Counted from zero: the fifth sample in sampleRows(), the one that failed. The same index
    // goes to the list's model and to the results model, so the list must be in its unsorted,
    // unfiltered order here.
    const int failedRow = 4;
    const QRect cell = list->visualRect(list->model()->index(failedRow, pictorva::column::State));
    const QPoint at = list->viewport()->mapToGlobal(cell.center());
    QToolTip::showText(
        at,
        w.resultsModel()
            ->data(w.resultsModel()->index(failedRow, pictorva::column::State), Qt::ToolTipRole)
            .toString(),
        list->viewport());
    QApplication::processEvents();
    QPixmap shot = w.grab();
    // The tooltip is a top-level window of its own and therefore missing from the main window's
    // grab. It is found by the name of Qt's internal class and painted at its offset: at (500,
    // 300) on the screen, with the window at (100, 50), it lands at (400, 250).
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible() || !top->inherits("QTipLabel")) continue;
        QPainter p(&shot);
        p.drawPixmap(top->mapToGlobal(QPoint(0, 0)) - w.mapToGlobal(QPoint(0, 0)), top->grab());
    }
    QToolTip::hideText();
    return shot;
}

// One line per window.
const std::vector<Shot>& shots() {
    // Taken in this order, so the main window is grabbed before any dialog has been opened.
    static const std::vector<Shot> list = {
        {"main-window.png", [](pictorva::MainWindow& w) -> QWidget* { return &w; }},
        {"whole-site-task.png",
         [](pictorva::MainWindow& w) -> QWidget* {
             // The opener's result is not used here, so the dialog is looked up among the main
             // window's children by its type.
             pictorva::openWholeSiteDialog(&w, w.reporter());
             return w.findChild<pictorva::wholesite::WholeSiteTaskDialog*>();
         }},
        {"single-page-task.png",
         [](pictorva::MainWindow& w) -> QWidget* {
             return new pictorva::singlepage::SinglePageTaskDialog(&w, w.reporter());
         }},
        {"batch-url.png",
         [](pictorva::MainWindow& w) -> QWidget* {
             // This dialog only serves as the owner of the batch dialog; main() shows and grabs
             // just the one returned.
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
        {"viewer.png",
         [](pictorva::MainWindow& w) -> QWidget* {
             auto* viewer = new pictorva::PictureViewer(&w);
             viewer->showPicture(bigPicture());
             // Its pixels are decoded off the user-interface thread.
             QElapsedTimer waited;
             waited.start();
             // Events must keep running while the picture is decoded. After ten seconds the viewer
             // is returned as it is, so a picture that never gets ready cannot hang the program.
             while (!viewer->pictureReady() && waited.elapsed() < 10000)
                 QApplication::processEvents(QEventLoop::AllEvents, 20);
             return viewer;
         }},
    };
    return list;
}

// Fills the window through the Reporter interface with a run that is still going: runStarted() is
// called, but no runEnded() follows. The figures agree with each other, so a change to the samples
// may need a change to the status texts below.
void sampleRows(pictorva::Reporter& r) {
    using pictorva::fillIn;
    using pictorva::ListRow;
    using pictorva::PictureState;
    using pictorva::RowStage;
    using pictorva::uiText;
    namespace status = pictorva::status;
    struct Sample {
        const char* address;
        long long bytes;  // received so far while loading
        RowStage stage;
        PictureState state;
    };
    // withRowTooltip() relies on the failed picture being fifth. The three ended and saved rows
    // match the "3" in the status text.
    const Sample samples[] = {
        {"http://photo.example.com/gallery/2019/spring-001.jpg", 88545, RowStage::Ended,
         PictureState::Saved},
        {"http://photo.example.com/gallery/2019/spring-002.jpg", 114995, RowStage::Ended,
         PictureState::Saved},
        {"http://photo.example.com/images/banner.gif", 12800, RowStage::Ended, PictureState::Saved},
        {"http://photo.example.com/gallery/2019/lake.png", 1048576, RowStage::Ended,
         PictureState::Skipped},
        {"http://photo.example.com/gallery/2019/missing.jpg", 205, RowStage::Ended,
         PictureState::Failed},
        {"http://photo.example.com/gallery/2019/spring-003.jpg", 62500, RowStage::Loading,
         PictureState::Saved},
    };
    r.runStarted("/home/user/Pictures/Pictorva/photo.example.com/");
    int number = 0;
    for (const Sample& s : samples) {
        ListRow row;
        row.number = ++number;
        row.stage = s.stage;
        pictorva::PictureRecord& rec = row.record;
        // Must not be zero: the results model does not register id 0, so such a row could not be
        // updated later.
        rec.id = static_cast<pictorva::PictureId>(number);
        rec.address = s.address;
        // The part after the last slash, such as "spring-001.jpg".
        const std::string name = rec.address.substr(rec.address.rfind('/') + 1);
        rec.localPath = "/home/user/Pictures/Pictorva/photo.example.com/" + name;
        // These rows need a real file for a thumbnail; the others keep a path that is only
        // displayed. Hues must stay below 360: row 6 gives 240 and 330, but a .jpg marked as saved
        // in row 7 would reach 370.
        if (s.state == PictureState::Saved && name.ends_with(".jpg"))
            rec.localPath = samplePicture(name, QColor::fromHsv(number * 40, 120, 240),
                                          QColor::fromHsv(number * 40 + 90, 200, 120));
        rec.kind = pictorva::kindOfExtension(name.substr(name.rfind('.') + 1));
        // A loading row carries only its progress, here 62500 of 148000 bytes. Its record is left
        // without an end, so the state in the table is not copied.
        if (s.stage == RowStage::Loading) {
            row.received = s.bytes;
            row.total = 148000;
        } else {
            rec.ended = true;
            rec.state = s.state;
            rec.bytes = s.bytes;
            // With this reason the size column still shows the picture's bytes; for FileExists the
            // model leaves that cell empty.
            if (s.state == PictureState::Skipped) rec.skip = pictorva::SkipReason::SizeWindow;
            if (s.state == PictureState::Failed) {
                rec.failure = pictorva::FailReason::HttpStatus;
                // The model appends this text to the row's state to make the tooltip that
                // withRowTooltip() captures.
                rec.reason = "HTTP 404";
            }
        }
        r.showRow(row);
    }
    // The same 2 and 7 appear in the page texts set below.
    r.pageProgress(2, 7);
    r.setStatus(status::Activity, fillIn(uiText("EventTexts", "正在下载 %1"), {"spring-003.jpg"}));
    r.setStatus(status::Saved,
                fillIn(uiText("EventTexts", "已下载图片 %1 个"), {"3"}) + "  148 KB/s");
    r.setStatus(status::Pages, fillIn(uiText("EventTexts", "已分析网页 %1 个"), {"2"}));
    r.setStatus(status::Pending, fillIn(uiText("EventTexts", "待分析网页 %1 个"), {"7"}));
}

// The main window in a state of its own, grabbed into folder/file.
bool grabState(pictorva::MainWindow& w, const QString& folder, const char* file) {
    // Lets queued changes and repaints take effect before the window is grabbed.
    QApplication::processEvents();
    const QString path = folder + "/" + QString::fromUtf8(file);
    if (!w.grab().save(path)) {
        std::fprintf(stderr, "could not write %s\n", path.toLocal8Bit().constData());
        return false;
    }
    std::printf("%s\n", path.toLocal8Bit().constData());
    return true;
}

// A walk whose start page could not be read: the reason in the status bar,
// the toolbar ready for the next task.
bool failedStart(pictorva::MainWindow& w, const QString& folder) {
    using pictorva::ToolButton;
    pictorva::Reporter& r = w.reporter();
    r.clearRows();
    // The start page was the walk's only page, and it failed.
    r.pageProgress(0, 0);
    // Blanks the texts left by sampleRows(), counting through the parts by number. Those not set
    // again below, such as the saved count, stay empty.
    for (int part = pictorva::status::Activity; part <= pictorva::status::Pending; ++part)
        r.setStatus(part, "");
    r.setStatus(pictorva::status::Activity,
                pictorva::fillIn(pictorva::uiText("EventTexts", "无法读取起始网页 %1: %2"),
                                 {"http://photo.example.com/", "HTTP 404"}));
    r.setStatus(pictorva::status::Pages,
                pictorva::fillIn(pictorva::uiText("EventTexts", "已分析网页 %1 个"), {"1"}));
    r.setStatus(pictorva::status::Pending,
                pictorva::fillIn(pictorva::uiText("EventTexts", "待分析网页 %1 个"), {"0"}));
    for (ToolButton b : {ToolButton::NewWholeSite, ToolButton::NewSinglePage,
                         ToolButton::NewImageSearch, ToolButton::Pause, ToolButton::OpenFolder})
        w.setToolButtonEnabled(b, true);
    // Nothing is running in this state, so there is nothing to stop.
    w.stopAction()->setEnabled(false);
    w.setCaption(QString::fromStdString(pictorva::baseTitle() + " - http://photo.example.com/"));
    return grabState(w, folder, "failed-start.png");
}

// A paused task: continue offered, no speed, the pause text.
bool pausedTask(pictorva::MainWindow& w, const QString& folder) {
    using pictorva::ToolButton;
    pictorva::Reporter& r = w.reporter();
    r.clearRows();
    sampleRows(r);
    // Replaces the text with the speed that sampleRows() has just set, so it has to come after
    // that call.
    r.setStatus(pictorva::status::Saved,
                pictorva::fillIn(pictorva::uiText("EventTexts", "已下载图片 %1 个"), {"3"}));
    // Takes back what failedStart() enabled, since both states are made in the same window.
    for (ToolButton b :
         {ToolButton::NewWholeSite, ToolButton::NewSinglePage, ToolButton::NewImageSearch})
        w.setToolButtonEnabled(b, false);
    w.stopAction()->setEnabled(true);
    w.pauseDownload();
    return grabState(w, folder, "paused-task.png");
}

}  // namespace

// Returns 2 for wrong arguments, 1 when at least one picture could not be saved, and 0 otherwise.
// A failed picture does not stop the ones after it.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pictorva-screenshot <folder>\n");
        return 2;
    }
    // Has to be set before the QApplication is created, which picks its platform then. A platform
    // already chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Declared before the application and the window, so it is destroyed after them and the folder
    // exists for as long as they do.
    QTemporaryDir home;
    // Keeps Qt's runtime files out of the user's folders too.
    qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    // Comes before any window or sample text is made, because those are built in the language
    // chosen here.
    pictorva::useLanguage(pictorva::messageLocaleName());
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // Creates missing parent folders too. If that fails, the saves below report it, one picture at
    // a time.
    QDir().mkpath(folder);

    const std::string root = home.path().toStdString();
    pictorva::prepareApplication({root + "/data", root + "/config", root + "/Pictures"});

    pictorva::MainWindow window;
    window.setProcessEnd({});
    window.show();
    sampleRows(window.reporter());
    // The thumbnails of the saved rows, read on their own thread.
    window.show();
    // The model looks for a thumbnail only when the list asks for a row's icon, so the list gets
    // to paint before the waiting count is read.
    QApplication::processEvents();
    QElapsedTimer waited;
    waited.start();
    // Bounded at five seconds; after that the pictures are taken with the icons that are there.
    while (window.resultsModel()->thumbnails()->pending() > 0 && waited.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    QApplication::processEvents();
    window.setToolButtonEnabled(pictorva::ToolButton::NewWholeSite, false);
    window.setToolButtonEnabled(pictorva::ToolButton::NewSinglePage, false);
    window.setToolButtonEnabled(pictorva::ToolButton::NewImageSearch, false);
    window.setToolButtonEnabled(pictorva::ToolButton::Pause, true);
    window.setToolButtonEnabled(pictorva::ToolButton::OpenFolder, true);
    // As while a task runs.
    window.stopAction()->setEnabled(true);

    int failures = 0;
    for (const Shot& shot : shots()) {
        QWidget* w = shot.window(window);
        w->show();
        QApplication::processEvents();
        const QString path = folder + "/" + QString::fromUtf8(shot.file);
        if (!w->grab().save(path)) {
            std::fprintf(stderr, "could not write %s\n", path.toLocal8Bit().constData());
            ++failures;
        } else {
            std::printf("%s\n", path.toLocal8Bit().constData());
        }
        // The main window stays open: it owns the later dialogs, and the tooltip and both states
        // below are grabbed from it.
        if (w != &window) w->close();
    }
    // Taken before failedStart(), which clears the rows and with them the failed one the tooltip
    // belongs to.
    const QString tooltip = folder + "/main-window-tooltip.png";
    if (!withRowTooltip(window).save(tooltip)) {
        std::fprintf(stderr, "could not write %s\n", tooltip.toLocal8Bit().constData());
        ++failures;
    } else {
        std::printf("%s\n", tooltip.toLocal8Bit().constData());
    }
    if (!failedStart(window, folder)) ++failures;
    if (!pausedTask(window, folder)) ++failures;
    return failures == 0 ? 0 : 1;
}
