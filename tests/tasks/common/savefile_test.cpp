#include "tasks/common/savefile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "app/kinds.h"
#include "tasks/common/picturesink.h"

namespace fs = std::filesystem;
using pictorva::tasks::ByteWindow;
using pictorva::tasks::PictureSink;
using pictorva::tasks::removeStaleTemporaryFiles;
using pictorva::tasks::SinkVerdict;
using pictorva::tasks::TemporaryFile;
using pictorva::tasks::writeFileAtomically;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void put(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Name -> bytes of every entry of the folder; links and folders are marked.
std::map<std::string, std::string> contents(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (e.is_symlink()) {
            out[name] = "-> " + fs::read_symlink(e.path()).string();
        } else if (e.is_directory()) {
            out[name] = "<folder>";
        } else if (!e.is_regular_file()) {
            out[name] = "<other>";  // a FIFO is not opened: that would wait for a writer
        } else {
            out[name] = slurp(e.path());
        }
    }
    return out;
}

const struct {
    TemporaryFile way;
    const char* name;
} kWays[] = {{TemporaryFile::Unnamed, "unnamed"}, {TemporaryFile::Named, "named"}};

class SaveFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "savefile_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        outside_ = dir_ / "outside";
        save_ = dir_ / "save";
        fs::create_directories(outside_);
        fs::create_directories(save_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string at(const std::string& name) const { return (save_ / name).string(); }

    fs::path dir_, outside_, save_;
};

TEST_F(SaveFileTest, WritesAndReplacesWholeFilesAndLeavesNothingElse) {
    for (const auto& w : kWays) {
        SCOPED_TRACE(w.name);
        fs::remove_all(save_);
        fs::create_directories(save_);
        std::string error = "unset";
        ASSERT_TRUE(writeFileAtomically(at("a.jpg"), "first", w.way, &error));
        EXPECT_EQ(error, "");
        ASSERT_TRUE(writeFileAtomically(at("a.jpg"), "second", w.way));
        ASSERT_TRUE(writeFileAtomically(at("empty.png"), "", w.way));
        EXPECT_EQ(contents(save_),
                  (std::map<std::string, std::string>{{"a.jpg", "second"}, {"empty.png", ""}}));
        // The mode a plain create would give, so the pictures stay readable.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        EXPECT_EQ(fs::status(at("a.jpg")).permissions(), static_cast<fs::perms>(0666 & ~mask));
    }
}

// Links planted in the save folder: at a guessable temporary name (the
// process number), and at the final name. Nothing is written through either.
TEST_F(SaveFileTest, PlantedLinksDoNotRedirectTheWrite) {
    for (const auto& w : kWays) {
        SCOPED_TRACE(w.name);
        fs::remove_all(save_);
        fs::create_directories(save_);
        put(outside_ / "victim", "precious");
        fs::create_symlink(outside_ / "victim",
                           save_ / (".pictorva-part-" + std::to_string(::getpid())));
        fs::create_symlink(outside_ / "victim", save_ / "b.jpg");
        // A dangling link: following it would create a file outside.
        fs::create_symlink(outside_ / "made", save_ / "c.jpg");

        ASSERT_TRUE(writeFileAtomically(at("a.jpg"), "picture a", w.way));
        // A link at the final name is replaced by the picture; its target
        // is not the program's to change.
        ASSERT_TRUE(writeFileAtomically(at("b.jpg"), "picture b", w.way));
        ASSERT_TRUE(writeFileAtomically(at("c.jpg"), "picture c", w.way));

        EXPECT_EQ(slurp(outside_ / "victim"), "precious");
        EXPECT_FALSE(fs::exists(outside_ / "made"));
        EXPECT_FALSE(fs::is_symlink(save_ / "b.jpg"));
        EXPECT_EQ(slurp(save_ / "a.jpg"), "picture a");
        EXPECT_EQ(slurp(save_ / "b.jpg"), "picture b");
        EXPECT_EQ(slurp(save_ / "c.jpg"), "picture c");
        EXPECT_EQ(contents(save_).size(), 4u);
    }
}

TEST_F(SaveFileTest, FailuresLeaveNothingBehind) {
    fs::create_directories(save_ / "taken.jpg" / "inside");
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {at("missing/b.jpg"), "No such file or directory"},
        {at(std::string(300, 'n')), "File name too long"},
        // A folder at the final name is not replaced.
        {at("taken.jpg"), "Is a directory"},
    };
    for (const auto& w : kWays) {
        for (const auto& tc : cases) {
            SCOPED_TRACE(std::string(w.name) + " " + tc.path.substr(0, 80));
            std::string error;
            EXPECT_FALSE(writeFileAtomically(tc.path, "x", w.way, &error));
            EXPECT_EQ(error, tc.reason);
            EXPECT_EQ(contents(save_),
                      (std::map<std::string, std::string>{{"taken.jpg", "<folder>"}}));
        }
    }
}

