/*
 * Turns the bytes of a page into lists of picture candidates, further pages and style sheets. The
 * bytes are decoded and scanned, the base address is settled, and then each reference is resolved
 * and stripped of its fragment before it is compared. Picture sources, icons and links feed one
 * shared set of seen addresses, so the order of those passes decides which mention of a picture is
 * kept. The two small predicates judge an address by its extension alone, without fetching it.
 */
#include "tasks/common/pagepictures.h"

#include <unordered_set>

#include "links/encoding.h"
#include "links/html.h"
#include "links/url.h"

namespace pictorva::tasks {

bool sheetNamesNoPicture(std::string_view address) {
    const std::string ext = links::pathExtensionOf(address);
    // Both tests must hold: an extension found in neither table returns false, and the address
    // stays a candidate.
    return kindOfExtension(ext) == nullptr && isNonPageExtension(ext);
}

PageLinks linksOfPage(std::string_view pageBytes, std::string_view pageAddress, KindSet wanted,
                      std::string_view referrerPolicy, std::string_view contentType,
                      bool styleSheets) {
    const links::DecodedPage page = links::decodePage(pageBytes, contentType);
    const std::string& encoding = page.encoding;
    const links::PageScan scan = links::scanPage(page.text);
    std::string base(pageAddress);
    if (!scan.baseHref.empty()) {
        // The base may itself be relative, so it is resolved against the page's address; if that
        // yields nothing, the page's address stays the base.
        std::string b = links::resolveUrl(pageAddress, scan.baseHref, encoding);
        if (!b.empty()) base = std::move(b);
    }
    // Taken from the page's address, not the base: a base moves the links but does not change
    // which page this is or what it sends as Referer.
    const std::string self = links::withoutFragment(pageAddress);
    const std::string_view policy =
        scan.referrerPolicy.empty() ? referrerPolicy : std::string_view(scan.referrerPolicy);

    PageLinks out;
    std::unordered_set<std::string> seen;
    auto addResolved = [&](std::string_view resolved, bool fromSource) {
        std::string a = links::withoutFragment(resolved);
        // An empty value names the page itself, which is no picture.
        if (a.empty() || a == self || !seen.insert(a).second) return;
        // Worked out before a is moved into the entry. The fragment comes from resolved, so
        // "a.png#x" followed by "a.png#y" gives one entry with "#x".
        std::string referer = links::refererFor(self, a, policy);
        out.pictures.push_back({std::move(a), fromSource, std::move(referer), self,
                                std::string(links::fragmentOf(resolved))});
    };
    auto addPicture = [&](std::string_view value, bool fromSource, std::string_view queryEncoding) {
        addResolved(links::resolveUrl(base, value, queryEncoding), fromSource);
    };
    for (const links::PictureRef& p : scan.pictures) {
        if (p.source != links::PictureSource::Sheet) {
            addPicture(p.value, true, encoding);
        } else if (styleSheets) {
            // CSS reads its queries as UTF-8 whatever the page's encoding.
            const std::string a = links::resolveUrl(base, p.value);
            if (!sheetNamesNoPicture(a)) addPicture(p.value, true, {});
        }
    }
    if (wants(wanted, PictureKind::Ico))
        for (const std::string& icon : scan.icons) addPicture(icon, true, encoding);

    std::unordered_set<std::string> pageSeen;
    for (const std::string& link : scan.anchors) {
        const std::string resolved = links::resolveUrl(base, link, encoding);
        std::string a = links::withoutFragment(resolved);
        // A link to a part of this page is this page.
        if (a.empty() || a == self) continue;
        // A link to a picture goes into both lists, as there is no skip after this. The wanted
        // kinds are not tested here.
        if (kindOfExtension(links::pathExtensionOf(a)) != nullptr) addResolved(resolved, false);
        if (pageSeen.insert(a).second) out.pages.push_back(std::move(a));
    }
    if (styleSheets) {
        std::unordered_set<std::string> sheetSeen;
        for (const std::string& href : scan.styleSheets) {
            std::string a = links::withoutFragment(links::resolveUrl(base, href, encoding));
            if (!a.empty() && a != self && sheetSeen.insert(a).second)
                out.styleSheets.push_back(std::move(a));
        }
    }
    return out;
}

bool listedAsPicture(const PictureCandidate& c, KindSet wanted) {
    const KindInfo* kind = kindOfExtension(links::pathExtensionOf(c.address));
    // With only PNG wanted, a .jpg is refused whatever its source; an address without a known
    // extension passes from an img but not from a link.
    return kind != nullptr ? wants(wanted, kind->kind) : c.fromPictureSource;
}

}  // namespace pictorva::tasks
