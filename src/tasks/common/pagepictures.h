// What a page holds for the engines: its picture addresses, one per element
// and once per page, and the links to other pages, all resolved against the
// page's final address or its <base href>.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/kinds.h"

namespace pictorva::tasks {

struct PictureCandidate {
    std::string address;  // absolute, without fragment
    // From a picture source (img, srcset, style, meta ...), not from an <a>
    // link: without a known extension it is still tried, by its bytes.
    bool fromPictureSource = true;
    std::string referer;  // what the page sends as Referer to it, "" for none
    std::string page;     // the page it was found on, "" for an address given as is
    // The fragment the page wrote ("#..." and all, "" for none): never sent,
    // so no part of the picture's identity, but part of the address the
    // page names, which a listing shows.
    std::string fragment;
};

// The address as the page wrote it and a browser resolves it: with its
// fragment.
inline std::string listedAddressOf(const PictureCandidate& c) {
    return c.address + c.fragment;
}

struct PageLinks {
    // Picture sources first, then <a> links to pictures; once each by
    // address, with the fragment of the first met.
    std::vector<PictureCandidate> pictures;
    std::vector<std::string> pages;  // <a> links, absolute, without fragment, once each
    // Linked style sheets (and the @import of <style>), absolute, once each;
    // none when style sheets are left out.
    std::vector<std::string> styleSheets;
};

// pageBytes are the page as read, NUL bytes and all, decoded by its BOM, the
// answer's contentType, its <meta> charset or as UTF-8 (links/encoding.h);
// queries of its links are written in that encoding. pageAddress is the
// address the page was read from (after redirects). Icons are taken only
// when ICO is wanted; <a> links count as pictures when their extension is a
// picture kind's. referrerPolicy is the answer's Referrer-Policy header; a
// <meta name=referrer> of the page overrides it. styleSheets false leaves
// out the pictures of <style> elements and the linked sheets.
PageLinks linksOfPage(std::string_view pageBytes, std::string_view pageAddress, KindSet wanted,
                      std::string_view referrerPolicy = {}, std::string_view contentType = {},
                      bool styleSheets = true);

// A style sheet's address is the base of what it names: a picture there
// whose extension is no picture kind's but a known file of another sort
// (a font, a script) is no picture.
bool sheetNamesNoPicture(std::string_view address);

// Whether a listing of the pictures (pages --urls, a dry walk) names the
// candidate: a wanted kind by its extension, or one without a known
// extension from a picture source (only its bytes can tell).
bool listedAsPicture(const PictureCandidate& candidate, KindSet wanted);

}  // namespace pictorva::tasks
