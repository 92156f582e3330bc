// Several pictures at once: rows keep the order pictures were found in
// whatever order their transfers end, and never more than N transfers run
// at once (the server counts them).
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/recorder.h"
#include "support/servers.h"
#include "tasks/common/eventtexts.h"
#include "tasks/registry/tasks.h"

using namespace pictorva;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Serves one page with ten pictures and records the highest number of picture requests handled at
// the same moment. The page request returns before the counting and is not included.
class DelayServer {
  public:
    DelayServer() {
        server_.routes().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            if (req.path == "/page.html") {
                std::string html;
                for (int i = 0; i < kPictures; ++i)
                    html += "<img src=\"/p" + std::to_string(i) + ".jpg\">";
                res.set_content(html, "text/html");
                return;
            }
            // Raises most_ to n unless it is already as high. A failed exchange loads the current
            // value into seen, so with n = 3 and another thread storing 3 first, the loop ends
            // without a write.
            const int n = ++now_;
            int seen = most_.load();
            while (n > seen && !most_.compare_exchange_weak(seen, n)) {
            }
            // Later pictures answer sooner: transfers end out of order.
            const int i = std::stoi(req.path.substr(2));
            // Picture 0 waits 200 ms and picture 9 waits 20 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(20 * (kPictures - i)));
            // Counted down before the response goes out. Otherwise the client could receive it and
            // start the next transfer while this one still counted, and the peak would exceed the
            // real number.
            --now_;
            res.set_content(std::string("\xFF\xD8\xFF\xE0", 4) + std::string(100, 'j'),
                            "image/jpeg");
        });
        // Sixteen workers are more than the largest job count used here, so the server itself does
        // not hold the peak down.
        server_.routes().new_task_queue = [] { return new httplib::ThreadPool(16); };
        server_.startOrThrow();
    }
    std::string url(const std::string& path) const { return server_.url(path); }
    int most() const { return most_; }

    static constexpr int kPictures = 10;

  private:
    std::atomic<int> now_{0}, most_{0};
    // Last, so it stops before what its routes use is gone.
    nettest::LocalServer server_;
};

TEST(ParallelPictures, RowsInDiscoveryOrderAndAtMostNAtOnce) {
    // One job gives the plain sequence; three let later pictures overtake earlier ones.
    for (int jobs : {1, 3}) {
        SCOPED_TRACE(jobs);
        DelayServer server;
        const fs::path folder =
            fs::temp_directory_path() /
            ("pictorva-parallel-" + std::to_string(::getpid()) + "-" + std::to_string(jobs));
        fs::create_directories(folder);
        auto run = tasks::newRun(tasks::TaskKind::SinglePage);
        TaskSettings& settings = run->settings;
        settings.wantedKinds = kindBit(PictureKind::Jpg);
        settings.saveFolder = folder.string() + "/";
        settings.startUrl = server.url("/page.html") + "\r\n";
        run->jobs = jobs;
        RecordingReporter rec;
        tasks::EventTexts texts(rec, tasks::TaskKind::SinglePage);
        EXPECT_EQ(tasks::runTask(*run, texts).kind, tasks::EndKind::Completed);

        const auto rows = rec.rows();
        // Ends the test on a wrong count before the loop indexes the rows.
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(DelayServer::kPictures));
        for (int i = 0; i < DelayServer::kPictures; ++i) {
            EXPECT_EQ(rows[i].number, i + 1);
            EXPECT_EQ(rows[i].record.address, server.url("/p" + std::to_string(i) + ".jpg"));
            EXPECT_EQ(rows[i].record.state, PictureState::Saved);
        }
        // Equality checks both sides: the limit is not exceeded, and that many transfers really do
        // overlap.
        EXPECT_EQ(server.most(), jobs);
        fs::remove_all(folder);
    }
}

}  // namespace
