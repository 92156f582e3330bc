#include "tasks/common/savefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "files/files.h"

namespace pictorva::tasks {
namespace {

constexpr std::string_view kTemporaryPrefix = ".pictorva-part-";
constexpr int kNameTries = 8;

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A name nobody can guess ahead, so that nothing can be planted at it; short,
// so that a long final name does not make it too long.
std::string temporaryName(const std::string& folder) {
    // O_EXCL keeps a planted name harmless even when it was guessable.
    return folder + std::string(kTemporaryPrefix) + files::unguessableHex();
}

bool isTemporaryName(std::string_view name) {
    if (!name.starts_with(kTemporaryPrefix)) return false;
    name.remove_prefix(kTemporaryPrefix.size());
    // Hex digits, at most 32: a random name or a process number.
    if (name.empty() || name.size() > 32) return false;
    for (const char c : name) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Whether AT_EMPTY_PATH names an unnamed file here: for the file's opener
// since Linux 6.10, before only with a privilege. It saves the lookup
// through /proc that the other way takes for every picture.
std::atomic<bool> emptyPathLinks{true};

// Gives the open unnamed file the name; 0 or the errno.
int linkUnnamed(int fd, const std::string& name) {
    if (emptyPathLinks.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
        // Refused for want of the privilege (ENOENT), or a real answer.
        if (errno != ENOENT) return errno;
    }
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        emptyPathLinks.store(false, std::memory_order_relaxed);
        return 0;
    }
    const int err = errno;
    // Neither way names the file: the bytes go to a named one.
    if (err == ENOENT && ::access("/proc/self/fd", F_OK) != 0) return EOPNOTSUPP;
    return err;
}

bool fail(std::string* error, int err) {
    if (error != nullptr) *error = std::strerror(err);
    return false;
}

// rename() would put the picture in place of a pipe or device, and a folder
// makes it fail.
bool nameRefused(const std::string& path, std::string* error) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return false;
    if (error != nullptr)
        *error = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    return true;
}

// The bytes of fd from its start into to; 0 or the errno.
int copyFrom(int fd, PartFile& to) {
    char buf[64 * 1024];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        if (!to.write(std::string_view(buf, static_cast<std::size_t>(n)))) return errno;
        at += n;
    }
}

}  // namespace

PartFile::~PartFile() {
    discard();
}

void PartFile::discard() {
    if (fd_ < 0) return;
    if (!unnamed_) ::unlink(temp_.c_str());
    ::close(fd_);
    fd_ = -1;
}

bool PartFile::open(const std::string& folder, TemporaryFile way, std::string* error) {
    discard();
    folder_ = folder;
    if (way == TemporaryFile::Unnamed) {
        fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            unnamed_ = true;
            return true;
        }
        // Old kernels read the flag as O_DIRECTORY; some file systems refuse it.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fail(error, errno);
    }
    unnamed_ = false;
    // O_EXCL refuses any name already there, a link included.
    for (int i = 0; i < kNameTries && fd_ < 0; ++i) {
        temp_ = temporaryName(folder);
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) return fail(error, errno);
    // Held until the file has its final name: a live write is not stale.
    ::flock(fd_, LOCK_EX);
    return true;
}

bool PartFile::write(std::string_view bytes, std::string* error) {
    if (fd_ < 0) return fail(error, EBADF);
    return files::writeAll(fd_, bytes) || fail(error, errno);
}

bool PartFile::commit(const std::string& path, std::string* error) {
    if (fd_ < 0) return fail(error, EBADF);
    // linkat never replaces anything, so for an unnamed file only a name
    // already taken needs a look.
    if (!unnamed_ && nameRefused(path, error)) {
        discard();
        return false;
    }
    int err = 0;
    if (!unnamed_) {
        if (::rename(temp_.c_str(), path.c_str()) != 0) {
            err = errno;
            ::unlink(temp_.c_str());
        }
    } else {
        err = linkUnnamed(fd_, path);
        if (err == EEXIST && nameRefused(path, error)) {
            discard();
            return false;
        }
        if (err == EEXIST) {
            // linkat never replaces: the new file gets a name of its own
            // first and is renamed over the old one. The lock tells a
            // cleaner at another task's start that the name is in use.
            ::flock(fd_, LOCK_EX);
            std::string temp;
            for (int i = 0; i < kNameTries && err == EEXIST; ++i) {
                temp = temporaryName(folder_);
                err = linkUnnamed(fd_, temp);
            }
            if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) {
                err = errno;
                ::unlink(temp.c_str());
            }
        }
        if (err == EOPNOTSUPP || err == EPERM) {
            // No way to name an unnamed file here: its bytes go to a named one.
            PartFile named;
            err = named.open(folder_, TemporaryFile::Named, error) ? copyFrom(fd_, named) : -1;
            if (err == 0) err = named.commit(path, error) ? 0 : -1;
        }
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && err == 0) {
        err = errno;
        ::unlink(path.c_str());
    }
    if (err > 0) return fail(error, err);
    return err == 0;
}

bool regularFileAt(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool writeFileAtomically(const std::string& path, std::string_view bytes, TemporaryFile way,
                         std::string* error) {
    // A folder in the way fails before any byte is written.
    if (nameRefused(path, error)) return false;
    PartFile file;
    if (!file.open(folderOf(path), way, error) || !file.write(bytes, error) ||
        !file.commit(path, error))
        return false;
    if (error != nullptr) error->clear();
    return true;
}

bool removeStaleTemporaryFiles(const std::string& folder) {
    return files::removeStaleFiles(folder, isTemporaryName);
}

std::string withFinalSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder.push_back('/');
    return folder;
}

}  // namespace pictorva::tasks
