/*
 * Turns clipboard data into addresses in two stages. htmlFormatFromForms picks among the offered
 * forms and yields the Windows-shaped text, building it with htmlFormatOf when only plain HTML is
 * on offer; addressesFromHtmlFormat then reads the page address and the fragment out of such text.
 * The two meet only in that layout, so the "SourceURL:" line and fragment markers written by one
 * must match what the other searches for. No state is kept between calls.
 */
#include "tasks/singlepage/htmlformat.h"

#include <cstdint>
#include <cstdio>

#include "links/links.h"
#include "text/text.h"

namespace pictorva::singlepage {
namespace {

bool hasUtf16Mark(std::string_view b) {
    return b.size() >= 2 &&
           ((b[0] == '\xFF' && b[1] == '\xFE') || (b[0] == '\xFE' && b[1] == '\xFF'));
}

// The first line of an address form, without trailing zero characters.
std::string firstLine(std::string s) {
    // The length 3 is needed: without it the view would stop at the zero character, and a zero
    // would no longer end the line.
    std::size_t end = s.find_first_of(std::string_view("\r\n\0", 3));
    if (end != std::string::npos) s.resize(end);
    return s;
}

// Looks only at a tag that comes first after white space. Once the tag goes, the white space
// before it goes too; in every other case, such as an unclosed tag, the input comes back whole.
std::string withoutCharsetMeta(std::string_view html) {
    std::size_t i = 0;
    while (i < html.size() &&
           (html[i] == ' ' || html[i] == '\t' || html[i] == '\r' || html[i] == '\n'))
        ++i;
    std::string_view rest = html.substr(i);
    if (!text::startsWithNoCase(rest, "<meta")) return std::string(html);
    std::size_t close = rest.find('>');
    if (close == std::string_view::npos) return std::string(html);
    if (!text::containsNoCase(rest.substr(0, close), "charset")) return std::string(html);
    return std::string(rest.substr(close + 1));
}

// Ten digits, zero-padded, so 139 becomes 0000000139. htmlFormatOf counts on exactly this width
// when it works out the header size.
std::string offsetText(std::size_t n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%010zu", n);
    return buf;
}

// The pointer leads into the caller's vector, so it holds only while that vector is unchanged. The
// first form of the name wins.
const ClipboardForm* findForm(const std::vector<ClipboardForm>& forms, std::string_view format) {
    for (const ClipboardForm& f : forms)
        if (f.format == format) return &f;
    return nullptr;
}

}  // namespace

std::vector<std::string> addressesFromHtmlFormat(std::string_view html) {
    const bool hasSource = text::findPosNoCase(html, "SourceURL:") > 0;
    const std::string base = links::textBefore(links::textAfter(html, "SourceURL:"), "\r\n");
    const bool resolvable = hasSource && !base.empty();
    const std::string fragment =
        links::textBefore(links::textAfter(html, "<!--StartFragment-->"), "<!--EndFragment-->");

    std::vector<std::string> out;
    // Two passes over the same fragment put all pictures before all links. Nothing removes
    // duplicates, so an address found by both passes is listed twice.
    for (links::LinkKind kind : {links::LinkKind::Image, links::LinkKind::Anchor}) {
        for (const std::string& link : links::extractLinks(fragment, kind)) {
            // Without a page address, "/a/1.html" and also "//host/1.html" are skipped here, as
            // neither contains "://".
            if (!resolvable && !text::contains(link, "://")) continue;
            std::string address = links::resolveLink(base, link);
            if (!address.empty()) out.push_back(std::move(address));
        }
    }
    return out;
}

std::string utf8FromUtf16(std::string_view b, bool bigEndianWithoutMark) {
    bool big = bigEndianWithoutMark;
    if (hasUtf16Mark(b)) {
        big = b[0] == '\xFE';
        b.remove_prefix(2);
    }
    // Joins the two bytes at i into one unit. The caller must make sure that i + 1 is inside the
    // view.
    auto unit = [&](std::size_t i) -> std::uint32_t {
        auto hi = static_cast<unsigned char>(b[big ? i : i + 1]);
        auto lo = static_cast<unsigned char>(b[big ? i + 1 : i]);
        return (static_cast<std::uint32_t>(hi) << 8) | lo;
    };
    std::string out;
    out.reserve(b.size());
    // Steps by whole units, so an odd last byte is ignored.
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
        std::uint32_t u = unit(i);
        // A high surrogate needs two more bytes behind it. D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600. If the next unit is no low surrogate, only the high one is replaced
        // and the next is read on its own.
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < b.size()) {
            std::uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                text::appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        text::appendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
    }
    return out;
}

