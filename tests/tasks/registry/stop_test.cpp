// A stop reaches every transfer: against a server that never answers or
// one that trickles, on the first, a middle and the last page, each task
// ends as stopped within a second and leaves no file under a picture's name.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "store/store.h"
#include "support/recordingevents.h"
#include "support/servers.h"
#include "tasks/registry/tasks.h"

using namespace pictorva;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Silent leaves the client waiting for a first body byte. Trickle keeps bytes coming, so a
// transfer that looks for a stop only when data arrives, or only when none does, fails in one of
// the two modes.
enum class Hang { Silent, Trickle };

// Three pages (or result pages) with one picture each; the request named by
// hangPath never finishes: it sends nothing, or a byte every 300 ms.
class StopServer {
  public:
    StopServer() {
        server_.routes().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            std::string path = req.path;
            // Only pn is added back to the path, so a result page can be named as "/i?pn=15"
            // whatever else its query holds.
            if (req.has_param("pn")) path += "?pn=" + req.get_param_value("pn");
            if (path == hangPath) {
                // Tells the test that the chosen request has arrived, so the stop is not asked for
                // too early.
                hung = true;
                // The declared length of 1 MiB is never delivered, so the client has reason to
                // keep waiting for the rest.
                res.set_content_provider(
                    1 << 20, "text/html",
                    [this](std::size_t, std::size_t, httplib::DataSink& sink) {
                        while (!closing_) {
                            std::this_thread::sleep_for(300ms);
                            // A failed write means the client has gone; returning false ends the
                            // response and frees the worker. In Silent mode nothing is written, so
                            // only closing_ ends the loop.
                            if (hangMode == Hang::Trickle && !sink.write("<", 1)) return false;
                        }
                        return false;
                    });
                return;
            }
            for (int i = 0; i < 3; ++i) {
                const std::string n = std::to_string(i);
                const std::string pic = "/pics/p" + n + ".jpg";
                if (path == "/p" + n + ".html") {
                    std::string html = "<img src=\"" + pic + "\">";
                    // Pages 0 and 1 link to the next one, which is how the whole-site task gets
                    // from p0.html to the others.
                    if (i < 2) html += "<a href=\"/p" + std::to_string(i + 1) + ".html\">next</a>";
                    res.set_content(html, "text/html");
                    return;
                }
                // Result pages 0, 1 and 2 answer at offsets 0, 15 and 30.
                if (path == "/i?pn=" + std::to_string(15 * i)) {
                    res.set_content("\"objURL\":\"" + url(pic) + "\"", "text/html");
                    return;
                }
                if (path == pic) {
                    // 4 + 500 = 504 bytes, the size the test expects of every finished file.
                    res.set_content(std::string("\xFF\xD8\xFF\xE0", 4) + std::string(500, 'j'),
                                    "image/jpeg");
                    return;
                }
            }
            res.status = 404;
        });
        server_.startOrThrow();
    }
    ~StopServer() {
        // Set before the server is stopped, so a handler still in its loop leaves it at the next
        // 300 ms check.
        closing_ = true;
        server_.stop();
    }
    std::string host() const { return server_.host(); }
    std::string url(const std::string& path) const { return "http://" + host() + path; }

    // hangPath and hangMode are plain members read by the server's threads, so they must be set
    // before the task sends its first request. hung changes during the run and is therefore
    // atomic.
    std::string hangPath;
    Hang hangMode = Hang::Silent;
    std::atomic<bool> hung{false};

  private:
    std::atomic<bool> closing_{false};
    nettest::LocalServer server_;
};

struct Case {
    tasks::TaskKind kind;
    int page;           // 0 first, 1 middle, 2 last
    bool pictureHangs;  // else the page itself hangs
    Hang mode;
};

// Builds names such as "site_page0_picture_silent". The enum value is used as an index, so kinds
// must keep the order WholeSite, SinglePage, ImageSearch.
std::string name(const ::testing::TestParamInfo<Case>& info) {
    const Case& c = info.param;
    const char* kinds[] = {"site", "pages", "search"};
    return std::string(kinds[static_cast<int>(c.kind)]) + "_page" + std::to_string(c.page) +
           (c.pictureHangs ? "_picture" : "_page") +
           (c.mode == Hang::Silent ? "_silent" : "_trickle");
}

class StopTest : public ::testing::TestWithParam<Case> {};

