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

// Names on disk: localFileNameOf's where the path ends in the kind's extension,
// otherwise the query joins the name and the kind's extension ends it.
TEST(PictureFiles, NamesEndInTheirKindsExtension) {
    const KindInfo& jpg = infoOf(PictureKind::Jpg);
    const KindInfo& png = infoOf(PictureKind::Png);
    struct Case {
        std::string address;
        const KindInfo* kind;
        std::string name;
    } cases[] = {
        {"http://www.example.com/img/x.jpg", &jpg, "example_com_img__x.jpg"},
        {"http://www.example.com/img/x.JPEG", &jpg, "example_com_img__x.JPEG"},
        {"http://www.example.com/img/x.jpg?w=800", &jpg, "example_com_img__x_w=800.jpg"},
        {"http://www.example.com/image?id=5", &png, "example_com__image_id=5.png"},
        {"http://www.example.com/p/", &png, "example_com_p__picture.png"},
        {"http://www.example.com/a?u=/b/c.jpg", &jpg, "example_com__a_u=_b_c.jpg.jpg"},
        // The characters the page wrote, not their percent-encoding.
        {"http://example.com/%E5%9B%BE.jpg", &jpg, "example_com__\xE5\x9B\xBE.jpg"},
        {"http://example.com/a%2Fb.jpg", &jpg, "example_com__a%2Fb.jpg"},
        // Escapes that are no UTF-8 character (a GBK query) stay escaped, so
        // the name is UTF-8; a broken tail does not take the valid escapes.
        {"http://example.com/x.jpg?w=%B4%CA", &jpg, "example_com__x_w=%B4%CA.jpg"},
        {"http://example.com/x.jpg?w=%25CD", &jpg, "example_com__x_w=%CD.jpg"},
        {"http://example.com/%E5%9B%BE%CD.jpg", &jpg, "example_com__\xE5\x9B\xBE%CD.jpg"},
        {"http://example.com/%E5%9B.png", &png, "example_com__%E5%9B.png"},
    };
    for (const auto& c : cases) EXPECT_EQ(pictureFileName(c.address, *c.kind), c.name) << c.address;

    // A signed address's long query is cut, and two of them still differ.
    const std::string a =
        pictureFileName("http://h.example/x.jpg?sig=" + std::string(400, 'a'), jpg);
    const std::string b =
        pictureFileName("http://h.example/x.jpg?sig=" + std::string(399, 'a') + "b", jpg);
    EXPECT_LT(a.size(), 200u);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.ends_with(".jpg"));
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
    EXPECT_TRUE(regularFileAt(path));
    EXPECT_FALSE(regularFileAt(dir.string()));
    fs::remove_all(dir);
}

TEST(PictureFiles, SaveFolderGetsFinalSlash) {
    EXPECT_EQ(withFinalSlash("/tmp/pics"), "/tmp/pics/");
    EXPECT_EQ(withFinalSlash("/tmp/pics/"), "/tmp/pics/");
    EXPECT_EQ(withFinalSlash(""), "");
}

}  // namespace