std::string decodeClipboardText(std::string_view bytes) {
    // UTF-16 is recognised only by its mark; bytes without any mark pass through unchanged as
    // UTF-8.
    if (hasUtf16Mark(bytes)) return utf8FromUtf16(bytes);
    if (text::startsWith(bytes, "\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return std::string(bytes);
}

std::string htmlFormatOf(std::string_view htmlIn, std::string_view sourceUrl) {
    std::string html = withoutCharsetMeta(text::textUpToZero(htmlIn));
    if (html.empty()) return "";

    std::string body;
    // HTML with its own start marker is not wrapped again, since a second pair would make the
    // fragment's bounds ambiguous.
    if (text::containsNoCase(html, "<!--StartFragment-->")) {
        body = html;
    } else {
        body =
            "<html><body>\r\n<!--StartFragment-->" + html + "<!--EndFragment-->\r\n</body></html>";
    }
    // The header has a fixed length, so the offsets can be written into it.
    std::string tail = sourceUrl.empty() ? "" : "SourceURL:" + std::string(sourceUrl) + "\r\n";
    // 13 bytes of version line, 4 × 12 for digits and line ends, and 44 for the names make 105
    // without a source line. Eight bytes of unmarked HTML then get StartFragment 105 + 14 + 20 =
    // 139 and EndFragment 147. A change to the header text must be matched in this sum.
    const std::size_t headerSize =
        std::string("Version:0.9\r\n").size() + 4 * (10 + 2) +
        std::string("StartHTML:EndHTML:StartFragment:EndFragment:").size() + tail.size();
    auto at = [&](std::string_view marker, bool after) -> std::size_t {
        int pos = text::findPosNoCase(body, marker);
        if (pos < 0) return 0;
        // The found position counts from one, the offsets from zero.
        return headerSize + static_cast<std::size_t>(pos - 1) + (after ? marker.size() : 0);
    };
    return "Version:0.9\r\nStartHTML:" + offsetText(headerSize) +
           "\r\nEndHTML:" + offsetText(headerSize + body.size()) +
           "\r\nStartFragment:" + offsetText(at("<!--StartFragment-->", true)) +
           "\r\nEndFragment:" + offsetText(at("<!--EndFragment-->", false)) + "\r\n" + tail + body;
}

bool isWindowsHtmlFormat(std::string_view mimeType) {
    return mimeType == "HTML Format" ||
           mimeType == "application/x-qt-windows-mime;value=\"HTML Format\"";
}

std::string htmlFormatFromForms(const std::vector<ClipboardForm>& forms) {
    for (const ClipboardForm& f : forms) {
        // An empty Windows form is passed over, so the search can still fall back to "text/html".
        if (isWindowsHtmlFormat(f.format) && !f.bytes.empty()) return text::textUpToZero(f.bytes);
    }
    const ClipboardForm* html = findForm(forms, "text/html");
    if (!html || html->bytes.empty()) return "";

    std::string source;
    // The Firefox form decides by being present: even if its address is empty, the Chromium form
    // is not consulted.
    if (const ClipboardForm* moz = findForm(forms, "text/x-moz-url-priv")) {
        source = firstLine(utf8FromUtf16(moz->bytes));
    } else if (const ClipboardForm* chromium = findForm(forms, "chromium/x-source-url")) {
        source = firstLine(decodeClipboardText(chromium->bytes));
    }
    return htmlFormatOf(decodeClipboardText(html->bytes), source);
}

}  // namespace pictorva::singlepage