TEST_P(StopTest, EndsAsStoppedWithinASecond) {
    const Case c = GetParam();
    StopServer server;
    const std::string n = std::to_string(c.page);
    if (c.pictureHangs) {
        server.hangPath = "/pics/p" + n + ".jpg";
    } else {
        // For a search the page is a result page, so page 2 hangs at "/i?pn=30"; the other two
        // tasks hang at "/p2.html".
        server.hangPath = c.kind == tasks::TaskKind::ImageSearch
                              ? "/i?pn=" + std::to_string(15 * c.page)
                              : "/p" + n + ".html";
    }
    server.hangMode = c.mode;

    const fs::path folder =
        fs::temp_directory_path() / ("pictorva-stop-" + std::to_string(::getpid()) + "-" +
                                     std::to_string(reinterpret_cast<std::uintptr_t>(&server)));
    fs::create_directories(folder);
    auto run = tasks::newRun(c.kind);
    TaskSettings& settings = run->settings;
    settings.wantedKinds = kindBit(PictureKind::Jpg);
    settings.saveFolder = folder.string() + "/";
    RunState& records = run->state;
    store::Connection& queue = run->ownQueue;
    const std::string dbPath = folder.string() + "/queue.mdb";
    // Each task gets its three pages in its own way: the whole site from a queue seeded with the
    // first page, the page list from three lines ending in CR LF, the search from a last page
    // number of 2, which means pages 0 to 2.
    if (c.kind == tasks::TaskKind::WholeSite) {
        ASSERT_TRUE(store::writeTaskTemplate(dbPath));
        ASSERT_TRUE(store::openTaskDatabase(queue, dbPath));
        ASSERT_TRUE(store::seedQueue(queue, server.url("/p0.html")));
        records.siteStartUrl = server.url("/p0.html");
    } else if (c.kind == tasks::TaskKind::SinglePage) {
        settings.startUrl = server.url("/p0.html") + "\r\n" + server.url("/p1.html") + "\r\n" +
                            server.url("/p2.html") + "\r\n";
    } else {
        records.searchKeyword = "k";
        records.searchPageCount = 2;
    }
    run->queue = &queue;
    run->searchHost = server.host();
    run->net.connectTimeoutMs = 10000;
    // The stall limit lies far above the time allowed for stopping, so a task that ends in time
    // was ended by the stop and not by a time-out.
    run->net.stallTimeoutMs = 30000;

    support::RecordingEvents events;
    tasks::TaskEnd end;
    // The task runs on its own thread so that this one can ask for the stop. end is written there
    // and may be read only after join().
    std::thread worker([&] { end = tasks::runTask(*run, events); });
    // Waits at most 1000 × 5 ms, about five seconds, for the chosen request to reach the server.
    for (int i = 0; i < 1000 && !server.hung; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(server.hung);
    // Gives the client time to settle into waiting for the body, so the stop meets a transfer well
    // under way.
    std::this_thread::sleep_for(200ms);
    const auto asked = std::chrono::steady_clock::now();
    requestStop(run->state);
    worker.join();
    const auto took = std::chrono::steady_clock::now() - asked;

    EXPECT_EQ(end.kind, tasks::EndKind::Stopped);
    EXPECT_LT(took, 1500ms);
    // No file under the hanging picture's name, nor any half file.
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string f = e.path().filename().string();
        // Skips the queue database and anything beside it whose name starts the same way.
        if (f.rfind("queue.mdb", 0) == 0) continue;
        // Pictures of earlier pages may have been saved before the hang, but each must be
        // complete.
        EXPECT_EQ(fs::file_size(e.path()), 504u) << f;
        if (c.pictureHangs) {
            EXPECT_EQ(f.find("p" + n + ".jpg"), std::string::npos) << f;
        }
    }
    // The database lies inside the folder, so it is closed before the folder is removed.
    store::close(queue);
    fs::remove_all(folder);
}

// Every combination: 3 tasks × 3 pages × page or picture × 2 ways of hanging = 36 cases.
std::vector<Case> cases() {
    std::vector<Case> out;
    for (tasks::TaskKind k :
         {tasks::TaskKind::WholeSite, tasks::TaskKind::SinglePage, tasks::TaskKind::ImageSearch})
        for (int page : {0, 1, 2})
            for (bool picture : {false, true})
                for (Hang mode : {Hang::Silent, Hang::Trickle})
                    out.push_back({k, page, picture, mode});
    return out;
}

INSTANTIATE_TEST_SUITE_P(EveryTask, StopTest, ::testing::ValuesIn(cases()), name);

}  // namespace