// Under a file-size limit the programs ignore SIGXFSZ; a picture over the
// limit then fails like any other write instead of ending the process.
TEST_F(SaveFileTest, FileSizeLimitFailsTheWriteCleanly) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1000, 1000};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(100);
        int failures = 0;
        int bit = 1;
        for (const auto& w : kWays) {
            std::string error;
            if (writeFileAtomically(at("big.jpg"), std::string(5000, 'b'), w.way, &error))
                failures |= bit;
            if (error != "File too large") failures |= bit << 1;
            if (!writeFileAtomically(at("small.jpg"), std::string(500, 's'), w.way))
                failures |= bit << 2;
            bit <<= 3;
        }
        _exit(failures);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(contents(save_),
              (std::map<std::string, std::string>{{"small.jpg", std::string(500, 's')}}));
}

// Killed while it writes pictures again and again: the final names hold
// whole pictures only, and a temporary name left by the kill (the named way,
// or a replacement under way) goes at the next task start.
TEST_F(SaveFileTest, KilledWriterLeavesWholePicturesOnly) {
    const std::string picture(4 << 20, 'p');
    for (const auto& w : kWays) {
        SCOPED_TRACE(w.name);
        fs::remove_all(save_);
        fs::create_directories(save_);
        for (int round = 0; round < 5; ++round) {
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                for (int i = 0;; ++i)
                    writeFileAtomically(at(std::to_string(i % 3) + ".jpg"), picture, w.way);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20 + 7 * round));
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        // Old enough to be a dead run's, as they are.
        const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
        for (const auto& [name, bytes] : contents(save_)) {
            fs::last_write_time(save_ / name, old);
            if (name.ends_with(".jpg")) {
                EXPECT_EQ(bytes.size(), picture.size()) << name;
            }
        }
        removeStaleTemporaryFiles(save_.string());
        for (const auto& [name, bytes] : contents(save_)) {
            EXPECT_TRUE(name.ends_with(".jpg")) << name;
        }
    }
}

TEST_F(SaveFileTest, StaleRemovalTakesOnlyDeadRunsFilesOfItsPattern) {
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    auto plant = [&](const std::string& name, const std::string& bytes) {
        put(save_ / name, bytes);
        fs::last_write_time(save_ / name, old);
    };
    plant(".pictorva-part-4242", "old writer's");
    plant(".pictorva-part-0123456789abcdef", "dead run's");
    plant(".pictorva-part-live", "not the pattern");
    plant(".pictorva-part-", "not the pattern");
    plant("picture.jpg", "a picture");
    plant(".pictorva-part-77", "a live write");
    put(save_ / ".pictorva-part-88", "just made");
    put(outside_ / "victim", "precious");
    fs::create_symlink(outside_ / "victim", save_ / ".pictorva-part-99");
    fs::create_directory(save_ / ".pictorva-part-aa");
    ASSERT_EQ(mkfifo((save_ / ".pictorva-part-bb").c_str(), 0600), 0);

    // A write under way holds its lock.
    const int live = ::open((save_ / ".pictorva-part-77").c_str(), O_RDONLY);
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX), 0);
    // What is left keeps the folder from counting as empty.
    EXPECT_FALSE(removeStaleTemporaryFiles(save_.string()));
    ::close(live);

    EXPECT_EQ(contents(save_), (std::map<std::string, std::string>{
                                   {".pictorva-part-live", "not the pattern"},
                                   {".pictorva-part-", "not the pattern"},
                                   {"picture.jpg", "a picture"},
                                   {".pictorva-part-77", "a live write"},
                                   {".pictorva-part-88", "just made"},
                                   {".pictorva-part-99", "-> " + (outside_ / "victim").string()},
                                   {".pictorva-part-aa", "<folder>"},
                                   {".pictorva-part-bb", "<other>"},
                               }));
    EXPECT_EQ(slurp(outside_ / "victim"), "precious");
    // A folder that is not there is no failure, and counts as full.
    EXPECT_FALSE(removeStaleTemporaryFiles((dir_ / "missing").string()));
}

// A folder that held only a dead run's half file is empty once it is gone.
TEST_F(SaveFileTest, StaleRemovalTellsWhetherTheFolderIsLeftEmpty) {
    EXPECT_TRUE(removeStaleTemporaryFiles(save_.string()));
    put(save_ / ".pictorva-part-4242", "dead run's");
    fs::last_write_time(save_ / ".pictorva-part-4242",
                        fs::file_time_type::clock::now() - std::chrono::hours(1));
    EXPECT_TRUE(removeStaleTemporaryFiles(save_.string()));
    EXPECT_TRUE(contents(save_).empty());
    put(save_ / ".pictorva-part-4243", "just made");
    EXPECT_FALSE(removeStaleTemporaryFiles(save_.string()));
}

}  // namespace

