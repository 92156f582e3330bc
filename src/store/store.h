// The MainDatabase (recent start addresses) and the per-site TaskDatabase
// (the page queue), on SQLite files created from templates the program
// carries. Failures are results: false, -1 or empty, and lastError() tells
// why.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace pictorva::store {

// One open database file. Not copyable; closed by close() or destruction.
struct Connection {
    sqlite3* db = nullptr;
    std::string path;
    long long pendingCount = -1;  // cached pending-page count, -1 when unknown
    long long dataVersion = -1;   // PRAGMA data_version the cached count was checked against
    std::string error;            // reason of the last failed call, "" after a success
    // Prepared statements kept for the life of the connection, so a walk
    // cycle does not compile its SQL again; slots are private to store.cpp.
    sqlite3_stmt* statements[16] = {};
    int queueLock = -1;  // the lock file held by lockTaskDatabase, -1 without
    // WalkPictures keys the address (files made before its rows were only
    // appended): a picture's row is then updated in place.
    bool picturesKeyed = false;

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();
    bool isOpen() const { return db != nullptr; }
};

// The two templates, as carried in the program.
std::string_view mainTemplateBytes();
std::string_view taskTemplateBytes();
// Writes a template (replacing any old file); false on failure, with the
// reason (strerror) in *error when given.
bool writeMainTemplate(const std::string& path, std::string* error = nullptr);
bool writeTaskTemplate(const std::string& path, std::string* error = nullptr);

void close(Connection& c);
// Why the last call on the connection failed: SQLite's message, with the
// system's reason when it has one; "" when that call succeeded. A call on a
// connection that failed to open keeps the reason of the open.
const std::string& lastError(const Connection& c);

// MainDatabase, table "Last20".
bool openMainDatabase(Connection& c, const std::string& mainDatabasePath);
std::vector<std::string> recentStartUrls(Connection& c);  // at most 20, newest first
bool rememberStartUrl(Connection& c, const std::string& address);

// The queue file of a site: named by the site-name rule of the typed
// address (links::siteFolderNameOf), as its picture folder is.
inline constexpr const char* kQueueFormatVersion = "12.5";  // queue files' own version
std::string taskDatabasePathFor(const std::string& taskDbFolder, std::string_view typed,
                                const std::string& versionText);

// When the file exists, askResume decides (true = keep it); otherwise, or on
// No, the task template is written. Returns the resumed flag; when error is
// given it is "" on success and the reason when the template could not be
// written.
bool prepareTaskDatabase(const std::string& path, const std::function<bool()>& askResume,
                         std::string* error = nullptr);

// Holds the queue file for this walk, by an exclusive lock on a file beside
// it ("<path>.lock", holding this process's number), so that a second walk
// of the same site neither fetches every picture again nor rewrites the
// queue under the first. False when another process holds it: *holder is
// its number (0 when unknown) and lastError says so. closeTaskDatabase lets
// go; the system does when the process ends.
bool lockTaskDatabase(Connection& c, const std::string& path, long* holder = nullptr);

// TaskDatabase, table "DownLoadSetting". The open fails unless the file
// can be written too: a walk that cannot mark its pages cannot go on.
bool openTaskDatabase(Connection& c, const std::string& path);
// A queue of the task template's form in memory, for a walk that must leave
// every file as it is.
bool openScratchTaskDatabase(Connection& c);
// A start address at depth 0: queued when it is not, and a queued one
// counts as a start from now on.
bool seedQueue(Connection& c, const std::string& startAddress);
// Pending pages as the file holds them now, other processes' changes
// included; -1 on failure (never 0).
int pendingPageCount(Connection& c);
// The first `most` pending pages in queue order; false on failure (lastError
// set), when pages is left empty.
bool firstPendingPages(Connection& c, int most, std::vector<std::string>& pages);
// The first pending page after the row `afterId` in queue order, with its
// row in `id` (ids only grow, so a walk that moves past a row never meets it
// again); page is "" when there is none. False on failure (lastError set).
bool nextPendingPage(Connection& c, long long afterId, long long& id, std::string& page);
// The same with the page's depth (links from a start count 1); -1 when the
// file does not know it (queued by a program without depths).
bool nextPendingPage(Connection& c, long long afterId, long long& id, std::string& page,
                     int& depth);
// The pages analysed so far, by this walk and the earlier runs of its file;
// -1 on failure.
int analysedPageCount(Connection& c);
// Adds every address not queued yet, all in one transaction; false when the
// transaction could not be stored.
// Each is kept with its depth, -1 for none known. With added, its n-th
// entry tells whether the n-th address was new to the queue.
bool addPageLinks(Connection& c, const std::vector<std::string>& addresses, int depth = -1,
                  std::vector<bool>* added = nullptr);
// Marks the page analysed; false when the change could not be stored.
bool markPageAnalysed(Connection& c, const std::string& pageAddress);
// The changes made between these two calls are one transaction (a walk
// commits a few times a second, not once a page): the calls that would
// commit on their own join it, and a failure of any rolls all of it back.
// A begin while one is under way joins it.
bool beginChanges(Connection& c);
bool commitChanges(Connection& c);
void closeTaskDatabase(Connection& c);

// The walk's pictures, beside DownLoadSetting in the same file (tables made
// at the open, so older files take them too): one row per address.
struct WalkPicture {
    std::string address;
    std::string page;
    std::string referer;
    std::string localName;  // the file's name in the walk's folder
    std::string state;      // "saved", "skipped", "failed", "save-failed"
    std::string reason;
    // To be fetched again by a resume.
    bool failed() const { return state == "failed" || state == "save-failed"; }
};
// Writes the pictures (a later row of an address replaces the earlier one),
// all in one transaction.
bool recordWalkPictures(Connection& c, const std::vector<WalkPicture>& pictures);
// The pictures whose last state is a failure (or all of them), in the
// order first recorded.
bool failedWalkPictures(Connection& c, std::vector<WalkPicture>& pictures);
bool allWalkPictures(Connection& c, std::vector<WalkPicture>& pictures);
// The folder the walk saves into, "" when none was recorded.
bool walkFolder(Connection& c, std::string& folder);
bool setWalkFolder(Connection& c, const std::string& folder);

// What an existing queue file holds, read without a lock and without
// changing it: whether anything is left to do and where its pictures went.
struct QueueSummary {
    bool exists = false;
    bool readable = false;
    int pendingPages = 0;
    int failedPictures = 0;
    std::string folder;
    bool complete() const { return readable && pendingPages == 0 && failedPictures == 0; }
};
QueueSummary summariseQueue(const std::string& path);

}  // namespace pictorva::store
