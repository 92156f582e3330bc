// SPDX-License-Identifier: MIT
// What the window program settles around creating its QApplication: --help
// and --version, answered before (they need no display), and the names a
// desktop matches the window with, set after. (The language: app/language.h.)
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace pictorva {

// The desktop entry's and the AppStream component's name.
inline constexpr const char* kDesktopId = "org.pictorva.Pictorva";

// Prints the usage text or the version to out when argv asks for one and
// returns the exit code; nothing when the window is to start.
std::optional<int> answerInfoArguments(int argc, char** argv, std::FILE* out);

// The window icon (the icon theme's, else the one built in) and the desktop
// entry, so task bars and Wayland compositors show the program's own icon.
// Needs the QApplication.
void setDesktopIdentity();

}  // namespace pictorva
