// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/version.h"
#include "window/programinfo.h"

namespace {

using pictorva::answerInfoArguments;

// An empty code means the window should start, which is not the same as exit code 0; hence the
// optional.
struct Answer {
    std::optional<int> code;
    std::string out;
};

Answer answer(std::vector<std::string> args) {
    args.insert(args.begin(), "pictorva");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // As in a real main, argv[argc] is null and argc leaves this entry out. The pointers lead into
    // the strings of args, so args must not change once they are taken.
    argv.push_back(nullptr);
    std::FILE* f = std::tmpfile();
    Answer r;
    r.code = answerInfoArguments(static_cast<int>(args.size()), argv.data(), f);
    // C wants a repositioning between writing to a stream and reading from it; this one also takes
    // the read back to the start.
    std::rewind(f);
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) r.out.append(buf, n);
    std::fclose(f);
    return r;
}

TEST(InfoArguments, HelpAndVersionAnswerAnythingElseStartsTheWindow) {
    const std::string version = std::string("pictorva ") + pictorva::kProgramVersion + "\n";
    struct Case {
        std::vector<std::string> args;
        std::optional<int> code;
        std::string outStart;
    } cases[] = {
        {{}, std::nullopt, ""},
        // The Chinese of the code: this test loads no translation.
        {{"--help"}, 0, "用法: pictorva "},
        {{"-h"}, 0, "用法: pictorva "},
        {{"--version"}, 0, version},
        {{"-V"}, 0, version},
        // After Qt's own options too.
        {{"-platform", "offscreen", "--version"}, 0, version},
        {{"-platform", "offscreen"}, std::nullopt, ""},
        // Not an option of ours: Qt decides.
        {{"--helpful"}, std::nullopt, ""},
        {{"--", "--help"}, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        // back() on an empty vector is undefined, so the run without arguments gets its own label.
        const std::string shown = c.args.empty() ? "(none)" : c.args.back();
        const Answer a = answer(c.args);
        EXPECT_EQ(a.code, c.code) << shown;
        EXPECT_EQ(a.out.substr(0, c.outStart.size()), c.outStart) << shown;
        // An empty outStart matches whatever was printed, so runs that go on to the window need
        // this check as well.
        if (!c.code) {
            EXPECT_EQ(a.out, "") << shown;
        }
    }
}

// The icon must render (built-in resource and Qt's SVG icon engine), and the
// name given to the desktop must be the desktop entry's file.
TEST(DesktopIdentity, IconRendersAndDesktopEntryExists) {
    pictorva::setDesktopIdentity();
    EXPECT_EQ(QGuiApplication::desktopFileName().toStdString(), pictorva::kDesktopId);
    EXPECT_TRUE(QFile::exists(QString::fromUtf8(DATA_DIR) +
                              QString::fromLatin1(pictorva::kDesktopId) + ".desktop"));
    EXPECT_EQ(QApplication::applicationVersion().toStdString(), pictorva::kProgramVersion);

    const QIcon icon = QApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    const QImage image = icon.pixmap(64, 64).toImage();
    ASSERT_FALSE(image.isNull());
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) opaque += qAlpha(image.pixel(x, y)) > 0;
    // A 64 by 64 image needs more than 1024 pixels that are not fully transparent, so an icon that
    // loads but draws nothing fails.
    EXPECT_GT(opaque, image.width() * image.height() / 4);
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is built, so the variable must be set before
    // that; a value given from outside wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
