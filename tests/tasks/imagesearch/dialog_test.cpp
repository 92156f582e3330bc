/*
 * Drives the image search window through its own widgets, found by object name, and checks what
 * reaches the test's search service and the recording reporter. A start runs the task on a worker,
 * so the tests poll workerRunning() until it is false before they read the searches or the final
 * status. No event loop runs between the steps, so a closed dialog goes only when its deferred
 * delete is delivered by hand. The application object made in main outlives all the tests.
 */
#include "tasks/imagesearch/dialog.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "app/appvalues.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/state.h"
#include "support/recorder.h"
#include "support/searchservice.h"

using pictorva::RecordingReporter;
using pictorva::imagesearch::ImageSearchDialog;
namespace fs = std::filesystem;

namespace {

// Members are destroyed in reverse order, so owner_ takes a dialog still open with it while rec_
// and service_ are alive.
class ImageSearchDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // An array and not a pointer to a literal, because mkdtemp writes the final name over the
        // X's.
        char pattern[] = "/tmp/pictorva-imagesearch-dialog-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        tmp_ = pattern;
        ASSERT_TRUE(
            pictorva::prepareApplication({tmp_ + "/data", tmp_ + "/config", tmp_ + "/Pictures"}));
        pictorva::writeSetting("ImageSearchHost", service_.host());
    }
    void TearDown() override {
        // With an error code remove_all reports a failure there instead of throwing out of the
        // teardown.
        std::error_code ec;
        fs::remove_all(tmp_, ec);
    }

    // The dialog is a child of owner_, and one that is closed but not yet deleted would still be
    // found, so deliver its deferred delete before opening another.
    ImageSearchDialog* open() {
        pictorva::openImageSearchDialog(&owner_, rec_);
        return owner_.findChild<ImageSearchDialog*>();
    }

    pictorva::testing::SearchService service_;
    RecordingReporter rec_;
    QWidget owner_;
    std::string tmp_;
};

TEST_F(ImageSearchDialogTest, OpensAsDesignedWithItsDefaults) {
    QPointer<ImageSearchDialog> dialog = open();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isModal());
    EXPECT_TRUE(dialog->isWindow());
    EXPECT_EQ(dialog->windowTitle().toStdString(), "百度图片搜索任务");
    EXPECT_EQ(dialog->geometry(), QRect(50, 50, 542, 176));

    const struct {
        const char* name;
        const char* text;
        QRect rect;
    } controls[] = {
        {"keywordLabel", "关键词", {16, 16, 88, 24}},
        {"keywordEdit", "美女", {88, 16, 88, 24}},
        {"depthLabel", "访问深度", {16, 64, 72, 16}},
        {"depthEdit", "20", {88, 59, 88, 24}},
        {"pagesUnitLabel", "页", {192, 60, 72, 24}},
        {"sourceNoteLabel",
         "下载到的图片取决于您输入的关键词，所有图片来源于百度",
         {192, 16, 323, 24}},
        {"startButton", "确定", {375, 97, 120, 27}},
    };
    // Just one of the three casts below fits a given control; the others give null and leave text
    // alone.
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        auto* w = dialog->findChild<QWidget*>(QString::fromLatin1(c.name));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), c.rect);
        QString text;
        if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
        if (auto* e = qobject_cast<QLineEdit*>(w)) text = e->text();
        if (auto* b = qobject_cast<QPushButton*>(w)) text = b->text();
        EXPECT_EQ(text.toStdString(), c.text);
    }
    // Nothing starts without the click.
    EXPECT_TRUE(service_.searches().empty());
    dialog->close();
}

