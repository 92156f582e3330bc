/*
 * Checks scanPage, which turns markup into pictures with their source, anchors, style sheets,
 * icons and a base address. Most tests are tables: picturesOf reduces a scan to pairs of value and
 * source, and expectPictures compares them with a row's list, so address, origin, order and number
 * are asserted at once. Tests of the other lists call scanPage directly. The tables go from one
 * img's choice among its attributes, through picture elements and other tags, to which text counts
 * as markup at all. The last test runs inputs of several megabytes through the same scan.
 */
#include "links/html.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using pictorva::links::PageScan;
using pictorva::links::PictureRef;
using pictorva::links::PictureSource;
using pictorva::links::scanPage;
using List = std::vector<std::string>;
using S = PictureSource;
using Pictures = std::vector<std::pair<std::string, PictureSource>>;

// Keeps the scan's order and its repeats, which makes the comparison strict: a missing, extra or
// moved picture fails the row.
Pictures picturesOf(const std::string& html) {
    Pictures out;
    // The loop reads a data member of a temporary PageScan. Binding to that member keeps the whole
    // scan alive until the loop ends; a function returning a reference in its place would not do
    // so before C++23.
    for (const PictureRef& p : scanPage(html).pictures) out.emplace_back(p.value, p.source);
    return out;
}

struct PictureCase {
    const char* what;
    std::string html;
    // The source is as much a part of the result as the address: a.jpg from data-src and a.jpg
    // from a noscript are two different entries.
    Pictures expected;
};

// EXPECT_EQ lets the remaining rows run after a failure. A failure is reported at the line in this
// helper, whichever test called it, so the row's text is what tells the rows apart.
void expectPictures(const std::vector<PictureCase>& cases) {
    for (const PictureCase& c : cases) EXPECT_EQ(picturesOf(c.html), c.expected) << c.what;
}

TEST(ScanPage, ImgSrcAndSrcset) {
    // An address in a srcset runs to the next space, so "a.jpg,b.jpg 2x" is one candidate. Commas
    // at its very end are cut off and end the candidate: "c.jpg,," is c.jpg without a size, which
    // counts as 1x and loses to b.jpg at 2x. Widths and densities are not converted into each
    // other here, so 10w beats 4x. The data: candidate would win at 900w, but it is passed over
    // before sizes matter.
    expectPictures({
        {"plain src", "<img src=\"a.jpg\" alt=\"x\">", {{"a.jpg", S::Src}}},
        {"largest width wins, wherever it stands",
         "<img src=s.jpg srcset=\"m.jpg 640w, l.jpg 1280w, t.jpg 320w\">",
         {{"l.jpg", S::Srcset}}},
        {"densities, a bare candidate is 1x",
         "<img srcset=\"one.jpg, three.jpg 3x, two.jpg 2x\">",
         {{"three.jpg", S::Srcset}}},
        {"a width beats any density",
         "<img srcset=\"x.jpg 4x, w.jpg 10w\">",
         {{"w.jpg", S::Srcset}}},
        {"equal sizes: the first", "<img srcset=\"a.jpg 2x, b.jpg 2x\">", {{"a.jpg", S::Srcset}}},
        {"commas inside an address are part of it",
         "<img srcset=\"/c/w_400,h_300/p.jpg 400w, /c/w_800,h_600/p.jpg 800w\">",
         {{"/c/w_800,h_600/p.jpg", S::Srcset}}},
        {"a comma splits only after a space: the rest is the address",
         "<img srcset=\"a.jpg,b.jpg 2x\">",
         {{"a.jpg,b.jpg", S::Srcset}}},
        {"commas ending an address are dropped",
         "<img srcset=\"b.jpg 2x, c.jpg,,\"><img srcset=\"d.jpg,\">",
         {{"b.jpg", S::Srcset}, {"d.jpg", S::Srcset}}},
        {"data: candidates are passed over",
         "<img srcset=\"data:image/gif;base64,R0lG 900w, real.jpg 300w\">",
         {{"real.jpg", S::Srcset}}},
        {"a srcset of placeholders leaves src",
         "<img src=r.jpg srcset=\"data:image/gif;base64,R0lG\">",
         {{"r.jpg", S::Src}}},
        {"empty src: nothing", "<img src=\"\"><img src=\"  \"><img alt=x>", {}},
        {"unquoted value with * is whole", "<img src=a*b.jpg>", {{"a*b.jpg", S::Src}}},
        {"spaces inside quotes stay, around them go",
         "<img src=\" a b.jpg \">",
         {{"a b.jpg", S::Src}}},
        {"names in any case, first of a repeated attribute",
         "<IMG SRC='first.jpg' src=second.jpg>",
         {{"first.jpg", S::Src}}},
        {"> inside a quoted value", "<img alt=\"1>2\" src=x.jpg>", {{"x.jpg", S::Src}}},
        {"self-closing and line breaks", "<img\r\nsrc=\"p.gif\"\n/>", {{"p.gif", S::Src}}},
        {"<image> is read as <img>", "<image src=i.png>", {{"i.png", S::Src}}},
        {"each element once, page order",
         "<img src=a.jpg><p><img src=b.jpg><img src=a.jpg>",
         {{"a.jpg", S::Src}, {"b.jpg", S::Src}, {"a.jpg", S::Src}}},
    });
}

