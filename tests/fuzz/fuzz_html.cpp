// Page markup as a server sends it: the decoding by its encoding (the
// <meta> prescan), the tokenizer scan (attribute decoding included) and the
// link extraction of both kinds, on any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "links/encoding.h"
#include "links/html.h"
#include "links/links.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    const pictorva::links::PageScan scan = pictorva::links::scanPage(page);
    // Every value found lies within what the page holds, decoded: never
    // more than a few bytes per input byte.
    for (const auto& p : scan.pictures) {
        if (p.value.size() > 4 * size + 16) __builtin_trap();
    }
    pictorva::links::extractLinks(page, pictorva::links::LinkKind::Anchor);
    pictorva::links::extractLinks(page, pictorva::links::LinkKind::Image);
    // Decoded, a page is UTF-8 whatever its bytes; its queries encode back.
    const pictorva::links::DecodedPage decoded = pictorva::links::decodePage(page);
    pictorva::links::scanPage(decoded.text);
    pictorva::links::encodeForQuery(decoded.text.substr(0, 256), decoded.encoding);
    return 0;
}
