// SPDX-License-Identifier: MIT
#include "files/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace pictorva::files {

std::string unguessableHex() {
    unsigned long long bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        static std::atomic<unsigned long long> counter{0};
        bits = static_cast<unsigned long long>(
                   std::chrono::steady_clock::now().time_since_epoch().count()) ^
               (static_cast<unsigned long long>(::getpid()) << 40) ^ counter.fetch_add(1);
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", bits);
    return hex;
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

bool removeStaleFiles(const std::string& folder,
                      const std::function<bool(std::string_view name)>& isOurs) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return false;
    const int dirFd = ::dirfd(dir);
    const std::time_t now = std::time(nullptr);
    bool empty = true;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (!isOurs(name)) {
            empty = false;
            continue;
        }
        // O_NOFOLLOW: a link is never a file of ours; O_NONBLOCK: a FIFO
        // planted at the name does not hold the caller up.
        const int fd = ::openat(dirFd, entry->d_name,
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            empty = false;
            continue;
        }
        struct stat st {};
        // A write holds its lock from just after the file is made; a file
        // changed in the last seconds may be in that moment still.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime > 2 &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlinkat(dirFd, entry->d_name, 0) == 0) {
            ::close(fd);
            continue;
        }
        empty = false;
        ::close(fd);
    }
    ::closedir(dir);
    return empty;
}

}  // namespace pictorva::files
