#include "app/settings.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include "app/appvalues.h"
#include "files/files.h"
#include "text/text.h"

namespace pictorva {
namespace {

constexpr std::size_t kMaxValueBytes = 10239;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Temporary files are "<settings file name>.tmp" and hex digits.
constexpr std::string_view kTemporaryMark = ".tmp";

std::string trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return std::string(s.substr(b, e - b));
}

// The file's lines; a byte-order mark before the first one is not part of
// it, and hasMark tells whether there was one.
bool readLines(const std::string& path, std::vector<std::string>& lines, bool* hasMark = nullptr) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (lines.empty() && line.starts_with(kByteOrderMark)) {
            line.erase(0, kByteOrderMark.size());
            if (hasMark != nullptr) *hasMark = true;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return true;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file a settings path names once its links are followed, so that a
// write replaces the file and not the link; "" for a loop of links.
std::string followLinks(const std::string& path) {
    std::string p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return "";
        target.resize(static_cast<std::size_t>(n));
        p = target.front() == '/' ? target : folderOf(p) + target;
    }
    return "";
}

bool isTemporaryOf(std::string_view name, std::string_view fileName) {
    if (!name.starts_with(fileName)) return false;
    name.remove_prefix(fileName.size());
    if (!name.starts_with(kTemporaryMark)) return false;
    name.remove_prefix(kTemporaryMark.size());
    // Hex digits, at most 32: a random name or a process number.
    if (name.empty() || name.size() > 32) return false;
    for (const char c : name) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Removes what killed writes left beside the file: regular files of the
// temporary pattern only, never a link, never one a live write holds (by
// its lock, or by having been made in the last seconds). Once per file and
// process: the folder may be a large one.
void removeStaleTemporaries(const std::string& file) {
    static std::mutex guard;
    static std::set<std::string> done;
    {
        std::lock_guard<std::mutex> lock(guard);
        if (!done.insert(file).second) return;
    }
    const std::string folder = folderOf(file);
    const std::string fileName = file.substr(folder.size());
    files::removeStaleFiles(folder,
                            [&](std::string_view name) { return isTemporaryOf(name, fileName); });
}

// Creates a new file beside the target under a name nobody can guess ahead;
// O_EXCL|O_NOFOLLOW refuse anything planted there.
int createTemporary(const std::string& file, mode_t mode, std::string& temp) {
    for (int tries = 0; tries < 8; ++tries) {
        temp = file + std::string(kTemporaryMark) + files::unguessableHex();
        const int fd =
            ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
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
    // A link keeps being a link: the file it names is the one rewritten.
    const std::string file = followLinks(path);
    if (file.empty()) return false;
    struct stat old {};
    const bool exists = ::stat(file.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) return false;
    // A file that cannot be written is not replaced behind its back; the
    // mode bits count even for a user whom access() would let through.
    if (exists &&
        (!S_ISREG(old.st_mode) || (old.st_mode & 0222) == 0 || ::access(file.c_str(), W_OK) != 0))
        return false;
    std::vector<std::string> lines;
    bool hasMark = false;
    // A file that exists but cannot be read is left alone: rewriting it from
    // nothing would lose every other key.
    if (!readLines(file, lines, &hasMark) && exists) return false;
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
    if (hasMark) out << kByteOrderMark;
    for (const std::string& l : lines) out << l << "\r\n";
    const std::string data = out.str();

    removeStaleTemporaries(file);
    // Write beside the file and rename, so a crash never leaves half a file.
    // A new file gets the mode a plain create gives; a rewritten one keeps
    // its own, and nobody else reads it before that mode is set.
    std::string temp;
    const int fd = createTemporary(file, exists ? 0600 : 0666, temp);
    if (fd < 0) return false;
    // Held until the rename: a live write is not stale to another process.
    ::flock(fd, LOCK_EX);
    bool ok = files::writeAll(fd, data);
    if (ok && exists) {
        // The owner too, where we may (an administrator editing a user's file).
        // Refused to others; then the file becomes the writer's, as any
        // file it writes would.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            }
        }
        ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ok && ::rename(temp.c_str(), file.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    ok = (::close(fd) == 0) && ok;
    return ok;
}

std::string readSetting(const std::string& key, const std::string& defaultValue) {
    return iniRead(appValues().settingsPath, appValues().softwareName, key, defaultValue);
}

void writeSetting(const std::string& key, const std::string& value) {
    iniWrite(appValues().settingsPath, appValues().softwareName, key, value);
}

// The stored values are data, the same in every language (the keys too).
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
