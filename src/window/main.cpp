#include <QApplication>
#include <QMessageBox>
#include <csignal>

#include "app/language.h"
#include "app/startup.h"
#include "tasks/common/taskstart.h"
#include "tasks/imagesearch/dialog.h"
#include "tasks/singlepage/dialogs.h"
#include "tasks/wholesite/dialog.h"
#include "window/mainwindow.h"
#include "window/programinfo.h"

namespace {

// Two engines would share the list: while an image search runs (the menu
// stays usable then) a second task is refused.
bool taskRunning(pictorva::MainWindow* owner) {
    if (!owner->taskRunning()) return false;
    QMessageBox::information(owner, QCoreApplication::translate("Forms", "提示"),
                             QString::fromStdString(pictorva::tasks::taskRunningNotice()));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Over a file-size limit a write then fails like any other, not the process.
    std::signal(SIGXFSZ, SIG_IGN);
    // The locale's language, for --help already.
    pictorva::useLanguage(pictorva::messageLocaleName());
    if (auto code = pictorva::answerInfoArguments(argc, argv, stdout)) return *code;
    QApplication app(argc, argv);
    pictorva::setDesktopIdentity();
    pictorva::installLanguage();
    pictorva::prepareApplication(pictorva::standardFolderRoots());
    auto* window = new pictorva::MainWindow;
    window->setTaskOpeners(
        [window] {
            if (!taskRunning(window))
                pictorva::openWholeSiteDialog(window->dialogOwner(), window->reporter());
        },
        [window] {
            if (!taskRunning(window))
                pictorva::singlepage::openSinglePageDialog(window->dialogOwner(),
                                                           window->reporter());
        },
        [window] {
            if (!taskRunning(window))
                pictorva::openImageSearchDialog(window->dialogOwner(), window->reporter());
        });
    window->setDropOpener([window](const std::vector<std::string>& addresses) {
        if (!taskRunning(window))
            pictorva::singlepage::startPages(window->dialogOwner(), addresses, window->reporter());
    });
    window->setRetryOpener([window](const std::vector<pictorva::PictureRecord>& failed) {
        if (!taskRunning(window))
            pictorva::singlepage::retryPictures(window->dialogOwner(), failed, window->reporter());
    });
    window->show();
    // Closing the window ends the process itself; the loop never returns.
    return app.exec();
}
