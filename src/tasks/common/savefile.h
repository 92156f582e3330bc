// Saving pictures: whole files only, under their final name.
#pragma once

#include <string>
#include <string_view>

namespace pictorva::tasks {

// Writes into a temporary file of the same folder and renames it into place,
// so the final name never holds half a picture.
bool writeFileAtomically(const std::string& path, std::string_view bytes);

// A save folder always ends with "/" (empty stays empty).
std::string withFinalSlash(std::string folder);

// True when a file or folder exists at the path.
bool pathExists(const std::string& path);

}  // namespace pictorva::tasks
