// The clipboard's "HTML Format" text (a header with "SourceURL:", then HTML
// with the copied part between "<!--StartFragment-->" and
// "<!--EndFragment-->"): the addresses in it, and the same shape built from
// what Linux browsers put on the clipboard.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pictorva::singlepage {

// The picture addresses of the fragment, then its link addresses, each made
// absolute against the SourceURL page. Without a page address only the
// absolute ones are taken, since others would resolve against nothing.
std::vector<std::string> addressesFromHtmlFormat(std::string_view html);

// UTF-16 bytes to UTF-8: a byte-order mark picks the order and is dropped,
// otherwise little-endian; unpaired surrogates become U+FFFD.
std::string utf8FromUtf16(std::string_view bytes, bool bigEndianWithoutMark = false);

// Clipboard text in UTF-8, UTF-16 with a byte-order mark, or UTF-8 with one.
std::string decodeClipboardText(std::string_view bytes);

// Builds the Windows-shaped text around a copied HTML part and the address
// of its page (no "SourceURL:" line when the address is empty). A leading
// <meta ... charset ...> tag is dropped; HTML that already carries the
// fragment comments is kept whole.
std::string htmlFormatOf(std::string_view html, std::string_view sourceUrl);

// One clipboard form: its mime type and its bytes.
struct ClipboardForm {
    std::string format;
    std::string bytes;
};

// The "HTML Format" text of the clipboard's forms: the Windows data itself
// where one is offered, otherwise built from "text/html" and the page address
// of Firefox ("text/x-moz-url-priv", UTF-16LE) or Chromium
// ("chromium/x-source-url", UTF-8). Empty when there is no HTML.
std::string htmlFormatFromForms(const std::vector<ClipboardForm>& forms);

// True for the mime names under which the Windows data itself travels.
bool isWindowsHtmlFormat(std::string_view mimeType);

}  // namespace pictorva::singlepage
