#include <gtest/gtest.h>

#include <boost/regex.hpp>
#include <random>
#include <string>
#include <vector>

#include "links/links.h"

namespace {

using pictorva::links::captureAll;
using pictorva::links::extractLinks;
using pictorva::links::LinkKind;
using pictorva::links::stripQuotes;
using List = std::vector<std::string>;

struct ExtractCase {
    const char* what;
    LinkKind kind;
    std::string page;
    List expected;
};

TEST(ExtractLinks, ValuesAsTheTagsGiveThem) {
    const ExtractCase cases[] = {
        {"capitals, spaces around =, further attribute",
         LinkKind::Anchor,
         "<A HREF = \"http://x.com/a.html\" target=\"_blank\">",
         {"http://x.com/a.html"}},
        {"single-quoted value stops at its space", LinkKind::Image, "<img src='a b.jpg'>", {"a"}},
        {"slash right after the quote stays", LinkKind::Image, "<img src=\"x.jpg\"/>", {"x.jpg/"}},
        {"slash after a space goes", LinkKind::Image, "<img src=\"x.jpg\" />", {"x.jpg"}},
        {"# and empty values are skipped",
         LinkKind::Anchor,
         "<a href=\"#\">1</a><a href=\"\">2</a><a href=#top>3</a>",
         {"#top"}},
        {"line break between name and src", LinkKind::Image, "<img\r\nsrc=\"p.gif\"\n>", {"p.gif"}},
        {"duplicates stay, page order",
         LinkKind::Image,
         "<img src=a.jpg><p><img src=b.jpg><img src=a.jpg>",
         {"a.jpg", "b.jpg", "a.jpg"}},
        {"area, abbr and audio are a-tags too",
         LinkKind::Anchor,
         "<area href=m.html><abbr src=t.txt><audio src=s.mp3>",
         {"m.html", "t.txt", "s.mp3"}},
        // "<img" is the whole test: a longer name matches, <image> does not.
        {"img followed by anything",
         LinkKind::Image,
         "<IMGX SRC=up.png><image src=no.png>",
         {"up.png"}},
        {"kinds do not mix", LinkKind::Image, "<a href=x.html><b src=y.jpg>", {}},
        {"data-src before src wins",
         LinkKind::Image,
         "<img data-src=\"big.jpg\" src=\"s.gif\">",
         {"big.jpg"}},
        {"srcset is passed over",
         LinkKind::Image,
         "<img srcset=\"a.jpg 2x\" src=\"b.jpg\">",
         {"b.jpg"}},
        {"first of href and src", LinkKind::Anchor, "<a src=1.jpg href=2.html>", {"1.jpg"}},
        {"no attribute, no value", LinkKind::Anchor, "<a name=top>here</a>", {}},
        {"star cuts the value", LinkKind::Image, "<img src=a*b.jpg>", {"a"}},
        {"space after = then >", LinkKind::Image, "<img src= >", {}},
        {"ideographic space removed",
         LinkKind::Image,
         "<img src=a\xE3\x80\x80"
         "b.jpg>",
         {"ab.jpg"}},
        {"vertical tab and form feed end the value",
         LinkKind::Image,
         "<img src=a\vb><img src=c\fd>",
         {"a", "c"}},
        {"other bytes are ordinary",
         LinkKind::Image,
         "<img src=\xE5\x9B\xBE.jpg><img src=a\xA0\x85\x1C.png>",
         {"\xE5\x9B\xBE.jpg", "a\xA0\x85\x1C.png"}},
        {"schemes and scripts unchanged",
         LinkKind::Anchor,
         "<a href=javascript:void(0)><a href=mailto:a@b.c><a href=../up.html>",
         {"javascript:void(0)", "mailto:a@b.c", "../up.html"}},
        {"> inside a quoted value ends the tag",
         LinkKind::Anchor,
         "<a title=\"1>2\" href=x.html>",
         {}},
        {"an unclosed tag takes the next tag's >",
         LinkKind::Anchor,
         "<a <a href=x.html>",
         {"x.html"}},
        {"a tag without > gives nothing",
         LinkKind::Image,
         "<img src=a.jpg><img src=b.jpg",
         {"a.jpg"}},
        {"empty page", LinkKind::Anchor, "", {}},
    };
    for (const ExtractCase& c : cases) {
        EXPECT_EQ(extractLinks(c.page, c.kind), c.expected) << c.what;
    }
}

// The plain regexes applied as written, on small inputs only.
List reference(const std::string& page, LinkKind kind) {
    const auto flags = boost::regex::perl | boost::regex::icase;
    boost::regex tag(kind == LinkKind::Image ? "<img.*?>" : "<a.*?>", flags);
    boost::regex attribute("(src|href)\\s*=\\s*(.*?)[>\\s*]", flags);
    List out;
    for (boost::sregex_iterator it(page.begin(), page.end(), tag), end; it != end; ++it) {
        std::string tagText = it->str();
        boost::smatch m;
        if (!boost::regex_search(tagText, m, attribute)) continue;
        std::string v;
        for (char c : m[2].str()) {
            if (c != '"' && c != '\'' && c != ' ') v.push_back(c);
        }
        for (std::size_t p; (p = v.find("\xE3\x80\x80")) != std::string::npos;) v.erase(p, 3);
        if (!v.empty() && v != "#") out.push_back(v);
    }
    return out;
}

TEST(ExtractLinks, SameResultsAsThePlainRegexesOnTagSoup) {
    // Whole attribute starts are frequent enough that most pages give values.
    // clang-format off
    const std::vector<std::string> pieces = {
        "<a", "<A", "<img", "<IMG", "<iMg", "<", ">", ">", " ", "\t", "\r\n", "\v", "\f",
        "src", "SRC", "href", "HrEf", "=", " = ", "\"", "'", "*", "/", "x", ".jpg", "#", "#x",
        "set", "data-", "bbr", "mage", "sr", "ref", "=\"", "\" ", "\"/>",
        "\xA0", "\x85", "\x1C", "\xE3\x80\x80", "\xE5\x9B\xBE",
        " src=", "href=", "<img src=", "<a href=", "<img src=\"", "<a href='"};
    // clang-format on
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(1, 40);
    for (int round = 0; round < 3000; ++round) {
        std::string page;
        for (int n = length(rng); n > 0; --n) page += pieces[pick(rng)];
        for (LinkKind kind : {LinkKind::Anchor, LinkKind::Image}) {
            ASSERT_EQ(extractLinks(page, kind), reference(page, kind)) << "page: " << page;
        }
    }
}

TEST(ExtractLinks, PathologicalPagesFinishWithTheRightResult) {
    std::string unclosed;
    while (unclosed.size() < (2u << 20)) unclosed += "<a<img src=";
    std::string giantTag = "<img ";
    while (giantTag.size() < (2u << 20)) giantTag += "alt=y ";
    giantTag += "src=x.jpg>";
    std::string manyStarts;
    while (manyStarts.size() < (2u << 20)) manyStarts += "<a";
    manyStarts += " href=far.html>";

    List links;
    EXPECT_NO_THROW(links = extractLinks(unclosed, LinkKind::Anchor));
    EXPECT_TRUE(links.empty());
    EXPECT_NO_THROW(links = extractLinks(unclosed, LinkKind::Image));
    EXPECT_TRUE(links.empty());
    EXPECT_EQ(extractLinks(giantTag, LinkKind::Image), List{"x.jpg"});
    // One tag from the first "<a" to the only ">".
    EXPECT_EQ(extractLinks(manyStarts, LinkKind::Anchor), List{"far.html"});
}

TEST(CaptureAll, GroupOneOfEveryMatch) {
    const std::string answer = "\"objURL\":\"http://a/1.jpg\",\"OBJURL\":\"http://a/\n2.jpg\"";
    EXPECT_EQ(captureAll(answer, "\"objurl\":\"(.*?)\""),
              (List{"http://a/1.jpg", "http://a/\n2.jpg"}));
    EXPECT_EQ(captureAll("a1 b c2", "(\\d)|b"), (List{"1", "", "2"}));
    EXPECT_EQ(captureAll("no digits", "(\\d+)"), List{});
    EXPECT_EQ(captureAll("", "(x)"), List{});
}

TEST(CaptureAll, BadPatternsAndRunawayMatchesGiveNoException) {
    List found;
    EXPECT_NO_THROW(found = captureAll("(abc", "(ab"));
    EXPECT_TRUE(found.empty());
    // The second alternative backtracks without end on the run of a's and
    // the regex library gives up; the matches before it stay.
    EXPECT_NO_THROW(found = captureAll("k1 k2 " + std::string(60, 'a'), "(k\\d)|(a|aa)+b"));
    EXPECT_EQ(found, (List{"k1", "k2"}));
}

TEST(StripQuotes, RemovesBothQuoteKindsOnly) {
    EXPECT_EQ(stripQuotes("\"a'b\" c'"), "ab c");
    EXPECT_EQ(stripQuotes("\xE5\x9B\xBE\"x"), "\xE5\x9B\xBEx");
    EXPECT_EQ(stripQuotes(""), "");
}

}  // namespace
