// SPDX-License-Identifier: MIT
// File-system steps that the settings file, the task databases and the
// picture files share: whole writes and the clean-up after killed writes.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace pictorva::files {

// 16 hex digits nobody can guess ahead (the kernel's random bytes), so that
// nothing can be planted at a name made with them; unique still, if
// guessable, when those bytes are not to be had.
std::string unguessableHex();

// write(2) until every byte is out (EINTR resumed); false on an error.
bool writeAll(int fd, std::string_view bytes);

// Removes what killed writes left in folder: regular files whose names
// isOurs accepts, never a link, never one a live write holds (by its lock,
// or by having been changed in the last seconds).
// True when the folder is left empty; false too when it cannot be read.
bool removeStaleFiles(const std::string& folder,
                      const std::function<bool(std::string_view name)>& isOurs);

}  // namespace pictorva::files
