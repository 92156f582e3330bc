// Ending the real program while a worker waits at a pause point or runs.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "app/settings.h"
#include "app/startup.h"
#include "store/store.h"

namespace pictorva::testing {
namespace {

// The child compares these words itself: a mode other than "paused" leaves the worker running, and
// a trigger other than "toolbar" or "menu" closes the window.
struct ExitCase {
    const char* mode;
    const char* trigger;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// ExitCase; without it a failure prints the raw bytes of the struct.
void PrintTo(const ExitCase& c, std::ostream* os) {
    *os << c.mode << " worker, " << c.trigger;
}

class ExitTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitTest, EndsAtOnceWithCodeZeroAndSavesTheDisplayState) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(EXIT_CHILD_PATH, {dir.path(), GetParam().mode, GetParam().trigger});
    ASSERT_TRUE(child.waitForStarted(5000));
    const bool finished = child.waitForFinished(10000);
    if (!finished) child.kill();
    ASSERT_TRUE(finished) << "the program did not end";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    // The child returns 3 if its event loop ends and 2 on a wrong argument count, so 0 shows that
    // the exit command ended the process.
    EXPECT_EQ(child.exitCode(), 0);

    const std::string d = dir.path().toStdString();
    // Opens the folders the child was given, so the setting read next is the one it left behind.
    ASSERT_TRUE(prepareApplication({d + "/data", d + "/config", d + "/Pictures"}));
    EXPECT_EQ(readSetting("位置", ""), "3");
}

INSTANTIATE_TEST_SUITE_P(Roads, ExitTest,
                         ::testing::Values(ExitCase{"paused", "toolbar"},
                                           ExitCase{"paused", "close"}, ExitCase{"running", "menu"},
                                           ExitCase{"running", "close"}),
                         [](const auto& info) {
                             return std::string(info.param.mode) + "_" + info.param.trigger;
                         });

}  // namespace
}  // namespace pictorva::testing
