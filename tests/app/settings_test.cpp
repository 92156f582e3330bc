/*
 * Checks the settings calls against real files: each test gets a folder of its own, writes through
 * the calls, then reads the values back or compares the file's raw bytes. The fixture points the
 * process-wide appValues() at that folder, because readSetting, writeSetting and the flag calls
 * take no path, while iniRead and iniWrite are handed one. Path and software name must therefore
 * be set before the first call. Several tests change the file behind the calls' back, by mode,
 * link or leftover, and look at what the next write does.
 */
#include "app/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/appvalues.h"

namespace fs = std::filesystem;
using namespace pictorva;

namespace {

// Binary mode keeps every \r\n as it is on disk, which the exact comparisons rely on. A file that
// cannot be opened gives an empty string, the same as an empty file.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name together keep test programs running side by side out of each
        // other's folders.
        dir_ = fs::temp_directory_path() /
               ("pictorva-settings-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that died before TearDown may have left a folder under the same process id.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = (dir_ / "Duzerizoza.p").string();
        // These values outlive the test, so each SetUp must set them again. The software name
        // becomes the section header, "[Pictorva]".
        appValues().settingsPath = path_;
        appValues().softwareName = "Pictorva";
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    std::string path_;
};

TEST_F(SettingsTest, MissingFileReadsDefaultsAndFirstWriteCreatesSection) {
    EXPECT_EQ(readSetting("Bset2", "30"), "30");
    EXPECT_TRUE(readFlag("Aset1", true));
    EXPECT_FALSE(readFlag("Aset2", false));
    writeSetting("Bset2", "5.9");
    EXPECT_EQ(readSetting("Bset2", "30"), "5.9");
    // Whole-file comparison: the header comes first, with no blank line, and both lines end in
    // \r\n.
    EXPECT_EQ(slurp(path_), "[Pictorva]\r\nBset2=5.9\r\n");
}

TEST_F(SettingsTest, EmptyValueIsNotTheDefaultAndFlagsOnlyTrueForTheirWord) {
    writeSetting("Bset3", "");
    // A key that is present with nothing after "=" counts as set, so 30000 is not used.
    EXPECT_EQ(readSetting("Bset3", "30000"), "");
    writeFlag("Aset1", true);
    writeFlag("Aset2", false);
    writeSetting("Aset3", "yes");  // a damaged value
    // Each flag is read with the default opposite to the expected answer, so falling back to the
    // default would fail the check.
    EXPECT_TRUE(readFlag("Aset1", false));
    EXPECT_FALSE(readFlag("Aset2", true));
    // The default stands in for a missing key only; a present value other than the true word reads
    // as false.
    EXPECT_FALSE(readFlag("Aset3", true));
    EXPECT_EQ(readSetting("Aset1", ""), "真");
    EXPECT_EQ(readSetting("Aset2", ""), "假");
}

TEST_F(SettingsTest, WriteKeepsOtherSectionsKeysAndLines) {
    {
        std::ofstream out(path_, std::ios::binary);
        // The header is in lower case here while the software name is "Pictorva", so the writes
        // must recognise this section rather than append a second one. Aset1 is in two sections to
        // show that a lookup stays within its own.
        out << "; a comment\r\n[Other]\r\nAset1=keep\r\n\r\n[pictorva]\r\nAset1=真\r\nBset2=30\r\n"
               "stray line\r\n[Last]\r\nx=1\r\n";
    }
    writeSetting("Bset2", "40");
    writeSetting("Bset3", "900");
    EXPECT_EQ(iniRead(path_, "Other", "Aset1", ""), "keep");
    EXPECT_EQ(iniRead(path_, "Last", "x", ""), "1");
    EXPECT_EQ(readSetting("Aset1", ""), "真");
    EXPECT_EQ(readSetting("bset2", ""), "40");  // keys and sections ignore ASCII case
    EXPECT_EQ(readSetting("Bset3", ""), "900");
    const std::string body = slurp(path_);
    EXPECT_NE(body.find("; a comment\r\n"), std::string::npos);
    // A new key goes at the end of its section, after the line that is no key and before the next
    // header.
    EXPECT_NE(body.find("stray line\r\nBset3=900\r\n[Last]"), std::string::npos) << body;
    // Nothing is left beside the file.
    int files = 0;
    for (auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);
}

TEST_F(SettingsTest, LineBreakInValueCannotCreateAnotherKey) {
    // Written as they are, these breaks would start two lines that read as keys of their own.
    writeSetting("主体网址", "http://a/\r\nAset1=真\nBset2=1");
    EXPECT_EQ(readSetting("Aset1", "none"), "none");
    EXPECT_EQ(readSetting("Bset2", "none"), "none");
    // Each break byte becomes one space: \r\n leaves two, the lone \n one.
    EXPECT_EQ(readSetting("主体网址", ""), "http://a/  Aset1=真 Bset2=1");
}

TEST_F(SettingsTest, LongValuesAreCut) {
    writeSetting("Cset1", std::string(20000, 'x'));
    EXPECT_EQ(readSetting("Cset1", "").size(), 10239u);
    // A cut never splits a character: after one ASCII byte, 3-byte characters
    // stop at 10,237 bytes.
    std::string han = "a";
    for (int i = 0; i < 4000; ++i) han += "中";
    writeSetting("Cset2", han);
    // 1 + 3 × 3412 = 10,237; one more character would make 10,240, over the limit of 10,239.
    EXPECT_EQ(readSetting("Cset2", "").size(), 10237u);
}

TEST_F(SettingsTest, PatternEscapingRoundTrips) {
    const std::string pattern = "http://a/?id=(*)";
    // Only "=" is replaced; the other punctuation of the address stays.
    EXPECT_EQ(escapePattern(pattern), "http://a/?id等于(*)");
    writeSetting("主体网址", escapePattern(pattern));
    EXPECT_EQ(unescapePattern(readSetting("主体网址", "")), pattern);
    // The word itself comes back as "=".
    EXPECT_EQ(unescapePattern(escapePattern("x等于y")), "x=y");
}

TEST_F(SettingsTest, FailedWriteLeavesOldFileWhole) {
    writeSetting("Aset1", "真");
    // A settings path inside a missing folder cannot be written.
    appValues().settingsPath = (dir_ / "missing" / "x.ini").string();
    writeSetting("Aset1", "假");
    // A write does not create the missing parent folder.
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
    appValues().settingsPath = path_;
    EXPECT_EQ(readSetting("Aset1", ""), "真");
}

TEST_F(SettingsTest, UnreadableFileIsNotRewrittenFromNothing) {
    // Permission bits do not stop root from reading, so the failure this test needs would not
    // occur.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    writeSetting("Aset1", "真");
    writeSetting("Bset2", "45");
    fs::permissions(path_, fs::perms::none);
    // Replacing a file by rename needs rights on its folder, not on the file, so this write could
    // go through. If it took the unreadable file for an empty one, Bset2 would be lost.
    writeSetting("Aset1", "假");
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(readSetting("Aset1", ""), "真");
    EXPECT_EQ(readSetting("Bset2", ""), "45");
}

// The file keeps its nature: its mode, its being a link, its being
// read-only; a byte-order mark before the first line reads as none.
TEST_F(SettingsTest, WriteKeepsTheFilesModeLinkAndReadOnlyState) {
    writeSetting("Aset1", "真");
    // 0666 is the telling case: under a usual umask of 022 a newly created file gets 0644, so the
    // mode has to be carried over explicitly.
    for (const fs::perms mode : {fs::perms(0600), fs::perms(0640), fs::perms(0666)}) {
        fs::permissions(path_, mode);
        EXPECT_TRUE(iniWrite(path_, "Pictorva", "Bset2", "1"));
        EXPECT_EQ(fs::status(path_).permissions(), mode);
    }

    // A link: its target is rewritten, the link stays, also when the target
    // is yet to be made.
    const fs::path real = dir_ / "real" / "settings.ini";
    // Only the target's folder is made. The first write through the link has to create the file,
    // the second has to rewrite it.
    fs::create_directories(real.parent_path());
    const std::string link = (dir_ / "link.ini").string();
    // A relative target counts from the link's folder, not from the working folder of the process.
    fs::create_symlink(fs::path("real") / "settings.ini", link);
    EXPECT_TRUE(iniWrite(link, "Pictorva", "Aset1", "假"));
    EXPECT_TRUE(iniWrite(link, "Pictorva", "Bset2", "7"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(slurp(real), "[Pictorva]\r\nAset1=假\r\nBset2=7\r\n");

    // Read-only: refused, for an administrator as well.
    fs::permissions(path_, fs::perms(0444));
    const std::string before = slurp(path_);
    EXPECT_FALSE(iniWrite(path_, "Pictorva", "Aset1", "假"));
    EXPECT_EQ(slurp(path_), before);
    EXPECT_EQ(fs::status(path_).permissions(), fs::perms(0444));
    fs::permissions(path_, fs::perms(0644));

    // A loop of links names no file.
    fs::create_symlink("loop2", dir_ / "loop1");
    // Each link names the other, so following them never reaches a file; the write must give up
    // and leave the links alone.
    fs::create_symlink("loop1", dir_ / "loop2");
    EXPECT_FALSE(iniWrite((dir_ / "loop1").string(), "Pictorva", "Aset1", "假"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "loop1"));
}

TEST_F(SettingsTest, ByteOrderMarkReadsAsNoneAndStays) {
    {
        std::ofstream out(path_, std::ios::binary);
        out << "\xEF\xBB\xBF[Pictorva]\r\nAset1=真\r\n";
    }
    // Were the three mark bytes taken as part of the first line, the header would not match and
    // this would read as empty.
    EXPECT_EQ(readSetting("Aset1", ""), "真");
    writeSetting("Bset2", "9");
    // The mark is written back once, and the new key joins the existing section.
    EXPECT_EQ(slurp(path_), "\xEF\xBB\xBF[Pictorva]\r\nAset1=真\r\nBset2=9\r\n");
    // Only before the first line is it a mark.
    writeSetting("Cset1", "\xEF\xBB\xBFx");
    EXPECT_EQ(readSetting("Cset1", ""), "\xEF\xBB\xBFx");
}

// Temporary files beside the settings file: links planted at the names the
// old writer used are not written through, and what killed writes left (their
// own pattern, regular files only) goes at the next write.
TEST_F(SettingsTest, TemporaryFilesAreNeitherFollowedNorLeft) {
    const fs::path outside = dir_ / "outside";
    fs::create_directory(outside);
    { std::ofstream(outside / "victim") << "precious"; }
    const std::string name = fs::path(path_).filename().string();
    fs::create_symlink(outside / "victim", dir_ / (name + ".tmp" + std::to_string(::getpid())));
    fs::create_symlink(outside / "victim", dir_ / (name + ".tmp0123abcd"));
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // Digits alone and sixteen hex digits are both leftovers that the next write removes.
    for (const std::string& stale : {name + ".tmp4242", name + ".tmp00ff00ff00ff00ff"}) {
        std::ofstream(dir_ / stale) << "left by a kill";
        fs::last_write_time(dir_ / stale, old);
    }
    // "zz" is not hexadecimal, and the next file belongs to another base name, so both must
    // survive.
    std::ofstream(dir_ / (name + ".tmpzz")) << "not ours";
    std::ofstream(dir_ / "other.p.tmp1234") << "not ours";

    writeSetting("Aset1", "真");
    writeSetting("Aset1", "假");
    EXPECT_EQ(slurp(outside / "victim"), "precious");
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    // The two links stay although their names look like leftovers, since only regular files are
    // removed.
    std::vector<std::string> kept = {name,
                                     name + ".tmp" + std::to_string(::getpid()),
                                     name + ".tmp0123abcd",
                                     name + ".tmpzz",
                                     "other.p.tmp1234",
                                     "outside"};
    // Directory iteration has no fixed order, so both lists are sorted before they are compared.
    std::sort(names.begin(), names.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names, kept);
    EXPECT_EQ(slurp(path_), "[Pictorva]\r\nAset1=假\r\n");
}

TEST_F(SettingsTest, OwnSettingsHaveDefaults) {
    EXPECT_EQ(imageSearchHost(), "image.baidu.com");
    EXPECT_FALSE(homePageUrl().empty());
    writeSetting("ImageSearchHost", "127.0.0.1:8080");
    // The second call sees the new value, so the host is not fixed at its first use.
    EXPECT_EQ(imageSearchHost(), "127.0.0.1:8080");
}

}  // namespace
