/*
 * Runs one loopback HTTP server that plays many web sites, choosing each answer by the request's
 * Host header and path, and adds helpers for picture bytes, temporary folders, files and the rows
 * of an SQLite queue table. Tests fill the maps through put() and its wrappers, or set callbacks;
 * the catch-all handler copies what it needs under m_ and answers from the copies. A request
 * without a stored resource goes to the generator first; then come the hook and the gate, and last
 * the status, headers and body.
 */
#include "support/site.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sitetest {

namespace {

// Only lengthens: jpegBytes(2) still returns its four signature bytes.
std::string padded(std::string head, std::size_t length) {
    if (head.size() < length) head.resize(length, 'x');
    return head;
}

// Drops the port, since resources are stored by bare host: "a.test:8080" becomes "a.test".
std::string hostOf(const httplib::Request& req) {
    std::string host = req.get_header_value("Host");
    const auto colon = host.rfind(':');
    return colon == std::string::npos ? host : host.substr(0, colon);
}

// Up to n bytes of a streamed resource from offset at.
std::string streamedPiece(const Resource& r, long long at, long long n) {
    std::string piece;
    // Clamped to the resource's end, so an offset at or past it gives an empty piece. With a
    // 4-byte body and streamed = 10, asking for 5 bytes at 2 gives body[2], body[3] and then
    // streamedByte(4) to streamedByte(6).
    const long long end = std::min(at + n, r.streamed);
    for (long long i = at; i < end; ++i) {
        const auto b = static_cast<std::size_t>(i);
        piece.push_back(b < r.body.size() ? r.body[b] : streamedByte(i));
    }
    return piece;
}

constexpr long long kPiece = 64 * 1024;

// The providers run after the request handler has returned, so they capture the resource by value;
// a reference to the handler's local would dangle.
void stream(const Resource& r, httplib::Response& res) {
    if (r.chunked) {
        res.set_chunked_content_provider(r.type, [r](std::size_t offset, httplib::DataSink& sink) {
            const long long at = static_cast<long long>(offset);
            // A chunked answer states no length, so done() is what ends it. With streamed = 100000
            // the calls send 65536 bytes, then 34464, and the third call finishes.
            if (at >= r.streamed) {
                sink.done();
                return true;
            }
            const std::string piece = streamedPiece(r, at, kPiece);
            return sink.write(piece.data(), piece.size());
        });
        return;
    }
    res.set_content_provider(static_cast<std::size_t>(r.streamed), r.type,
                             [r](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 // The length passed in may be the whole remainder; the cap keeps
                                 // a large resource from being built in memory at once.
                                 const std::string piece = streamedPiece(
                                     r, static_cast<long long>(offset),
                                     std::min(kPiece, static_cast<long long>(length)));
                                 return sink.write(piece.data(), piece.size());
                             });
}

}  // namespace

std::string jpegBytes(std::size_t n) {
    return padded(std::string("\xFF\xD8\xFF\xE0", 4), n);
}
std::string gifBytes(std::size_t n) {
    return padded("GIF89a", n);
}
std::string pngBytes(std::size_t n) {
    return padded("\x89PNG\r\n\x1A\n", n);
}

