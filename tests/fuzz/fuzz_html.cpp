// Page markup as a server sends it: the tokenizer scan (attribute decoding
// included) and the link extraction of both kinds, on any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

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
    return 0;
}
