// Link extraction, by the page scanner of html.h; captureAll runs a
// caller's regex for answers that are not markup.
#include <boost/regex.hpp>

#include "links/html.h"
#include "links/links.h"
#include "text/text.h"

namespace pictorva::links {

std::vector<std::string> extractLinks(std::string_view page, LinkKind kind) {
    PageScan scan = scanPage(page);
    if (kind == LinkKind::Anchor) return std::move(scan.anchors);
    std::vector<std::string> pictures;
    pictures.reserve(scan.pictures.size());
    for (PictureRef& p : scan.pictures) pictures.push_back(std::move(p.value));
    return pictures;
}

std::vector<std::string> captureAll(std::string_view text, const std::string& pattern) {
    std::vector<std::string> found;
    // Matching can throw when it grows too complex; what was found stays.
    try {
        boost::regex re(pattern, boost::regex::perl | boost::regex::icase);
        const char* begin = text.empty() ? "" : text.data();
        boost::cregex_iterator it(begin, begin + text.size(), re);
        for (boost::cregex_iterator end; it != end; ++it) found.push_back((*it)[1].str());
    } catch (...) {
    }
    return found;
}

std::string stripQuotes(std::string_view s) {
    return text::replaceAll(text::replaceAll(s, "\"", ""), "'", "");
}

}  // namespace pictorva::links
