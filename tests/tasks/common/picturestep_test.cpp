#include "tasks/common/picturestep.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace pictorva;
using namespace pictorva::tasks;
using namespace std::literals;

namespace {

TEST(PictureKinds, WholeWordsWithJpegAsJpg) {
    struct Case {
        std::string ext;
        PictureKind kind;
    } cases[] = {
        {"jpg", PictureKind::Jpg},      {"jpeg", PictureKind::Jpg},  {"gif", PictureKind::Gif},
        {"png", PictureKind::Png},      {"ico", PictureKind::Ico},   {"jp", PictureKind::None},
        {"g", PictureKind::None},       {"co", PictureKind::None},   {"", PictureKind::None},
        {"jpg|gif", PictureKind::None}, {"html", PictureKind::None},
    };
    for (const auto& c : cases) EXPECT_EQ(pictureKindOf(c.ext), c.kind) << c.ext;

    TaskSettings s;
    s.wantJpg = true;
    EXPECT_TRUE(kindWanted(s, PictureKind::Jpg));
    EXPECT_FALSE(kindWanted(s, PictureKind::Gif));
    EXPECT_FALSE(kindWanted(s, PictureKind::None));
}

TEST(PictureSignatures, KnownFormatsOnly) {
    struct Case {
        std::string bytes;
        bool picture;
    } cases[] = {
        {"\xFF\xD8\xFF\xE0rest"s, true},
        {"GIF89a..."s, true},
        {"GIF87a..."s, true},
        {"\x89PNG\r\n\x1A\n...."s, true},
        {"\0\0\1\0\1\0"s, true},
        {"\0\0\2\0\1\0"s, true},
        {"BM" + std::string(20, '\0'), true},
        {"RIFF\x10\0\0\0WEBPVP8 "s, true},
        {"RIFF\x10\0\0\0WAVEfmt "s, false},
        {"<html><body>404</body></html>"s, false},
        {""s, false},
        {"\xFF\xD8"s, false},
    };
    for (const auto& c : cases) EXPECT_EQ(looksLikePicture(c.bytes), c.picture) << c.bytes;
}

TEST(PictureFiles, AtomicWriteReplacesAndLeavesNoTemporaryFile) {
    fs::path dir = fs::temp_directory_path() / "pictorva-taskcommon-write";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string path = (dir / "a.jpg").string();
    ASSERT_TRUE(writeFileAtomically(path, "first"));
    ASSERT_TRUE(writeFileAtomically(path, "second"));
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "second");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    // A missing folder or a name the file system refuses fails without a trace.
    EXPECT_FALSE(writeFileAtomically((dir / "missing" / "b.jpg").string(), "x"));
    EXPECT_FALSE(writeFileAtomically((dir / std::string(300, 'n')).string(), "x"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    EXPECT_TRUE(pathExists(path));
    EXPECT_TRUE(pathExists(dir.string()));
    fs::remove_all(dir);
}

TEST(PictureFiles, SaveFolderGetsFinalSlash) {
    EXPECT_EQ(withFinalSlash("/tmp/pics"), "/tmp/pics/");
    EXPECT_EQ(withFinalSlash("/tmp/pics/"), "/tmp/pics/");
    EXPECT_EQ(withFinalSlash(""), "");
}

}  // namespace
