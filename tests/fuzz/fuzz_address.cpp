// Addresses as pages write them: the first line is the page's address, the
// rest the link. Resolving, the canonical form and the text operations on
// addresses, with a level count (negative ones too) from the first byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "links/links.h"
#include "links/url.h"

namespace L = pictorva::links;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const int levels = size > 0 ? static_cast<int>(static_cast<std::int8_t>(data[0])) : 0;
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
    L::siteRootOf(input, levels % 2 == 0);
    L::siteFolderNameOf(input);
    L::isHostOnly(input);
    L::ancestorFolderOf(input, levels);
    L::countOccurrences(base, link);
    L::extensionOf(input);
    L::fileSegmentOf(input);
    L::localFileNameOf(input);
    L::lastSegmentOf(input);
    L::fileNameOfPath(input);
    L::siteKeyOf(input);
    L::sameSite(base, link);
    return 0;
}
