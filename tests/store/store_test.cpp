#include "store/store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "links/links.h"

namespace store = pictorva::store;
namespace fs = std::filesystem;

namespace {

std::string readFile(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return "<not a file>";
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Reads the database behind the store's back, so the tests check what is
// really in the file rather than what the store believes.
struct Raw {
    sqlite3* db = nullptr;
    explicit Raw(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            db = nullptr;
        }
    }
    ~Raw() { sqlite3_close(db); }
    // Every row of a query, its columns joined by "|"; {"<error>"} on failure.
    std::vector<std::string> rows(const std::string& sql) const {
        sqlite3_stmt* s = nullptr;
        if (db == nullptr || sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            sqlite3_finalize(s);
            return {"<error>"};
        }
        std::vector<std::string> out;
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(s); ++i) {
                if (i > 0) row += "|";
                const auto* t = sqlite3_column_text(s, i);
                row += t ? reinterpret_cast<const char*>(t) : "NULL";
            }
            out.push_back(row);
        }
        sqlite3_finalize(s);
        if (rc != SQLITE_DONE) return {"<error>"};
        return out;
    }
    std::string one(const std::string& sql) const {
        const auto r = rows(sql);
        return r.size() == 1 ? r[0] : std::to_string(r.size()) + " rows";
    }
};

class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "store_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern + "/";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string path(const std::string& name) const { return dir_ + name; }

    // A fresh queue file holding only the start address.
    std::string seededQueue(const std::string& start) {
        const std::string p = path("a_b_c_12.5.mdb");
        EXPECT_TRUE(store::writeTaskTemplate(p));
        store::Connection c;
        EXPECT_TRUE(store::openTaskDatabase(c, p));
        EXPECT_TRUE(store::seedQueue(c, start));
        return p;
    }

    std::string dir_;
};

std::vector<std::string> queueOf(const std::string& path) {
    return Raw(path).rows("SELECT A_url, A_is_downloaded FROM DownLoadSetting ORDER BY id");
}

// The page a one-job walk takes next; "" when none is pending or on failure.
std::string firstPending(store::Connection& c) {
    std::vector<std::string> pages;
    if (!store::firstPendingPages(c, 1, pages) || pages.empty()) return "";
    return pages.front();
}

// Runs body in a child process and gives back the text it returned, or a
// note of how the child died.
std::string inChild(const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return "<no pipe>";
    const pid_t pid = fork();
    if (pid < 0) return "<no fork>";
    if (pid == 0) {
        ::close(fds[0]);
        const std::string text = body();
        const bool sent = write(fds[1], text.data(), text.size()) == ssize_t(text.size());
        _exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, std::size_t(n));
    ::close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "<child died, status " + std::to_string(status) + ">";
    return text;
}

bool writeText(const char* path, const std::string& text) {
    std::ofstream out(path);
    return bool(out << text << std::flush);
}

