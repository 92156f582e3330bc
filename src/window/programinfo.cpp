// SPDX-License-Identifier: MIT
#include "window/programinfo.h"

#include <QApplication>
#include <QIcon>
#include <string_view>

#include "app/language.h"
#include "app/version.h"

namespace pictorva {
namespace {

// QT_TRANSLATE_NOOP only marks the text for extraction; the translation happens at the uiText
// call, whose "Program" context must match this one.
constexpr const char* kUsage = QT_TRANSLATE_NOOP("Program", R"USAGE(用法: pictorva [Qt 选项]

在窗口中保存网站上的图片: 逐页遍历的整个网站、单个网页，或图片搜索的结果。
同样的任务也可以不开窗口，由 pictorva-cli 运行 (见 pictorva-cli --help)。

选项:
  -h, --help      显示本说明
  -V, --version   显示版本
其余参数都交给 Qt，例如 -platform NAME 或 -display DISPLAY。
)USAGE");

}  // namespace

// The first match wins, so "-V --help" prints only the version. A value is the exit code; nullopt
// means nothing was asked and start-up can go on.
std::optional<int> answerInfoArguments(int argc, char** argv, std::FILE* out) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // Arguments after "--" are not options: "pictorva -- --help" prints nothing here.
        if (a == "--") break;
        if (a == "-h" || a == "--help") {
            std::fputs(uiText("Program", kUsage).c_str(), out);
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
    // The desktop theme's icon comes first; the built-in SVG serves when the theme has none.
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("pictorva"),
                                                 QIcon(QStringLiteral(":/icons/pictorva.svg"))));
}

}  // namespace pictorva