TEST(ScanPage, LazyLoadingAttributes) {
    // Each name a lazy loader is known to copy over src.
    for (const char* name :
         {"data-src", "data-original", "data-lazy-src", "data-lazy", "data-url",
          "data-original-src", "data-hi-res-src", "data-full-src", "data-echo", "data-src-retina",
          "data-lazyload", "data-actualsrc", "data-img-src", "data-image", "data-delayed-url",
          "lazy-src", "original", "data-orig-file"}) {
        // A bare file name such as big.jpg is accepted under these names, while
        // data-file=photo.jpg in LazyAddressesByShape is not. The parentheses around Pictures{...}
        // are needed because the macro would otherwise split its arguments at the commas inside
        // the braces.
        EXPECT_EQ(picturesOf(std::string("<img src=\"blank.gif\" ") + name + "=\"big.jpg\">"),
                  (Pictures{{"big.jpg", S::Lazy}}))
            << name;
    }
    for (const char* name : {"data-srcset", "data-lazy-srcset", "data-original-set"}) {
        // The list is ranked as a srcset is, 900w over 300w, yet the source is Lazy: it tells
        // which attribute gave the address, not what form the value had.
        EXPECT_EQ(picturesOf(std::string("<img src=\"blank.gif\" ") + name +
                             "=\"s.jpg 300w, l.jpg 900w\">"),
                  (Pictures{{"l.jpg", S::Lazy}}))
            << name;
    }
    // Together these rows fix the order for one img: lazy srcset, srcset, lazy single address,
    // src. Sizes are compared within one list, not between lists, so b.jpg at 800w in data-srcset
    // beats small.jpg at 2000w in srcset. A value that cannot be used, such as "data:," or JSON,
    // gives way to the next in that order. On other elements a known name is not enough:
    // /news/320/p.jpg counts, /embed/video does not.
    expectPictures({
        {"data: placeholder src with data-src",
         "<img src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\" data-src=\"/p/1.jpg\">",
         {{"/p/1.jpg", S::Lazy}}},
        {"a lazy srcset replaces the page's srcset",
         "<img srcset=\"small.jpg 2000w\" data-srcset=\"a.jpg 400w, b.jpg 800w\">",
         {{"b.jpg", S::Lazy}}},
        {"srcset outranks a lazy single address, as it outranks src",
         "<img src=s.jpg data-src=m.jpg srcset=\"m.jpg 1x, l.jpg 2x\">",
         {{"l.jpg", S::Srcset}}},
        {"lazy srcset before lazy src",
         "<img data-lazy-src=a.jpg data-lazy-srcset=\"a.jpg 300w, b.jpg 1024w\">",
         {{"b.jpg", S::Lazy}}},
        {"data: and JSON lazy values fall back to src",
         "<img data-src=\"data:,\" src=a.jpg><img data-src='{\"default\":\"/x.img\"}' src=b.gif>",
         {{"a.jpg", S::Src}, {"b.gif", S::Src}}},
        {"lazy pictures on other elements when they name a picture file",
         "<div data-src=\"/news/320/p.jpg\"></div><span data-original=\"q.PNG?x=1\"></span>"
         "<div data-src=\"//widgets.example/likes/#id=1\"></div>"
         "<iframe data-src=\"/embed/video\"></iframe>",
         {{"/news/320/p.jpg", S::Lazy}, {"q.PNG?x=1", S::Lazy}}},
    });
}

