// A real program run for the exit test:
//   test_window_exit_child <folder> paused|running toolbar|menu|close
// Shows the main window maximised, starts a worker that waits at a pause
// point or keeps reporting rows, then gives the exit command. The process
// must end with code 0 by itself; returning from the loop gives 3.
#include <QAction>
#include <QApplication>
#include <QTimer>
#include <atomic>
#include <cstring>
#include <string>

#include "app/startup.h"
#include "app/state.h"
#include "window/mainwindow.h"

using namespace pictorva;

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::string folder = argv[1];
    const bool paused = std::strcmp(argv[2], "paused") == 0;
    const std::string trigger = argv[3];

    QApplication app(argc, argv);
    prepareApplication({folder + "/data", folder + "/config", folder + "/Pictures"});
    MainWindow window;
    window.showMaximized();

    Reporter& r = window.reporter();
    r.setButtonEnabled(ToolButton::Pause, true);

    static std::atomic<bool> busy{false};
    static RunState control;
    // A task's worker: it ends at its pause point once it is asked to stop.
    startWorker(control, [&r] {
        for (int n = 0;; ++n) {
            busy = true;
            if (!pausePoint(control)) return;
            ListRow row;
            row.record.address = "http://a.example/" + std::to_string(n);
            r.showRow(row);
            r.setStatus(1, "正在下载 " + std::to_string(n));
        }
    });

    if (paused) window.toolAction(ToolButton::Pause)->trigger();

    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&, poll] {
        if (!busy) return;
        poll->stop();
        QTimer::singleShot(50, &window, [&] {
            if (trigger == "toolbar") {
                window.toolAction(ToolButton::Exit)->trigger();
            } else if (trigger == "menu") {
                window.menuAction(MenuItem::Exit)->trigger();
            } else {
                window.close();
            }
        });
    });
    poll->start(5);
    app.exec();
    return 3;
}
