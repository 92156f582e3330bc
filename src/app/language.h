// SPDX-License-Identifier: MIT
// The language of the window and the command line. The texts in the code are
// Chinese; an English translation is built in
// (translations/pictorva_en.ts). Both programs choose the language here, from
// the locale of their environment.
//
// Only what a person reads is translated. Data keeps its Chinese text in
// every language: the command line's row states (scripts read them), settings
// keys and values, folder and file names written to disk, table names.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace pictorva {

enum class Language { Chinese, English };

// The locale that messages follow: LC_ALL, else LC_MESSAGES, else LANG, the
// first one set and not empty; "" when none is.
std::string messageLocaleName();

// zh, zh_CN, zh_TW.UTF-8...: Chinese. The C and POSIX locales (and none at
// all) also give Chinese, the texts in the code. Any other language: English.
Language languageOf(std::string_view localeName);

// The file of Qt's own translations for its dialogs' buttons ("qtbase_zh_CN",
// "qtbase_zh_TW" under zh_TW, zh_HK, zh_MO), or "" when Qt's built-in
// English is right.
std::string qtTranslationFor(std::string_view localeName);

// Makes the language of localeName the program's: uiText speaks it at once,
// and, when a QCoreApplication exists, tr() and Qt's own dialogs too. Call it
// before any thread starts. Gives back the language in use (Chinese when the
// English texts could not be loaded).
Language useLanguage(std::string_view localeName);
// Puts the texts useLanguage loaded into the QCoreApplication created since.
void installLanguage();
Language currentLanguage();

// The source text of context in the current language, as UTF-8. For code
// that has no QObject to call tr() on: the engines' status texts, the
// command line. (lupdate reads uiText as QCoreApplication::translate.)
std::string uiText(const char* context, const char* source);

// pattern with %1 to %9 replaced by args in one pass, so that a "%2" inside
// an argument (an address, "%20") stays as it is.
std::string fillIn(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace pictorva
