// Pictures are finished (file, record, row) away from the transfers when
// several run at once: a row that says saved names a whole file that is
// there already, its record ended before it, rows end one at a time, and a
// stop among pictures still being finished leaves only files that a row
// names, each whole.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/recordingevents.h"
#include "support/servers.h"
#include "tasks/common/savefile.h"
#include "tasks/registry/tasks.h"

using namespace pictorva;
namespace fs = std::filesystem;

namespace {

constexpr int kPages = 2;
constexpr int kPerPage = 20;

std::string pictureName(int page, int i) {
    return "p" + std::to_string(page) + "-" + std::to_string(i) + ".jpg";
}

// Every fifth picture is larger than the piece a sink writes at once, so
// its file is made while its bytes still come.
std::string pictureBytes(const std::string& name, int i) {
    const std::size_t size = i % 5 == 0 ? 300u << 10 : 20u << 10;
    std::string body = std::string("\xFF\xD8\xFF\xE0", 4) + name;
    body.resize(size, static_cast<char>('a' + i % 26));
    return body;
}

class PictureServer {
  public:
    PictureServer() {
        server_.routes().Get(".*", [](const httplib::Request& req, httplib::Response& res) {
            for (int p = 0; p < kPages; ++p) {
                if (req.path != "/" + std::to_string(p) + ".html") continue;
                std::string html;
                for (int i = 0; i < kPerPage; ++i)
                    html += "<img src=\"/" + pictureName(p, i) + "\">";
                res.set_content(html, "text/html");
                return;
            }
            const std::string name = req.path.substr(1);
            const int i = std::stoi(name.substr(name.find('-') + 1));
            res.set_content(pictureBytes(name, i), "image/jpeg");
        });
        server_.startOrThrow();
    }
    std::string url(const std::string& path) const { return server_.url(path); }

  private:
    nettest::LocalServer server_;
};

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Looks at each end as it is told: the saved file, the record, and that no
// other end is being told at the same time. Asks for a stop at stopAt ends.
class EndWatcher : public tasks::TaskEvents {
  public:
    EndWatcher(tasks::TaskRun& run, int stopAt) : run_(run), stopAt_(stopAt) {}

    void pendingPages(int) override {}
    void pageStarted(const std::string&, int) override {}
    void linksStarted(const std::string&) override {}
    void pictureFound(const tasks::PictureFound& found) override {
        std::lock_guard lock(m_);
        names_[found.id] = fs::path(found.address).filename().string();
    }
    void pictureEnded(const tasks::PictureEnded& e, int) override {
        if (++inside_ > 1) overlapped_ = true;
        std::string name;
        {
            std::lock_guard lock(m_);
            name = names_[e.id];
            for (const PictureRecord& r : run_.records.takeEnded()) endedRecords_.insert(r.id);
            if (endedRecords_.count(e.id) == 0) faults_.push_back(name + ": no ended record yet");
        }
        if (e.state == PictureState::Saved) {
            const int i = std::stoi(name.substr(name.find('-') + 1));
            if (!tasks::regularFileAt(e.path)) {
                std::lock_guard lock(m_);
                faults_.push_back(name + ": saved, but no file yet");
            } else if (fileText(e.path) != pictureBytes(name, i)) {
                std::lock_guard lock(m_);
                faults_.push_back(name + ": saved, but its file is not whole");
            }
        }
        if (++ended_ == stopAt_) run_.state.stopRequested = true;
        --inside_;
    }
    void taskEnded(const tasks::TaskEnd&) override {}

    std::vector<std::string> faults() const {
        std::lock_guard lock(m_);
        return faults_;
    }
    bool overlapped() const { return overlapped_; }

  private:
    tasks::TaskRun& run_;
    const int stopAt_;
    std::atomic<int> inside_{0};
    std::atomic<int> ended_{0};
    std::atomic<bool> overlapped_{false};
    mutable std::mutex m_;
    std::map<PictureId, std::string> names_;
    std::set<PictureId> endedRecords_;
    std::vector<std::string> faults_;
};

TEST(FinishedPictures, SavedRowsNameWholeFilesAndAStopLeavesNoOther) {
    struct Case {
        int jobs;
        int stopAt;  // 0: no stop
    };
    for (const Case c : {Case{4, 0}, Case{4, 8}, Case{1, 8}}) {
        SCOPED_TRACE("jobs " + std::to_string(c.jobs) + ", stop at " + std::to_string(c.stopAt));
        PictureServer server;
        const fs::path folder =
            fs::temp_directory_path() / ("pictorva-finish-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(c.jobs) + "-" + std::to_string(c.stopAt));
        fs::remove_all(folder);
        fs::create_directories(folder);
        auto run = tasks::newRun(tasks::TaskKind::SinglePage);
        run->settings.wantedKinds = kindBit(PictureKind::Jpg);
        run->settings.saveFolder = folder.string() + "/";
        for (int p = 0; p < kPages; ++p)
            run->settings.startUrl += server.url("/" + std::to_string(p) + ".html") + "\r\n";
        run->jobs = c.jobs;
        run->records.keepEnded(true);
        EndWatcher watcher(*run, c.stopAt);
        support::RecordingEvents rec(&watcher);
        const tasks::EndKind kind = tasks::runTask(*run, rec).kind;
        EXPECT_EQ(kind, c.stopAt == 0 ? tasks::EndKind::Completed : tasks::EndKind::Stopped);

        EXPECT_EQ(watcher.faults(), std::vector<std::string>{});
        EXPECT_FALSE(watcher.overlapped());
        // Every row has ended; the files in the folder are exactly those of
        // the rows that say saved, nothing half-written beside them.
        std::set<std::string> saved;
        for (const auto& p : rec.pictures()) {
            ASSERT_TRUE(p.ended) << p.found.address;
            if (p.end.state == PictureState::Saved) saved.insert(p.end.path);
        }
        std::set<std::string> files;
        for (const auto& entry : fs::directory_iterator(folder))
            files.insert(entry.path().string());
        EXPECT_EQ(files, saved);
        if (c.stopAt == 0) {
            EXPECT_EQ(saved.size(), static_cast<std::size_t>(kPages * kPerPage));
        } else {
            EXPECT_GE(saved.size(), static_cast<std::size_t>(c.stopAt));
            EXPECT_LT(saved.size(), static_cast<std::size_t>(kPages * kPerPage));
        }
        fs::remove_all(folder);
    }
}

}  // namespace