TEST(ScanPage, PictureElement) {
    // The choice made from the sources takes the place of the first img, so l.webp comes before
    // after.jpg. That img uses the choice up: in the row with two of them, b.jpg is replaced by
    // a.jpg while c.jpg stands for itself. Without an img the choice must still come out, at
    // </picture> or at the end of the page. In the nested row the inner </picture> must not set
    // o.jpg free as a picture of its own.
    expectPictures({
        {"the first source's largest candidate, reported at the img",
         "<p><picture><source media=\"(min-width: 800px)\" srcset=\"l.webp 1600w, m.webp 800w\">"
         "<source srcset=\"s.webp 400w\"><img src=fallback.jpg alt=x></picture>"
         "<img src=after.jpg>",
         {{"l.webp", S::PictureSource}, {"after.jpg", S::Src}}},
        {"the img's own candidates are a fallback only, however large",
         "<picture><source srcset=\"a.jpg 500w\"><img srcset=\"b.jpg 900w\"></picture>",
         {{"a.jpg", S::PictureSource}}},
        {"lazy sources",
         "<picture><source srcset=\"data:image/gif;base64,R0lG\" data-srcset=\"r.jpg 700w\">"
         "<img src=\"data:,\" data-src=r-small.jpg></picture>",
         {{"r.jpg", S::PictureSource}}},
        {"sources of placeholders leave the img's choice",
         "<picture><source srcset=\"data:,\"><img src=p.gif data-src=real.jpg></picture>",
         {{"real.jpg", S::Lazy}}},
        {"no img: reported at </picture>",
         "<picture><source srcset=\"x.jpg\"></picture><img src=y.jpg>",
         {{"x.jpg", S::PictureSource}, {"y.jpg", S::Src}}},
        {"a second img in a picture is its own element",
         "<picture><source srcset=\"a.jpg 2x\"><img src=b.jpg><img src=c.jpg></picture>",
         {{"a.jpg", S::PictureSource}, {"c.jpg", S::Src}}},
        {"sources outside a picture belong to video",
         "<video><source src=movie.mp4 srcset=\"no.jpg\"></video>",
         {}},
        {"nested pictures are one",
         "<picture><picture><source srcset=\"n.jpg\"></picture>"
         "<img src=o.jpg></picture>",
         {{"n.jpg", S::PictureSource}}},
        {"never closed: reported at the end of the page",
         "<picture><source srcset=\"open.jpg\">",
         {{"open.jpg", S::PictureSource}}},
    });
}

// The picture saved is the first source of a picture type, whatever its
// media (the author's main one), at its largest candidate.
TEST(ScanPage, PictureChosenAsItsFirstSource) {
    // Sizes decide within a source, not between sources: 1240w wins over 620w, and the 1400w of
    // the next source plays no part. A type is compared without regard to case or outer spaces,
    // and an empty one counts as none. In the last row a density is turned into a width by the
    // img's width attribute: 2 x 1000 = 2000 beats 1600w, but 2 x 600 = 1200 loses to it.
    expectPictures({
        {"a small-screen source first wins over a larger desktop one",
         "<picture><source media=\"(max-width: 767px)\" srcset=\"w_1024.jpg 1024w\" "
         "sizes=100vw><source media=\"(min-width: 768px)\" srcset=\"w_2560.jpg 2560w\">"
         "<img src=w_2560.jpg></picture>",
         {{"w_1024.jpg", S::PictureSource}}},
        {"of a source's candidates the largest, though a later source is larger",
         "<picture><source media=\"(min-width: 980px)\" sizes=620px "
         "srcset=\"g.jpg?width=620&amp;dpr=2 1240w, g.jpg?width=620 620w\">"
         "<source media=\"(min-width: 740px)\" srcset=\"g.jpg?width=700&amp;dpr=2 1400w\">"
         "<img src=\"g.jpg?width=300\"></picture>",
         {{"g.jpg?width=620&dpr=2", S::PictureSource}}},
        {"type: a picture type or none; other types are passed over",
         "<picture><source type=\"video/mp4\" srcset=clip.mp4>"
         "<source type=\" IMAGE/AVIF \" srcset=a.avif>"
         "<source type=\"image/webp\" srcset=\"a.webp 2x\"><img src=a.jpg></picture>"
         "<picture><source type=\"\" srcset=b.webp><img src=b.jpg></picture>",
         {{"a.avif", S::PictureSource}, {"b.webp", S::PictureSource}}},
        {"no source of a picture type: the img",
         "<picture><source type=\"application/x-font\" srcset=f.jpg><img src=i.jpg></picture>",
         {{"i.jpg", S::Src}}},
        {"a source of placeholders only gives way to the next",
         "<picture><source srcset=\"data:image/gif;base64,R0lG 1x\">"
         "<source srcset=\"n.jpg 800w\"><img src=i.jpg></picture>",
         {{"n.jpg", S::PictureSource}}},
        {"a source of another medium still names the picture",
         "<picture><source media=print srcset=\"p.jpg 2x\"><img src=i.jpg></picture>",
         {{"p.jpg", S::PictureSource}}},
        {"a noscript inside the picture holds none of its sources",
         "<picture><noscript><source srcset=\"ns-2000.jpg 2000w\"><img src=ns.jpg></noscript>"
         "<source data-srcset=\"z-400.jpg 400w, z-1200.jpg 1200w\">"
         "<img src=\"data:,\" data-src=z-400.jpg></picture>",
         {{"ns.jpg", S::Noscript}, {"z-1200.jpg", S::PictureSource}}},
        {"a density competes by width where the img's width gives one",
         "<img width=1000 srcset=\"a-1600.jpg 1600w, a-2x.jpg 2x\">"
         "<img width=600 srcset=\"b-1600.jpg 1600w, b-2x.jpg 2x\">",
         {{"a-2x.jpg", S::Srcset}, {"b-1600.jpg", S::Srcset}}},
    });
}

