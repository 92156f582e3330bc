/*
 * Checks how scanCss sorts the addresses in a style sheet into two lists, pictures and imports. A
 * table pairs a sheet with what both lists must hold, and one loop compares both, so an empty list
 * in a row asserts that nothing landed there. A check after the loop runs a large sheet that is
 * one unclosed comment.
 */
#include "links/css.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>


namespace {

using pictorva::links::CssScan;
using pictorva::links::scanCss;
using List = std::vector<std::string>;

TEST(ScanCss, PicturesAndImports) {
    struct Case {
        const char* what;
        std::string css;
        List pictures;
        List imports;
    };
    // Backslashes pass through two readers. C++ turns a\\)b.jpg into a\)b.jpg, and the scan then
    // gives a)b.jpg. In \\2f x.png the space ends the hexadecimal escape and goes with it, so the
    // result is /x.png.
    const Case cases[] = {
        {"url() in every form",
         ".a{background:url(a.jpg)}.b{background:URL( \"b.png\" )}.c{background:url('c.gif')}",
         {"a.jpg", "b.png", "c.gif"},
         {}},
        {"escapes undone",
         ".a{background:url(a\\)b.jpg)} .b{background:url(\"q\\\"\\2f x.png\")}",
         {"a)b.jpg", "q\"/x.png"},
         {}},
        {"comments and strings hold no url()",
         "/* .x{background:url(no1.jpg)} */ .a::before{content:\"url(no2.jpg)\"}"
         ".b{background:url(yes.jpg)} .c{content:'/*'} .d{background:url(yes2.jpg)}",
         {"yes.jpg", "yes2.jpg"},
         {}},
        {"image-set candidates, strings and url()s, not its type()",
         ".a{background-image:-webkit-image-set(\"a1.png\" 1x, url(a2.png) 2x);"
         "background-image:image-set(\"b.avif\" type(\"image/avif\"), 'b.jpg' type('image/jpeg'))}",
         {"a1.png", "a2.png", "b.avif", "b.jpg"},
         {}},
        {"@import by string and by url(), with media after",
         "@import \"base.css\"; @IMPORT url(print.css) print; @import url('x.css') layer(a);"
         ".a{background:url(after.png)}",
         {"after.png"},
         {"base.css", "print.css", "x.css"}},
        {"fonts, fragments, data: and other functions are no pictures",
         "@font-face{font-family:F;src:url(f.woff2) format(\"woff2\"),url(f.ttf)}"
         ".a{filter:url(#blur);mask:url(data:image/svg+xml,abc);background:myurl(no.png)}"
         ".b{background:url(after-font.svg)}",
         {"after-font.svg"},
         {}},
        {"bad url()s are dropped whole",
         ".a{background:url(a b.jpg)} .b{background:url(\"c.jpg\" x)} .c{background:url(ok.jpg)}",
         {"ok.jpg"},
         {}},
        {"unclosed comment, string and url() end the sheet",
         ".a{background:url(open.jpg",
         {"open.jpg"},
         {}},
    };
    for (const Case& c : cases) {
        const CssScan got = scanCss(c.css);
        EXPECT_EQ(got.pictures, c.pictures) << c.what;
        EXPECT_EQ(got.imports, c.imports) << c.what;
    }
    EXPECT_TRUE(scanCss("/* " + std::string(1 << 20, 'u') + "url(x.jpg)").pictures.empty());
}

}  // namespace
