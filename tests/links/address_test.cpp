/*
 * Pins down how web addresses are split, joined and turned into local names, and how a list
 * remembers which addresses were met. Most tests run a table of inputs through one or two
 * functions and print the input on a mismatch; EXPECT lets the remaining rows run after a failure.
 * Their rows don't depend on each other. The two tests at the end differ: they pass one SeenList
 * through a series of calls, so the order of those calls is part of what they check.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "links/links.h"

namespace {

namespace L = pictorva::links;

// Both members are strings, so a row with input and expectation swapped still compiles; the input
// comes first.
struct Row {
    std::string in;
    std::string expected;
};

TEST(EnsureHttpPrefix, Table) {
    const Row rows[] = {
        {"HTTPS://WWW.EXAMPLE.COM", "HTTPS://WWW.EXAMPLE.COM"},
        {"www.example.com", "http://www.example.com"},
        {"Http://a.b/", "Http://a.b/"},
        {"", "http://"},
        {"ftp://files.example.com/a", "http://ftp://files.example.com/a"},
        {"http:/a", "http://http:/a"},
    };
    for (const Row& r : rows) EXPECT_EQ(L::ensureHttpPrefix(r.in), r.expected) << r.in;
}

// The first match splits the text and case is ignored: "p=" finds the "P=" in "Page=2&P=3", not
// the "Pa" at the start. Without a match the part before is empty, while the part after still
// loses as many characters as the separator has: "abc" with "x" gives "bc", with "xyz" nothing.
TEST(TextBeforeAndAfter, Table) {
    struct Case {
        std::string text, separator, before, after;
    };
    const Case cases[] = {
        {"abc", "x", "", "bc"},
        {"ab", "xy", "", ""},
        {"abc", "xyz", "", ""},
        {"Page=2&P=3", "p=", "Page=2&", "3"},
        {"x\r\ny\r\n", "\r\n", "x", "y\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(L::textBefore(c.text, c.separator), c.before) << c.text << " / " << c.separator;
        EXPECT_EQ(L::textAfter(c.text, c.separator), c.after) << c.text << " / " << c.separator;
    }
}

TEST(SiteRootOf, Table) {
    struct Case {
        std::string address;
        bool withoutSlash;
        std::string expected;
    };
    const Case cases[] = {
        {"http://www.example.com/a/b.html", true, "http://www.example.com"},
        {"http://www.example.com/a/b.html", false, "http://www.example.com/"},
        {"http://www.example.com?x=1", true, "http://www.example.com?x=1"},
        {"https://u@h.com:81/x", true, "https://u@h.com:81"},
        {"www.example.com/x/y", true, "www.example.com"},
        {"www.example.com", false, "www.example.com/"},
        {"HTTP://A.B/c", true, "HTTP://A.B"},
        {"http://", true, "http://"},
        {"", false, ""},
        {"http:///x", true, "http://"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(L::siteRootOf(c.address, c.withoutSlash), c.expected) << c.address;
}

// The scheme and the path go and dots become "_", but a port keeps its colon and a user stays. The
// ideographic full stop in the last row separates host labels too, so it also turns into "_".
TEST(SiteFolderNameOf, Table) {
    const Row rows[] = {
        {"http://www.example.com/a/b.html", "www_example_com"},
        {"http://www.example.com:8080/a.html", "www_example_com:8080"},
        {"http://a.b.c/d/e.html", "a_b_c"},
        {"a.b.c", "a_b_c"},
        {"HTTPS://a.b.c/", "a_b_c"},
        {"www.a.b/x.html", "www_a_b"},
        {"", ""},
        // An international host is named in Unicode, however it was written.
        {"bücher.localhost/", "bücher_localhost"},
        {"http://xn--bcher-kva.localhost:8080/a.html", "bücher_localhost:8080"},
        {"http://u@例子。测试/", "u@例子_测试"},
    };
    for (const Row& r : rows) EXPECT_EQ(L::siteFolderNameOf(r.in), r.expected) << r.in;
}

// The path is cut at its first piece with a dot, not at its last: "/pics.old/img/p.html" leaves
// just "/". A last piece without a dot counts as a folder and gains a "/", even behind a query, as
// in "show?id=5/". The scheme comes out in lower case, the host as it was written.
TEST(FolderOf, TableAndRewrite) {
    const Row rows[] = {
        {"http://www.example.com/x/y.html", "http://www.example.com/x/"},
        {"http://www.example.com/x", "http://www.example.com/x/"},
        {"http://www.example.com", "http://www.example.com/"},
        {"http://www.example.com/pics.old/img/p.html", "http://www.example.com/"},
        {"http://www.example.com//x/", "http://www.example.com/x/"},
        {"http://www.example.com/show?id=5", "http://www.example.com/show?id=5/"},
        {"https://www.example.com/b/c.html", "https://www.example.com/b/"},
        {"HTTP://WWW.EXAMPLE.COM/x/", "http://WWW.EXAMPLE.COM/x/"},
        {"www.example.com/a/b.jpg", "http://www.example.com/a/"},
        // Control bytes already in an address survive the scheme masking.
        {"http://a.com/\x01q\x02\x03/y.html", "http://a.com/\x01q\x02\x03/"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(L::folderOf(r.in), r.expected) << r.in;
    }
}

// From "/b/c/p.html" two ".." remove c and b, and a third changes nothing, since a link cannot
// climb above the root. A "/" inside the page's query is no folder, so "list.php?p=1/2" resolves
// against the root. An empty result means there is no usable address: a script link, or a relative
// link without a page.
TEST(ResolveLink, Table) {
    struct Case {
        std::string page, link, expected;
    };
    const std::string page = "http://www.example.com/b/c/p.html";
    const Case cases[] = {
        {page, "x.jpg", "http://www.example.com/b/c/x.jpg"},
        {page, "/x.jpg", "http://www.example.com/x.jpg"},
        {page, "../x.jpg", "http://www.example.com/b/x.jpg"},
        {page, "../../x.jpg", "http://www.example.com/x.jpg"},
        {page, "../../../x.jpg", "http://www.example.com/x.jpg"},
        {page, "./x.jpg", "http://www.example.com/b/c/x.jpg"},
        {page, "?p=2", "http://www.example.com/b/c/p.html?p=2"},
        {page, "a/../b.jpg", "http://www.example.com/b/c/b.jpg"},
        {page, "../a/../b.jpg", "http://www.example.com/b/b.jpg"},
        {page, "//cdn.example.com/p.jpg", "http://cdn.example.com/p.jpg"},
        {page, "http://img.example.com/p.jpg", "http://img.example.com/p.jpg"},
        // Quotes are part of a link once it has left its attribute.
        {page, "\"x.jpg\"", "http://www.example.com/b/c/%22x.jpg%22"},
        {page, "'x.jpg'", "http://www.example.com/b/c/'x.jpg'"},
        {page, "javascript:void(0)", ""},
        {page, "#top", "http://www.example.com/b/c/p.html#top"},
        {"http://www.example.com/b/", "../../x.jpg", "http://www.example.com/x.jpg"},
        {"http://www.example.com/list.php?p=1/2", "x.jpg", "http://www.example.com/x.jpg"},
        {"https://www.example.com/b/c.html", "x.jpg", "https://www.example.com/b/x.jpg"},
        {"https://www.example.com/b/c.html", "/x.jpg", "https://www.example.com/x.jpg"},
        // A page address without a scheme is taken as http.
        {"www.example.com/b/c/p.html", "../x.jpg", "http://www.example.com/b/x.jpg"},
        {"HTTPS://www.example.com/b/", "x.jpg", "https://www.example.com/b/x.jpg"},
        {"", "x.jpg", ""},
        {"", "https://a.example/c.jpg", "https://a.example/c.jpg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(L::resolveLink(c.page, c.link), c.expected) << c.page << " + " << c.link;
}

// A last piece without a dot is a name only when a folder before it has one: "/img" gives nothing,
// "/pics.old/img" gives "img". This matches folderOf, which cuts that path at "pics.old". Dots in
// the host don't count, and a trailing "/" is passed over after "x.jpg".
TEST(PictureNameOf, TableAndRewrite) {
    const Row rows[] = {
        {"http://www.example.com/img/x.jpg", "x.jpg"},
        {"http://www.example.com/img/", ""},
        {"http://www.example.com/img", ""},
        {"http://www.example.com/x.jpg/", "x.jpg"},
        {"http://www.example.com/pics.old/img", "img"},
        {"http://www.example.com/pics.old/x", "x"},
        {"http://www.example.com/p.php?f=a.jpg", "p.php?f=a.jpg"},
        {"www.example.com/a/b.gif", "b.gif"},
        {"http://www.example.com", ""},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(L::pictureNameOf(r.in), r.expected) << r.in;
    }
    // A name such as the "x" in the table above has no dot, so its extension must be empty rather
    // than the whole name.
    EXPECT_EQ(L::extensionOf("x"), "");
}

// The text after the last dot counts, in its own case, even inside a query: "p.php?f=a.jpg" gives
// "jpg". A dot at the end gives the same empty result as no dot.
TEST(ExtensionOf, Table) {
    const Row rows[] = {
        {"x.JPG", "JPG"}, {"p.php?f=a.jpg", "jpg"}, {"x.", ""},
        {"noext", ""},    {"a.b.png", "png"},       {"\xE5\x9B\xBE.gif", "gif"},
    };
    for (const Row& r : rows) EXPECT_EQ(L::extensionOf(r.in), r.expected) << r.in;
}

// Stricter than pictureNameOf: the dot in the folder "a.b" does not make "c" a file, and a
// trailing "/" leaves no name. A bare host is not taken for a file either, although it has dots.
TEST(FileSegmentOf, Table) {
    const Row rows[] = {
        {"http://www.example.com/img/x.jpg", "x.jpg"},
        {"http://www.example.com/img/", ""},
        {"http://www.example.com", ""},
        {"HTTPS://example.com/a.b/c", ""},
        {"img/x.jpg", "x.jpg"},
        {"x.jpg", "x.jpg"},
        {"", ""},
        {"http://", ""},
    };
    for (const Row& r : rows) EXPECT_EQ(L::fileSegmentOf(r.in), r.expected) << r.in;
}

// Host and folders are joined by "_" and the file follows after "__": "img.example.com:8080", "p"
// and "q.png" give "img_example_com_8080_p__q.png". A ":" or "?" becomes "_" in the host and
// folders, but "?" stays in the file piece. The result is empty when the last piece has no dot, as
// with the "b" of "x.jpg?a/b".
TEST(LocalFileNameOf, Table) {
    const Row rows[] = {
        {"http://www.example.com/img/x.jpg", "example_com_img__x.jpg"},
        {"http://example.com/x.jpg", "example_com__x.jpg"},
        {"http://www.example.com/x.jpg", "example_com__x.jpg"},
        {"https://img.example.com:8080/p/q.png", "img_example_com_8080_p__q.png"},
        {"http://example.com/p.php?f=a.jpg", "example_com__p.php?f=a.jpg"},
        {"HTTPS://WWW.Example.com/a/b.gif", "Example_com_a__b.gif"},
        {"http://example.com/img/", ""},
        {"http://www.xn--bcher-kva.de/img/x.jpg", "bücher_de_img__x.jpg"},
        {"https://xn--fsqu00a.xn--0zwm56d:8080/p/q.png", "例子_测试_8080_p__q.png"},
        // A trailing "/" ends no piece; folders stop at the first with a ".".
        {"http://example.com/a/x.jpg/", "example_com_a__x.jpg"},
        {"http://example.com/a.b/c/x.jpg", "example_com__x.jpg"},
        {"http://example.com/x.jpg?a/b", ""},
        {"http://example.com/a:b/c?d/x.jpg", "example_com_a_b_c_d__x.jpg"},
        // Only the host loses "www.", not the user before it.
        {"http://u:p@www.example.com/x.jpg", "u_p@www_example_com__x.jpg"},
        {"http://example.com?q/x.jpg", "example_com_q__x.jpg"},
        {"http://[::1]:8080/a/x.jpg", "[__1]_8080_a__x.jpg"},
        {"http:///x.jpg", "__x.jpg"},
        {"http://www./x.jpg", "__x.jpg"},
        // An address within the address, and an empty piece.
        {"http://example.com/p.php?u=http://b.com/x.jpg", "example_com__x.jpg"},
        {"http://example.com/a//x.jpg", "example_com_a__x.jpg"},
        {"http://example.com/%E4/\xE4\xBE\x8B.jpg", "example_com_%E4__\xE4\xBE\x8B.jpg"},
    };
    for (const Row& r : rows) {
        std::string address = r.in;
        EXPECT_EQ(L::localFileNameOf(address), r.expected) << r.in;
    }
}

// Neither function asks for a dot, so "plain" is returned whole. Only "/" separates: the
// backslashes of "C:\\a\\b.jpg" are ordinary characters here.
TEST(LastSegmentAndFileName, Tables) {
    const Row segments[] = {
        {"http://a.b/c/d.jpg", "d.jpg"}, {"http://a.b/c/", ""}, {"plain", "plain"}, {"", ""}};
    for (const Row& r : segments) EXPECT_EQ(L::lastSegmentOf(r.in), r.expected) << r.in;
    const Row paths[] = {{"/home/u/Pictures/x.jpg", "x.jpg"},
                         {"/home/u/", ""},
                         {"x.jpg", "x.jpg"},
                         {"C:\\a\\b.jpg", "C:\\a\\b.jpg"}};
    for (const Row& r : paths) EXPECT_EQ(L::fileNameOfPath(r.in), r.expected) << r.in;
}

TEST(SeenBefore, WholeAddressesOnly) {
    L::SeenList list;
    EXPECT_FALSE(L::seenBefore(list, "http://a/x.jpg2"));
    EXPECT_FALSE(L::seenBefore(list, "http://a/x.jpg"));
    EXPECT_FALSE(L::seenBefore(list, "x.jpg"));
    EXPECT_FALSE(L::seenBefore(list, ""));
    EXPECT_TRUE(L::seenBefore(list, "http://a/x.jpg"));
    EXPECT_TRUE(L::seenBefore(list, ""));
    EXPECT_FALSE(L::seenBefore(list, "HTTP://A/X.JPG"));
    // Seven calls leave five entries, each closed by "\r\n": the two repeats were not stored
    // again.
    EXPECT_EQ(list.seenAddresses,
              "http://a/x.jpg2\r\nhttp://a/x.jpg\r\nx.jpg\r\n\r\nHTTP://A/X.JPG\r\n");
}

TEST(SeenBefore, ForgetsTheOldestAfterOneHundred) {
    L::SeenList list;
    auto address = [](int i) { return "http://a/" + std::to_string(i) + ".jpg"; };
    for (int i = 1; i <= 99; ++i) ASSERT_FALSE(L::seenBefore(list, address(i)));
    // This hit does not make address 1 any younger: it is still the one dropped when address 100
    // comes in.
    EXPECT_TRUE(L::seenBefore(list, address(1)));
    EXPECT_FALSE(L::seenBefore(list, address(100)));  // the 100th drops the first
    // Each entry ends in "\r\n", so counting "\n" counts the entries.
    EXPECT_EQ(std::count(list.seenAddresses.begin(), list.seenAddresses.end(), '\n'), 99);
    // Has to come before address 1 is asked for again, because storing that one drops address 2.
    EXPECT_TRUE(L::seenBefore(list, address(2)));
    EXPECT_FALSE(L::seenBefore(list, address(1)));
    EXPECT_FALSE(L::seenBefore(list, address(2)));  // address 1 pushed out address 2
}

}  // namespace
