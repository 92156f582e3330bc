// A small web site for the engine tests: a cpp-httplib server on a free
// loopback port that plays several hosts (told apart by the Host header),
// serves what a test put in it, and keeps a log of every request.
#pragma once

#include <httplib.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/servers.h"

namespace sitetest {

struct Resource {
    int status = 200;
    std::string type = "text/html";
    std::string body;
    long long headLength = -1;  // when set, HEAD answers this Content-Length
    // When set, GET sends body and then streamedByte(i) for every later
    // offset i, this many bytes in all, made as they are sent (never held
    // whole); chunked, without a Content-Length, when chunked is set.
    long long streamed = -1;
    bool chunked = false;
};

// The byte a streamed resource has at offset i past its body.
inline char streamedByte(long long i) {
    return static_cast<char>(i % 251);
}

// Picture bytes of a given length that begin with the format's signature.
std::string jpegBytes(std::size_t length);
std::string gifBytes(std::size_t length);
std::string pngBytes(std::size_t length);

class Site {
  public:
    Site();
    ~Site();
    Site(const Site&) = delete;
    Site& operator=(const Site&) = delete;

    int port() const;
    // "http://" + host + ":" + port + path
    std::string url(const std::string& host, const std::string& path) const;

    void put(const std::string& host, const std::string& path, Resource r);
    void page(const std::string& host, const std::string& path, const std::string& html);
    void picture(const std::string& host, const std::string& path, const std::string& bytes);
    // A 301 to location.
    void redirect(const std::string& host, const std::string& path, const std::string& location);

    // Called, outside the lock, before a GET is answered (key "host/path").
    void onGet(std::function<void(const std::string& key)> hook);

    // Asked first for every request: a status other than 0 answers it (403
    // for a missing Referer, say).
    void gate(std::function<int(const httplib::Request&)> check);

    // Asked for a request no resource answers, with its host and its target
    // (path and query): what answers it (the next month of a calendar, for
    // ever), or nothing for a 404.
    void generator(
        std::function<std::optional<Resource>(const std::string& host, const std::string& target)>
            make);

    // "GET host/path" or "HEAD host/path", in arrival order.
    std::vector<std::string> log() const;
    int count(const std::string& method, const std::string& host, const std::string& path) const;

  private:
    nettest::LocalServer server_;
    mutable std::mutex m_;
    std::map<std::string, Resource> resources_;
    std::map<std::string, std::string> locations_;
    std::vector<std::string> log_;
    std::function<void(const std::string&)> hook_;
    std::function<int(const httplib::Request&)> gate_;
    std::function<std::optional<Resource>(const std::string&, const std::string&)> generator_;
};

// A fresh temporary folder, removed on destruction.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    const std::string& path() const { return path_; }  // ends with "/"

  private:
    std::string path_;
};

// The names in a folder, sorted.
std::vector<std::string> filesIn(const std::string& folder);
std::string readFile(const std::string& path);

// The queue table as (address, analysed) in queue order.
std::vector<std::pair<std::string, int>> queueRows(const std::string& databasePath);

}  // namespace sitetest
