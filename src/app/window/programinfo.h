// SPDX-License-Identifier: MIT
// What the window program settles around creating its QApplication: --help
// and --version, answered before (they need no display), and the names a
// desktop matches the window with, set after.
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

// The locale name that messages follow: LC_ALL, else LC_MESSAGES, else LANG;
// "C" when none is set.
std::string messageLocaleName();
// The file of Qt's own translations for a locale name ("qtbase_zh_CN"), or
// "" when Qt's built-in English is right: Chinese under zh_* and under the
// C and POSIX locales, whose texts are the designed Chinese ones.
std::string qtTranslationFor(const std::string& localeName);
// Loads that file from Qt's translations folder into the application, so
// the buttons of message boxes ("是", "否", "取消") speak the window's
// language. False when there was none to load or it is missing.
bool installQtTranslations();

}  // namespace pictorva
