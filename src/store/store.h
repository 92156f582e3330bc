// The MainDatabase (recent start addresses) and the per-site TaskDatabase
// (the page queue), on SQLite files created from templates the program
// carries. Failures are results: false, 0 or empty.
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
    // Prepared statements kept for the life of the connection, so a walk
    // cycle does not compile its SQL again; slots are private to store.cpp.
    sqlite3_stmt* statements[12] = {};

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();
    bool isOpen() const { return db != nullptr; }
};

// The two templates, as carried in the program.
std::string_view mainTemplateBytes();
std::string_view taskTemplateBytes();
// Writes a template (truncating any old file); false on failure.
bool writeMainTemplate(const std::string& path);
bool writeTaskTemplate(const std::string& path);

// Opens a file created from a template; does nothing when already open.
bool connect(Connection& c, const std::string& path);
void close(Connection& c);

// MainDatabase, table "Last20".
bool openMainDatabase(Connection& c, const std::string& mainDatabasePath);
std::vector<std::string> recentStartUrls(Connection& c);  // at most 20, newest first
bool rememberStartUrl(Connection& c, const std::string& address);

// The site name rule: host part of the typed address, schemes and "/" removed
// (ASCII case-insensitive), "." turned into "_".
std::string siteNameOf(std::string_view typed);
std::string taskDatabasePathFor(const std::string& taskDbFolder, std::string_view typed,
                                const std::string& versionText);

// When the file exists, askResume decides (true = keep it); otherwise, or on
// No, the task template is written. Returns the resumed flag.
bool prepareTaskDatabase(const std::string& path, const std::function<bool()>& askResume);

// TaskDatabase, table "DownLoadSetting".
bool openTaskDatabase(Connection& c, const std::string& path);
bool seedQueue(Connection& c, const std::string& startAddress);
int pendingPageCount(Connection& c);
std::string nextPendingPage(Connection& c);  // first pending in queue order, "" if none
// Adds every address not queued yet, all in one transaction; false when the
// transaction could not be stored.
bool addPageLinks(Connection& c, const std::vector<std::string>& addresses);
// Marks the page analysed; false when the change could not be stored.
bool markPageAnalysed(Connection& c, const std::string& pageAddress);
void closeTaskDatabase(Connection& c);

}  // namespace pictorva::store