Site::Site() {
    // httplib sends HEAD requests to Get routes as well, so this one handler answers both methods.
    server_.routes().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string key = hostOf(req) + req.path;
        std::function<void(const std::string&)> hook;
        Resource r;
        std::string location;
        std::function<int(const httplib::Request&)> gate;
        std::function<std::optional<Resource>(const std::string&, const std::string&)> make;
        bool found;
        {
            // The lock covers only the copying. The callbacks run after it is released, so they
            // can call put() or log() on this site, and a slow one does not hold up other
            // requests.
            std::lock_guard lock(m_);
            log_.push_back(req.method + " " + key);
            hook = hook_;
            gate = gate_;
            auto it = resources_.find(key);
            found = it != resources_.end();
            if (found) r = it->second;
            if (auto l = locations_.find(key); l != locations_.end()) location = l->second;
            make = generator_;
        }
        // A stored resource wins over the generator. What the generator makes is not stored, so it
        // is asked again on the next request; it gets the target with its query, while the key has
        // none.
        if (!found && make) {
            if (std::optional<Resource> made = make(hostOf(req), req.target)) {
                r = std::move(*made);
                found = true;
            }
        }
        // Runs before the gate and the 404, so the hook also sees GETs that are then refused or
        // not found. The answer waits until it returns.
        if (req.method == "GET" && hook) hook(key);
        if (gate) {
            // Zero lets the request through; any other value becomes the status of an answer
            // without a body.
            if (const int status = gate(req); status != 0) {
                res.status = status;
                return;
            }
        }
        if (!found) {
            res.status = 404;
            res.set_content("<html>not here</html>", "text/html");
            return;
        }
        res.status = r.status;
        if (!location.empty()) res.set_header("Location", location);
        // A headLength of zero or more is announced in place of the body's size, so HEAD and GET
        // can disagree on purpose; a negative one falls through to the ordinary answer.
        if (req.method == "HEAD" && r.headLength >= 0) {
            // The body is never asked for on HEAD; only its length is sent.
            res.set_content_provider(
                static_cast<std::size_t>(r.headLength), r.type,
                [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            return;
        }
        if (req.method == "GET" && r.streamed >= 0) {
            stream(r, res);
            return;
        }
        res.set_content(r.body, r.type);
    });
    server_.startOrThrow();
}

Site::~Site() {
    // Handlers use this object's maps and mutex, so the server must have stopped before the
    // members are destroyed.
    server_.stop();
}

int Site::port() const {
    return server_.port();
}

std::string Site::url(const std::string& host, const std::string& path) const {
    return "http://" + host + ":" + std::to_string(server_.port()) + path;
}

void Site::put(const std::string& host, const std::string& path, Resource r) {
    std::lock_guard lock(m_);
    resources_[host + path] = std::move(r);
}

void Site::page(const std::string& host, const std::string& path, const std::string& html) {
    put(host, path, Resource{200, "text/html", html, -1});
}

void Site::picture(const std::string& host, const std::string& path, const std::string& bytes) {
    put(host, path, Resource{200, "image/jpeg", bytes, -1});
}

void Site::redirect(const std::string& host, const std::string& path, const std::string& location) {
    {
        // The target is stored before the 301, so no request can get the new redirect without its
        // Location. The block ends this lock first because put() takes m_ itself.
        std::lock_guard lock(m_);
        locations_[host + path] = location;
    }
    put(host, path, Resource{301, "text/html", "", -1});
}

void Site::gate(std::function<int(const httplib::Request&)> check) {
    std::lock_guard lock(m_);
    gate_ = std::move(check);
}

void Site::generator(
    std::function<std::optional<Resource>(const std::string&, const std::string&)> make) {
    std::lock_guard lock(m_);
    generator_ = std::move(make);
}

void Site::onGet(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(m_);
    hook_ = std::move(hook);
}

std::vector<std::string> Site::log() const {
    std::lock_guard lock(m_);
    return log_;
}

int Site::count(const std::string& method, const std::string& host, const std::string& path) const {
    std::lock_guard lock(m_);
    // Matches whole log entries such as "GET a.test/x.jpg". Requests are logged on arrival, so
    // refused and missing ones count too, and the path must be given without a query.
    return static_cast<int>(std::count(log_.begin(), log_.end(), method + " " + host + path));
}

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pictorva-ws-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so the pattern has to be a modifiable
    // string.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
    path_ = pattern + "/";
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, which would end the program if it
    // left a destructor.
    std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // A folder that cannot be opened gives an empty list. Subfolders are listed by name but not
    // entered, and the sort is needed because directory order is unspecified.
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::pair<std::string, int>> queueRows(const std::string& databasePath) {
    std::vector<std::pair<std::string, int>> rows;
    sqlite3* db = nullptr;
    // Read-only mode does not create a missing database; a failed open or prepare gives no rows.
    if (sqlite3_open_v2(databasePath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT A_url, A_is_downloaded FROM DownLoadSetting ORDER BY id",
                               -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW)
                rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                                  sqlite3_column_int(st, 1));
        }
        // The statement goes before the connection, as sqlite3_close refuses while one is open.
        // Finalizing null does nothing, and a handle from a failed open still has to be closed.
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return rows;
}

}  // namespace sitetest
