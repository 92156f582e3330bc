#include "store/store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "files/files.h"
#include "links/links.h"
#include "links/url.h"
#include "text/text.h"

namespace pictorva::store {

namespace {

// Slots of Connection::statements.
enum Slot : int {
    kBegin,
    kCommit,
    kRollback,
    kCountPending,
    kInsertPage,
    kMarkPage,
    kRecent,
    kRemember,
    kDataVersion,
    kFirstPending,
    kNextPending,
    kCountAnalysed,
    kRecordPicture,
    kAppendPicture,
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
        case kFirstPending:
            // Queue order keeps the walk breadth-first.
            return "SELECT A_url FROM DownLoadSetting WHERE A_is_downloaded=0 ORDER BY id LIMIT ?1";
        case kNextPending:
            // From a place in the queue on, the rows before it are never
            // stepped over again, whatever the index of the file.
            return "SELECT id, A_url, depth FROM DownLoadSetting WHERE A_is_downloaded=0 AND id>?1 "
                   "ORDER BY id LIMIT 1";
        case kCountAnalysed:
            return "SELECT count(*) FROM DownLoadSetting WHERE A_is_downloaded=1";
        case kInsertPage:
            // The unique index refuses a queued address; OR IGNORE keeps that silent.
            return "INSERT OR IGNORE INTO DownLoadSetting (A_url, depth) VALUES (?1, ?2)";
        case kMarkPage:
            return "UPDATE DownLoadSetting SET A_is_downloaded=1 "
                   "WHERE A_url=?1 AND A_is_downloaded=0";
        case kRecent:
            return "SELECT A_Url FROM Last20 ORDER BY id DESC LIMIT 20";
        case kRemember:
            // An address already present keeps its row and so its place.
            return "INSERT INTO Last20 (A_Url) SELECT ?1 "
                   "WHERE NOT EXISTS (SELECT 1 FROM Last20 WHERE A_Url=?1)";
        case kDataVersion:
            // Changes when another connection, in any process, commits.
            return "PRAGMA data_version";
        case kRecordPicture:
            // An address keeps its first place (rowid), so failures are
            // retried in found order.
            return "INSERT INTO WalkPictures (address, page, referer, local_name, state, reason)"
                   " VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(address) DO UPDATE SET"
                   " page = ?2, referer = ?3, local_name = ?4, state = ?5, reason = ?6";
        case kAppendPicture:
            return "INSERT INTO WalkPictures (address, page, referer, local_name, state, reason)"
                   " VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
        default:
            return nullptr;
    }
}

// SQLite's message for a failure, with the system's reason where SQLite's
// own words ("unable to open database file", "disk I/O error") leave it out.
std::string reasonOf(sqlite3* db, int rc) {
    std::string reason = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const int primary = rc & 0xff;
    const int err = db != nullptr ? sqlite3_system_errno(db) : 0;
    if (err != 0 && (primary == SQLITE_CANTOPEN || primary == SQLITE_IOERR ||
                     primary == SQLITE_FULL || primary == SQLITE_READONLY)) {
        reason += " (";
        reason += std::strerror(err);
        reason += ")";
    }
    return reason;
}

// Records the reason of a failed SQLite call; false, for the caller to return.
bool fail(Connection& c, int rc) {
    c.error = reasonOf(c.db, rc);
    return false;
}

// Starts a public call: clears the last reason, or on a connection that is
// not open keeps the reason of the failed open.
bool start(Connection& c) {
    if (c.db == nullptr) {
        if (c.error.empty()) c.error = "database not open";
        return false;
    }
    c.error.clear();
    return true;
}

// A cached statement, reset and unbound when the use ends so that no read
// transaction stays open between operations.
class Use {
  public:
    Use(Connection& c, int slot, const char* sql) : c_(c) {
        if (c.db == nullptr) return;
        sqlite3_stmt*& s = c.statements[slot];
        if (s == nullptr) {
            const int rc =
                sqlite3_prepare_v3(c.db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
            if (rc != SQLITE_OK) {
                fail(c, rc);
                sqlite3_finalize(s);
                s = nullptr;
            }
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
    bool bind(const std::string& value) { return bindAt(1, value); }
    bool bindAt(int index, const std::string& value) {
        const int rc = sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_STATIC,
                                           SQLITE_UTF8);
        return rc == SQLITE_OK || fail(c_, rc);
    }
    bool bindInt(long long value, int index = 1) {
        const int rc = sqlite3_bind_int64(stmt_, index, value);
        return rc == SQLITE_OK || fail(c_, rc);
    }
    // A negative depth is none known: NULL.
    bool bindDepth(int depth) {
        if (depth >= 0) return bindInt(depth, 2);
        const int rc = sqlite3_bind_null(stmt_, 2);
        return rc == SQLITE_OK || fail(c_, rc);
    }
    // One step; a result other than a row or the end is recorded as the reason.
    int step() {
        const int rc = sqlite3_step(stmt_);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) fail(c_, rc);
        return rc;
    }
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
    bool isNullAt(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

  private:
    Connection& c_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Runs one of the parameterless transaction statements.
bool run(Connection& c, int slot) {
    Use u(c, slot, sqlOf(slot));
    return u.ok() && u.step() == SQLITE_DONE;
}

void rollback(Connection& c) {
    // Some failures (a full disk, for one) roll the transaction back already.
    // The reason of the failure that led here is the one to keep.
    const std::string reason = c.error;
    if (c.db != nullptr && !sqlite3_get_autocommit(c.db)) {
        if (!run(c, kRollback)) sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    // What the kept count followed may be gone with it.
    c.pendingCount = -1;
    c.error = reason;
}

// A change's own transaction, unless it joins one begun by beginChanges.
// A failure rolls back all of it, the joined transaction included.
class Change {
  public:
    explicit Change(Connection& c) : c_(c), own_(sqlite3_get_autocommit(c.db) != 0) {
        ok_ = !own_ || run(c_, kBegin);
    }
    ~Change() {
        if (!done_) rollback(c_);
    }
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;

    bool begun() const { return ok_; }
    // Commits what is its own; false (and all rolled back) on failure.
    bool finish(bool ok) {
        if (ok && own_) ok = run(c_, kCommit);
        done_ = ok;
        return ok;
    }

  private:
    Connection& c_;
    bool own_;
    bool ok_ = false;
    bool done_ = false;
};

// Opens the file and checks that it holds the expected table and columns
// before anything is written to it, so that a stray file is left untouched.
// With mustWrite, a file that cannot take a write transaction (read-only,
// or locked by another process) fails the open as well.
bool connectChecked(Connection& c, const std::string& path, const char* probeSql, bool mustWrite) {
    if (c.db != nullptr) {
        c.error.clear();
        return true;
    }
    sqlite3* db = nullptr;
    // No CREATE: these files come from templates, and a missing one is a failure.
    int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_busy_timeout(db, 3000);
    if (rc == SQLITE_OK) {
        sqlite3_stmt* probe = nullptr;
        rc = sqlite3_prepare_v2(db, probeSql, -1, &probe, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(probe);
            if (rc == SQLITE_ROW || rc == SQLITE_DONE) rc = SQLITE_OK;
        }
        sqlite3_finalize(probe);
    }
    // WAL keeps every commit atomic across a kill; NORMAL skips the fsync of
    // each commit, which would otherwise dominate a walk that commits per page.
    // Neither is a condition of use: a file that cannot be written keeps its
    // old journal and still answers reads, while its writes fail one by one.
    if (rc == SQLITE_OK) {
        sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    }
    // SQLite opens a write-protected file for reading without a word.
    const bool readOnly = rc == SQLITE_OK && mustWrite && sqlite3_db_readonly(db, "main") == 1;
    if (rc == SQLITE_OK && mustWrite && !readOnly) {
        rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK || readOnly) {
        c.error = readOnly ? sqlite3_errstr(SQLITE_READONLY) : reasonOf(db, rc);
        sqlite3_close(db);
        return false;
    }
    c.db = db;
    c.path = path;
    c.pendingCount = -1;
    c.dataVersion = -1;
    c.error.clear();
    return true;
}

bool failWith(std::string* error, int err) {
    if (error != nullptr) *error = std::strerror(err);
    return false;
}

bool removeIfPresent(const std::string& path) {
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

// Replaces the file at path by the bytes so that a crash leaves either the
// old file or the complete new one.
bool writeTemplate(const std::string& path, std::string_view bytes, std::string* error) {
    const std::string temp = path + ".tmp";
    // A stale temporary file (or a link planted at its name) is removed, not
    // written through.
    if (!removeIfPresent(temp)) return failWith(error, errno);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return failWith(error, errno);
    bool ok = files::writeAll(fd, bytes) && ::fsync(fd) == 0;
    int err = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    // An old journal beside the fresh file would be replayed into it; remove
    // it first, since a crash just after would otherwise mix the two.
    if (ok && !(removeIfPresent(path + "-wal") && removeIfPresent(path + "-shm") &&
                removeIfPresent(path + "-journal") && ::rename(temp.c_str(), path.c_str()) == 0)) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return failWith(error, err);
    }
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    if (error != nullptr) error->clear();
    return true;
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

namespace {

void releaseQueueLock(Connection& c) {
    if (c.queueLock >= 0) ::close(c.queueLock);
    c.queueLock = -1;
}

}  // namespace

Connection::~Connection() {
    close(*this);
    releaseQueueLock(*this);
}

bool writeMainTemplate(const std::string& path, std::string* error) {
    return writeTemplate(path, mainTemplateBytes(), error);
}
bool writeTaskTemplate(const std::string& path, std::string* error) {
    return writeTemplate(path, taskTemplateBytes(), error);
}

const std::string& lastError(const Connection& c) {
    return c.error;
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
    c.picturesKeyed = false;
    c.pendingCount = -1;
    c.dataVersion = -1;
    c.error.clear();
}

bool openMainDatabase(Connection& c, const std::string& mainDatabasePath) {
    return connectChecked(c, mainDatabasePath, "SELECT id, A_Url FROM Last20 LIMIT 0", false);
}

std::vector<std::string> recentStartUrls(Connection& c) {
    std::vector<std::string> urls;
    if (!start(c)) return urls;
    Use u(c, kRecent, sqlOf(kRecent));
    if (!u.ok()) return urls;
    int rc;
    while ((rc = u.step()) == SQLITE_ROW) urls.push_back(u.textAt(0));
    if (rc != SQLITE_DONE) urls.clear();
    return urls;
}

bool rememberStartUrl(Connection& c, const std::string& address) {
    if (!start(c)) return false;
    Use u(c, kRemember, sqlOf(kRemember));
    return u.ok() && u.bind(address) && u.step() == SQLITE_DONE;
}

std::string taskDatabasePathFor(const std::string& taskDbFolder, std::string_view typed,
                                const std::string& versionText) {
    return taskDbFolder + links::siteFolderNameOf(typed) + "_" + versionText + ".mdb";
}

bool prepareTaskDatabase(const std::string& path, const std::function<bool()>& askResume,
                         std::string* error) {
    if (fileExists(path) && askResume && askResume()) {
        if (error != nullptr) error->clear();
        return true;
    }
    // Without an error to fill the failure shows in the open that follows.
    writeTaskTemplate(path, error);
    return false;
}

namespace {

// A picture's row is appended each time it ends; an address's last row
// holds its state, its first its place. An index on the address would take
// a random page of the file for every picture, and with it a read, a write
// and a checkpoint's copy once the walk outgrows SQLite's cache.
constexpr const char* kWalkTables =
    "CREATE TABLE IF NOT EXISTS WalkPictures (address TEXT, page TEXT, referer TEXT,"
    " local_name TEXT, state TEXT, reason TEXT);"
    "CREATE TABLE IF NOT EXISTS WalkInfo (name TEXT PRIMARY KEY, value TEXT);";

// The tables and the column beside DownLoadSetting's own, made when a file
// lacks them, so older files open as they are.
bool addWalkTables(sqlite3* db, bool& picturesKeyed) {
    if (sqlite3_exec(db, kWalkTables, nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    sqlite3_stmt* keyed = nullptr;
    if (sqlite3_prepare_v2(
            db, "SELECT 1 FROM pragma_index_list('WalkPictures') WHERE \"unique\" LIMIT 1", -1,
            &keyed, nullptr) != SQLITE_OK) {
        sqlite3_finalize(keyed);
        return false;
    }
    const int rc = sqlite3_step(keyed);
    sqlite3_finalize(keyed);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return false;
    picturesKeyed = rc == SQLITE_ROW;
    sqlite3_stmt* probe = nullptr;
    const bool hasDepth = sqlite3_prepare_v2(db, "SELECT depth FROM DownLoadSetting LIMIT 0", -1,
                                             &probe, nullptr) == SQLITE_OK;
    sqlite3_finalize(probe);
    return hasDepth || sqlite3_exec(db, "ALTER TABLE DownLoadSetting ADD COLUMN depth INTEGER",
                                    nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A statement made and finalised on the spot: these run a few times a cycle.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) != SQLITE_OK) s_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(s_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return s_ != nullptr; }
    bool bind(int i, const std::string& v) {
        return sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) ==
               SQLITE_OK;
    }
    int step() { return sqlite3_step(s_); }
    void reset() {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
    std::string text(int i) const {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s_, i));
        return t != nullptr ? std::string(t) : std::string();
    }
    int integer(int i) const { return sqlite3_column_int(s_, i); }

  private:
    sqlite3_stmt* s_ = nullptr;
};

bool noted(Connection& c, bool ok) {
    if (ok)
        c.error.clear();
    else
        c.error = c.db != nullptr ? sqlite3_errmsg(c.db) : "not open";
    return ok;
}

}  // namespace

bool openTaskDatabase(Connection& c, const std::string& path) {
    // A connection left open on another site's file must not serve this walk.
    if (c.db != nullptr && c.path != path) close(c);
    if (!connectChecked(c, path, "SELECT id, A_url, A_is_downloaded FROM DownLoadSetting LIMIT 0",
                        true))
        return false;
    // A checkpoint syncs the file twice, and while a walk's pictures keep
    // the disk busy a sync waits for them: a walk checkpoints every 32 MB of
    // changes rather than every 4 MB.
    sqlite3_exec(c.db, "PRAGMA wal_autocheckpoint=8000", nullptr, nullptr, nullptr);
    return noted(c, addWalkTables(c.db, c.picturesKeyed));
}

bool openScratchTaskDatabase(Connection& c) {
    close(c);
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    const std::string_view bytes = taskTemplateBytes();
    auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(bytes.size()));
    if (rc == SQLITE_OK && copy == nullptr) rc = SQLITE_NOMEM;
    if (rc == SQLITE_OK) {
        std::memcpy(copy, bytes.data(), bytes.size());
        // SQLite owns the copy from here, whatever the result.
        rc = sqlite3_deserialize(db, "main", copy, static_cast<sqlite3_int64>(bytes.size()),
                                 static_cast<sqlite3_int64>(bytes.size()),
                                 SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
    } else {
        sqlite3_free(copy);
    }
    if (rc == SQLITE_OK && !addWalkTables(db, c.picturesKeyed)) rc = sqlite3_errcode(db);
    if (rc != SQLITE_OK) {
        c.error = reasonOf(db, rc);
        sqlite3_close(db);
        return false;
    }
    c.db = db;
    c.path = ":memory:";
    c.pendingCount = -1;
    c.dataVersion = -1;
    c.error.clear();
    return true;
}

bool recordWalkPictures(Connection& c, const std::vector<WalkPicture>& pictures) {
    if (pictures.empty()) return true;
    if (!start(c)) return false;
    Change change(c);
    if (!change.begun()) return false;
    bool ok = true;
    {
        const Slot slot = c.picturesKeyed ? kRecordPicture : kAppendPicture;
        Use u(c, slot, sqlOf(slot));
        ok = u.ok();
        for (std::size_t i = 0; ok && i < pictures.size(); ++i) {
            const WalkPicture& p = pictures[i];
            ok = u.bindAt(1, p.address) && u.bindAt(2, p.page) && u.bindAt(3, p.referer) &&
                 u.bindAt(4, p.localName) && u.bindAt(5, p.state) && u.bindAt(6, p.reason) &&
                 u.step() == SQLITE_DONE;
            u.reset();
        }
    }
    return change.finish(ok);
}

bool beginChanges(Connection& c) {
    if (!start(c)) return false;
    return sqlite3_get_autocommit(c.db) == 0 || run(c, kBegin);
}

bool commitChanges(Connection& c) {
    if (!start(c)) return false;
    if (sqlite3_get_autocommit(c.db) != 0) return true;
    if (run(c, kCommit)) return true;
    rollback(c);
    return false;
}

namespace {

// Each address once, in the place of its first row, as its last row has it.
bool readWalkPictures(Connection& c, std::vector<WalkPicture>& pictures) {
    pictures.clear();
    if (c.db == nullptr) return noted(c, false);
    Statement q(c.db,
                "SELECT address, page, referer, local_name, state, reason FROM WalkPictures"
                " ORDER BY rowid");
    if (!q.ok()) return noted(c, false);
    std::unordered_map<std::string, std::size_t> placeOf;
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
        WalkPicture p{q.text(0), q.text(1), q.text(2), q.text(3), q.text(4), q.text(5)};
        const auto [at, first] = placeOf.try_emplace(p.address, pictures.size());
        if (first)
            pictures.push_back(std::move(p));
        else
            pictures[at->second] = std::move(p);
    }
    if (rc != SQLITE_DONE) pictures.clear();
    return noted(c, rc == SQLITE_DONE);
}

}  // namespace

bool failedWalkPictures(Connection& c, std::vector<WalkPicture>& pictures) {
    if (!readWalkPictures(c, pictures)) return false;
    std::erase_if(pictures, [](const WalkPicture& p) { return !p.failed(); });
    return true;
}

bool allWalkPictures(Connection& c, std::vector<WalkPicture>& pictures) {
    return readWalkPictures(c, pictures);
}

bool walkFolder(Connection& c, std::string& folder) {
    folder.clear();
    if (c.db == nullptr) return noted(c, false);
    Statement q(c.db, "SELECT value FROM WalkInfo WHERE name = 'folder'");
    if (!q.ok()) return noted(c, false);
    const int rc = q.step();
    if (rc == SQLITE_ROW) folder = q.text(0);
    return noted(c, rc == SQLITE_ROW || rc == SQLITE_DONE);
}

bool setWalkFolder(Connection& c, const std::string& folder) {
    if (c.db == nullptr) return noted(c, false);
    Statement u(c.db, "INSERT OR REPLACE INTO WalkInfo (name, value) VALUES ('folder', ?1)");
    return noted(c, u.ok() && u.bind(1, folder) && u.step() == SQLITE_DONE);
}

QueueSummary summariseQueue(const std::string& path) {
    QueueSummary s;
    s.exists = fileExists(path);
    if (!s.exists) return s;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return s;
    }
    sqlite3_busy_timeout(db, 3000);
    {
        Statement pending(db, "SELECT COUNT(*) FROM DownLoadSetting WHERE A_is_downloaded = 0");
        if (pending.ok() && pending.step() == SQLITE_ROW) {
            s.readable = true;
            s.pendingPages = pending.integer(0);
        }
        // Older files have no picture tables: nothing failed, no folder known.
        // An address counts by its last row (max's row gives the bare column).
        Statement failed(db,
                         "SELECT COUNT(*) FROM (SELECT state, MAX(rowid) FROM WalkPictures"
                         " GROUP BY address) WHERE state IN ('failed', 'save-failed')");
        if (failed.ok() && failed.step() == SQLITE_ROW) s.failedPictures = failed.integer(0);
        Statement folder(db, "SELECT value FROM WalkInfo WHERE name = 'folder'");
        if (folder.ok() && folder.step() == SQLITE_ROW) s.folder = folder.text(0);
    }
    sqlite3_close(db);
    return s;
}

bool seedQueue(Connection& c, const std::string& startAddress) {
    if (!start(c)) return false;
    {
        Use u(c, kInsertPage, sqlOf(kInsertPage));
        if (!u.ok() || !u.bind(startAddress) || !u.bindDepth(0) || u.step() != SQLITE_DONE)
            return false;
        if (c.pendingCount >= 0) c.pendingCount += sqlite3_changes(c.db);
    }
    // A page queued as a link before is a start now; the pending count stays.
    Statement u(c.db,
                "UPDATE DownLoadSetting SET depth = 0 WHERE A_url = ?1 AND "
                "(depth IS NULL OR depth <> 0)");
    return noted(c, u.ok() && u.bind(1, startAddress) && u.step() == SQLITE_DONE);
}

int analysedPageCount(Connection& c) {
    if (!start(c)) return -1;
    Use u(c, kCountAnalysed, sqlOf(kCountAnalysed));
    if (!u.ok() || u.step() != SQLITE_ROW) return -1;
    const long long n = u.intAt(0);
    return n > INT32_MAX ? INT32_MAX : static_cast<int>(n);
}

int pendingPageCount(Connection& c) {
    if (!start(c)) return -1;
    // The kept count follows this connection's own changes; another
    // process's commit shows as a new data version, and then the file is
    // counted afresh. The version is read before the count, so a commit
    // between the two is seen on the next call.
    {
        Use u(c, kDataVersion, sqlOf(kDataVersion));
        if (!u.ok() || u.step() != SQLITE_ROW) return -1;
        const long long version = u.intAt(0);
        if (version != c.dataVersion) {
            c.dataVersion = version;
            c.pendingCount = -1;
        }
    }
    if (c.pendingCount < 0) {
        Use u(c, kCountPending, sqlOf(kCountPending));
        if (!u.ok() || u.step() != SQLITE_ROW) return -1;
        c.pendingCount = u.intAt(0);
    }
    return c.pendingCount > INT32_MAX ? INT32_MAX : static_cast<int>(c.pendingCount);
}

bool firstPendingPages(Connection& c, int most, std::vector<std::string>& pages) {
    pages.clear();
    if (!start(c)) return false;
    Use u(c, kFirstPending, sqlOf(kFirstPending));
    if (!u.ok() || !u.bindInt(most)) return false;
    for (;;) {
        const int rc = u.step();
        if (rc == SQLITE_DONE) return true;
        if (rc != SQLITE_ROW) {
            pages.clear();
            return false;
        }
        pages.push_back(u.textAt(0));
    }
}

bool nextPendingPage(Connection& c, long long afterId, long long& id, std::string& page) {
    int depth = -1;
    return nextPendingPage(c, afterId, id, page, depth);
}

bool nextPendingPage(Connection& c, long long afterId, long long& id, std::string& page,
                     int& depth) {
    page.clear();
    depth = -1;
    id = afterId;
    if (!start(c)) return false;
    Use u(c, kNextPending, sqlOf(kNextPending));
    if (!u.ok() || !u.bindInt(afterId)) return false;
    const int rc = u.step();
    if (rc == SQLITE_DONE) return true;
    if (rc != SQLITE_ROW) return false;
    id = u.intAt(0);
    page = u.textAt(1);
    if (!u.isNullAt(2)) depth = static_cast<int>(std::min<long long>(u.intAt(2), INT32_MAX));
    return true;
}

bool addPageLinks(Connection& c, const std::vector<std::string>& addresses, int depth,
                  std::vector<bool>* addedEach) {
    if (addedEach != nullptr) addedEach->assign(addresses.size(), false);
    if (!start(c)) return false;
    if (addresses.empty()) return true;
    Change change(c);
    if (!change.begun()) return false;
    long long added = 0;
    bool ok = true;
    {
        Use u(c, kInsertPage, sqlOf(kInsertPage));
        ok = u.ok();
        for (std::size_t i = 0; ok && i < addresses.size(); ++i) {
            ok = u.bind(addresses[i]) && u.bindDepth(depth) && u.step() == SQLITE_DONE;
            if (ok) {
                const int changed = sqlite3_changes(c.db);
                added += changed;
                if (addedEach != nullptr) (*addedEach)[i] = changed > 0;
            }
            u.reset();
        }
    }
    if (!change.finish(ok)) return false;
    if (c.pendingCount >= 0) c.pendingCount += added;
    return true;
}

bool markPageAnalysed(Connection& c, const std::string& pageAddress) {
    if (!start(c)) return false;
    Use u(c, kMarkPage, sqlOf(kMarkPage));
    if (!u.ok() || !u.bind(pageAddress) || u.step() != SQLITE_DONE) {
        // Inside a transaction of several changes, none of them is kept.
        rollback(c);
        return false;
    }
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

bool lockTaskDatabase(Connection& c, const std::string& path, long* holder) {
    releaseQueueLock(c);
    if (holder != nullptr) *holder = 0;
    const std::string lockPath = path + ".lock";
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        c.error = std::strerror(errno);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        char buf[32] = {};
        const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
        ::close(fd);
        if (err != EWOULDBLOCK) {
            c.error = std::strerror(err);
            return false;
        }
        const long pid = n > 0 ? std::strtol(buf, nullptr, 10) : 0;
        if (holder != nullptr) *holder = pid > 0 ? pid : 0;
        c.error = "held by process " + std::to_string(pid > 0 ? pid : 0);
        return false;
    }
    const std::string pid = std::to_string(static_cast<long>(::getpid())) + "\n";
    if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
    c.queueLock = fd;
    c.error.clear();
    return true;
}

void closeTaskDatabase(Connection& c) {
    close(c);
    releaseQueueLock(c);
}

}  // namespace pictorva::store
