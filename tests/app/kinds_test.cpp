/*
 * Checks how a picture kind is found from an extension, a cliName or a file's bytes, and which
 * extensions rule out a page. The lookups are expected to return pointers, with nullptr for no
 * match. The entries of pictureKinds() are the reference that the table and page tests walk
 * through, so a new kind is covered there without a new case.
 */
#include "app/kinds.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace pictorva;
using namespace std::literals;

namespace {

// "jp", "g" and "jpg|gif" are pieces or joins of known extensions, so a lookup by substring would
// fail here.
TEST(PictureKinds, ExtensionsAnyCaseWholeWords) {
    struct Case {
        std::string ext;
        const char* kind;  // cliName, nullptr for none
    } cases[] = {
        {"jpg", "jpg"},       {"JPEG", "jpg"},   {"jfif", "jpg"},   {"gif", "gif"},
        {"Png", "png"},       {"ico", "ico"},    {"webp", "webp"},  {"avif", "avif"},
        {"svg", "svg"},       {"jp", nullptr},   {"g", nullptr},    {"", nullptr},
        {"jpg|gif", nullptr}, {"html", nullptr}, {"svgz", nullptr},
    };
    for (const auto& c : cases) {
        const KindInfo* k = kindOfExtension(c.ext);
        if (c.kind == nullptr) {
            EXPECT_EQ(k, nullptr) << c.ext;
        } else {
            // Has to be an ASSERT: the next line reads through k, and a null pointer there would
            // crash the run instead of failing the test.
            ASSERT_NE(k, nullptr) << c.ext;
            EXPECT_STREQ(k->cliName, c.kind);
        }
    }
}

TEST(PictureKinds, TableIsConsistent) {
    // Settings keys and check box names must not collide (5 is the size box).
    std::set<int> numbers;
    std::set<std::string> names;
    for (const KindInfo& k : pictureKinds()) {
        EXPECT_NE(k.settingsNumber, 5) << k.cliName;
        EXPECT_TRUE(numbers.insert(k.settingsNumber).second) << k.cliName;
        EXPECT_TRUE(names.insert(k.cliName).second);
        // Addresses are compared, so a copy of the entry, or another kind claiming the same
        // extension, fails.
        EXPECT_EQ(&infoOf(k.kind), &k);
        EXPECT_EQ(kindOfExtension(k.extension), &k);
    }
    EXPECT_EQ(defaultKinds(), kindBit(PictureKind::Jpg));
    EXPECT_EQ(kindOfCliName("jpeg"), &infoOf(PictureKind::Jpg));
    EXPECT_EQ(kindOfCliName("bmp"), nullptr);
}

TEST(PictureKinds, SignaturesTellTheKind) {
    // The s suffix keeps the zero bytes, at which a plain literal would end as a string. The size
    // is a literal of its own because "\x1C" would otherwise take the f of "ftyp" as another hex
    // digit. It counts the whole box: 4 + 8 + 4 + 12 = 28 = 0x1C.
    const std::string avif =
        "\0\0\0\x1C"s
        "ftypavif"
        "\0\0\0\0"s
        "avifmif1miaf";
    // The main brand is mif1 here; avif stands only in the list of compatible brands, which must
    // be searched too.
    const std::string avifCompatible =
        "\0\0\0\x18"s
        "ftypmif1"
        "\0\0\0\0"s
        "avifmiaf";
    const std::string mp4 =
        "\0\0\0\x18"s
        "ftypisom"
        "\0\0\0\0"s
        "isomavc1";
    struct Case {
        std::string bytes;
        const char* kind;  // nullptr: no kind
        // Separate from kind, since bytes can look like a picture and still have no kind, as the
        // "BM" row does.
        bool picture;      // looksLikePicture
    } cases[] = {
        {"\xFF\xD8\xFF\xE0rest"s, "jpg", true},
        {"GIF89a..."s, "gif", true},
        {"GIF87a..."s, "gif", true},
        {"\x89PNG\r\n\x1A\n...."s, "png", true},
        {"\0\0\1\0\1\0"s, "ico", true},
        {"\0\0\2\0\1\0"s, "ico", true},
        {"RIFF\x10\0\0\0WEBPVP8 "s, "webp", true},
        {"RIFF\x10\0\0\0WAVEfmt "s, nullptr, false},
        {avif, "avif", true},
        {avifCompatible, "avif", true},
        {mp4, nullptr, false},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "svg", true},
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- made by hand -->\n<!DOCTYPE svg>\n<svg>", "svg",
         true},
        {"<svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\">", "svg", true},
        {"<html><body><svg></svg></body></html>", nullptr, false},
        {"<?xml version=\"1.0\"?><rss>", nullptr, false},
        {"BM" + std::string(20, '\0'), nullptr, true},
        {"<html><body>404</body></html>"s, nullptr, false},
        {""s, nullptr, false},
        {"\xFF\xD8"s, nullptr, false},
    };
    for (const auto& c : cases) {
        const KindInfo* k = kindOfBytes(c.bytes);
        if (c.kind == nullptr) {
            EXPECT_EQ(k, nullptr) << c.bytes;
        } else {
            ASSERT_NE(k, nullptr) << c.bytes;
            EXPECT_STREQ(k->cliName, c.kind);
        }
        EXPECT_EQ(looksLikePicture(c.bytes), c.picture) << c.bytes;
    }
}

// Every picture kind's extension is no page, nor the files linked like
// pages on real sites; what servers make pages with stays readable.
TEST(PictureKinds, NonPageExtensions) {
    // Empty entries are skipped because "" must count as a page, as the last loop expects.
    for (const KindInfo& k : pictureKinds())
        for (std::string_view e : k.extensions)
            if (!e.empty()) {
                EXPECT_TRUE(isNonPageExtension(e)) << e;
            }
    for (std::string_view e : {"CSS", "js", "Woff2", "mp4", "pdf", "gz", "txt", "py", "bmp"})
        EXPECT_TRUE(isNonPageExtension(e)) << e;
    for (std::string_view e :
         {"", "html", "HTM", "xhtml", "php", "asp", "aspx", "jsp", "shtml", "cgi", "pl", "do", "j"})
        EXPECT_FALSE(isNonPageExtension(e)) << e;
}

}  // namespace
