/*
 * Checks extractLinks, which takes a page and a LinkKind and returns the values of that kind as
 * plain strings. A row runs one page for one kind, so a page with other tags in it also shows what
 * is left out. Values come back with their character references decoded but otherwise unresolved:
 * ../up.html stays relative and mailto: links are kept.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "links/links.h"

namespace {

using pictorva::links::extractLinks;
using pictorva::links::LinkKind;
using List = std::vector<std::string>;

struct ExtractCase {
    const char* what;
    LinkKind kind;
    std::string page;
    // Compared as a whole vector, so order and repeats count: a.jpg, b.jpg, a.jpg must come back
    // as three entries.
    List expected;
};

// extractLinks hands on what scanPage finds (tested in html_test.cpp):
// picture values for Image, <a>/<area> links for Anchor.
TEST(ExtractLinks, ValuesAsTheTagsGiveThem) {
    // The bytes \xA0\x85\x1C are not valid UTF-8 and must come back unchanged. A hexadecimal
    // escape in C++ takes in as many hex digits as follow it, so the dot after \x1C is what ends
    // it.
    const ExtractCase cases[] = {
        {"capitals, spaces around =, further attribute",
         LinkKind::Anchor,
         "<A HREF = \"http://x.com/a.html\" target=\"_blank\">",
         {"http://x.com/a.html"}},
        {"quoted values keep their spaces", LinkKind::Image, "<img src='a b.jpg'>", {"a b.jpg"}},
        {"slash after the quote closes the tag",
         LinkKind::Image,
         "<img src=\"x.jpg\"/>",
         {"x.jpg"}},
        {"empty values are skipped",
         LinkKind::Anchor,
         "<a href=\"\">2</a><a href=#top>3</a>",
         {"#top"}},
        {"line break between name and src", LinkKind::Image, "<img\r\nsrc=\"p.gif\"\n>", {"p.gif"}},
        {"duplicates stay, page order",
         LinkKind::Image,
         "<img src=a.jpg><p><img src=b.jpg><img src=a.jpg>",
         {"a.jpg", "b.jpg", "a.jpg"}},
        {"area links, but no other tags starting with a",
         LinkKind::Anchor,
         "<area href=m.html><abbr src=t.txt><audio src=s.mp3>",
         {"m.html"}},
        {"kinds do not mix", LinkKind::Image, "<a href=x.html><b src=y.jpg>", {}},
        {"the picture's best address",
         LinkKind::Image,
         "<img data-src=\"big.jpg\" src=\"s.gif\"><img srcset=\"a.jpg 2x\" src=\"b.jpg\">",
         {"big.jpg", "a.jpg"}},
        {"references decoded", LinkKind::Anchor, "<a href=\"?a=1&amp;b=2\">", {"?a=1&b=2"}},
        {"other bytes are ordinary",
         LinkKind::Image,
         "<img src=\xE5\x9B\xBE.jpg><img src=a\xA0\x85\x1C.png>",
         {"\xE5\x9B\xBE.jpg", "a\xA0\x85\x1C.png"}},
        {"schemes and scripts unchanged",
         LinkKind::Anchor,
         "<a href=javascript:void(0)><a href=mailto:a@b.c><a href=../up.html>",
         {"javascript:void(0)", "mailto:a@b.c", "../up.html"}},
        {"> inside a quoted value does not end the tag",
         LinkKind::Anchor,
         "<a title=\"1>2\" href=x.html>",
         {"x.html"}},
        {"a tag without > gives nothing",
         LinkKind::Image,
         "<img src=a.jpg><img src=b.jpg",
         {"a.jpg"}},
        {"empty page", LinkKind::Anchor, "", {}},
    };
    for (const ExtractCase& c : cases) {
        // An img gives one value here. In the row on the best address, data-src wins over s.gif
        // and the 2x candidate over b.jpg, so two elements give two strings.
        EXPECT_EQ(extractLinks(c.page, c.kind), c.expected) << c.what;
    }
}

}  // namespace
