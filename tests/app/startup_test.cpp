/*
 * Runs program start-up against folders under a temporary root, then the controls shared by a
 * worker thread and its front end. prepareApplication takes the roots, fills the process-wide
 * appValues() and puts the files in place; only then can openMainDatabase open the shared
 * mainConnection(). In the second half a RunState carries the pause and stop requests: the worker
 * meets them in pausePoint, while other threads set them directly or through the calls that act on
 * the current run.
 */
#include "app/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/appvalues.h"
#include "app/settings.h"
#include "app/state.h"
#include "app/version.h"
#include "store/store.h"

namespace fs = std::filesystem;
using namespace pictorva;

namespace {

// Unchanged bytes are needed to compare the database with its template and the notice with its
// \r\n ending.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class StartupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                (std::string("pictorva-startup-") + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        // None of these three folders is created here; what a test finds in them was made by the
        // start-up itself.
        roots_.dataHome = (root_ / "data").string();
        roots_.configHome = (root_ / "config").string();
        roots_.pictures = (root_ / "Pictures").string();
    }
    void TearDown() override {
        // The connection is shared by the whole process, so it is closed before its file is
        // deleted and the next test opens another.
        store::close(mainConnection());
        fs::remove_all(root_);
    }

    fs::path root_;
    FolderRoots roots_;
};

TEST_F(StartupTest, WritableDataFolderHoldsNoticeDatabaseAndSettings) {
    ASSERT_TRUE(prepareApplication(roots_));
    const AppValues& v = appValues();
    const fs::path morlen = root_ / "data" / "Morlen";
    // Folder values end in "/", file paths do not.
    EXPECT_EQ(v.dataFolder, morlen.string() + "/");
    EXPECT_EQ(v.settingsPath, (morlen / "Duzerizoza.p").string());
    EXPECT_EQ(v.mainDatabasePath, (morlen / "Pictorva.mdb").string());
    EXPECT_EQ(v.taskDbFolder, (root_ / "data" / "Pictorva" / "Setting").string() + "/");
    EXPECT_EQ(v.pictureRoot, (root_ / "Pictures" / "Pictorva").string() + "/");
    EXPECT_TRUE(fs::is_directory(v.taskDbFolder));
    EXPECT_EQ(
        slurp(morlen / "用户注意.txt"),
        "本目录为数据保存目录,用户请勿手动修改或删除本目录下任何文件,以免相应的软件运行出错\r\n");
    // Before its first opening the database is a byte-for-byte copy of the template.
    EXPECT_EQ(slurp(v.mainDatabasePath), std::string(store::mainTemplateBytes()));
    const std::string version = kProgramVersion;
    EXPECT_EQ(baseTitle(), "Pictorva v" + version);
    EXPECT_EQ(startupTitle(), "Pictorva v" + version + " - 能将美女图片站一键下载的超强软件");
    // No path is passed: the write lands in the data folder because prepareApplication has set
    // settingsPath.
    writeSetting("位置", "3");
    EXPECT_TRUE(fs::exists(morlen / "Duzerizoza.p"));
}

TEST_F(StartupTest, SecondStartKeepsTheMainDatabase) {
    ASSERT_TRUE(prepareApplication(roots_));
    ASSERT_TRUE(openMainDatabase());
    ASSERT_TRUE(store::rememberStartUrl(mainConnection(), "http://www.a.b/"));
    store::close(mainConnection());
    // If this second start copied the template again, the address remembered above would be gone.
    ASSERT_TRUE(prepareApplication(roots_));
    ASSERT_TRUE(openMainDatabase());
    EXPECT_EQ(store::recentStartUrls(mainConnection()),
              std::vector<std::string>{"http://www.a.b/"});
}

TEST_F(StartupTest, UnwritableDataFolderFallsBackToConfigFolder) {
    // A plain file where the data folder would be makes every write there fail.
    { std::ofstream(root_ / "data") << "not a folder"; }
    ASSERT_TRUE(prepareApplication(roots_));
    const AppValues& v = appValues();
    // In the fallback the settings file lies directly in the config folder under another name,
    // while the database goes into a subfolder.
    EXPECT_EQ(v.settingsPath, (root_ / "config" / "Tavrel.txt").string());
    EXPECT_EQ(v.dataFolder, (root_ / "config" / "3d").string() + "/");
    EXPECT_TRUE(fs::is_directory(root_ / "config" / "3d"));
    EXPECT_TRUE(fs::exists(root_ / "config" / "3d" / "Pictorva.mdb"));
}

TEST(PausePoint, WaitsWithoutSpinningAndWakesOnContinue) {
    RunState state;
    // Set before the thread starts, so that its first pausePoint already finds the request.
    setPauseRequested(state, true);
    std::atomic<bool> passed{false};
    std::thread worker([&] {
        EXPECT_TRUE(pausePoint(state));
        passed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A thread that starts late also leaves this false, so a slow machine cannot fail the check.
    EXPECT_FALSE(passed.load());
    setPauseRequested(state, false);
    worker.join();
    EXPECT_TRUE(passed.load());
}

TEST(PausePoint, StopEndsAWaitingWorker) {
    RunState state;
    setPauseRequested(state, true);
    std::thread worker([&] { EXPECT_FALSE(pausePoint(state)); });
    // The pause is still set, so stop has to win over it. The result is false whether the request
    // comes before or during the wait.
    requestStop(state);
    worker.join();
    // After a stop the call returns at once, even with the pause still requested.
    EXPECT_FALSE(pausePoint(state));
}

TEST(StartWorker, RunsTheEntryAndClearsTheRunningFlag) {
    std::atomic<bool> ran{false};
    RunState control;
    ASSERT_TRUE(startWorker(control, [&] { ran = true; }));
    // Waits up to 200 × 5 ms, one second; the entry refers to locals of this test, which must
    // outlive it.
    for (int i = 0; i < 200 && workerRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(ran.load());
    EXPECT_FALSE(workerRunning());
}

// The front ends' pause and stop reach the running task's own control, and
// the window can wait for its thread.
TEST(StartWorker, PauseAndStopReachTheRunAndTheThreadIsJoined) {
    RunState control;
    std::atomic<bool> paused{false};
    // The entry idles until a request shows, records whether it was a pause, then lets pausePoint
    // hold it.
    ASSERT_TRUE(startWorker(control, [&] {
        while (!control.pauseRequested && !control.stopRequested)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        paused = control.pauseRequested.load();
        pausePoint(control);
    }));
    // No RunState is passed: the call has to find the control that startWorker was given.
    pauseControlledRun(true);
    for (int i = 0; i < 500 && !paused; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(paused.load());
    // The worker is held in pausePoint, so the join can finish only because the stop request wakes
    // it first.
    stopAndJoinWorker();
    EXPECT_TRUE(control.stopRequested.load());
    EXPECT_FALSE(workerRunning());
    // No run is controlled once its thread ended: the commands reach nothing.
    pauseControlledRun(false);
    // Still true from the earlier pause: the call above changed nothing.
    EXPECT_TRUE(control.pauseRequested.load());
}

}  // namespace