// Mounts a tmpfs of its own at dir, in a mount namespace of the calling
// (child) process only; "" or why it could not.
std::string privateTmpfs(const std::string& dir, const char* options) {
    if (unshare(CLONE_NEWNS) != 0) {
        // Without the right to mount, a user namespace of our own gives it.
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return std::string("no mount namespace: ") + std::strerror(errno);
        if (!writeText("/proc/self/setgroups", "deny") ||
            !writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return "no user namespace mapping";
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", dir.c_str(), "tmpfs", 0, options) != 0)
        return std::string("no tmpfs: ") + std::strerror(errno);
    return "";
}

// Writes into a file at path until the disk takes no more.
void fillDisk(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string block(4096, 'f');
    while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
}

constexpr const char* kStart = "http://a.b.c/";

// A closed queue file with its start page analysed and `pending` pages of
// long addresses pending.
void buildQueue(const std::string& path, int pending) {
    store::Connection c;
    if (!store::writeTaskTemplate(path) || !store::openTaskDatabase(c, path) ||
        !store::seedQueue(c, kStart))
        return;
    std::vector<std::string> pages;
    for (int i = 0; i < pending; ++i)
        pages.push_back(kStart + std::string(100, 'q') + std::to_string(i) + ".html");
    store::addPageLinks(c, pages);
    store::markPageAnalysed(c, kStart);
}

// The store calls of a walk's start and of its first cycle, one after another:
// "ok", or the first call that failed and the reason it gave. whileReading
// runs while the cycle's page would be read, to break something under a walk
// under way.
std::string startAndCycle(const std::string& queue, bool resume, int links = 20,
                          const std::function<void()>& whileReading = {}) {
    std::string error = "unset";
    store::prepareTaskDatabase(
        queue, [&] { return resume; }, &error);
    if (!error.empty()) return "prepare: " + error;
    store::Connection c;
    if (!store::openTaskDatabase(c, queue)) return "open: " + store::lastError(c);
    if (!store::seedQueue(c, kStart)) return "seed: " + store::lastError(c);
    const int pending = store::pendingPageCount(c);
    // Every queue here holds a pending page: 0 would end the walk as complete.
    if (pending <= 0) return "count " + std::to_string(pending) + ": " + store::lastError(c);
    const std::string page = firstPending(c);
    if (page.empty()) return "next: " + store::lastError(c);
    if (whileReading) whileReading();
    std::vector<std::string> found;
    for (int i = 0; i < links; ++i)
        found.push_back(kStart + std::string(200, 'n') + std::to_string(i) + ".html");
    if (!store::addPageLinks(c, found)) return "add: " + store::lastError(c);
    if (!store::markPageAnalysed(c, page)) return "mark: " + store::lastError(c);
    return "ok";
}

TEST(SiteName, FollowsTheHostRule) {
    const struct {
        const char* typed;
        const char* site;
    } cases[] = {
        {"http://a.b.c/d/e.html", "a_b_c"},
        {"a.b.c", "a_b_c"},
        {"HTTPS://a.b.c/", "a_b_c"},
        {"a.b.c/d/e.html", "a_b_c"},
        {"http://a.b.c:8080/x.html", "a_b_c:8080"},
        {"http://User@Www.Example.COM/", "User@Www_Example_COM"},
        // Another scheme keeps its name; only the slashes go.
        {"ftp://a.b/c", "ftp:a_b"},
        // A leading "/" makes an empty first piece, which is the host.
        {"/a.b/c", ""},
        // No piece after the scheme: the whole text is the host part.
        {"http://", ""},
        {"hTTp://a.b.c", "a_b_c"},
        {"", ""},
        // Both spellings of an international host name one queue.
        {"xn--bcher-kva.localhost:8080/", "bücher_localhost:8080"},
        {"http://BÜCHER.localhost:8080", "bücher_localhost:8080"},
    };
    for (const auto& tc : cases) {
        EXPECT_EQ(pictorva::links::siteFolderNameOf(tc.typed), tc.site) << tc.typed;
    }
    EXPECT_EQ(store::taskDatabasePathFor("/d/Pictorva/Setting/", "HTTPS://a.b.c/x", "12.5"),
              "/d/Pictorva/Setting/a_b_c_12.5.mdb");
}

TEST_F(StoreTest, TemplatesAreWrittenUnchangedWithTheirSchema) {
    ASSERT_TRUE(store::writeMainTemplate(path("main.mdb")));
    ASSERT_TRUE(store::writeTaskTemplate(path("task.mdb")));
    EXPECT_EQ(readFile(path("main.mdb")), store::mainTemplateBytes());
    EXPECT_EQ(readFile(path("task.mdb")), store::taskTemplateBytes());

    // name|type|notnull|default|pk
    const Raw main(path("main.mdb"));
    EXPECT_EQ(main.rows("SELECT name, type, \"notnull\", dflt_value, pk FROM "
                        "pragma_table_info('Last20')"),
              (std::vector<std::string>{"id|INTEGER|0|NULL|1", "A_Url|TEXT|0|NULL|0"}));
    EXPECT_EQ(main.rows("SELECT name, \"unique\" FROM pragma_index_list('Last20') ORDER BY name"),
              (std::vector<std::string>{"id|0"}));
    EXPECT_EQ(main.one("SELECT count(*) FROM Last20"), "0");

    const Raw task(path("task.mdb"));
    EXPECT_EQ(task.rows("SELECT name, type, \"notnull\", dflt_value, pk FROM "
                        "pragma_table_info('DownLoadSetting')"),
              (std::vector<std::string>{"id|INTEGER|0|NULL|1", "A_url|TEXT|0|NULL|0",
                                        "A_is_downloaded|INTEGER|1|0|0"}));
    EXPECT_EQ(task.rows("SELECT name, \"unique\" FROM pragma_index_list('DownLoadSetting') "
                        "WHERE name IN ('A_url', 'id') ORDER BY name"),
              (std::vector<std::string>{"A_url|1", "id|0"}));
    const std::string sql =
        task.one("SELECT sql FROM sqlite_schema WHERE name = 'DownLoadSetting'");
    EXPECT_NE(sql.find("网址"), std::string::npos);
    EXPECT_NE(sql.find("0未下载过,1已下载过"), std::string::npos);
}

TEST_F(StoreTest, TemplateReplacesOldFileAndItsJournal) {
    const std::string p = seededQueue("http://a.b.c/");
    {
        // Leave a journal behind, as a killed walk would.
        store::Connection c;
        ASSERT_TRUE(store::openTaskDatabase(c, p));
        ASSERT_TRUE(store::addPageLinks(c, {"http://a.b.c/1.html"}));
        writeFile(p + "-wal.copy", readFile(p + "-wal"));
    }
    fs::copy_file(p + "-wal.copy", p + "-wal", fs::copy_options::overwrite_existing);
    ASSERT_TRUE(store::writeTaskTemplate(p));
    EXPECT_FALSE(fs::exists(p + "-wal"));
    EXPECT_FALSE(fs::exists(p + ".tmp"));
    EXPECT_EQ(readFile(p), store::taskTemplateBytes());
    EXPECT_TRUE(queueOf(p).empty());

    std::string error;
    EXPECT_FALSE(store::writeTaskTemplate(path("no/such/folder/x.mdb"), &error));
    EXPECT_EQ(error, "No such file or directory");

    // A link planted at the temporary name is removed, not written through.
    writeFile(path("victim"), "keep");
    fs::create_symlink(path("victim"), p + ".tmp");
    ASSERT_TRUE(store::writeTaskTemplate(p, &error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(readFile(path("victim")), "keep");
    EXPECT_EQ(readFile(p), store::taskTemplateBytes());
}

TEST_F(StoreTest, RecentListShowsTheTwentyNewestOfAllStored) {
    ASSERT_TRUE(store::writeMainTemplate(path("Pictorva.mdb")));
    store::Connection c;
    ASSERT_TRUE(store::openMainDatabase(c, path("Pictorva.mdb")));
    EXPECT_TRUE(store::recentStartUrls(c).empty());
    for (int i = 1; i <= 25; ++i) {
        ASSERT_TRUE(store::rememberStartUrl(c, "http://site" + std::to_string(i) + ".example/"));
    }
    std::vector<std::string> expected;
    for (int i = 25; i >= 6; --i)
        expected.push_back("http://site" + std::to_string(i) + ".example/");
    EXPECT_EQ(store::recentStartUrls(c), expected);
    EXPECT_EQ(Raw(path("Pictorva.mdb")).one("SELECT count(*) FROM Last20"), "25");
}

TEST_F(StoreTest, RepeatedStartAddressKeepsItsFirstPlace) {
    ASSERT_TRUE(store::writeMainTemplate(path("Pictorva.mdb")));
    store::Connection c;
    ASSERT_TRUE(store::openMainDatabase(c, path("Pictorva.mdb")));
    // A quote and a percent sign would break a criterion spliced into SQL.
    const std::string tricky = "http://a.b/?q=it's 100%";
    for (const std::string& a : {tricky, std::string("http://b.c/"), std::string("HTTP://B.C/"),
                                 tricky, std::string("http://b.c/")}) {
        ASSERT_TRUE(store::rememberStartUrl(c, a));
    }
    EXPECT_EQ(store::recentStartUrls(c),
              (std::vector<std::string>{"HTTP://B.C/", "http://b.c/", tricky}));
    EXPECT_EQ(Raw(path("Pictorva.mdb")).one("SELECT count(*) FROM Last20"), "3");
}

TEST_F(StoreTest, PrepareAsksOnlyForAnExistingFile) {
    const std::string p = path("a_b_c_12.5.mdb");
    int asked = 0;
    EXPECT_FALSE(store::prepareTaskDatabase(p, [&] { return ++asked, true; }));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(readFile(p), store::taskTemplateBytes());

    {
        store::Connection c;
        ASSERT_TRUE(store::openTaskDatabase(c, p));
        ASSERT_TRUE(store::seedQueue(c, "http://a.b.c/"));
        ASSERT_TRUE(store::addPageLinks(c, {"http://a.b.c/1.html"}));
        ASSERT_TRUE(store::markPageAnalysed(c, "http://a.b.c/"));
    }

    // Resume: the old queue goes on, and seeding again adds nothing.
    EXPECT_TRUE(store::prepareTaskDatabase(p, [&] { return ++asked, true; }));
    EXPECT_EQ(asked, 1);
    {
        store::Connection c;
        ASSERT_TRUE(store::openTaskDatabase(c, p));
        ASSERT_TRUE(store::seedQueue(c, "http://a.b.c/"));
        EXPECT_EQ(store::pendingPageCount(c), 1);
        EXPECT_EQ(firstPending(c), "http://a.b.c/1.html");
    }
    EXPECT_EQ(queueOf(p), (std::vector<std::string>{"http://a.b.c/|1", "http://a.b.c/1.html|0"}));

    // Restart: an empty queue holding only the start address.
    EXPECT_FALSE(store::prepareTaskDatabase(p, [&] { return ++asked, false; }));
    EXPECT_EQ(asked, 2);
    {
        store::Connection c;
        ASSERT_TRUE(store::openTaskDatabase(c, p));
        ASSERT_TRUE(store::seedQueue(c, "http://a.b.c/"));
        ASSERT_TRUE(store::seedQueue(c, "http://a.b.c/"));
        EXPECT_EQ(store::pendingPageCount(c), 1);
    }
    EXPECT_EQ(queueOf(p), (std::vector<std::string>{"http://a.b.c/|0"}));
}

TEST_F(StoreTest, QueueRefusesDuplicatesAndKeepsItsOrder) {
    const std::string p = seededQueue("http://a.b.c/");
    store::Connection c;
    ASSERT_TRUE(store::openTaskDatabase(c, p));
    EXPECT_EQ(store::pendingPageCount(c), 1);

    // Duplicates within the call and against the table; the page links to itself.
    ASSERT_TRUE(store::addPageLinks(
        c, {"http://a.b.c/2.html", "http://a.b.c/1.html", "http://a.b.c/2.html", "http://a.b.c/"}));
    EXPECT_EQ(store::pendingPageCount(c), 3);
    ASSERT_TRUE(store::markPageAnalysed(c, "http://a.b.c/"));
    // A second mark and an unknown page change nothing.
    ASSERT_TRUE(store::markPageAnalysed(c, "http://a.b.c/"));
    ASSERT_TRUE(store::markPageAnalysed(c, "http://elsewhere.example/"));
    EXPECT_EQ(store::pendingPageCount(c), 2);
    EXPECT_EQ(queueOf(p), (std::vector<std::string>{"http://a.b.c/|1", "http://a.b.c/2.html|0",
                                                    "http://a.b.c/1.html|0"}));

    // Addresses are not cut at 255 characters.
    const std::string longAddress = "http://a.b.c/" + std::string(3000, 'x') + ".html";
    ASSERT_TRUE(store::addPageLinks(c, {"http://a.b.c/1.html", longAddress}));
    ASSERT_TRUE(store::addPageLinks(c, {}));

    // Pending pages come back in the order they were queued, at most as many
    // as asked for.
    const std::vector<std::string> pending{"http://a.b.c/2.html", "http://a.b.c/1.html",
                                           longAddress};
    std::vector<std::string> pages;
    ASSERT_TRUE(store::firstPendingPages(c, 10, pages));
    EXPECT_EQ(pages, pending);
    ASSERT_TRUE(store::firstPendingPages(c, 2, pages));
    EXPECT_EQ(pages, (std::vector<std::string>{pending[0], pending[1]}));
    for (const std::string& page : pending) ASSERT_TRUE(store::markPageAnalysed(c, page));
    EXPECT_EQ(store::pendingPageCount(c), 0);
    ASSERT_TRUE(store::firstPendingPages(c, 10, pages));
    EXPECT_TRUE(pages.empty());
    EXPECT_EQ(Raw(p).one("SELECT count(*) FROM DownLoadSetting WHERE A_is_downloaded=0"), "0");
}

// A walk takes pages from its place in the queue on: rows before it, still
// pending or not, are not met again, rows queued later are. A file holding
// only the DownLoadSetting table (no index of ours) walks the same.
TEST_F(StoreTest, NextPendingPageMovesOnFromItsPlace) {
    const std::string p = path("older_12.5.mdb");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE DownLoadSetting (id INTEGER PRIMARY KEY "
                               "AUTOINCREMENT, A_url TEXT, A_is_downloaded INTEGER NOT NULL "
                               "DEFAULT 0);"
                               "CREATE UNIQUE INDEX A_url ON DownLoadSetting (A_url);"
                               "INSERT INTO DownLoadSetting (A_url, A_is_downloaded) VALUES "
                               "('http://a.b.c/', 1), ('http://a.b.c/1.html', 0), "
                               "('http://a.b.c/2.html', 1), ('http://a.b.c/3.html', 0);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    store::Connection c;
    ASSERT_TRUE(store::openTaskDatabase(c, p));
    long long place = 0;
    std::string page;
    ASSERT_TRUE(store::nextPendingPage(c, place, place, page));
    EXPECT_EQ(page, "http://a.b.c/1.html");
    EXPECT_EQ(place, 2);
    // Still pending (its read failed, say), yet behind the place.
    ASSERT_TRUE(store::nextPendingPage(c, place, place, page));
    EXPECT_EQ(page, "http://a.b.c/3.html");
    EXPECT_EQ(place, 4);
    ASSERT_TRUE(store::nextPendingPage(c, place, place, page));
    EXPECT_EQ(page, "");
    EXPECT_EQ(place, 4);
    // A link back to a row behind the place adds nothing; a new one is met.
    ASSERT_TRUE(store::addPageLinks(c, {"http://a.b.c/1.html", "http://a.b.c/4.html"}));
    ASSERT_TRUE(store::nextPendingPage(c, place, place, page));
    EXPECT_EQ(page, "http://a.b.c/4.html");
    EXPECT_GT(place, 4);
    // From the front again (a later run), the page left pending comes first.
    ASSERT_TRUE(store::nextPendingPage(c, 0, place, page));
    EXPECT_EQ(page, "http://a.b.c/1.html");
}

// A queue file of before (the template, no picture tables) opens and takes
// them; the summary reads without changing the file; a later state of an
// address replaces the earlier one and keeps its place. The same holds for
// a file whose picture table keys the address, which is updated in place.
TEST_F(StoreTest, WalkPicturesAreKeptBesideTheQueue) {
    for (const bool keyed : {false, true}) {
        SCOPED_TRACE(keyed ? "address key" : "appended rows");
        const std::string p = path(keyed ? "a_b_c_12.4.mdb" : "a_b_c_12.5.mdb");
        ASSERT_TRUE(store::writeTaskTemplate(p));
        store::QueueSummary older = store::summariseQueue(p);
        EXPECT_TRUE(older.exists && older.readable);
        EXPECT_TRUE(older.complete());  // nothing queued, nothing failed
        EXPECT_EQ(older.folder, "");
        if (keyed) {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(db,
                                   "CREATE TABLE WalkPictures (address TEXT PRIMARY KEY, page TEXT,"
                                   " referer TEXT, local_name TEXT, state TEXT, reason TEXT)",
                                   nullptr, nullptr, nullptr),
                      SQLITE_OK);
            sqlite3_close(db);
        }

        store::Connection c;
        ASSERT_TRUE(store::openTaskDatabase(c, p));
        ASSERT_TRUE(store::seedQueue(c, "http://a.b.c/"));
        ASSERT_TRUE(store::setWalkFolder(c, "/pics/abc/"));
        ASSERT_TRUE(store::recordWalkPictures(
            c, {{"http://a.b.c/1.jpg", "http://a.b.c/", "http://a.b.c/", "1.jpg", "failed",
                 "HTTP 404"},
                {"http://a.b.c/2.jpg", "http://a.b.c/", "", "2.jpg", "save-failed", "No space"},
                {"http://a.b.c/3.jpg", "http://a.b.c/", "", "3.jpg", "saved", ""}}));
        ASSERT_TRUE(store::markPageAnalysed(c, "http://a.b.c/"));
        store::QueueSummary s = store::summariseQueue(p);
        EXPECT_EQ(s.pendingPages, 0);
        EXPECT_EQ(s.failedPictures, 2);
        EXPECT_FALSE(s.complete());
        EXPECT_EQ(s.folder, "/pics/abc/");

        ASSERT_TRUE(store::recordWalkPictures(
            c, {{"http://a.b.c/1.jpg", "http://a.b.c/", "http://a.b.c/", "1.jpg", "saved", ""}}));
        EXPECT_EQ(store::summariseQueue(p).failedPictures, 1);
        std::vector<store::WalkPicture> failed, all;
        ASSERT_TRUE(store::failedWalkPictures(c, failed));
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_EQ(failed[0].address, "http://a.b.c/2.jpg");
        EXPECT_EQ(failed[0].reason, "No space");
        ASSERT_TRUE(store::allWalkPictures(c, all));
        ASSERT_EQ(all.size(), 3u);
        EXPECT_EQ(all[0].address, "http://a.b.c/1.jpg");
        EXPECT_EQ(all[0].state, "saved");
        EXPECT_EQ(all[2].address, "http://a.b.c/3.jpg");

        // A later state back to failed counts again.
        ASSERT_TRUE(store::recordWalkPictures(
            c, {{"http://a.b.c/1.jpg", "http://a.b.c/", "", "1.jpg", "failed", "HTTP 500"},
                {"http://a.b.c/2.jpg", "http://a.b.c/", "", "2.jpg", "saved", ""}}));
        ASSERT_TRUE(store::failedWalkPictures(c, failed));
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_EQ(failed[0].reason, "HTTP 500");
        ASSERT_TRUE(store::recordWalkPictures(
            c, {{"http://a.b.c/1.jpg", "http://a.b.c/", "", "1.jpg", "saved", ""}}));
        EXPECT_TRUE(store::summariseQueue(p).complete());
    }
}

// Two program runs on one site's file: the count a walk keeps follows what
// the file says once its own view turns out stale, so the walk ends.
TEST_F(StoreTest, PendingCountFollowsChangesOfAnotherConnection) {
    const std::string p = seededQueue("http://a.b.c/");
    store::Connection mine, other;
    ASSERT_TRUE(store::openTaskDatabase(mine, p));
    ASSERT_TRUE(store::openTaskDatabase(other, p));
    ASSERT_TRUE(store::addPageLinks(mine, {"http://a.b.c/1.html"}));
    EXPECT_EQ(store::pendingPageCount(mine), 2);

    // The page this walk took is marked by the other one first.
    const std::string page = firstPending(mine);
    ASSERT_EQ(page, "http://a.b.c/");
    ASSERT_TRUE(store::markPageAnalysed(other, page));
    ASSERT_TRUE(store::markPageAnalysed(mine, page));
    EXPECT_EQ(store::pendingPageCount(mine), 1);

    // The last pending page goes the same way before this walk asks for it.
    ASSERT_TRUE(store::markPageAnalysed(other, "http://a.b.c/1.html"));
    EXPECT_EQ(firstPending(mine), "");
    EXPECT_EQ(store::pendingPageCount(mine), 0);
}

// A second program run queues and marks pages while this walk reads a slow
// page: the count this walk asks for next is the file's, not its own.
TEST_F(StoreTest, PendingCountSeesAnotherProcessAtOnce) {
    const std::string p = seededQueue(kStart);
    store::Connection mine;
    ASSERT_TRUE(store::openTaskDatabase(mine, p));
    ASSERT_EQ(store::pendingPageCount(mine), 1);
    const std::string page = firstPending(mine);

    auto other = [&](const std::function<bool(store::Connection&)>& change) {
        return inChild([&] {
            store::Connection c;
            return store::openTaskDatabase(c, p) && change(c) ? "ok" : store::lastError(c);
        });
    };
    ASSERT_EQ(other([](store::Connection& c) {
                  return store::addPageLinks(c, {"http://a.b.c/1.html", "http://a.b.c/2.html"});
              }),
              "ok");
    EXPECT_EQ(store::pendingPageCount(mine), 3);
    // This walk's own changes count exactly beside the other's: one of its
    // two links is queued already.
    ASSERT_TRUE(store::addPageLinks(mine, {"http://a.b.c/2.html", "http://a.b.c/3.html"}));
    ASSERT_TRUE(store::markPageAnalysed(mine, page));
    EXPECT_EQ(store::pendingPageCount(mine), 3);
    ASSERT_EQ(other([](store::Connection& c) {
                  return store::markPageAnalysed(c, "http://a.b.c/1.html") &&
                         store::markPageAnalysed(c, "http://a.b.c/2.html") &&
                         store::addPageLinks(c, {"http://a.b.c/4.html"});
              }),
              "ok");
    EXPECT_EQ(store::pendingPageCount(mine), 2);
    EXPECT_EQ(firstPending(mine), "http://a.b.c/3.html");
    EXPECT_EQ(Raw(p).one("SELECT count(*) FROM DownLoadSetting WHERE A_is_downloaded=0"), "2");
}

// One walk of a site at a time: a second walk, in this process or another,
// learns who holds the queue, and gets it once the first lets go.
TEST_F(StoreTest, OneWalkHoldsTheQueueAtATime) {
    const std::string p = seededQueue(kStart);
    store::Connection first;
    ASSERT_TRUE(store::lockTaskDatabase(first, p));
    const std::string me = std::to_string(::getpid());
    EXPECT_EQ(inChild([&] {
                  store::Connection c;
                  long holder = -1;
                  return store::lockTaskDatabase(c, p, &holder) ? std::string("taken")
                                                                : std::to_string(holder);
              }),
              me);
    store::Connection second;
    long holder = -1;
    EXPECT_FALSE(store::lockTaskDatabase(second, p, &holder));
    EXPECT_EQ(std::to_string(holder), me);
    EXPECT_EQ(store::lastError(second), "held by process " + me);
    store::closeTaskDatabase(first);
    EXPECT_TRUE(store::lockTaskDatabase(second, p));
    // A walk that is killed lets go with its process.
    store::closeTaskDatabase(second);
    EXPECT_EQ(inChild([&] {
                  auto* c = new store::Connection;  // never closed: the process ends
                  return store::lockTaskDatabase(*c, p) ? "taken" : store::lastError(*c);
              }),
              "taken");
    EXPECT_TRUE(store::lockTaskDatabase(second, p));
}

// A queue that cannot serve the walk fails the call that meets the fault,
// with a reason to print; no call answers as if the walk were complete.
TEST_F(StoreTest, BrokenQueueFailsTheStartWithAReason) {
    const std::string p = path("a_b_c_12.5.mdb");
    const struct {
        const char* fault;
        bool resume;
        std::function<void()> damage;
        const char* outcome;
    } cases[] = {
        {"sound file", true, [] {}, "ok"},
        {"garbage over the file", true, [&] { writeFile(p, std::string(8192, 'G')); },
         "open: file is not a database"},
        {"pages past the first overwritten", true,
         [&] {
             std::string bytes = readFile(p);
             std::fill(bytes.begin() + 4096, bytes.end(), '\xff');
             writeFile(p, bytes);
         },
         "seed: database disk image is malformed"},
        {"a folder where the file was", true,
         [&] {
             fs::remove(p);
             fs::create_directory(p);
         },
         "open: unable to open database file (Is a directory)"},
        {"a folder where the file was", false,
         [&] {
             fs::remove(p);
             fs::create_directory(p);
         },
         "prepare: Is a directory"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(std::string(tc.fault) + (tc.resume ? ", resumed" : ", restarted"));
        fs::remove_all(p);
        buildQueue(p, 300);
        tc.damage();
        EXPECT_EQ(startAndCycle(p, tc.resume), tc.outcome);
    }

    // The save folder of the queue became a file.
    writeFile(path("Setting"), "");
    for (const bool resume : {true, false}) {
        EXPECT_EQ(startAndCycle(path("Setting/a_b_c_12.5.mdb"), resume),
                  "prepare: Not a directory");
    }
}

// Another program holds the file in exclusive locking mode.
TEST_F(StoreTest, QueueLockedByAnotherProcessFailsTheOpen) {
    const std::string p = path("a_b_c_12.5.mdb");
    buildQueue(p, 3);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        sqlite3* db = nullptr;
        const bool held = sqlite3_open(p.c_str(), &db) == SQLITE_OK &&
                          sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT",
                                       nullptr, nullptr, nullptr) == SQLITE_OK;
        const char mark = held ? 'h' : 'f';
        if (write(fds[1], &mark, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    char mark = 0;
    ASSERT_EQ(read(fds[0], &mark, 1), 1);
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_EQ(mark, 'h');
    EXPECT_EQ(startAndCycle(p, true), "open: database is locked");
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // Once the other program is gone the walk goes on.
    EXPECT_EQ(startAndCycle(p, true), "ok");
}

// A read-only file system under the queue, and a full disk at the start of
// a walk and during it, on a small tmpfs of the test's own.
TEST_F(StoreTest, ReadOnlyOrFullDiskFailsWithTheSystemsReason) {
    const std::string mountPoint = path("disk");
    fs::create_directory(mountPoint);
    const std::string p = mountPoint + "/a_b_c_12.5.mdb";
    const struct {
        const char* fault;
        bool resume;
        bool readOnly;  // else the disk is filled
        bool duringWalk;
        const char* outcome;
    } cases[] = {
        {"read-only", true, true, false, "open: attempt to write a readonly database"},
        {"read-only", false, true, false, "prepare: Read-only file system"},
        {"full disk", true, false, false, "seed: database or disk is full"},
        {"full disk", false, false, false, "prepare: No space left on device"},
        {"disk filled during the walk", true, false, true, "add: database or disk is full"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(std::string(tc.fault) + (tc.resume ? ", resumed" : ", restarted"));
        const std::string outcome = inChild([&]() -> std::string {
            const std::string why = privateTmpfs(mountPoint, "size=512k");
            if (!why.empty()) return "skip: " + why;
            buildQueue(p, 300);
            if (Raw(p).one("SELECT count(*) FROM DownLoadSetting") != "301")
                return "queue not built";
            const std::function<void()> fill = [&] { fillDisk(mountPoint + "/filler"); };
            if (tc.readOnly &&
                mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                return std::string("skip: no read-only remount: ") + std::strerror(errno);
            if (!tc.readOnly && !tc.duringWalk) fill();
            return startAndCycle(p, tc.resume, 2000,
                                 tc.duringWalk ? fill : std::function<void()>());
        });
        if (outcome.starts_with("skip: ")) GTEST_SKIP() << outcome.substr(6);
        EXPECT_EQ(outcome, tc.outcome);
    }
}

TEST_F(StoreTest, TaskConnectionFollowsTheFileOfEachWalk) {
    const std::string first = seededQueue("http://a.b.c/");
    const std::string second = path("x_y_12.5.mdb");
    ASSERT_TRUE(store::writeTaskTemplate(second));

    store::Connection c;
    ASSERT_TRUE(store::openTaskDatabase(c, first));
    EXPECT_EQ(store::pendingPageCount(c), 1);
    // A connection still open on the first site's file must not serve the second.
    ASSERT_TRUE(store::openTaskDatabase(c, second));
    EXPECT_EQ(store::pendingPageCount(c), 0);
    ASSERT_TRUE(store::seedQueue(c, "http://x.y/"));
    EXPECT_EQ(firstPending(c), "http://x.y/");
    store::closeTaskDatabase(c);
    EXPECT_FALSE(c.isOpen());
    EXPECT_EQ(store::pendingPageCount(c), -1);
    EXPECT_EQ(store::lastError(c), "database not open");
    EXPECT_EQ(queueOf(first), (std::vector<std::string>{"http://a.b.c/|0"}));
}

TEST_F(StoreTest, FilesThatAreNotTheRightDatabaseFailWithoutHarm) {
    ASSERT_TRUE(store::writeMainTemplate(path("main.mdb")));
    ASSERT_TRUE(store::writeTaskTemplate(path("task.mdb")));
    writeFile(path("garbage.mdb"), std::string(8192, 'G'));
    writeFile(path("empty.mdb"), "");
    fs::create_directory(path("folder.mdb"));

    const struct {
        const char* name;
        bool asMain;
    } cases[] = {
        {"garbage.mdb", true}, {"garbage.mdb", false}, {"empty.mdb", true},
        {"empty.mdb", false},  {"missing.mdb", true},  {"missing.mdb", false},
        {"folder.mdb", false}, {"main.mdb", false},    {"task.mdb", true},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(std::string(tc.name) + (tc.asMain ? " as main" : " as task"));
        const std::string p = path(tc.name);
        const std::string before = readFile(p);
        store::Connection c;
        EXPECT_FALSE(tc.asMain ? store::openMainDatabase(c, p) : store::openTaskDatabase(c, p));
        EXPECT_FALSE(c.isOpen());
        // Every operation on the failed connection fails quietly.
        EXPECT_TRUE(store::recentStartUrls(c).empty());
        EXPECT_FALSE(store::rememberStartUrl(c, "http://a.b/"));
        EXPECT_FALSE(store::seedQueue(c, "http://a.b/"));
        EXPECT_EQ(store::pendingPageCount(c), -1);
        std::vector<std::string> pages{"left over"};
        EXPECT_FALSE(store::firstPendingPages(c, 1, pages));
        EXPECT_TRUE(pages.empty());
        EXPECT_FALSE(store::addPageLinks(c, {"http://a.b/1.html"}));
        EXPECT_FALSE(store::markPageAnalysed(c, "http://a.b/"));
        // The reason of the failed open stays for the caller to print.
        EXPECT_FALSE(store::lastError(c).empty());
        EXPECT_EQ(readFile(p), before);
    }
    EXPECT_FALSE(fs::exists(path("missing.mdb")));
}

// A disk that takes no more bytes: the changes are refused, the queue as it
// was stays readable and intact.
TEST_F(StoreTest, UnwritableFileRefusesChangesAndKeepsTheQueue) {
    const std::string p = seededQueue("http://a.b.c/");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        store::Connection c;
        int failures = 0;
        if (!store::openTaskDatabase(c, p) || store::pendingPageCount(c) != 1) _exit(100);
        signal(SIGXFSZ, SIG_IGN);
        const rlimit none{0, 0};
        if (setrlimit(RLIMIT_FSIZE, &none) != 0) _exit(101);
        if (store::addPageLinks(c, {"http://a.b.c/1.html", "http://a.b.c/2.html"})) failures |= 1;
        if (store::seedQueue(c, "http://a.b.c/3.html")) failures |= 2;
        if (store::markPageAnalysed(c, "http://a.b.c/")) failures |= 4;
        if (store::lastError(c).empty()) failures |= 32;
        if (store::pendingPageCount(c) != 1) failures |= 8;
        if (firstPending(c) != "http://a.b.c/") failures |= 16;
        _exit(failures);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Raw(p).one("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(queueOf(p), (std::vector<std::string>{"http://a.b.c/|0"}));
}

// A process killed while addPageLinks runs leaves all of the call's rows or
// none, in a file that opens.
TEST_F(StoreTest, KillDuringAddPageLinksLeavesAllOrNone) {
    constexpr int kLinks = 50000;
    std::vector<std::string> links;
    links.reserve(kLinks);
    for (int i = 0; i < kLinks; ++i)
        links.push_back("http://a.b.c/p/" + std::to_string(i) + ".html");

    // Time one whole call, so the kills below land from its start to its commit.
    std::chrono::steady_clock::duration whole;
    {
        const std::string p = seededQueue("http://a.b.c/");
        store::Connection c;
        ASSERT_TRUE(store::openTaskDatabase(c, p));
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(store::addPageLinks(c, links));
        whole = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(store::pendingPageCount(c), 1 + kLinks);
    }

    bool killedMidCall = false;
    for (int percent : {5, 50, 90, 100, 110}) {
        const auto delay = whole * percent / 100;
        SCOPED_TRACE("kill after " + std::to_string(percent) + "% of the call");
        const std::string p = seededQueue("http://a.b.c/");
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            store::Connection c;
            if (!store::openTaskDatabase(c, p)) _exit(1);
            char mark = 'b';
            if (write(fds[1], &mark, 1) != 1) _exit(1);
            const bool ok = store::addPageLinks(c, links);
            mark = ok ? 'd' : 'f';
            if (write(fds[1], &mark, 1) != 1) _exit(1);
            pause();
            _exit(0);
        }
        ::close(fds[1]);
        // Never leave the child waiting should an assertion end the test early.
        struct Reaper {
            pid_t pid;
            ~Reaper() {
                if (pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
            }
        } reaper{pid};
        char mark = 0;
        ASSERT_EQ(read(fds[0], &mark, 1), 1);
        ASSERT_EQ(mark, 'b');
        std::this_thread::sleep_for(delay);
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        reaper.pid = -1;
        EXPECT_TRUE(WIFSIGNALED(status));
        pollfd pfd{fds[0], POLLIN, 0};
        const bool finished = poll(&pfd, 1, 0) == 1 && read(fds[0], &mark, 1) == 1 && mark == 'd';
        ::close(fds[0]);
        killedMidCall = killedMidCall || !finished;

        store::Connection c;
        ASSERT_TRUE(store::openTaskDatabase(c, p));
        const int pending = store::pendingPageCount(c);
        EXPECT_TRUE(pending == 1 || pending == 1 + kLinks) << pending;
        if (finished) {
            EXPECT_EQ(pending, 1 + kLinks);
        }
        EXPECT_EQ(Raw(p).one("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(Raw(p).one("SELECT count(*) FROM DownLoadSetting"), std::to_string(pending));
        store::closeTaskDatabase(c);
    }
    EXPECT_TRUE(killedMidCall);
}

}  // namespace