TEST_F(ImageSearchDialogTest, StartTakesTheInputsAsTheyAreRunsTheTaskAndCloses) {
    QPointer<ImageSearchDialog> dialog = open();
    ASSERT_TRUE(dialog);
    // The blanks tell the two uses of the keyword apart: the folder name drops them, giving "猫a/",
    // while the search is sent " 猫 a" unchanged.
    dialog->findChild<QLineEdit*>("keywordEdit")->setText(QString::fromUtf8(" 猫 a"));
    dialog->findChild<QLineEdit*>("depthEdit")->setText(QString::fromUtf8("1页"));
    dialog->findChild<QPushButton*>("startButton")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());

    const std::string folder = pictorva::appValues().pictureRoot + "猫a/";
    EXPECT_EQ(rec_.runFolder(), folder);
    EXPECT_TRUE(fs::is_directory(folder));

    // Waits at most 500 times 10 ms, about 5 seconds, so a stuck task fails the assertion below
    // instead of hanging the test.
    for (int i = 0; i < 500 && pictorva::workerRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(pictorva::workerRunning());
    EXPECT_EQ(rec_.status(1), "下载完成!");
    // Depth "1页" is one page more than the first: offsets 0 and 15.
    ASSERT_EQ(service_.searches().size(), 2u);
    EXPECT_EQ(service_.searches()[1].word, " 猫 a");
    EXPECT_EQ(service_.searches()[1].pn, "15");
}

// A key typed into the widget with the focus, as the window system sends it.
void typeKey(QWidget* w, int key) {
    // The press may close the dialog, yet w stays valid for the release, since the dialog's
    // deletion is deferred until the caller delivers it.
    w->setFocus();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

TEST_F(ImageSearchDialogTest, EnterStartsAndEscapeCloses) {
    QPointer<ImageSearchDialog> dialog = open();
    ASSERT_TRUE(dialog);
    typeKey(dialog->findChild<QLineEdit*>("depthEdit"), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_TRUE(service_.searches().empty());

    dialog = open();
    auto* keyword = dialog->findChild<QLineEdit*>("keywordEdit");
    keyword->setText("enter");
    // Depth 0 still fetches the first page, hence exactly one search below.
    dialog->findChild<QLineEdit*>("depthEdit")->setText("0");
    typeKey(keyword, Qt::Key_Return);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
    for (int i = 0; i < 500 && pictorva::workerRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(pictorva::workerRunning());
    ASSERT_EQ(service_.searches().size(), 1u);
    EXPECT_EQ(service_.searches()[0].word, "enter");
}

// A window left open while another task started must leave that task alone.
TEST_F(ImageSearchDialogTest, StartIsRefusedWhileAnotherTaskRuns) {
    QPointer<ImageSearchDialog> dialog = open();
    ASSERT_TRUE(dialog);
    std::promise<void> release;
    // Static, so the state outlives the worker even if a failed assertion leaves the test early.
    static pictorva::RunState blocker;
    ASSERT_TRUE(
        pictorva::startWorker(blocker, [done = release.get_future().share()] { done.wait(); }));

    std::vector<std::string> texts;
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        // Null on ticks that come before the message box is up; those do nothing.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            texts.push_back((box->windowTitle() + "|" + box->text()).toStdString());
            box->button(QMessageBox::Ok)->click();
        }
    });
    // Must run before the click: the box blocks click() in its own event loop, and only this
    // timer, firing inside that loop, can answer it.
    answerer.start(5);
    dialog->findChild<QPushButton*>("startButton")->click();
    answerer.stop();
    // Released only after the click has been answered, so the worker was busy the whole time.
    release.set_value();
    for (int i = 0; i < 500 && pictorva::workerRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(pictorva::workerRunning());

    // Comparing the whole list also proves that the box appeared exactly once.
    EXPECT_EQ(texts, std::vector<std::string>{"提示|已有任务正在运行,请等它结束后再新建任务"});
    // Delivers a pending delete, if there were one, so the next check shows that the refused
    // dialog was not even scheduled to go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(dialog.isNull());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(rec_.runsStarted(), 0);
    EXPECT_TRUE(service_.searches().empty());
    dialog->close();
}

}  // namespace

int main(int argc, char** argv) {
    // Test discovery runs the program without the test environment.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The platform is chosen while this object is built, so the variable is set first; the 0 keeps
    // a value the environment already has.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