namespace {

using Contents = std::map<std::string, std::string>;

// Picture bytes of a length, distinct by their filler.
std::string jpeg(std::size_t length, char filler) {
    std::string b("\xFF\xD8\xFF\xE0", 4);
    b.resize(length, filler);
    return b;
}

// Feeds the bytes in pieces as a transfer would; false once the sink says no.
bool feed(PictureSink& sink, std::string_view bytes, std::size_t piece = 16u << 10) {
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        if (!sink.write(bytes.substr(at, piece))) return false;
    return true;
}

}  // namespace

// The sink names a file only for a whole picture inside its window; what
// it refuses, abandons or begins again leaves nothing behind.
TEST_F(SaveFileTest, PictureSinkNamesOnlyAWholePictureInsideItsWindow) {
    const std::string folder = save_.string() + "/";
    const ByteWindow window{true, 1024, 1u << 20};
    for (const auto& w : kWays) {
        SCOPED_TRACE(w.name);
        {
            // Not a picture: left once its signature window is full.
            PictureSink sink(folder, pictorva::looksLikePicture, {}, w.way);
            ASSERT_TRUE(sink.begin(-1));
            const std::string page(PictureSink::kSignatureBytes, '<');
            EXPECT_TRUE(feed(sink, std::string_view(page).substr(0, page.size() - 1)));
            EXPECT_FALSE(sink.write("<"));
            EXPECT_EQ(sink.verdict(false), SinkVerdict::NotPicture);
        }
        {
            PictureSink sink(folder, pictorva::looksLikePicture, window, w.way);
            // An answer announced outside the window is refused before its bytes.
            EXPECT_FALSE(sink.begin(1000));
            EXPECT_EQ(sink.verdict(false), SinkVerdict::BelowWindow);
            EXPECT_EQ(sink.size(), 1000);
            // Unannounced: cut at the first piece past the maximum.
            ASSERT_TRUE(sink.begin(-1));
            EXPECT_FALSE(feed(sink, jpeg(2u << 20, 'o')));
            EXPECT_EQ(sink.verdict(false), SinkVerdict::OverWindow);
            EXPECT_GT(sink.size(), window.max);
            EXPECT_LE(sink.size(), window.max + (16 << 10));
            EXPECT_EQ(contents(save_), Contents{});
            // A try begun again forgets the one before.
            ASSERT_TRUE(sink.begin(-1));
            EXPECT_TRUE(feed(sink, jpeg(500u << 10, 'a')));
            // While the bytes come, the named way shows only its temporary name.
            const Contents during = contents(save_);
            if (w.way == TemporaryFile::Named) {
                ASSERT_EQ(during.size(), 1u);
                EXPECT_TRUE(during.begin()->first.starts_with(".pictorva-part-"));
            } else {
                EXPECT_EQ(during, Contents{});
            }
            ASSERT_TRUE(sink.begin(-1));
            EXPECT_TRUE(feed(sink, jpeg(300u << 10, 'b')));
            ASSERT_EQ(sink.verdict(true), SinkVerdict::Picture);
            EXPECT_TRUE(sink.save(at("b.jpg"))) << sink.writeError();
            EXPECT_EQ(contents(save_), (Contents{{"b.jpg", jpeg(300u << 10, 'b')}}));
        }
        {
            // Under the minimum once whole; a folder at the name refuses the save.
            PictureSink small(folder, pictorva::looksLikePicture, window, w.way);
            ASSERT_TRUE(small.begin(-1));
            EXPECT_TRUE(feed(small, jpeg(1000, 's')));
            EXPECT_EQ(small.verdict(true), SinkVerdict::BelowWindow);
            fs::create_directory(save_ / "in-the-way.jpg");
            PictureSink sink(folder, pictorva::looksLikePicture, window, w.way);
            ASSERT_TRUE(sink.begin(-1));
            EXPECT_TRUE(feed(sink, jpeg(200u << 10, 'c')));
            EXPECT_FALSE(sink.save(at("in-the-way.jpg")));
            EXPECT_EQ(sink.writeError(), std::strerror(EISDIR));
        }
        // Abandoned sinks took their files with them.
        EXPECT_EQ(contents(save_),
                  (Contents{{"b.jpg", jpeg(300u << 10, 'b')}, {"in-the-way.jpg", "<folder>"}}));
        fs::remove_all(save_);
        fs::create_directories(save_);
    }
}
