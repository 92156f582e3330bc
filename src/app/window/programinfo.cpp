// SPDX-License-Identifier: MIT
#include "app/window/programinfo.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdlib>
#include <string_view>

#include "app/version.h"

namespace pictorva {
namespace {

// Written with fputs, so the text is no format string and a percent sign in it would print as it
// stands.
constexpr const char* kUsage = R"USAGE(Usage: pictorva [Qt options]

Saves the pictures of web sites, in a window: a whole site walked page by
page, single pages, or the results of an image search. The same tasks run
without a window in pictorva-cli (see pictorva-cli --help).

Options:
  -h, --help      this text
  -V, --version   the version
Any other argument goes to Qt, e.g. -platform NAME or -display DISPLAY.
)USAGE";

}  // namespace

// Goes through the arguments from left to right and stops at the first match, so -h before -V
// prints only the usage. A plain -- ends the search: "pictorva -- --help" returns nothing and the
// window starts.
std::optional<int> answerInfoArguments(int argc, char** argv, std::FILE* out) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--") break;
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, out);
            return 0;
        }
        if (a == "-V" || a == "--version") {
            std::fprintf(out, "pictorva %s\n", kProgramVersion);
            return 0;
        }
    }
    return std::nullopt;
}

void setDesktopIdentity() {
    QApplication::setApplicationVersion(QString::fromLatin1(kProgramVersion));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopId));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("pictorva"),
                                                 QIcon(QStringLiteral(":/icons/pictorva.svg"))));
}

std::string messageLocaleName() {
    // A variable set to an empty string counts as unset, so an empty LC_ALL still lets LANG
    // decide.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return value;
    }
    return "C";
}

std::string qtTranslationFor(const std::string& localeName) {
    // "zh_TW.UTF-8@x": language, territory, then codeset and modifier.
    const std::string name = localeName.substr(0, localeName.find_first_of(".@"));
    // C.UTF-8 has been cut to C by now, and a bare .UTF-8 to nothing.
    if (name.empty() || name == "C" || name == "POSIX") return "qtbase_zh_CN";
    // Bare zh passes; a longer name needs a separator in third place, so the language code zha is
    // not taken for Chinese.
    if (name.rfind("zh", 0) != 0 || (name.size() > 2 && name[2] != '_' && name[2] != '-'))
        return "";
    // The size test keeps substr(3) from throwing on bare zh. zh_HK.UTF-8 leaves HK and zh_Hant_SG
    // leaves Hant_SG, both traditional; zh_SG leaves SG and gets the zh_CN file.
    const std::string rest = name.size() > 3 ? name.substr(3) : "";
    const bool traditional =
        rest == "TW" || rest == "HK" || rest == "MO" || rest.rfind("Hant", 0) == 0;
    return traditional ? "qtbase_zh_TW" : "qtbase_zh_CN";
}

bool installQtTranslations() {
    const std::string file = qtTranslationFor(messageLocaleName());
    if (file.empty()) return false;
    // Kept for the life of the application, which holds only a pointer.
    static QTranslator translator;
    // Loading comes first, so a missing file returns before anything is installed.
    if (!translator.load(QString::fromStdString(file),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    return QCoreApplication::installTranslator(&translator);
}

}  // namespace pictorva