// Attributes of names we do not know count by the shape of their value.
TEST(ScanPage, LazyAddressesByShape) {
    // Beside a real src an unknown name loses, so logo-190x25.png stays, while a data: src gives
    // way. Among unknown names the size word decides: large beats medium and mini. The file ending
    // must belong to the path, so /page.html?img=c.jpg is no picture. A noscript right after an
    // img replaces an address found this way: a-super.jpg is not reported, but b-super.jpg is,
    // since another img stands before the next noscript. Under the known name data-src both would
    // be reported, as NoscriptStyleMetaAndOtherSources shows.
    expectPictures({
        {"an img's address under a name of its own",
         "<img src=\"/static/blank.gif\" data-source-standard=\"https://cdn.example/p/a.jpg\">"
         "<img src=\"data:,\" data-item-thumb=\"//img.example/t/b.png?v=2\">",
         {{"https://cdn.example/p/a.jpg", S::Lazy}, {"//img.example/t/b.png?v=2", S::Lazy}}},
        {"of several sizes by name, the largest; beside a real src, the src",
         "<img src=\"data:,\" data-src-mini=\"//c.example/a-small.jpg\" "
         "data-src-large=\"//c.example/a-super.jpg\" data-src-medium=\"//c.example/a-l.jpg\">"
         "<img data-retina=\"/logo-380x50.png\" src=\"/logo-190x25.png\">",
         {{"//c.example/a-super.jpg", S::Lazy}, {"/logo-190x25.png", S::Src}}},
        {"a srcset-shaped list: its largest",
         "<img data-responsive=\"/r/a-400.jpg 400w, /r/a-1200.jpg 1200w\">",
         {{"/r/a-1200.jpg", S::Lazy}}},
        {"backgrounds and links a script fills in",
         "<div class=hero data-src-bg=\"/img/hero.webp\"></div>"
         "<a href=\"/gallery/5\" data-full-image=\"/big/5.jpg\">5</a>"
         "<map><area href=x data-lazy=\"/z/6.png\"></map><td background=\"/bg/paper.gif\">",
         {{"/img/hero.webp", S::Lazy},
          {"/big/5.jpg", S::Lazy},
          {"/z/6.png", S::Lazy},
          {"/bg/paper.gif", S::Style}}},
        {"a <noscript> fallback after the next img's place names the picture instead",
         "<img src=\"data:,\" data-src-large=\"//c.example/a-super.jpg\"><i></i>"
         "<noscript><img src=\"//c.example/a-large.jpg\"></noscript>"
         "<img src=\"data:,\" data-src-large=\"//c.example/b-super.jpg\"><img src=c.jpg>"
         "<noscript><img src=\"//c.example/c-large.jpg\"></noscript>",
         {{"//c.example/a-large.jpg", S::Noscript},
          {"//c.example/b-super.jpg", S::Lazy},
          {"c.jpg", S::Src},
          {"//c.example/c-large.jpg", S::Noscript}}},
        {"fallbacks, and the pictures of items linked in data (share buttons, cards)",
         "<img class=fallback src=\"\" data-fallback-src=\"/img/logo.svg\">"
         "<div data-link=\"https://t.example/2Kv\" data-image-src=\"//c.example/share.jpg\">"
         "<div data-url=\"https://example.com/articles/5\" data-img=\"/share/5.jpg\">"
         "<div data-url=\"/img/6.jpg\" data-src-bg=\"/img/6-bg.jpg\"></div>",
         {{"/img/6.jpg", S::Lazy}}},
        {"tracking, titles and captions are no pictures of the page",
         "<img src=a.jpg data-track-pixel=\"https://t.example/p.gif?id=1\" "
         "data-image-title=\"/IMG_0001.jpg\" data-caption=\"/x.jpg\" alt=\"/y.jpg\">",
         {{"a.jpg", S::Src}}},
        {"links to pages, JSON, bare names and text are no addresses",
         "<div data-permalink=\"https://example.com/2019/05/post/\" "
         "data-config='{\"image\":\"/a.jpg\"}' data-file=photo.jpg "
         "data-note=\"see /b.jpg for more\" data-next=\"/page.html?img=c.jpg\"></div>",
         {}},
        {"lists and templates are not one address, under any name",
         "<img src=a.jpg data-interchange=\"[/s.jpg, (small)], [/l.jpg, (large)]\">"
         "<img src=\"/640/b.jpg\" data-src=\"/{width}/b.jpg\">"
         "<img src=c.jpg data-src=\"[/c-small.jpg, (small)]\">",
         {{"a.jpg", S::Src}, {"/640/b.jpg", S::Src}, {"c.jpg", S::Src}}},
    });
}

