#include "app/settings.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/appvalues.h"
#include "text/text.h"

namespace pictorva {
namespace {

constexpr std::size_t kMaxValueBytes = 10239;

std::string trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return std::string(s.substr(b, e - b));
}

bool readLines(const std::string& path, std::vector<std::string>& lines) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return true;
}

// "[name]" gives name; anything else gives false.
bool sectionName(const std::string& line, std::string& name) {
    std::string t = trim(line);
    if (t.size() < 2 || t.front() != '[') return false;
    std::size_t close = t.find(']');
    if (close == std::string::npos) return false;
    name = trim(std::string_view(t).substr(1, close - 1));
    return true;
}

// "key=value" gives key and value (both trimmed).
bool keyValue(const std::string& line, std::string& key, std::string& value) {
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    key = trim(std::string_view(line).substr(0, eq));
    value = trim(std::string_view(line).substr(eq + 1));
    return !key.empty();
}

std::string cutValue(std::string v) {
    if (v.size() <= kMaxValueBytes) return v;
    // Cut at a character start so the value stays valid UTF-8.
    std::size_t i = 0;
    while (i < v.size()) {
        std::size_t n = text::charLength(v, i);
        if (i + n > kMaxValueBytes) break;
        i += n;
    }
    v.resize(i);
    return v;
}

// A line break inside a value would start a new line of the file, that is a
// key of its own; it becomes a space.
std::string oneLine(const std::string& v) {
    std::string out = v;
    for (char& c : out) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return out;
}

}  // namespace

std::string iniRead(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& defaultValue) {
    std::vector<std::string> lines;
    if (!readLines(path, lines)) return cutValue(defaultValue);
    bool inSection = false;
    for (const std::string& line : lines) {
        std::string name, k, v;
        if (sectionName(line, name)) {
            inSection = text::equalsNoCase(name, section);
        } else if (inSection && keyValue(line, k, v) && text::equalsNoCase(k, key)) {
            return cutValue(v);
        }
    }
    return cutValue(defaultValue);
}

bool iniWrite(const std::string& path, const std::string& section, const std::string& key,
              const std::string& value) {
    std::vector<std::string> lines;
    // A file that exists but cannot be read is left alone: rewriting it from
    // nothing would lose every other key.
    if (!readLines(path, lines) && ::access(path.c_str(), F_OK) == 0) return false;
    const std::string entry = key + "=" + oneLine(value);

    int sectionLine = -1;    // index of the section header
    int lastInSection = -1;  // last non-empty line of the section
    bool replaced = false;
    bool inSection = false;
    for (std::size_t i = 0; i < lines.size() && !replaced; ++i) {
        std::string name, k, v;
        if (sectionName(lines[i], name)) {
            if (inSection) break;
            inSection = text::equalsNoCase(name, section);
            if (inSection) {
                sectionLine = static_cast<int>(i);
                lastInSection = sectionLine;
            }
        } else if (inSection) {
            if (keyValue(lines[i], k, v) && text::equalsNoCase(k, key)) {
                lines[i] = entry;
                replaced = true;
            } else if (!trim(lines[i]).empty()) {
                lastInSection = static_cast<int>(i);
            }
        }
    }
    if (!replaced) {
        if (sectionLine < 0) {
            lines.push_back("[" + section + "]");
            lines.push_back(entry);
        } else {
            lines.insert(lines.begin() + lastInSection + 1, entry);
        }
    }

    std::ostringstream out;
    for (const std::string& l : lines) out << l << "\r\n";
    const std::string data = out.str();

    // Write beside the file and rename, so a crash never leaves half a file.
    const std::string tmp = path + ".tmp" + std::to_string(::getpid());
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = (std::fflush(f) == 0) && ok;
    ok = (::fsync(fileno(f)) == 0) && ok;
    ok = (std::fclose(f) == 0) && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

std::string readSetting(const std::string& key, const std::string& defaultValue) {
    return iniRead(appValues().settingsPath, appValues().softwareName, key, defaultValue);
}

void writeSetting(const std::string& key, const std::string& value) {
    iniWrite(appValues().settingsPath, appValues().softwareName, key, value);
}

bool readFlag(const std::string& key, bool current) {
    return readSetting(key, current ? "真" : "假") == "真";
}

void writeFlag(const std::string& key, bool value) {
    writeSetting(key, value ? "真" : "假");
}

std::string escapePattern(const std::string& pattern) {
    return text::replaceAll(pattern, "=", "等于");
}

std::string unescapePattern(const std::string& stored) {
    return text::replaceAll(stored, "等于", "=");
}

std::string homePageUrl() {
    return readSetting("HomePage", "https://pictorva.example.org/");
}

std::string imageSearchHost() {
    return readSetting("ImageSearchHost", "image.baidu.com");
}

}  // namespace pictorva
