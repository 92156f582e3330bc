// SPDX-License-Identifier: MIT
#include "app/window/programinfo.h"

#include <QApplication>
#include <QIcon>
#include <string_view>

#include "app/version.h"

namespace pictorva {
namespace {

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

}  // namespace pictorva