TEST(ScanPage, StyleSheetsOfThePage) {
    // Attribute values are decoded before they are matched, so styl&#101;sheet is stylesheet,
    // &#105;con is icon and og&#x3A;image is og:image. An @import inside a style element joins the
    // same list as the link elements, in page order, while the strings in its image-set become
    // pictures.
    const PageScan scan = scanPage(
        "<link rel=stylesheet href=\"a.css?v=1&amp;t=2\"><link rel=preload as=style href=b.css>"
        "<link rel=\"alternate stylesheet\" href=c.css><link rel=\"styl&#101;sheet\" href=d.css>"
        "<style>@import url(\"e.css\"); @import 'f.css' screen;"
        ".x{background:-webkit-image-set(\"x1.png\" 1x, \"x2.png\" 2x)}</style>"
        "<link rel=\"&#105;con\" href=i.ico><meta property=\"og&#x3A;image\" content=og.jpg>");
    EXPECT_EQ(scan.styleSheets,
              (List{"a.css?v=1&t=2", "b.css", "c.css", "d.css", "e.css", "f.css"}));
    EXPECT_EQ(scan.icons, (List{"i.ico"}));
    // Built from the scan at hand instead of through picturesOf, so that sheets, icons and
    // pictures are shown to come from one pass over the page.
    Pictures pictures;
    for (const PictureRef& p : scan.pictures) pictures.emplace_back(p.value, p.source);
    EXPECT_EQ(pictures,
              (Pictures{{"x1.png", S::Sheet}, {"x2.png", S::Sheet}, {"og.jpg", S::Meta}}));
}

TEST(ScanPage, NoscriptStyleMetaAndOtherSources) {
    // References are undone before CSS is read: url(&quot;q.jpg&quot;) becomes url("q.jpg") and
    // then q.jpg. A repeated address is not merged, so a.jpg appears as Lazy and again as
    // Noscript. In an svg image href beats xlink:href, and on a preload the imagesrcset beats
    // href, giving p2.jpg at 2x. The same image tag is Other inside svg but Src once a p has
    // closed the svg, because it is then read as an img.
    expectPictures({
        {"noscript fallback is markup",
         "<img src=\"data:,\" data-src=\"a.jpg\"><noscript><img src=\"a.jpg\"></noscript>"
         "<img src=b.jpg>",
         {{"a.jpg", S::Lazy}, {"a.jpg", S::Noscript}, {"b.jpg", S::Src}}},
        {"every url() of an inline style, of any element",
         "<div style=\"background: url('a.jpg') no-repeat, URL( 'b.png' )\"></div>"
         "<a href=x style=\"background-image:url(c.gif)\">",
         {{"a.jpg", S::Style}, {"b.png", S::Style}, {"c.gif", S::Style}}},
        {"CSS escapes, and url()s that load nothing",
         "<i style=\"background:url(a\\)b.jpg) url(&quot;q.jpg&quot;) url(#clip) "
         "url(data:image/png;base64,iVBO) url(\\2f x.png)\"></i>",
         {{"a)b.jpg", S::Style}, {"q.jpg", S::Style}, {"/x.png", S::Style}}},
        {"background attributes set by script",
         "<div data-bg=\"/bg/1.jpg\"></div><div data-background-image=\"url(2.jpg)\"></div>"
         "<div data-background=\"#fff\"></div><section data-bgset=\"a.jpg 1x, b.jpg 2x\">",
         {{"/bg/1.jpg", S::Style}, {"2.jpg", S::Style}, {"b.jpg", S::Style}}},
        {"og:image and friends",
         "<meta property=\"og:image\" content=\"http://x/og.jpg\">"
         "<meta property=\"og:image:secure_url\" content=\"https://x/og.jpg\">"
         "<meta name=\"twitter:image\" content=\"/tw.jpg\">"
         "<meta name=\"TWITTER:IMAGE:SRC\" content=\"/tw2.jpg\">"
         "<meta itemprop=\"image\" content=\"/item.jpg\">"
         "<meta property=\"og:url\" content=\"http://x/page.html\">"
         "<meta name=\"image\" content=\"/not-microdata.jpg\">"
         "<link rel=\"image_src\" href=\"/share.jpg\">",
         {{"http://x/og.jpg", S::Meta},
          {"https://x/og.jpg", S::Meta},
          {"/tw.jpg", S::Meta},
          {"/tw2.jpg", S::Meta},
          {"/item.jpg", S::Meta},
          {"/share.jpg", S::Meta}}},
        {"poster, image inputs, svg images, preloads, objects",
         "<video poster=\"v.jpg\" src=\"v.mp4\"></video>"
         "<input type=IMAGE src=\"go.png\"><input type=text src=\"no.png\">"
         "<svg><image xlink:href=\"s1.png\"/><image href=\"s2.png\" xlink:href=\"no.png\"/></svg>"
         "<link rel=preload as=image href=\"p.jpg\" imagesrcset=\"p1.jpg 1x, p2.jpg 2x\">"
         "<link rel=preload as=image href=\"h.jpg\"><link rel=preload as=script href=no.js>"
         "<object data=\"o.svg\"></object><object data=\"movie.swf\"></object>",
         {{"v.jpg", S::Other},
          {"go.png", S::Other},
          {"s1.png", S::Other},
          {"s2.png", S::Other},
          {"p2.jpg", S::Other},
          {"h.jpg", S::Other},
          {"o.svg", S::Other}}},
        {"an HTML tag closes svg content", "<svg><p><image src=h.png>", {{"h.png", S::Src}}},
    });
}

