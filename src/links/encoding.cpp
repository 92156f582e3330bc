/*
 * Turns the bytes of a fetched page into UTF-8 text, and UTF-8 query text back into the bytes of a
 * page's encoding. decodePage first has sniffEncoding settle on an encoding name, from a byte
 * order mark, the Content-Type header, the page's meta tags or a guess, and then passes that name
 * to decodeBytes. encodeForQuery goes the other way and is given the same kind of name. Both
 * directions look the name up in one constant table, which says whether ICU or code here does the
 * conversion. Each ICU conversion opens a converter of its own, so the table is the one thing
 * calls share.
 */
#include "links/encoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "text/text.h"

namespace pictorva::links {
namespace {

// One row of the table. The views and pointers refer to string literals, so a row owns no text and
// may be pointed to for the life of the program.
struct Encoding {
    std::string_view name;  // WHATWG name
    // ICU converters for reading and for writing queries; "" where the
    // encoding is handled here (UTF-8, x-user-defined, replacement).
    const char* decoder;
    // May be empty while the decoder is not: UTF-16 pages are read through ICU, but their queries
    // stay in UTF-8. GBK and Big5 read with one table and write with another.
    const char* encoder;
    // Must be in lower case, since encodingOfLabel lowers the label it is asked about and then
    // compares exactly.
    std::vector<std::string_view> labels;
};

// The WHATWG label table. ICU's windows-1252, gb18030, Big5-HKSCS,
// windows-31j and windows-949 are the tables the standard's encodings are
// built on (ISO-8859-1 and US-ASCII are windows-1252 there, EUC-KR is
// windows-949, GBK reads as gb18030).
const std::vector<Encoding>& encodings() {
    // Built on the first call and never changed afterwards, so the pointers findEncoding hands out
    // stay valid.
    static const std::vector<Encoding> table = {
        {"UTF-8",
         "",
         "",
         {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8",
          "x-unicode20utf8"}},
        {"IBM866",
         "ibm-866_P100-1995",
         "ibm-866_P100-1995",
         {"866", "cp866", "csibm866", "ibm866"}},
        {"ISO-8859-2",
         "ISO-8859-2",
         "ISO-8859-2",
         {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2",
          "iso_8859-2:1987", "l2", "latin2"}},
        {"ISO-8859-3",
         "ISO-8859-3",
         "ISO-8859-3",
         {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3",
          "iso_8859-3:1988", "l3", "latin3"}},
        {"ISO-8859-4",
         "ISO-8859-4",
         "ISO-8859-4",
         {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4",
          "iso_8859-4:1988", "l4", "latin4"}},
        {"ISO-8859-5",
         "ISO-8859-5",
         "ISO-8859-5",
         {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595",
          "iso_8859-5", "iso_8859-5:1988"}},
        {"ISO-8859-6",
         "ISO-8859-6",
         "ISO-8859-6",
         {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114",
          "iso-8859-6", "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596",
          "iso_8859-6", "iso_8859-6:1987"}},
        {"ISO-8859-7",
         "ISO-8859-7",
         "ISO-8859-7",
         {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126",
          "iso8859-7", "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
        {"ISO-8859-8",
         "ISO-8859-8",
         "ISO-8859-8",
         {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138",
          "iso8859-8", "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual"}},
        {"ISO-8859-8-I", "ISO-8859-8", "ISO-8859-8", {"csiso88598i", "iso-8859-8-i", "logical"}},
        {"ISO-8859-10",
         "ISO-8859-10",
         "ISO-8859-10",
         {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
        {"ISO-8859-13", "ISO-8859-13", "ISO-8859-13", {"iso-8859-13", "iso8859-13", "iso885913"}},
        {"ISO-8859-14", "ISO-8859-14", "ISO-8859-14", {"iso-8859-14", "iso8859-14", "iso885914"}},
        {"ISO-8859-15",
         "ISO-8859-15",
         "ISO-8859-15",
         {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
        {"ISO-8859-16", "ISO-8859-16", "ISO-8859-16", {"iso-8859-16"}},
        {"KOI8-R", "KOI8-R", "KOI8-R", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
        {"KOI8-U", "KOI8-U", "KOI8-U", {"koi8-ru", "koi8-u"}},
        {"macintosh",
         "macos-0_2-10.2",
         "macos-0_2-10.2",
         {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
        {"windows-874",
         "windows-874-2000",
         "windows-874-2000",
         {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
        {"windows-1250", "windows-1250", "windows-1250", {"cp1250", "windows-1250", "x-cp1250"}},
        {"windows-1251", "windows-1251", "windows-1251", {"cp1251", "windows-1251", "x-cp1251"}},
        {"windows-1252",
         "windows-1252",
         "windows-1252",
         {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1",
          "iso-ir-100", "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1",
          "us-ascii", "windows-1252", "x-cp1252"}},
        {"windows-1253", "windows-1253", "windows-1253", {"cp1253", "windows-1253", "x-cp1253"}},
        {"windows-1254",
         "windows-1254",
         "windows-1254",
         {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599",
          "iso_8859-9", "iso_8859-9:1989", "l5", "latin5", "windows-1254", "x-cp1254"}},
        {"windows-1255", "windows-1255", "windows-1255", {"cp1255", "windows-1255", "x-cp1255"}},
        {"windows-1256", "windows-1256", "windows-1256", {"cp1256", "windows-1256", "x-cp1256"}},
        {"windows-1257", "windows-1257", "windows-1257", {"cp1257", "windows-1257", "x-cp1257"}},
        {"windows-1258", "windows-1258", "windows-1258", {"cp1258", "windows-1258", "x-cp1258"}},
        {"x-mac-cyrillic",
         "macos-7_3-10.2",
         "macos-7_3-10.2",
         {"x-mac-cyrillic", "x-mac-ukrainian"}},
        {"GBK",
         "gb18030",
         "windows-936-2000",
         {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk",
          "iso-ir-58", "x-gbk"}},
        {"gb18030", "gb18030", "gb18030", {"gb18030"}},
        {"Big5",
         "Big5-HKSCS",
         "windows-950-2000",
         {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
        {"EUC-JP", "EUC-JP", "EUC-JP", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
        {"ISO-2022-JP",
         "ISO_2022,locale=ja,version=0",
         "ISO_2022,locale=ja,version=0",
         {"csiso2022jp", "iso-2022-jp"}},
        {"Shift_JIS",
         "ibm-943_P15A-2003",
         "ibm-943_P15A-2003",
         {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j",
          "x-sjis"}},
        {"EUC-KR",
         "windows-949-2000",
         "windows-949-2000",
         {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987",
          "ks_c_5601-1989", "ksc5601", "ksc_5601", "windows-949"}},
        {"replacement",
         "",
         "",
         {"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr",
          "replacement"}},
        {"UTF-16BE", "UTF-16BE", "", {"unicodefffe", "utf-16be"}},
        {"UTF-16LE",
         "UTF-16LE",
         "",
         {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
        {"x-user-defined", "", "", {"x-user-defined"}},
    };
    return table;
}

// Matches the standard's name exactly, case included, and does not look at labels: "GBK" is found,
// "gbk" is not. Names therefore have to come from encodingOfLabel or be spelled as in the table.
// The result is null for an unknown name, and both callers test for it.
const Encoding* findEncoding(std::string_view name) {
    for (const Encoding& e : encodings())
        if (e.name == name) return &e;
    return nullptr;
}

// The five blanks HTML knows. Unlike isspace it leaves out the vertical tab and does not depend on
// the locale.
bool isBlank(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// The result is a view into the argument and lives no longer than its bytes do.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Walks the text a character at a time. A length of 1 is right for an ASCII byte; for a byte of
// 0x80 or more it means that no whole character starts there, and the text is refused. Empty text
// and plain ASCII pass.
bool wellFormedUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = text::charLength(s, i);
        if (n == 1 && static_cast<unsigned char>(s[i]) >= 0x80) return false;
        i += n;
    }
    return true;
}

// Every byte ICU cannot read becomes one U+FFFD, as in the standard's
// decoders (ICU's own substitute is U+001A for some single-byte tables).
void toReplacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                   UConverterCallbackReason reason, UErrorCode* error) {
    // ICU also calls this when a converter is reset, closed or cloned. Those reasons come after
    // UCNV_IRREGULAR in the enum, carry no unreadable bytes, and must write nothing.
    if (reason > UCNV_IRREGULAR) return;
    static const UChar kReplacement = 0xFFFD;
    *error = U_ZERO_ERROR;
    // The error was cleared just before because ICU enters with the failure set and would stop the
    // conversion if it were still set on return. The write may set it again, to a buffer overflow,
    // which decodeWith deals with.
    ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, error);
}

// A character the encoding has no bytes for, as the URL standard writes it
// in a query: "&#N;" already percent-encoded, so it cannot be taken for
// those characters written on the page.
std::string characterReference(std::uint32_t codePoint) {
    // The euro sign, U+20AC, is 8364 in decimal and gives "%26%238364%3B".
    return "%26%23" + std::to_string(codePoint) + "%3B";
}

// The counterpart of toReplacement for writing: encodeForQuery installs it, so a character missing
// from the table does not end the conversion.
void toCharacterReference(const void*, UConverterFromUnicodeArgs* args, const UChar*, int32_t,
                          UChar32 codePoint, UConverterCallbackReason reason, UErrorCode* error) {
    if (reason > UCNV_IRREGULAR) return;
    *error = U_ZERO_ERROR;
    // ICU passes the whole code point, so a character made of two UTF-16 units gives one reference
    // and not two.
    const std::string r = characterReference(static_cast<std::uint32_t>(codePoint));
    // Writes the bytes straight to the output. They are ASCII already and are not sent through the
    // converter again.
    ucnv_cbFromUWriteBytes(args, r.data(), static_cast<int32_t>(r.size()), 0, error);
}

// Lets unique_ptr close the converter on every return path; it is not called for a null pointer.
struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// Null when ICU has no converter of that name; the callers choose what to fall back on.
Converter openConverter(const char* name) {
    UErrorCode error = U_ZERO_ERROR;
    Converter c(ucnv_open(name, &error));
    // Warnings, such as one for an ambiguous alias, are no failure, and the converter is kept.
    if (U_FAILURE(error)) c.reset();
    return c;
}

// Asks ICU twice: once with no buffer to learn the length, once to fill a string of just that
// size. A lone surrogate becomes U+FFFD, so the result is well-formed UTF-8. Empty input returns
// early, and a failure gives an empty string.
std::string utf8OfUtf16(const std::u16string& u) {
    std::string out;
    if (u.empty()) return out;
    int32_t length = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strToUTF8WithSub(nullptr, 0, &length, u.data(), static_cast<int32_t>(u.size()), 0xFFFD,
                       nullptr, &error);
    out.resize(static_cast<std::size_t>(length));
    // The measuring call ends in a buffer overflow error by design. ICU does nothing when it is
    // entered with a failure set, so the second call needs a clean code.
    error = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), length, &length, u.data(), static_cast<int32_t>(u.size()),
                       0xFFFD, nullptr, &error);
    if (U_FAILURE(error)) out.clear();
    return out;
}

// The mirror of utf8OfUtf16, with the same two calls. Malformed UTF-8 becomes U+FFFD, so
// surrogates in the result always come in pairs, which encodeForQuery relies on.
std::u16string utf16OfUtf8(std::string_view s) {
    std::u16string out;
    if (s.empty()) return out;
    int32_t length = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strFromUTF8WithSub(nullptr, 0, &length, s.data(), static_cast<int32_t>(s.size()), 0xFFFD,
                         nullptr, &error);
    out.resize(static_cast<std::size_t>(length));
    error = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), length, &length, s.data(), static_cast<int32_t>(s.size()),
                         0xFFFD, nullptr, &error);
    if (U_FAILURE(error)) out.clear();
    return out;
}

std::string decodeWith(const char* icuName, std::string_view bytes) {
    Converter c = openConverter(icuName);
    // A table this ICU lacks reads as windows-1252, the standard's fallback.
    if (!c) c = openConverter("windows-1252");
    // With neither table at hand the bytes are passed on as they came, and the result need not be
    // UTF-8.
    if (!c) return std::string(bytes);
    UErrorCode error = U_ZERO_ERROR;
    ucnv_setToUCallBack(c.get(), toReplacement, nullptr, nullptr, nullptr, &error);
    // A first guess at the size, at least one UTF-16 unit for each byte; the loop below enlarges
    // it when that is too little.
    std::u16string u(bytes.size() + 16, u'\0');
    const char* source = bytes.data();
    std::size_t written = 0;
    for (;;) {
        // Worked out anew each round, because the resize below may move the buffer. ICU advances
        // `source` itself, so a round goes on where the last one stopped.
        UChar* target = u.data() + written;
        // Clears the overflow of the round before; left set, it would make ICU return at once and
        // the loop would never end.
        error = U_ZERO_ERROR;
        // The flush argument is true since all the bytes are given at once: a character cut off at
        // the end is then reported to the callback rather than held back for more input.
        ucnv_toUnicode(c.get(), &target, u.data() + u.size(), &source, bytes.data() + bytes.size(),
                       nullptr, true, &error);
        written = static_cast<std::size_t>(target - u.data());
        if (error != U_BUFFER_OVERFLOW_ERROR) break;
        u.resize(u.size() * 2);
    }
    // Errors other than a full buffer drop the whole text, including what was already converted.
    if (U_FAILURE(error)) return {};
    u.resize(written);
    return utf8OfUtf16(u);
}

// Well-formed text, the usual case, is copied without opening a converter. Anything else goes
// through ICU so that the broken parts turn into U+FFFD.
std::string decodeUtf8(std::string_view bytes) {
    if (wellFormedUtf8(bytes)) return std::string(bytes);
    return decodeWith("UTF-8", bytes);
}

// Bytes 0x80-0xFF are U+F780-U+F7FF.
std::string decodeUserDefined(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out.push_back(c);
        } else {
            // Byte 0x80 gives U+F780 and 0xFF gives U+F7FF. encodeForQuery undoes exactly this
            // mapping.
            text::appendUtf8(out, 0xF780u + b - 0x80u);
        }
    }
    return out;
}

// Returns the encoding a byte order mark stands for and sets the mark's length, or returns "" and
// 0 when there is none. It removes nothing itself: sniffEncoding wants just the name, decodeBytes
// the length too.
std::string_view bomEncoding(std::string_view bytes, std::size_t& bomLength) {
    bomLength = 0;
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bomLength = 3;
        return "UTF-8";
    }
    if (bytes.starts_with("\xFE\xFF")) {
        bomLength = 2;
        return "UTF-16BE";
    }
    if (bytes.starts_with("\xFF\xFE")) {
        bomLength = 2;
        return "UTF-16LE";
    }
    return {};
}

// The charset parameter of a MIME type, quoted or not; "" without one.
std::string charsetOfContentType(std::string_view type) {
    // The media type before the first semicolon is skipped. From here on `i` stands on a semicolon
    // at the top of each round, or is npos when no parameter is left.
    std::size_t i = type.find(';');
    while (i != std::string_view::npos && i < type.size()) {
        ++i;
        while (i < type.size() && isBlank(type[i])) ++i;
        const std::size_t nameEnd = type.find_first_of("=;", i);
        // In `text/html; Charset=gbk` the name runs from index 11 to the "=" at 18 and is compared
        // as "charset".
        const std::string name = text::asciiLower(trimmed(type.substr(
            i, nameEnd == std::string_view::npos ? std::string_view::npos : nameEnd - i)));
        if (nameEnd == std::string_view::npos) return {};
        i = nameEnd;
        // A parameter without "=" is passed over, and its semicolon opens the next round.
        if (type[i] == ';') continue;
        ++i;
        std::string value;
        if (i < type.size() && type[i] == '"') {
            for (++i; i < type.size() && type[i] != '"'; ++i) {
                // A backslash in a quoted value stands for the character after it, so an escaped
                // quote does not end the value.
                if (type[i] == '\\' && i + 1 < type.size()) ++i;
                value.push_back(type[i]);
            }
            // Whatever lies between the closing quote and the next semicolon is ignored.
            i = type.find(';', i);
        } else {
            const std::size_t end = type.find(';', i);
            value = std::string(trimmed(type.substr(i, end - i)));
            i = end;
        }
        // The first charset parameter decides, even an empty one. Other parameters are still read
        // in full, so a "charset=" inside a quoted value is not mistaken for one.
        if (name == "charset") return value;
    }
    return {};
}

// The prescan: what the first 1024 bytes say in <meta> tags.
class Prescan {
  public:
    // Keeps a view, so the bytes must outlive the object. Shorter input is taken whole.
    explicit Prescan(std::string_view bytes) : s_(bytes.substr(0, 1024)) {}

    // Returns the first usable encoding named by a meta tag, or "" for none. The cursor p_ is
    // shared with meta and attribute, which leave it on the closing ">" of a tag or at the end of
    // the bytes. A construct that is cut off by the limit ends the scan with no result.
    std::string run() {
        while (p_ < s_.size()) {
            if (at("<!--")) {
                // The search starts at the first dash, so that "<!-->" counts as a complete
                // comment.
                const std::size_t end = s_.find("-->", p_ + 2);
                if (end == std::string_view::npos) return {};
                p_ = end + 3;
            } else if (atNoCase("<meta") && p_ + 5 < s_.size() &&
                       (isBlank(s_[p_ + 5]) || s_[p_ + 5] == '/')) {
                // Steps over "<meta" and the blank or slash after it. The test for that character
                // keeps a tag such as "<metadata>" out of this branch.
                p_ += 6;
                std::string found;
                if (!meta(found)) return {};
                // A meta tag without a usable encoding, a description for one, does not stop the
                // scan.
                if (!found.empty()) return found;
            } else if (p_ + 1 < s_.size() && s_[p_] == '<' &&
                       (isLetter(s_[p_ + 1]) ||
                        (s_[p_ + 1] == '/' && p_ + 2 < s_.size() && isLetter(s_[p_ + 2])))) {
                while (p_ < s_.size() && !isBlank(s_[p_]) && s_[p_] != '>') ++p_;
                // The attributes of other tags are read properly, not skipped to the next ">",
                // since a quoted value may itself hold a ">" or the text of a meta tag.
                Attribute a;
                for (;;) {
                    const Got got = attribute(a);
                    if (got == Got::End) return {};
                    if (got == Got::None) break;
                }
                ++p_;
            } else if (at("<!") || at("</") || at("<?")) {
                // Declarations, odd closing tags and processing instructions end at the first ">",
                // quoted or not.
                const std::size_t end = s_.find('>', p_ + 2);
                if (end == std::string_view::npos) return {};
                p_ = end + 1;
            } else {
                ++p_;
            }
        }
        return {};
    }

  private:
    struct Attribute {
        std::string name, value;
    };
    // Attribute: one was read. None: the tag's ">" was reached and p_ stands on it. End: the bytes
    // ran out, and what was read so far is not to be used.
    enum class Got { Attribute, None, End };

    static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
    bool at(std::string_view w) const { return s_.substr(p_, w.size()) == w; }
    bool atNoCase(std::string_view w) const {
        return text::equalsNoCase(s_.substr(p_, w.size()), w);
    }

    // False when the bytes ran out; `found` is the encoding, "" for none.
    bool meta(std::string& found) {
        // Names seen in this tag. Of repeated attributes the first counts and later ones are
        // dropped.
        std::vector<std::string> names;
        bool gotPragma = false;
        // Records where the encoding came from: a content attribute is believed only beside
        // http-equiv="content-type", a charset attribute on its own.
        int needPragma = -1;  // -1 unknown, 0 no, 1 yes
        std::string charset;
        for (;;) {
            Attribute a;
            const Got got = attribute(a);
            if (got == Got::End) return false;
            if (got == Got::None) break;
            if (std::find(names.begin(), names.end(), a.name) != names.end()) continue;
            names.push_back(a.name);
            if (a.name == "http-equiv") {
                // A plain comparison is enough, as attribute lowers values as well as names.
                if (a.value == "content-type") gotPragma = true;
            } else if (a.name == "content") {
                if (charset.empty()) {
                    const std::string c = encodingOfLabel(charsetOfMetaContent(a.value));
                    if (!c.empty()) {
                        charset = c;
                        needPragma = 1;
                    }
                }
            } else if (a.name == "charset") {
                // Replaces an encoding found in content before it. An unknown label leaves the
                // charset empty, so `content="text/html; charset=gbk" charset="foo"` names no
                // encoding.
                charset = encodingOfLabel(a.value);
                needPragma = 0;
            }
        }
        if (needPragma == -1 || (needPragma == 1 && !gotPragma) || charset.empty()) return true;
        // A tag that could be read byte by byte as ASCII cannot be in UTF-16, so the label is
        // taken to mean UTF-8.
        if (charset == "UTF-16BE" || charset == "UTF-16LE") charset = "UTF-8";
        if (charset == "x-user-defined") charset = "windows-1252";
        found = charset;
        return true;
    }

    // Finds the encoding inside a content value such as "text/html; charset=gbk": the word starts
    // at index 11, `i` moves to the "=" at 18, and the result is "gbk". The search helper counts
    // positions from 1, hence the additions and subtractions of one.
    static std::string charsetOfMetaContent(std::string_view v) {
        std::size_t i = 0;
        for (;;) {
            const int at = text::findPosNoCase(v, "charset", static_cast<int>(i) + 1);
            if (at < 0) return {};
            i = static_cast<std::size_t>(at - 1) + 7;
            while (i < v.size() && isBlank(v[i])) ++i;
            // The word without "=" after it is ordinary text; the search goes on behind it.
            if (i >= v.size() || v[i] != '=') continue;
            ++i;
            while (i < v.size() && isBlank(v[i])) ++i;
            if (i >= v.size()) return {};
            if (v[i] == '"' || v[i] == '\'') {
                const std::size_t end = v.find(v[i], i + 1);
                // A quote that is never closed gives no encoding rather than the rest of the
                // value.
                if (end == std::string_view::npos) return {};
                return std::string(v.substr(i + 1, end - i - 1));
            }
            const std::size_t end = v.find_first_of("\t\n\f\r ;", i);
            return std::string(v.substr(i, end == std::string_view::npos ? end : end - i));
        }
    }

    // Reads one attribute at p_ into `a`, in lower case. It appends to what `a` holds, so meta
    // passes a fresh one each time. Slashes before a name count as blanks, which makes
    // "<meta/charset=gbk>" readable.
    Got attribute(Attribute& a) {
        auto more = [&] { return p_ < s_.size(); };
        while (more() && (isBlank(s_[p_]) || s_[p_] == '/')) ++p_;
        if (!more()) return Got::End;
        if (s_[p_] == '>') return Got::None;
        for (;;) {
            if (!more()) return Got::End;
            const char c = s_[p_];
            // An "=" at the very start belongs to the name; a later one ends it.
            if (c == '=' && !a.name.empty()) {
                ++p_;
                break;
            }
            if (isBlank(c)) {
                while (more() && isBlank(s_[p_])) ++p_;
                if (!more()) return Got::End;
                // Blanks may surround the "=", so "charset = gbk" is one attribute. If something
                // else follows, the attribute has no value and p_ already stands on the next one.
                if (s_[p_] != '=') return Got::Attribute;
                ++p_;
                break;
            }
            if (c == '/' || c == '>') return Got::Attribute;
            a.name.push_back(lower(c));
            ++p_;
        }
        while (more() && isBlank(s_[p_])) ++p_;
        if (!more()) return Got::End;
        if (s_[p_] == '"' || s_[p_] == '\'') {
            // The value ends at the same kind of quote that opened it, so the other kind and ">"
            // may appear inside.
            const char quote = s_[p_];
            for (++p_;; ++p_) {
                if (!more()) return Got::End;
                if (s_[p_] == quote) {
                    ++p_;
                    return Got::Attribute;
                }
                a.value.push_back(lower(s_[p_]));
            }
        }
        // As in "charset=>": the value is empty, and ">" is left for the next call to report as
        // None.
        if (s_[p_] == '>') return Got::Attribute;
        // An unquoted value ends at a blank or ">", but not at a slash: "charset=gbk/>" gives
        // "gbk/", which is no known label.
        for (;; ++p_) {
            if (!more()) return Got::End;
            if (isBlank(s_[p_]) || s_[p_] == '>') return Got::Attribute;
            a.value.push_back(lower(s_[p_]));
        }
    }

    std::string_view s_;
    std::size_t p_ = 0;
};

}  // namespace

// Maps a label as pages write it to the standard's name: " Latin1 " gives "windows-1252". Blanks
// around it and letter case do not matter. Unknown and empty labels give "", which callers take as
// nothing said.
std::string encodingOfLabel(std::string_view label) {
    const std::string key = text::asciiLower(trimmed(label));
    for (const Encoding& e : encodings())
        for (std::string_view l : e.labels)
            if (l == key) return std::string(e.name);
    return {};
}

// Goes from the strongest sign to the weakest, and the first that names a known encoding wins. The
// result is never empty.
std::string sniffEncoding(std::string_view bytes, std::string_view contentType) {
    std::size_t bomLength = 0;
    const std::string_view bom = bomEncoding(bytes, bomLength);
    if (!bom.empty()) return std::string(bom);
    std::string e = encodingOfLabel(charsetOfContentType(contentType));
    // A header with no charset, or with a label the table lacks, is no answer, and the page's own
    // tags are asked next.
    if (!e.empty()) return e;
    e = Prescan(bytes).run();
    if (!e.empty()) return e;
    // Unlabelled pages today are UTF-8 (or ASCII); an unlabelled page that is
    // not is most likely an old Chinese one, which browsers in Chinese
    // locales read as GBK.
    return wellFormedUtf8(bytes) ? "UTF-8" : "GBK";
}

// Takes a name from the table, or "" for UTF-8; an unknown name is read as UTF-8 too.
std::string decodeBytes(std::string_view bytes, std::string_view encoding) {
    std::size_t bomLength = 0;
    const std::string_view bom = bomEncoding(bytes, bomLength);
    // A mark is removed if it belongs to the encoding in use, as it would otherwise show up as a
    // character at the start of the text. Under another encoding it is ordinary bytes: a UTF-8
    // mark stays when the caller asks for GBK.
    if (!bom.empty() && (bom == encoding || (encoding.empty() && bom == "UTF-8")))
        bytes.remove_prefix(bomLength);
    const Encoding* e = findEncoding(encoding.empty() ? "UTF-8" : encoding);
    if (e == nullptr || e->name == "UTF-8") return decodeUtf8(bytes);
    if (e->name == "x-user-defined") return decodeUserDefined(bytes);
    // The whole input, however long, becomes a single U+FFFD, here in its three UTF-8 bytes.
    if (e->name == "replacement") return bytes.empty() ? std::string() : "\xEF\xBF\xBD";
    return decodeWith(e->decoder, bytes);
}

// A mark found while sniffing decides the encoding, so decodeBytes sees the two agree and removes
// it.
DecodedPage decodePage(std::string_view bytes, std::string_view contentType) {
    DecodedPage page;
    page.encoding = sniffEncoding(bytes, contentType);
    page.text = decodeBytes(bytes, page.encoding);
    return page;
}

// The result is bytes in the given encoding, not UTF-8 in general. Characters the encoding lacks
// become percent-encoded references; the other bytes are not percent-encoded here. An unknown
// encoding leaves the text as it is.
std::string encodeForQuery(std::string_view utf8, std::string_view encoding) {
    const Encoding* e = findEncoding(encoding);
    // UTF-16 and the replacement encoding write queries in UTF-8.
    if (e == nullptr || (e->encoder[0] == '\0' && e->name != "x-user-defined"))
        return std::string(utf8);
    const bool ascii = std::all_of(utf8.begin(), utf8.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // ASCII text goes out unchanged, without a trip through UTF-16 or a converter.
    if (ascii) return std::string(utf8);
    const std::u16string u = utf16OfUtf8(utf8);
    std::string out;
    if (e->name == "x-user-defined") {
        for (std::size_t i = 0; i < u.size(); ++i) {
            const char16_t c = u[i];
            if (c < 0x80) {
                out.push_back(static_cast<char>(c));
            } else if (c >= 0xF780 && c <= 0xF7FF) {
                out.push_back(static_cast<char>(c - 0xF780 + 0x80));
            } else {
                std::uint32_t cp = c;
                if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u.size()) {
                    // Joins a surrogate pair into one code point: 0xD83D and 0xDE00 give 0x10000 +
                    // 0xF400 + 0x200 = 0x1F600, written as 128512. The second unit is then skipped
                    // so that it is not written again.
                    cp = 0x10000 + ((c - 0xD800u) << 10) + (u[i + 1] - 0xDC00u);
                    ++i;
                }
                out += characterReference(cp);
            }
        }
        return out;
    }
    Converter c = openConverter(e->encoder);
    if (!c) return std::string(utf8);
    UErrorCode error = U_ZERO_ERROR;
    ucnv_setFromUCallBack(c.get(), toCharacterReference, nullptr, nullptr, nullptr, &error);
    out.resize(u.size() * 12 + 16);
    char* target = out.data();
    const UChar* source = u.data();
    error = U_ZERO_ERROR;
    // Flush is true because the query is given whole; an encoding with shift states, such as
    // ISO-2022-JP, can then return to its initial state at the end.
    ucnv_fromUnicode(c.get(), &target, out.data() + out.size(), &source, u.data() + u.size(),
                     nullptr, true, &error);
    // On an error the partial output is dropped and the text goes back in UTF-8, just as when the
    // converter cannot be opened.
    if (U_FAILURE(error)) return std::string(utf8);
    out.resize(static_cast<std::size_t>(target - out.data()));
    return out;
}

}  // namespace pictorva::links
