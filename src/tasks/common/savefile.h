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
void removeStaleTemporaryFiles(const std::string& folder);

// A save folder always ends with "/" (empty stays empty).
std::string withFinalSlash(std::string folder);

// True when a regular file (not a link, folder or pipe) is at the path: only
// that is a picture saved before.
bool regularFileAt(const std::string& path);

}  // namespace pictorva::tasks