TEST(ScanPage, TextThatHoldsNoTags) {
    // Pictures placed in text that is not markup show where a region was ended too early, and
    // those placed after it show where it was ended too late. "</scriptx>" does not end a script,
    // but "</script/" does. "<!-->" and "<!--->" are complete comments, so a.jpg and b.jpg after
    // them count. In "<a<img src=1.jpg>" the tag name is "a<img", which is neither an anchor nor
    // an img.
    expectPictures({
        {"script",
         "<script>var s = '<img src=no.jpg>';</script><img src=yes.jpg>",
         {{"yes.jpg", S::Src}}},
        {"script ends only at </script + space, / or >",
         "<SCRIPT>a='</scriptx><img src=no1.jpg>'</script ><img src=yes.jpg>"
         "<script>b='</script/><img src=yes2.jpg>",
         {{"yes.jpg", S::Src}, {"yes2.jpg", S::Src}}},
        {"a style element is CSS: its url()s count, never its tags",
         "<style>.a{background:url(yes.jpg)} /* <img src=no2.jpg> url(no3.jpg) */</style>",
         {{"yes.jpg", S::Sheet}}},
        {"textarea, title, iframe, xmp",
         "<textarea><img src=1.jpg></textarea><title><img src=2.jpg></TITLE>"
         "<iframe><img src=3.jpg></iframe><xmp><img src=4.jpg></xmp><img src=ok.jpg>",
         {{"ok.jpg", S::Src}}},
        {"comments, including the short ones",
         "<!-- <img src=1.jpg> --><!--><img src=a.jpg><!---><img src=b.jpg>"
         "<!-- x --!><img src=c.jpg><!----><img src=d.jpg>",
         {{"a.jpg", S::Src}, {"b.jpg", S::Src}, {"c.jpg", S::Src}, {"d.jpg", S::Src}}},
        {"doctype, bogus comments and CDATA outside svg end at >",
         "<!DOCTYPE html><? <img src=1.jpg> ?><![CDATA[ x ]]><img src=a.jpg>"
         "</ <img src=2.jpg>><img src=b.jpg>",
         {{"a.jpg", S::Src}, {"b.jpg", S::Src}}},
        {"CDATA inside svg runs to ]]>",
         "<svg><![CDATA[ <image href=no.png> > ]]><image href=yes.png></svg>",
         {{"yes.png", S::Other}}},
        {"plaintext takes the rest",
         "<img src=a.jpg><plaintext><img src=b.jpg>",
         {{"a.jpg", S::Src}}},
        {"< not followed by a letter is text",
         "a < b <3 <=> < img src=1.jpg><img src=a.jpg>",
         {{"a.jpg", S::Src}}},
        {"a tag name runs to a space", "<a<img src=1.jpg><img/src=a.jpg>", {{"a.jpg", S::Src}}},
        {"a tag the page never closes is dropped",
         "<img src=a.jpg><img src=\"b.jpg\"",
         {{"a.jpg", S::Src}}},
        {"an unclosed quote takes the rest", "<img alt=\"x><img src=b.jpg>", {}},
    });
}

