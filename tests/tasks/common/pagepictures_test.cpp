// What the engines are given for a page: the resolved picture addresses in
// element order, once each, then the <a> links to picture files, and the
// links to walk.
#include "tasks/common/pagepictures.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace pictorva;
using namespace pictorva::tasks;
using namespace std::literals;

namespace {

// The address every relative link below resolves against. "l.jpg" lands in /news/2024/, "/big.jpg"
// at the root of the host, "//cdn.example.net/p.jpg" takes only the http scheme, and "?page=2"
// keeps the path but replaces id=7.
const char* kPage = "http://www.example.com/news/2024/story.html?id=7";

// Gives only the addresses to fetch, in the order linksOfPage returned them and without sorting or
// removing repeats, so a comparison with a List also checks order and uniqueness.
std::vector<std::string> addresses(const std::string& html, KindSet kinds = allKinds()) {
    std::vector<std::string> out;
    // Naming the member directly in the loop header keeps a returned temporary alive for the whole
    // loop. Fetching it through an accessor function would not do so before C++23.
    for (const PictureCandidate& c : linksOfPage(html, kPage, kinds).pictures)
        out.push_back(c.address);
    return out;
}

using List = std::vector<std::string>;

TEST(PagePictures, RealWorldMarkupGivesTheBestAddressOfEachElement) {
    struct Case {
        const char* what;
        // The raw strings use the delimiter h because markup such as url('/bg.jpg')" contains a
        // parenthesis followed by a quote, which would end a plain raw string early.
        std::string html;
        // An empty list is an expectation too: img markup inside a script, comment, textarea or
        // title is text, and javascript: or data: values are nothing to fetch.
        List expected;
    } cases[] = {
        {"srcset by width",
         R"h(<img src="s.jpg" srcset="s.jpg 320w, m.jpg 640w, l.jpg 1280w">)h",
         {"http://www.example.com/news/2024/l.jpg"}},
        {"srcset by density",
         R"h(<img src="a.jpg" srcset="a.jpg, a@2x.jpg 2x">)h",
         {"http://www.example.com/news/2024/a@2x.jpg"}},
        {"picture sources",
         R"h(<picture><source srcset="/w.webp 800w, /w2.webp 1600w" type="image/webp">)h"
         R"h(<img src="/f.jpg"></picture>)h",
         {"http://www.example.com/w2.webp"}},
        {"lazy attribute over a placeholder",
         R"h(<img src="data:image/gif;base64,R0lGOD" data-src="/big.jpg">)h",
         {"http://www.example.com/big.jpg"}},
        {"lazy original",
         R"h(<img src="/blank.gif" data-original="/photo.jpg">)h",
         {"http://www.example.com/photo.jpg"}},
        {"noscript fallback",
         R"h(<noscript><img src="/ns.jpg"></noscript>)h",
         {"http://www.example.com/ns.jpg"}},
        {"inline style",
         R"h(<div style="background-image: url('/bg.jpg')"></div>)h",
         {"http://www.example.com/bg.jpg"}},
        {"og:image",
         R"h(<meta property="og:image" content="https://cdn.example.net/og.jpg">)h",
         {"https://cdn.example.net/og.jpg"}},
        {"protocol-relative",
         R"h(<img src="//cdn.example.net/p.jpg">)h",
         {"http://cdn.example.net/p.jpg"}},
        {"character references",
         R"h(<img src="/i.jpg?a=1&amp;b=2&#38;c=%C3%A9">)h",
         {"http://www.example.com/i.jpg?a=1&b=2&c=%C3%A9"}},
        {"entities in names",
         R"h(<img src="/caf&eacute;.jpg">)h",
         {"http://www.example.com/caf%C3%A9.jpg"}},
        {"query after the extension",
         R"h(<img src="photo.jpg?w=800&h=600">)h",
         {"http://www.example.com/news/2024/photo.jpg?w=800&h=600"}},
        {"base href",
         R"h(<base href="http://img.example.org/root/"><img src="x.png">)h",
         {"http://img.example.org/root/x.png"}},
        {"a folder with a dot",
         R"h(<img src="/v1.2/x.jpg">)h",
         {"http://www.example.com/v1.2/x.jpg"}},
        {"value with spaces and a star",
         R"h(<img src=" /a b*.jpg ">)h",
         {"http://www.example.com/a%20b*.jpg"}},
        {"extension-less picture source",
         R"h(<img src="/image?id=5">)h",
         {"http://www.example.com/image?id=5"}},
        {"img inside a script, a comment, a textarea",
         "<script>document.write('<img src=\"/s.jpg\">')</script><!-- <img src=\"/c.jpg\"> -->"
         "<textarea><img src=\"/t.jpg\"></textarea><title><img src=\"/ti.jpg\"></title>",
         {}},
        {"the same picture twice, a fragment apart",
         R"h(<img src="/p.jpg"><img src="/p.jpg#x"><img src="http://WWW.EXAMPLE.COM:80/p.jpg">)h",
         {"http://www.example.com/p.jpg"}},
        {"links to pictures come after the picture sources",
         R"h(<a href="/full/1.jpg"><img src="/thumb/1.jpg"></a><a href="/about">about</a>)h",
         {"http://www.example.com/thumb/1.jpg", "http://www.example.com/full/1.jpg"}},
        {"new kinds",
         R"h(<img src="/a.webp"><img src="/b.avif"><img src="/c.svg">)h",
         {"http://www.example.com/a.webp", "http://www.example.com/b.avif",
          "http://www.example.com/c.svg"}},
        {"no address", R"h(<img src="javascript:void(0)"><img src=""><img src="data:x">)h", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(addresses(c.html), c.expected) << c.what;
}

// A listing shows the address as the page wrote it, fragment and all; the
// picture itself (fetched, named, counted once) is the address without it.
TEST(PagePictures, ListedAddressesKeepTheirFragment) {
    using Pair = std::pair<std::string, std::string>;
    // In the escaped ampersand case the 600w candidate wins. Decoding &amp; gives
    // "q=98&w=600#038;ssl=1", where the leftover '#' starts a fragment, so the fetched address
    // stops at w=600 and the listed one keeps the rest. For /p.jpg#one, /p.jpg and /p.jpg#two a
    // single entry remains, listed with #one because it came first. A bare '#' at the end, as in
    // /q.svg#, also survives in the listed form only.
    struct Case {
        const char* what;
        std::string html;
        std::vector<Pair> expected;  // address, listed address
    } cases[] = {
        {"HubSpot's og:image",
         R"h(<meta property="og:image" content="https://blog.example.com/hubfs/a.jpg#keepProtocol">)h",
         {{"https://blog.example.com/hubfs/a.jpg",
           "https://blog.example.com/hubfs/a.jpg#keepProtocol"}}},
        {"WordPress's escaped ampersand that lost its own '&' starts a fragment",
         R"h(<img src="data:image/gif;base64,R0lGOD" data-srcset="https://i0.wp.com/s.example/b.png?q=98&amp;w=300#038;ssl=1 300w, https://i0.wp.com/s.example/b.png?q=98&amp;w=600#038;ssl=1 600w">)h",
         {{"https://i0.wp.com/s.example/b.png?q=98&w=600",
           "https://i0.wp.com/s.example/b.png?q=98&w=600#038;ssl=1"}}},
        {"once per page, in the first form met",
         R"h(<img src="/p.jpg#one"><img src="/p.jpg"><img src="/p.jpg#two"><img src="/q.svg#">)h",
         {{"http://www.example.com/p.jpg", "http://www.example.com/p.jpg#one"},
          {"http://www.example.com/q.svg", "http://www.example.com/q.svg#"}}},
        {"a link to a picture keeps it; the page to walk does not",
         R"h(<a href="/full/1.jpg#zoom">1</a>)h",
         {{"http://www.example.com/full/1.jpg", "http://www.example.com/full/1.jpg#zoom"}}},
    };
    for (const Case& c : cases) {
        const PageLinks found = linksOfPage(c.html, kPage, allKinds());
        std::vector<Pair> got;
        for (const PictureCandidate& p : found.pictures)
            got.emplace_back(p.address, listedAddressOf(p));
        // Pairs are compared as a whole, so a fragment that slips into the fetched address fails
        // just as one lost from the listed address does.
        EXPECT_EQ(got, c.expected) << c.what;
        for (const std::string& page : found.pages)
            EXPECT_EQ(page.find('#'), std::string::npos) << c.what;
    }
}

// The kinds are bits joined with |. With Jpg alone the icon is left out; with Ico added it
// appears, but after the img, although its link element stands first in the markup.
TEST(PagePictures, IconsOnlyWhenIcoIsWanted) {
    const std::string html =
        R"h(<link rel="shortcut icon" href="/favicon.ico"><img src="/p.jpg">)h";
    EXPECT_EQ(addresses(html, kindBit(PictureKind::Jpg)), (List{"http://www.example.com/p.jpg"}));
    // The parentheses around List{...} are needed: the preprocessor does not treat braces as
    // grouping, so the comma between the two addresses would otherwise split the macro's
    // arguments.
    EXPECT_EQ(addresses(html, kindBit(PictureKind::Jpg) | kindBit(PictureKind::Ico)),
              (List{"http://www.example.com/p.jpg", "http://www.example.com/favicon.ico"}));
}

// "#top" and "story.html?id=7#c" both lead back to kPage once the fragment is gone, so neither is
// listed. other.html#a and other.html#b become one page, mailto: is no page, and "../" climbs from
// /news/2024/ to /news/. Order is that of first appearance.
TEST(PagePictures, PagesToWalkAreAddressesWithoutFragments) {
    const std::string html =
        R"h(<a href="#top">top</a><a href="story.html?id=7#c">comments</a>)h"
        R"h(<a href="?page=2">2</a><a href="other.html#a">o</a><a href="other.html#b">o</a>)h"
        R"h(<a href="mailto:x@example.com">m</a><a href="../">up</a>)h";
    const PageLinks found = linksOfPage(html, kPage, allKinds());
    EXPECT_EQ(found.pages, (List{"http://www.example.com/news/2024/story.html?page=2",
                                 "http://www.example.com/news/2024/other.html",
                                 "http://www.example.com/news/"}));
    // None of these links ends in a picture extension, so they count as pages only.
    EXPECT_TRUE(found.pictures.empty());
}

// Pages in other encodings, a few lines of the markup such sites write, in
// their real bytes: every address as a browser requests it.
TEST(PagePictures, PagesInTheirOwnEncodings) {
    // Paths are expected as percent-encoded UTF-8, but queries in the page's own encoding: with
    // the GBK base href, the same two bytes give %E5%9B%BE in the path and stay %CD%BC in the
    // query. Text must be decoded before the address is parsed, since a second byte of 0x5C is a
    // backslash in ASCII and would be taken for a path separator. A UTF-8 byte order mark outranks
    // the charset in the meta element.
    struct Case {
        const char* what;
        // A std::string and not a char pointer, because one case contains NUL bytes. Its literal
        // needs the s suffix, which keeps the full length; without it the text would end at the
        // first NUL.
        std::string bytes;
        const char* contentType;
        List expected;
    } cases[] = {
        {"GBK by the header",
         "<img src=\"/\xCD\xBC\xC6\xAC/\xC3\xA8.jpg\" alt=\"\xC3\xA8\">",
         "text/html; charset=gb2312",
         {"http://www.example.com/%E5%9B%BE%E7%89%87/%E7%8C%AB.jpg"}},
        {"GBK query in GBK, path in UTF-8",
         "<meta charset=\"gbk\"><a href=\"/s/\xCD\xBC.jpg?w=\xB4\xCA&amp;n=2\">x</a>",
         "text/html",
         {"http://www.example.com/s/%E5%9B%BE.jpg?w=%B4%CA&n=2"}},
        {"GB18030 four-byte character",
         "<meta charset=gb18030><img src=\"\x95\x32\x82\x36.png\">",
         "",
         {"http://www.example.com/news/2024/%F0%A0%80%80.png"}},
        {"Big5 second byte 0x5C keeps the path whole",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=big5\">"
         "<img src=\"/enc/\xA5\x5C\xAF\xE0.jpg\">",
         "",
         {"http://www.example.com/enc/%E5%8A%9F%E8%83%BD.jpg"}},
        {"Shift_JIS second byte 0x5C keeps the path whole",
         "<meta charset=Shift_JIS><img src=\"\x8E\xCA\x90\x5E/\x95\x5C\x8E\xA6.jpg\">",
         "",
         {"http://www.example.com/news/2024/%E5%86%99%E7%9C%9F/%E8%A1%A8%E7%A4%BA.jpg"}},
        {"EUC-KR",
         "<meta charset=euc-kr><img src=\"/\xC7\xD1.jpg?t=\xC7\xD1\">",
         "",
         {"http://www.example.com/%ED%95%9C.jpg?t=%C7%D1"}},
        {"windows-1252 under the latin1 label",
         "<meta charset=latin1><img src=\"/caf\xE9.jpg?c=\xE9\">",
         "",
         {"http://www.example.com/caf%C3%A9.jpg?c=%E9"}},
        {"UTF-8 BOM over a wrong meta",
         "\xEF\xBB\xBF<meta charset=gbk><img src=\"/\xE5\x9B\xBE.jpg\">",
         "",
         {"http://www.example.com/%E5%9B%BE.jpg"}},
        {"base href resolved with the page's encoding",
         "<meta charset=gbk><base href=\"/\xCD\xBC/\"><img src=\"a.jpg?\xCD\xBC\">",
         "",
         {"http://www.example.com/%E5%9B%BE/a.jpg?%CD%BC"}},
        // A NUL is a character of the page: what follows it is still read, and
        // inside a value it is U+FFFD.
        {"NUL between tags and inside a value",
         "<img src=\"/a.jpg\">\0<img src=\"/b.jpg\">\0\0<img src=\"/c\0d.jpg\">"s,
         "",
         {"http://www.example.com/a.jpg", "http://www.example.com/b.jpg",
          "http://www.example.com/c%EF%BF%BDd.jpg"}},
    };
    for (const Case& c : cases) {
        List got;
        // Calls linksOfPage directly because addresses() has no way to pass a content type, which
        // the case with its charset in the header depends on.
        for (const PictureCandidate& p :
             linksOfPage(c.bytes, kPage, allKinds(), {}, c.contentType).pictures)
            got.push_back(p.address);
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

}  // namespace
