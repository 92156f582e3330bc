// A search service of the tests' own on a free loopback port: "/i" answers
// with the text a test gives for its offset, "/pics/<name>" serves pictures,
// and every request is recorded.
#pragma once

#include <httplib.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "support/servers.h"

namespace pictorva::testing {

// The first bytes of a PNG file: enough to count as a picture.
inline const std::string kPng("\x89PNG\r\n\x1A\n\0\0\0\rIHDRpng-body", 24);

struct SearchRequest {
    std::string target;  // as it came, still percent-encoded
    std::string word;    // decoded
    std::string pn;
};

class SearchService {
  public:
    // Offset -> answer text; empty answers by default.
    std::function<std::string(int)> answer = [](int) { return std::string(); };
    // Called on the server thread for every picture request.
    std::function<void(const std::string&)> onPicture = [](const std::string&) {};

    SearchService() {
        using httplib::Request;
        using httplib::Response;
        server_.routes().Get("/i", [this](const Request& req, Response& res) {
            const std::string pn = req.get_param_value("pn");
            {
                std::lock_guard lock(m_);
                searches_.push_back({req.target, req.get_param_value("word"), pn});
            }
            res.set_content(answer(std::stoi(pn.empty() ? "-99" : pn)), "text/html");
        });
        server_.routes().Get(R"(/pics/(.*))", [this](const Request& req, Response& res) {
            const std::string name = req.matches[1];
            {
                std::lock_guard lock(m_);
                pictures_.push_back(name);
            }
            onPicture(name);
            if (name.rfind("missing", 0) == 0) {
                res.status = 404;
                res.set_content(kPng, "image/png");  // a picture body, but not a 2xx answer
            } else if (name.rfind("notpic", 0) == 0) {
                res.set_content("<html>no picture here</html>", "text/html");
            } else {
                res.set_content(kPng + name, "image/png");
            }
        });
        server_.startOrThrow();
    }

    ~SearchService() { server_.stop(); }

    std::string host() const { return server_.host(); }
    std::string url(const std::string& path) const { return server_.url(path); }

    std::vector<SearchRequest> searches() {
        std::lock_guard lock(m_);
        return searches_;
    }
    std::vector<std::string> pictures() {
        std::lock_guard lock(m_);
        return pictures_;
    }
    void forget() {
        std::lock_guard lock(m_);
        searches_.clear();
        pictures_.clear();
    }

  private:
    nettest::LocalServer server_;
    std::mutex m_;
    std::vector<SearchRequest> searches_;
    std::vector<std::string> pictures_;
};

// One objURL entry as the service writes it.
inline std::string objEntry(const std::string& value) {
    return "{\"thumbURL\":\"x\",\"objURL\":\"" + value + "\",\"fromURL\":\"y\"},";
}

// The service's obfuscation, the inverse of what the engine decodes.
inline std::string obfuscate(const std::string& address) {
    static const std::string plain = "abcefhiklnpqstvwdgjmoru1234567890";
    static const std::string coded = "wkvjuithsgrqfpeo12345678dn9cm0bla";
    std::string out;
    for (char c : address) {
        if (c == ':') {
            out += "_z2C$q";
        } else if (c == '.') {
            out += "_z&e3B";
        } else if (c == '/') {
            out += "AzdH3F";
        } else {
            const std::size_t i = plain.find(c);
            out += i == std::string::npos ? c : coded[i];
        }
    }
    return out;
}

}  // namespace pictorva::testing
