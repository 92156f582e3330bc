// Addresses as pages write them: the first line is the page's address, the
// rest the link. Resolving, the canonical form and the text operations on
// addresses; the first byte chooses whether the site root keeps its slash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "links/links.h"
#include "links/url.h"

namespace L = pictorva::links;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const bool withoutSlash = size > 0 && data[0] % 2 == 0;
    const std::size_t cut = input.find('\n');
    const std::string_view base = input.substr(0, cut);
    const std::string_view link = cut == std::string_view::npos ? "" : input.substr(cut + 1);

    const std::string resolved = L::resolveUrl(base, link);
    if (!resolved.empty()) {
        // A resolved address is canonical already: writing it again
        // changes nothing.
        if (L::canonicalUrl(resolved) != resolved) __builtin_trap();
        L::hostOf(resolved);
        L::pathOf(resolved);
        L::pathExtensionOf(resolved);
        L::looksLikeTrap(resolved);
        L::withoutFragment(resolved);
    }
    L::resolveLink(base, link);
    L::canonicalUrl(input);

    std::string copy(input);
    L::folderOf(copy);
    copy.assign(input);
    L::pictureNameOf(copy);
    L::ensureHttpPrefix(input);
    L::textBefore(base, link);
    L::textAfter(base, link);
    L::siteRootOf(input, withoutSlash);
    L::siteFolderNameOf(input);
    L::extensionOf(input);
    L::fileSegmentOf(input);
    L::localFileNameOf(input);
    L::lastSegmentOf(input);
    L::fileNameOfPath(input);
    return 0;
}
