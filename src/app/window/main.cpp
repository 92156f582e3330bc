#include <QApplication>

#include "app/startup.h"
#include "app/window/mainwindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    pictorva::prepareApplication(pictorva::standardFolderRoots());
    auto* window = new pictorva::MainWindow;
    window->show();
    // Closing the window ends the process itself; the loop never returns.
    return app.exec();
}