TEST(ScanPage, CharacterReferencesInValues) {
    // Decoding has to come before a value is split up. The style holds &apos;/s?a&amp;b&apos;, and
    // the quotes that url() needs exist only once the references are undone.
    expectPictures({
        {"&amp; in an address",
         "<img src=\"/p?a=1&amp;b=2&amp;c=3\">",
         {{"/p?a=1&b=2&c=3", S::Src}}},
        {"in srcset and style too",
         "<img srcset=\"/i?w=1&amp;h=2 1x, /i?w=2&amp;h=4 2x\">"
         "<b style=\"background:url(&apos;/s?a&amp;b&apos;)\"></b>",
         {{"/i?w=2&h=4", S::Srcset}, {"/s?a&b", S::Style}}},
    });
    struct Case {
        const char* raw;
        const char* decoded;
    };
    // Numbers may lack the ";" and have leading zeros: &#0068 is 68, the letter D. 128 is read as
    // windows-1252 and gives the euro sign, E2 82 AC. Zero, surrogates and values above 0x10FFFF
    // give U+FFFD, EF BF BD. The longest name counts, so &notin; is one character and not &not;
    // with text after it. &notit; stays as written, because &not without ";" is followed by a
    // letter.
    const Case cases[] = {
        {"&lt;&gt;&quot;&apos;&AMP;", "<>\"'&"},
        {"&#65;&#x42;&#X43;&#0068", "ABCD"},
        {"&#128;&#x9F;&#x81;", "\xE2\x82\xAC\xC5\xB8\xC2\x81"},  // windows-1252, and 0x81 kept
        {"&#0;&#xD800;&#x110000;&#99999999999;",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"&#;&#x;&#xZ", "&#;&#x;&#xZ"},
        {"&eacute;&Eacute;&hellip;&rarr;", "\xC3\xA9\xC3\x89\xE2\x80\xA6\xE2\x86\x92"},
        {"&NotNestedGreaterGreater;&lang;", "\xE2\xAA\xA2\xCC\xB8\xE2\x9F\xA8"},
        // Legacy names work without ";" unless a letter, digit or "=" follows.
        {"a&amp", "a&"},
        {"?x&copy;&copy=1&copyX&copy.", "?x\xC2\xA9&copy=1&copyX\xC2\xA9."},
        {"&notit;&notin;&not;", "&notit;\xE2\x88\x89\xC2\xAC"},
        {"&nosuch; & &; &&amp;", "&nosuch; & &; &&"},
        {"bad \xFF\xFE bytes\xE3", "bad \xFF\xFE bytes\xE3"},
    };
    // An attribute value's decoding, seen through a link's address.
    auto decoded = [](const std::string& raw) {
        // The raw text is put between double quotes as it is, so a row must write a quote as a
        // reference; a plain one would end the attribute early. Outer spaces in a row would be
        // lost as well, since href values are trimmed.
        const List anchors = scanPage("<a href=\"" + raw + "\">").anchors;
        // If the page does not give exactly one anchor, the count is returned in angle brackets,
        // such as <0>. The row then fails with a readable message, and front() is not called on an
        // empty vector.
        return anchors.size() == 1 ? anchors.front() : "<" + std::to_string(anchors.size()) + ">";
    };
    for (const Case& c : cases) EXPECT_EQ(decoded(c.raw), c.decoded) << c.raw;
    // Kept out of the table because its fields are const char*, which end at the first NUL. The
    // length 3 makes the string hold a, NUL and b. The expected text is split before its b, since
    // \xBD followed by b would be read as one longer escape.
    EXPECT_EQ(decoded(std::string("a\0b", 3)),
              "a\xEF\xBF\xBD"
              "b");
}

TEST(ScanPage, AnchorsBaseAndIcons) {
    // A base without href does not use up the place of the first one, so target=_top is passed
    // over and cdn.example wins over second.example. Links and anchors with an empty href, or with
    // none, add nothing to their lists.
    const PageScan scan = scanPage(
        "<head><base target=_top><BASE HREF=\"http://cdn.example/a/?x=1&amp;y=2\">"
        "<base href=\"http://second.example/\">"
        "<link rel=\"icon\" href=\"/favicon.ico\"><link rel=\"shortcut icon\" href=\"s.ico\">"
        "<link rel=\"apple-touch-icon-precomposed\" href=\"t.png\"><link rel=mask-icon href=m.svg>"
        "<link rel=stylesheet href=s.css><link rel=\"icon\" href=\"\"></head>"
        "<a href=\"one.html\">1</a><a name=top>no href</a><a href=\"\">empty</a>"
        "<map><area shape=rect href=\"two.html\"></map><A HREF=\" three.jpg \">"
        "<a href=\"?p=2&amp;q=3\"><img src=in-link.jpg></a><a href=#top>");
    EXPECT_EQ(scan.baseHref, "http://cdn.example/a/?x=1&y=2");
    EXPECT_EQ(scan.icons, (List{"/favicon.ico", "s.ico", "t.png", "m.svg"}));
    // The value of " three.jpg " is trimmed, and #top is kept although it points into the page
    // itself. The link around an img is listed here while the img goes to the pictures.
    EXPECT_EQ(scan.anchors, (List{"one.html", "two.html", "three.jpg", "?p=2&q=3", "#top"}));
    // ASSERT stops the test here when the size is wrong, since the next line reads element 0 and
    // must not do so on an empty vector.
    ASSERT_EQ(scan.pictures.size(), 1u);
    EXPECT_EQ(scan.pictures[0].value, "in-link.jpg");

    EXPECT_EQ(scanPage("<a href=x>").baseHref, "");
    const PageScan empty = scanPage("");
    EXPECT_TRUE(empty.pictures.empty() && empty.anchors.empty() && empty.icons.empty());
}

