// Saving pictures: whole files only, under their final name, never written
// through a link the program did not make.
#pragma once

#include <string>
#include <string_view>

namespace pictorva::tasks {

// How the bytes reach the disk before they get their name.
enum class TemporaryFile {
    // An unnamed file in the folder (O_TMPFILE), linked in once whole; on a
    // file system without unnamed files, Named is used instead.
    Unnamed,
    // A file of the folder under an unpredictable ".pictorva-part-" name,
    // created exclusively and renamed into place.
    Named,
};

// A picture's file while its bytes arrive, in the folder it will be saved
// in: it gets its name only from commit(); one never committed, or a run
// killed before, leaves nothing behind (an unnamed file vanishes; a named
// one is a stale temporary file that removeStaleTemporaryFiles takes).
class PartFile {
  public:
    PartFile() = default;
    ~PartFile();  // discards what was not committed
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // False, with the reason, when no file can be made in the folder ("" is
    // the current one, else it ends with "/").
    bool open(const std::string& folder, TemporaryFile way, std::string* error = nullptr);
    bool isOpen() const { return fd_ >= 0; }
    bool write(std::string_view bytes, std::string* error = nullptr);
    // Gives the file the path (in the folder it was opened in), as
    // writeFileAtomically does; closed in any case.
    bool commit(const std::string& path, std::string* error = nullptr);
    void discard();

  private:
    int fd_ = -1;
    bool unnamed_ = false;
    std::string folder_;
    std::string temp_;  // the named file's name
};

// Writes the bytes so that the final name never holds half a picture: false
// on any failure, with nothing left behind and, when error is given, the
// reason (strerror) in it. A file or link already at the final name is
// replaced, never written through; a link's target stays as it was. A
// folder, pipe or device at the name is left alone and the write fails.
bool writeFileAtomically(const std::string& path, std::string_view bytes,
                         TemporaryFile way = TemporaryFile::Unnamed, std::string* error = nullptr);

// Removes the named temporary files that a killed run left in the folder:
// regular files of the ".pictorva-part-" pattern only, never a link, and
// never one that a live write still holds.
// True when that leaves the folder empty (false when it cannot be read).
bool removeStaleTemporaryFiles(const std::string& folder);

// A save folder always ends with "/" (empty stays empty).
std::string withFinalSlash(std::string folder);

// True when a regular file (not a link, folder or pipe) is at the path: only
// that is a picture saved before.
bool regularFileAt(const std::string& path);

}  // namespace pictorva::tasks
