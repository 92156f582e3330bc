// What the engines are given for a page: the resolved picture addresses in
// element order, once each, then the <a> links to picture files, and the
// links to walk.
#include "tasks/common/pagepictures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pictorva;
using namespace pictorva::tasks;

namespace {

const char* kPage = "http://www.example.com/news/2024/story.html?id=7";

std::vector<std::string> addresses(const std::string& html, KindSet kinds = allKinds()) {
    std::vector<std::string> out;
    for (const PictureCandidate& c : linksOfPage(html, kPage, kinds).pictures)
        out.push_back(c.address);
    return out;
}

using List = std::vector<std::string>;

TEST(PagePictures, RealWorldMarkupGivesTheBestAddressOfEachElement) {
    struct Case {
        const char* what;
        std::string html;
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

TEST(PagePictures, IconsOnlyWhenIcoIsWanted) {
    const std::string html =
        R"h(<link rel="shortcut icon" href="/favicon.ico"><img src="/p.jpg">)h";
    EXPECT_EQ(addresses(html, kindBit(PictureKind::Jpg)), (List{"http://www.example.com/p.jpg"}));
    EXPECT_EQ(addresses(html, kindBit(PictureKind::Jpg) | kindBit(PictureKind::Ico)),
              (List{"http://www.example.com/p.jpg", "http://www.example.com/favicon.ico"}));
}

TEST(PagePictures, PagesToWalkAreAddressesWithoutFragments) {
    const std::string html =
        R"h(<a href="#top">top</a><a href="story.html?id=7#c">comments</a>)h"
        R"h(<a href="?page=2">2</a><a href="other.html#a">o</a><a href="other.html#b">o</a>)h"
        R"h(<a href="mailto:x@example.com">m</a><a href="../">up</a>)h";
    const PageLinks found = linksOfPage(html, kPage, allKinds());
    EXPECT_EQ(found.pages, (List{"http://www.example.com/news/2024/story.html?page=2",
                                 "http://www.example.com/news/2024/other.html",
                                 "http://www.example.com/news/"}));
    EXPECT_TRUE(found.pictures.empty());
}

}  // namespace
