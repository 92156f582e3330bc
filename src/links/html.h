// One pass over a page's markup that finds what a browser would show as
// pictures, the links and the icons, following the HTML tokenizer's rules
// closely enough that script, style, comment and textarea content is never
// read as tags. It keeps no tree: time stays linear in the page size on any
// input, however misnested.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pictorva::links {

enum class PictureSource {
    Src,
    Srcset,
    PictureSource,
    Lazy,
    Noscript,
    Style,
    Meta,
    Anchor,
    Icon,
    Sheet,  // a <style> element's url() and image-set()
    Other
};

struct PictureRef {
    std::string value;     // character references decoded, not resolved
    PictureSource source;  // where the chosen value came from
};

struct PageScan {
    std::string baseHref;              // href of the first <base href>, decoded; "" when none
    std::vector<PictureRef> pictures;  // one best value per picture element, in element order
    std::vector<std::string> anchors;  // href of every <a> and <area>, in page order
    std::vector<std::string> icons;    // href of <link rel=icon ...>, in page order
    std::string referrerPolicy;        // content of the last <meta name=referrer>, "" when none
    // href of <link rel=stylesheet> (and of a style preload), and the
    // @import of <style> elements, decoded, in page order.
    std::vector<std::string> styleSheets;
};

PageScan scanPage(std::string_view html);

}  // namespace pictorva::links