// Appends whole units until size is reached, so the result can be longer than asked: "</scrip</"
// has 9 bytes, and a size of 10 gives 18. The extra unit.size() in reserve covers this. The unit
// must not be empty, or the string would not grow and the loop would not end.
std::string repeated(std::string_view unit, std::size_t size) {
    std::string s;
    s.reserve(size + unit.size());
    while (s.size() < size) s += unit;
    return s;
}

// Inputs that make a careless scanner quadratic or recursive; they finish
// here with the results the tokenizer rules give.
TEST(ScanPage, HostilePagesFinishWithSaneResults) {
    constexpr std::size_t kSize = 4u << 20;
    // No > occurs in these two inputs, so no tag is ever complete and nothing may be reported. A
    // scan that searched to the end of the page again from each < would need quadratic time.
    EXPECT_TRUE(scanPage(repeated("<a<img src=", kSize)).pictures.empty());
    EXPECT_TRUE(scanPage(repeated("<img src=x ", kSize)).pictures.empty());

    const PageScan giant = scanPage("<img " + repeated("alt=y ", kSize) + "src=x.jpg>");
    EXPECT_EQ(giant.pictures.size(), 1u);  // the repeated alt counts once
    // The unit has 12 bytes, which makes about 350,000 src attributes in a single tag. The first
    // one counts, and the others must be dropped without a slow search through those already read.
    EXPECT_EQ(picturesOf("<img " + repeated("src=\"a.jpg\" ", kSize) + ">"),
              (Pictures{{"a.jpg", S::Src}}));

    // There is no space before " href", so the 4 MiB of "<a<img" form one tag name. It is not the
    // name a, so far.html is no anchor, and the img after the closing > is read as usual.
    const PageScan starts = scanPage(repeated("<a<img", kSize) + " href=far.html><img src=b.jpg>");
    EXPECT_TRUE(starts.anchors.empty());
    EXPECT_EQ(starts.pictures.size(), 1u);

    // The first "<!--" opens a comment and the others are its text. With no "-->" to follow, the
    // comment takes the rest of the page, x.jpg included.
    EXPECT_TRUE(scanPage(repeated("<!--", kSize) + "<img src=x.jpg>").pictures.empty());
    // "</scrip</" comes close to an end tag again and again without being one, so the script stays
    // open and the img remains script text.
    EXPECT_TRUE(
        scanPage("<script>" + repeated("</scrip</", kSize) + "<img src=x.jpg>").pictures.empty());
    // "&amp" without ";" is decoded because the next character is & or the closing quote, not a
    // letter, digit or "=". Four bytes become one, and kSize is a multiple of 4, so 4,194,304
    // bytes give exactly 1,048,576. What has been decoded is not decoded again.
    EXPECT_EQ(picturesOf("<img src=\"" + repeated("&amp", kSize) + "\">")[0].first.size(),
              kSize / 4);

    std::string nested;
    for (int i = 0; i < 100000; ++i) nested += "<div><picture><noscript><img src=p.jpg>";
    // The closing tags "</noscript></picture></div>" are 27 bytes long, so 27 * 100000 bytes give
    // exactly one set for each of the 100,000 levels opened above.
    nested += repeated("</noscript></picture></div>", 27 * 100000) + "<img src=last.jpg>";
    const Pictures deep = picturesOf(nested);
    // 100,000 nested imgs and the one at the end make 100,001. This is an ASSERT because front()
    // and back() below need a list that is not empty.
    ASSERT_EQ(deep.size(), 100001u);
    EXPECT_EQ(deep.front(), (std::pair<std::string, PictureSource>{"p.jpg", S::Noscript}));
    // The source Src shows that the noscript state has been left again after the closing tags;
    // otherwise last.jpg would be reported as Noscript like the first picture.
    EXPECT_EQ(deep.back(), (std::pair<std::string, PictureSource>{"last.jpg", S::Src}));
}

}  // namespace
