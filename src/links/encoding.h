// Page bytes to UTF-8 as browsers decode them (the WHATWG Encoding standard:
// its label table, BOM sniffing, the <meta> prescan) and UTF-8 back to a
// page's encoding for the query part of its links. Conversion is ICU's.
#pragma once

#include <string>
#include <string_view>

namespace pictorva::links {

// The encoding a label names, by its WHATWG name ("GBK", "Shift_JIS",
// "windows-1252"...); "" when the label names none. Blanks around the label
// and letter case do not count.
std::string encodingOfLabel(std::string_view label);

struct DecodedPage {
    std::string text;      // UTF-8, without the BOM; broken sequences as U+FFFD
    std::string encoding;  // WHATWG name of the encoding it was read in
};

// The page's encoding: a BOM, else the charset of the answer's Content-Type,
// else the <meta> prescan of its first 1024 bytes, else UTF-8 when the bytes
// are well-formed UTF-8 and GBK otherwise.
std::string sniffEncoding(std::string_view bytes, std::string_view contentType);
// The bytes read in an encoding of encodingOfLabel's names ("" is UTF-8).
std::string decodeBytes(std::string_view bytes, std::string_view encoding);
// sniffEncoding, then decodeBytes.
DecodedPage decodePage(std::string_view bytes, std::string_view contentType = {});

// UTF-8 text as the bytes of the encoding a page's queries are written in:
// UTF-8 for UTF-8, UTF-16 and the replacement encoding. A character the
// encoding has no bytes for becomes "%26%23N%3B" ("&#N;" percent-encoded,
// N its code point), as browsers send it.
std::string encodeForQuery(std::string_view utf8, std::string_view encoding);

}  // namespace pictorva::links
