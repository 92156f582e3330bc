// A real main window on the offscreen platform, with every file it touches
// in a temporary folder and the process end replaced by a note.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QToolBar>
#include <memory>
#include <string>

#include "app/startup.h"
#include "app/state.h"
#include "store/store.h"
#include "window/mainwindow.h"

namespace pictorva::testing {

inline QString u8(const char* s) {
    return QString::fromUtf8(s);
}

// Each toolbar button as the user sees it: 'e' enabled, 'd' disabled,
// '-' hidden, in the order of ToolButton, the stop button last.
inline std::string toolStates(MainWindow& w) {
    // The toolbar shows and hides its buttons when it lays itself out.
    QCoreApplication::processEvents();
    std::string s;
    auto state = [&](QAction* a) {
        QWidget* b = w.toolBar()->widgetForAction(a);
        s += !b || !b->isVisible() ? '-' : b->isEnabled() ? 'e' : 'd';
    };
    for (int i = 0; i < 7; ++i) state(w.toolAction(static_cast<ToolButton>(i)));
    state(w.stopAction());
    return s;
}

inline FolderRoots rootsIn(const QString& dir) {
    const std::string d = dir.toStdString();
    return {d + "/data", d + "/config", d + "/Pictures"};
}

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        ASSERT_TRUE(prepareApplication(rootsIn(home_.path())));
        window_ = makeWindow();
        window_->show();
    }
    void TearDown() override {
        window_.reset();
        store::close(mainConnection());
    }

    std::unique_ptr<MainWindow> makeWindow() {
        auto w = std::make_unique<MainWindow>();
        w->setProcessEnd([this] { ++ends_; });
        return w;
    }

    QTemporaryDir home_;
    std::unique_ptr<MainWindow> window_;
    int ends_ = 0;
};

}  // namespace pictorva::testing
