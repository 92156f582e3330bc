// Link extraction, by the page scanner of html.h.
#include "links/html.h"
#include "links/links.h"

namespace pictorva::links {

std::vector<std::string> extractLinks(std::string_view page, LinkKind kind) {
    PageScan scan = scanPage(page);
    if (kind == LinkKind::Anchor) return std::move(scan.anchors);
    std::vector<std::string> pictures;
    pictures.reserve(scan.pictures.size());
    for (PictureRef& p : scan.pictures) pictures.push_back(std::move(p.value));
    return pictures;
}

}  // namespace pictorva::links
