// SPDX-License-Identifier: MIT
#include "app/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QString>
#include <QTranslator>
#include <atomic>
#include <cstdlib>

namespace pictorva {
namespace {

// Built into the programs by src/app/CMakeLists.txt.
constexpr const char* kEnglishTexts = ":/i18n/pictorva_en.qm";

// Kept for the life of the program: the application holds only pointers.
QTranslator& ownTexts() {
    static QTranslator t;
    return t;
}
QTranslator& qtTexts() {
    static QTranslator t;
    return t;
}
// Kept apart from the load, so installLanguage can run again later without loading the file a
// second time.
bool qtTextsLoaded = false;
std::atomic<Language> current{Language::Chinese};

// "zh_TW.UTF-8@x" without its codeset and modifier.
std::string_view languageAndTerritory(std::string_view name) {
    return name.substr(0, name.find_first_of(".@"));
}

// "C.UTF-8" counts, and so does a name that is empty or only a codeset.
bool isCLocale(std::string_view name) {
    name = languageAndTerritory(name);
    return name.empty() || name == "C" || name == "POSIX";
}

bool isChinese(std::string_view name) {
    name = languageAndTerritory(name);
    // "zh", "zh_CN" and "zh-Hant" pass, "zho" does not; the size test keeps name[2] from being
    // read when there is none.
    return name.substr(0, 2) == "zh" && (name.size() == 2 || name[2] == '_' || name[2] == '-');
}

void uninstall() {
    if (QCoreApplication::instance() == nullptr) return;
    QCoreApplication::removeTranslator(&ownTexts());
    QCoreApplication::removeTranslator(&qtTexts());
}

}  // namespace

// LC_ALL overrides LC_MESSAGES, which overrides LANG; a variable set to nothing counts as unset.
std::string messageLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return value;
    }
    return "";
}

Language languageOf(std::string_view localeName) {
    return isCLocale(localeName) || isChinese(localeName) ? Language::Chinese : Language::English;
}

std::string qtTranslationFor(std::string_view localeName) {
    if (isCLocale(localeName)) return "qtbase_zh_CN";
    if (!isChinese(localeName)) return "";
    const std::string_view name = languageAndTerritory(localeName);
    // substr(3) would throw on a bare "zh", which therefore gets an empty rest and the simplified
    // file. "zh_TW.UTF-8" gives "TW" and "zh-Hant-HK" gives "Hant-HK", both traditional.
    const std::string_view rest = name.size() > 3 ? name.substr(3) : std::string_view();
    const bool traditional =
        rest == "TW" || rest == "HK" || rest == "MO" || rest.substr(0, 4) == "Hant";
    return traditional ? "qtbase_zh_TW" : "qtbase_zh_CN";
}

Language useLanguage(std::string_view localeName) {
    // A translator is not loaded again while the application holds it.
    uninstall();
    Language language = languageOf(localeName);
    // The Chinese texts are the source texts: nothing to load for them.
    if (language == Language::English && ownTexts().isEmpty() &&
        !ownTexts().load(QString::fromLatin1(kEnglishTexts)))
        language = Language::Chinese;
    const std::string qtFile = qtTranslationFor(localeName);
    qtTextsLoaded =
        !qtFile.empty() && qtTexts().load(QString::fromStdString(qtFile),
                                          QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    // Must be set before installLanguage, which reads it to decide whether the English texts go
    // in.
    current = language;
    installLanguage();
    return language;
}

// Without an application object this does nothing, so texts chosen before it exists need another
// call afterwards. Removing both translators first keeps a repeated call from installing one
// twice.
void installLanguage() {
    if (QCoreApplication::instance() == nullptr) return;
    uninstall();
    if (current == Language::English) QCoreApplication::installTranslator(&ownTexts());
    if (qtTextsLoaded) QCoreApplication::installTranslator(&qtTexts());
}

Language currentLanguage() {
    return current;
}

// Asks the translator directly, so it does not depend on the translator being installed; a text
// with no translation comes back as its source.
std::string uiText(const char* context, const char* source) {
    if (current == Language::English) {
        const QString text = ownTexts().translate(context, source);
        if (!text.isEmpty()) return text.toStdString();
    }
    return source;
}

// Reads the pattern once, so a "%1" inside an inserted argument is left alone. Only one digit
// counts: "%12" is argument 1 followed by "2". With two arguments "%3" stays as written.
std::string fillIn(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' &&
            pattern[i + 1] <= '9') {
            const std::size_t n = static_cast<std::size_t>(pattern[i + 1] - '1');
            if (n < args.size()) {
                out += *(args.begin() + n);
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

}  // namespace pictorva
