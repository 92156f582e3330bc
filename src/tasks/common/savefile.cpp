#include "tasks/common/savefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Gives the open unnamed file the name; 0 or the errno.
int linkUnnamed(int fd, const std::string& name) {
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    const int err = errno;
    // Without /proc only AT_EMPTY_PATH is left, which needs a privilege.
    if (err == ENOENT && ::access("/proc/self/fd", F_OK) != 0) {
        if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
        return errno == ENOENT ? EOPNOTSUPP : errno;
    }
    return err;
}

enum class Result { Done, Failed, Unsupported };

Result fail(std::string* error, int err) {
    if (error != nullptr) *error = std::strerror(err);
    return Result::Failed;
}

Result writeUnnamed(const std::string& path, std::string_view bytes, std::string* error) {
    const std::string folder = folderOf(path);
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        // Old kernels read the flag as O_DIRECTORY; some file systems refuse it.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return Result::Unsupported;
        return fail(error, errno);
    }
    Result result = Result::Done;
    int err = 0;
    if (!files::writeAll(fd, bytes)) {
        err = errno;
    } else {
        err = linkUnnamed(fd, path);
        if (err == EEXIST) {
            // linkat never replaces: the new file gets a name of its own
            // first and is renamed over the old one. The lock tells a
            // cleaner at another task's start that the name is in use.
            ::flock(fd, LOCK_EX);
            std::string temp;
            for (int i = 0; i < kNameTries && err == EEXIST; ++i) {
                temp = temporaryName(folder);
                err = linkUnnamed(fd, temp);
            }
            if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) {
                err = errno;
                ::unlink(temp.c_str());
            }
        }
        if (err == EOPNOTSUPP || err == EPERM) result = Result::Unsupported;
    }
    if (::close(fd) != 0 && err == 0) {
        err = errno;
        ::unlink(path.c_str());
    }
    if (err != 0 && result == Result::Done) return fail(error, err);
    return result;
}

Result writeNamed(const std::string& path, std::string_view bytes, std::string* error) {
    const std::string folder = folderOf(path);
    std::string temp;
    int fd = -1;
    // O_EXCL refuses any name already there, a link included.
    for (int i = 0; i < kNameTries && fd < 0; ++i) {
        temp = temporaryName(folder);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return fail(error, errno);
    // Held until the file has its final name: a live write is not stale.
    ::flock(fd, LOCK_EX);
    int err = 0;
    if (!files::writeAll(fd, bytes) || ::rename(temp.c_str(), path.c_str()) != 0) {
        err = errno;
        ::unlink(temp.c_str());
    }
    if (::close(fd) != 0 && err == 0) {
        err = errno;
        ::unlink(path.c_str());
    }
    return err == 0 ? Result::Done : fail(error, err);
}

}  // namespace

bool regularFileAt(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool writeFileAtomically(const std::string& path, std::string_view bytes, TemporaryFile way,
                         std::string* error) {
    // rename() would put the picture in place of a pipe or device, and a
    // folder makes it fail only after the whole write.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        if (error != nullptr)
            *error = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
        return false;
    }
    Result r = Result::Unsupported;
    if (way == TemporaryFile::Unnamed) r = writeUnnamed(path, bytes, error);
    if (r == Result::Unsupported) r = writeNamed(path, bytes, error);
    if (r == Result::Done && error != nullptr) error->clear();
    return r == Result::Done;
}

void removeStaleTemporaryFiles(const std::string& folder) {
    files::removeStaleFiles(folder, isTemporaryName);
}

std::string withFinalSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder.push_back('/');
    return folder;
}

}  // namespace pictorva::tasks
