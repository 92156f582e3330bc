#include "store/store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "text/text.h"

namespace pictorva::store {

namespace {

// Slots of Connection::statements.
enum Slot : int {
    kBegin,
    kCommit,
    kRollback,
    kCountPending,
    kNextPending,
    kInsertPage,
    kMarkPage,
    kRecent,
    kRemember,
    kSlotCount
};
static_assert(kSlotCount <=
              static_cast<int>(sizeof(Connection{}.statements) / sizeof(sqlite3_stmt*)));

const char* sqlOf(int slot) {
    switch (slot) {
        case kBegin:
            return "BEGIN IMMEDIATE";
        case kCommit:
            return "COMMIT";
        case kRollback:
            return "ROLLBACK";
        case kCountPending:
            return "SELECT count(*) FROM DownLoadSetting WHERE A_is_downloaded=0";
        case kNextPending:
            // Queue order keeps the walk breadth-first.
            return "SELECT A_url FROM DownLoadSetting WHERE A_is_downloaded=0 ORDER BY id LIMIT 1";
        case kInsertPage:
            // The unique index refuses a queued address; OR IGNORE keeps that silent.
            return "INSERT OR IGNORE INTO DownLoadSetting (A_url) VALUES (?1)";
        case kMarkPage:
            return "UPDATE DownLoadSetting SET A_is_downloaded=1 "
                   "WHERE A_url=?1 AND A_is_downloaded=0";
        case kRecent:
            return "SELECT A_Url FROM Last20 ORDER BY id DESC LIMIT 20";
        case kRemember:
            // An address already present keeps its row and so its place.
            return "INSERT INTO Last20 (A_Url) SELECT ?1 "
                   "WHERE NOT EXISTS (SELECT 1 FROM Last20 WHERE A_Url=?1)";
        default:
            return nullptr;
    }
}

// A cached statement, reset and unbound when the use ends so that no read
// transaction stays open between operations.
class Use {
  public:
    Use(Connection& c, int slot, const char* sql) {
        if (c.db == nullptr) return;
        sqlite3_stmt*& s = c.statements[slot];
        if (s == nullptr && sqlite3_prepare_v3(c.db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s,
                                               nullptr) != SQLITE_OK) {
            sqlite3_finalize(s);
            s = nullptr;
        }
        stmt_ = s;
    }
    ~Use() {
        if (stmt_ != nullptr) {
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        }
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    bool bind(const std::string& value) {
        return sqlite3_bind_text64(stmt_, 1, value.data(), value.size(), SQLITE_STATIC,
                                   SQLITE_UTF8) == SQLITE_OK;
    }
    int step() { return sqlite3_step(stmt_); }
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    std::string textAt(int column) const {
        const auto* p = sqlite3_column_text(stmt_, column);
        const int n = sqlite3_column_bytes(stmt_, column);
        return p == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(p), n);
    }
    long long intAt(int column) const { return sqlite3_column_int64(stmt_, column); }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Runs one of the parameterless transaction statements.
bool run(Connection& c, int slot) {
    Use u(c, slot, sqlOf(slot));
    return u.ok() && u.step() == SQLITE_DONE;
}

void rollback(Connection& c) {
    // Some failures (a full disk, for one) roll the transaction back already.
    if (c.db != nullptr && !sqlite3_get_autocommit(c.db)) {
        if (!run(c, kRollback)) sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

// Opens the file and checks that it holds the expected table and columns
// before anything is written to it, so that a stray file is left untouched.
bool connectChecked(Connection& c, const std::string& path, const char* probeSql) {
    if (c.db != nullptr) return true;
    sqlite3* db = nullptr;
    // No CREATE: these files come from templates, and a missing one is a failure.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    bool ok = sqlite3_busy_timeout(db, 3000) == SQLITE_OK;
    sqlite3_stmt* probe = nullptr;
    if (ok) {
        ok = sqlite3_prepare_v2(db, probeSql, -1, &probe, nullptr) == SQLITE_OK;
        if (ok) {
            const int rc = sqlite3_step(probe);
            ok = rc == SQLITE_ROW || rc == SQLITE_DONE;
        }
        sqlite3_finalize(probe);
    }
    // WAL keeps every commit atomic across a kill; NORMAL skips the fsync of
    // each commit, which would otherwise dominate a walk that commits per page.
    // Neither is a condition of use: a file that cannot be written keeps its
    // old journal and still answers reads, while its writes fail one by one.
    if (ok) {
        sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    }
    if (!ok) {
        sqlite3_close(db);
        return false;
    }
    c.db = db;
    c.path = path;
    c.pendingCount = -1;
    return true;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool removeIfPresent(const std::string& path) {
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

// Replaces the file at path by the bytes so that a crash leaves either the
// old file or the complete new one.
bool writeTemplate(const std::string& path, std::string_view bytes) {
    const std::string temp = path + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    // An old journal beside the fresh file would be replayed into it; remove
    // it first, since a crash just after would otherwise mix the two.
    ok = ok && removeIfPresent(path + "-wal") && removeIfPresent(path + "-shm") &&
         removeIfPresent(path + "-journal");
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

Connection::~Connection() {
    close(*this);
}

bool writeMainTemplate(const std::string& path) {
    return writeTemplate(path, mainTemplateBytes());
}
bool writeTaskTemplate(const std::string& path) {
    return writeTemplate(path, taskTemplateBytes());
}

bool connect(Connection& c, const std::string& path) {
    return connectChecked(c, path, "SELECT count(*) FROM sqlite_schema");
}

void close(Connection& c) {
    for (auto*& s : c.statements) {
        sqlite3_finalize(s);
        s = nullptr;
    }
    // Closing also rolls back a transaction left open by a failure.
    if (c.db != nullptr) sqlite3_close(c.db);
    c.db = nullptr;
    c.path.clear();
    c.pendingCount = -1;
}

bool openMainDatabase(Connection& c, const std::string& mainDatabasePath) {
    return connectChecked(c, mainDatabasePath, "SELECT id, A_Url FROM Last20 LIMIT 0");
}

std::vector<std::string> recentStartUrls(Connection& c) {
    std::vector<std::string> urls;
    Use u(c, kRecent, sqlOf(kRecent));
    if (!u.ok()) return urls;
    int rc;
    while ((rc = u.step()) == SQLITE_ROW) urls.push_back(u.textAt(0));
    if (rc != SQLITE_DONE) urls.clear();
    return urls;
}

bool rememberStartUrl(Connection& c, const std::string& address) {
    Use u(c, kRemember, sqlOf(kRemember));
    return u.ok() && u.bind(address) && u.step() == SQLITE_DONE;
}

std::string siteNameOf(std::string_view typed) {
    std::string_view scheme;
    std::string_view rest = typed;
    const int at = text::findPos(typed, "://");
    if (at > 0) {
        scheme = typed.substr(0, static_cast<std::size_t>(at - 1));
        rest = typed.substr(static_cast<std::size_t>(at - 1) + 3);
    }
    const std::vector<std::string> pieces = text::split(rest, "/");
    std::string host;
    if (pieces.empty()) {
        host = std::string(typed);
    } else if (at > 0) {
        host = std::string(scheme) + "://" + pieces.front();
    } else {
        host = pieces.front();
    }
    host = text::replaceAllNoCase(host, "http://", "");
    host = text::replaceAllNoCase(host, "https://", "");
    host = text::replaceAllNoCase(host, "/", "");
    return text::replaceAll(host, ".", "_");
}

std::string taskDatabasePathFor(const std::string& taskDbFolder, std::string_view typed,
                                const std::string& versionText) {
    return taskDbFolder + siteNameOf(typed) + "_" + versionText + ".mdb";
}

bool prepareTaskDatabase(const std::string& path, const std::function<bool()>& askResume) {
    if (fileExists(path) && askResume && askResume()) return true;
    // A failed write is not reported here; the connect that follows fails.
    writeTaskTemplate(path);
    return false;
}

bool openTaskDatabase(Connection& c, const std::string& path) {
    // A connection left open on another site's file must not serve this walk.
    if (c.db != nullptr && c.path != path) close(c);
    return connectChecked(c, path,
                          "SELECT id, A_url, A_is_downloaded FROM DownLoadSetting LIMIT 0");
}

bool seedQueue(Connection& c, const std::string& startAddress) {
    Use u(c, kInsertPage, sqlOf(kInsertPage));
    if (!u.ok() || !u.bind(startAddress) || u.step() != SQLITE_DONE) return false;
    if (c.pendingCount >= 0) c.pendingCount += sqlite3_changes(c.db);
    return true;
}

int pendingPageCount(Connection& c) {
    if (c.db == nullptr) return 0;
    if (c.pendingCount < 0) {
        Use u(c, kCountPending, sqlOf(kCountPending));
        if (!u.ok() || u.step() != SQLITE_ROW) return 0;
        c.pendingCount = u.intAt(0);
    }
    return c.pendingCount > INT32_MAX ? INT32_MAX : static_cast<int>(c.pendingCount);
}

std::string nextPendingPage(Connection& c) {
    Use u(c, kNextPending, sqlOf(kNextPending));
    if (!u.ok() || u.step() != SQLITE_ROW) {
        // The kept count said otherwise; it is asked afresh next time, or a
        // walk would go on asking for a page that is not there.
        c.pendingCount = -1;
        return {};
    }
    return u.textAt(0);
}

bool addPageLinks(Connection& c, const std::vector<std::string>& addresses) {
    if (c.db == nullptr) return false;
    if (addresses.empty()) return true;
    if (!run(c, kBegin)) return false;
    long long added = 0;
    bool ok = true;
    {
        Use u(c, kInsertPage, sqlOf(kInsertPage));
        ok = u.ok();
        for (std::size_t i = 0; ok && i < addresses.size(); ++i) {
            ok = u.bind(addresses[i]) && u.step() == SQLITE_DONE;
            if (ok) added += sqlite3_changes(c.db);
            u.reset();
        }
    }
    if (ok) ok = run(c, kCommit);
    if (!ok) {
        rollback(c);
        return false;
    }
    if (c.pendingCount >= 0) c.pendingCount += added;
    return true;
}

bool markPageAnalysed(Connection& c, const std::string& pageAddress) {
    Use u(c, kMarkPage, sqlOf(kMarkPage));
    if (!u.ok() || !u.bind(pageAddress) || u.step() != SQLITE_DONE) return false;
    const int changed = sqlite3_changes(c.db);
    // Nothing marked: the page was not pending here, perhaps because another
    // connection changed the file, so the kept count may be wrong.
    if (changed == 0) {
        c.pendingCount = -1;
    } else if (c.pendingCount >= 0) {
        c.pendingCount -= changed;
    }
    return true;
}

void closeTaskDatabase(Connection& c) {
    close(c);
}

}  // namespace pictorva::store
