// The page scanner: an HTML tokenizer reduced to what decides which tags a
// browser sees (comments, raw text and RCDATA elements, quoted attribute
// values, foreign content), driving a handful of counters in place of a
// tree. Every byte is looked at a bounded number of times; attribute values
// are kept as views into the page and decoded only for the tags that use
// them.
#include "links/html.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "links/css.h"
#include "text/text.h"

namespace pictorva::links {
namespace {

struct NamedReference {
    std::string_view name;
    std::string_view text;
};
#include "links/entities.inc"

constexpr std::size_t npos = std::string_view::npos;

constexpr bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
constexpr bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
constexpr bool isAlnum(char c) {
    return isAlpha(c) || isDigit(c);
}
constexpr bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr int hexValue(char c) {
    return isDigit(c) ? c - '0' : (lower(c) - 'a' + 10);
}

bool equalsNoCase(std::string_view a, std::string_view lowerB) {
    if (a.size() != lowerB.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lowerB[i]) return false;
    return true;
}

bool startsWithNoCase(std::string_view a, std::string_view lowerPrefix) {
    return a.size() >= lowerPrefix.size() &&
           equalsNoCase(a.substr(0, lowerPrefix.size()), lowerPrefix);
}

std::string_view trimmed(std::string_view v) {
    while (!v.empty() && isSpace(v.front())) v.remove_prefix(1);
    while (!v.empty() && isSpace(v.back())) v.remove_suffix(1);
    return v;
}

// What numeric references to the C1 range stand for: pages written in
// windows-1252 meant these characters.
constexpr std::uint16_t kWindows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Letters and digits in byte order, so that two-character prefixes keep
// the table's sort order.
constexpr int alnumSlot(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'A' && c <= 'Z') return 10 + (c - 'A');
    return 36 + (c - 'a');
}
constexpr int prefixKey(std::string_view name) {
    return alnumSlot(name[0]) * 62 + alnumSlot(name[1]);
}

// Where the names of each two-character prefix start in the sorted table,
// so that a lookup looks at a handful of names rather than all of them.
constexpr auto kReferencesByPrefix = [] {
    std::array<std::uint16_t, 62 * 62 + 1> first{};
    std::size_t k = 0;
    for (int key = 0; key < 62 * 62; ++key) {
        first[key] = static_cast<std::uint16_t>(k);
        while (k < std::size(kNamedReferences) && prefixKey(kNamedReferences[k].name) == key) ++k;
    }
    first[62 * 62] = static_cast<std::uint16_t>(k);
    return first;
}();
static_assert(kReferencesByPrefix[62 * 62] == std::size(kNamedReferences));

// name is letters and digits, with a ";" at most at its end.
const NamedReference* findReference(std::string_view name) {
    if (name.size() < 2 || name[1] == ';') return nullptr;
    const int key = prefixKey(name);
    for (std::size_t k = kReferencesByPrefix[key]; k < kReferencesByPrefix[key + 1]; ++k) {
        const NamedReference& r = kNamedReferences[k];
        if (r.name.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 2; i < name.size() && same; ++i) same = r.name[i] == name[i];
        if (same) return &r;
    }
    return nullptr;
}

// s starts right after an "&" inside an attribute value. Appends what the
// reference stands for and returns how many bytes of s it took; 0 when the
// "&" stays as written.
std::size_t decodeReference(std::string_view s, std::string& out) {
    if (s.empty()) return 0;
    if (s[0] == '#') {
        std::size_t i = 1;
        const bool hex = i < s.size() && (s[i] == 'x' || s[i] == 'X');
        if (hex) ++i;
        const std::size_t digits = i;
        std::uint32_t cp = 0;
        for (; i < s.size() && (hex ? isHex(s[i]) : isDigit(s[i])); ++i) {
            // Clamped, so that no run of digits overflows.
            cp = std::min<std::uint32_t>(cp * (hex ? 16 : 10) + hexValue(s[i]), 0x110000);
        }
        if (i == digits) return 0;
        if (i < s.size() && s[i] == ';') ++i;
        if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            cp = 0xFFFD;
        } else if (cp >= 0x80 && cp <= 0x9F) {
            cp = kWindows1252[cp - 0x80];
        }
        text::appendUtf8(out, cp);
        return i;
    }
    std::size_t run = 0;
    while (run < s.size() && run < kLongestReferenceName && isAlnum(s[run])) ++run;
    if (run == 0) return 0;
    // A name with its ";" can only match the whole run of letters and digits.
    if (run < kLongestReferenceName && run < s.size() && s[run] == ';') {
        char key[kLongestReferenceName];
        std::memcpy(key, s.data(), run);
        key[run] = ';';
        if (const NamedReference* r = findReference({key, run + 1})) {
            out.append(r->text);
            return run + 1;
        }
    }
    // A legacy name without ";" that is followed by a letter, a digit or
    // "=" stays as written inside attributes (think "?a=1&copy=2"), so only
    // the whole run can match here.
    if (run > kLongestBareReferenceName) return 0;
    if (run < s.size() && s[run] == '=') return 0;
    if (const NamedReference* r = findReference(s.substr(0, run))) {
        out.append(r->text);
        return run;
    }
    return 0;
}

void appendDecoded(std::string& out, std::string_view raw) {
    std::size_t i = 0;
    while (i < raw.size()) {
        std::size_t special = i;
        while (special < raw.size() && raw[special] != '&' && raw[special] != '\0') ++special;
        if (special == raw.size()) {
            out.append(raw.substr(i));
            return;
        }
        out.append(raw.substr(i, special - i));
        i = special + 1;
        if (raw[special] == '\0') {
            out.append("\xEF\xBF\xBD");
            continue;
        }
        std::size_t used = decodeReference(raw.substr(i), out);
        if (used == 0) out.push_back('&');
        i += used;
    }
}

bool isDataAddress(std::string_view v) {
    return startsWithNoCase(v, "data:");
}

// A template a script fills in ("/img/{width}/a.jpg"); no address itself.
bool isTemplate(std::string_view v) {
    const std::size_t open = v.find('{');
    return open != npos && v.find('}', open) != npos;
}

// Candidate addresses: neither empty nor an inline data: placeholder, nor
// the JSON, list ("[url, (size)]") or template text that some lazy loaders
// keep there.
bool usable(std::string_view v) {
    return !v.empty() && v[0] != '{' && v[0] != '[' && !isDataAddress(v) && !isTemplate(v);
}

// True when the path of an address ends in a picture file name; used where
// an attribute only sometimes names a picture.
bool looksLikePicture(std::string_view v) {
    std::size_t end = v.find_first_of("?#");
    if (end != npos) v = v.substr(0, end);
    std::size_t dot = v.rfind('.');
    if (dot == npos || v.find('/', dot) != npos) return false;
    std::string_view ext = v.substr(dot + 1);
    for (std::string_view e : {"jpg", "jpeg", "png", "gif", "webp", "avif", "svg", "bmp", "jfif",
                               "tif", "tiff", "ico"}) {
        if (equalsNoCase(ext, e)) return true;
    }
    return false;
}

// The size by which candidates compete: widths with widths, densities
// with densities; a width beats a density whose width is unknown, as the
// largest width is what a wide screen loads.
struct Size {
    bool width = false;
    double value = 1;
    bool operator>(const Size& o) const { return width != o.width ? width : value > o.value; }
};

// A descriptor's number ("640", "1.5"); -1 for anything else.
double numberOf(std::string_view t) {
    double d = 0, scale = 0;
    bool digits = false;
    for (char c : t) {
        if (isDigit(c)) {
            digits = true;
            if (scale == 0) {
                d = d * 10 + (c - '0');
            } else {
                d += (c - '0') * (scale /= 10);
            }
        } else if (c == '.' && scale == 0) {
            scale = 1;
        } else {
            return -1;
        }
    }
    return digits && d > 0 ? d : -1;
}

// The largest usable candidate of a srcset value, by the attribute's parsing
// rules (an address runs to whitespace; descriptors to a comma outside
// parentheses). Descriptors that do not parse count as 1x, which finds more
// than a browser would but never a wrong address. With the element's width
// in CSS pixels (cssWidth > 0) a density is that many times it, so it
// competes with widths. strict: false when a descriptor does not parse.
bool largestCandidate(std::string_view s, std::string_view& url, Size& size, double cssWidth = 0,
                      bool* strict = nullptr) {
    bool found = false;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (isSpace(s[i]) || s[i] == ',')) ++i;
        if (i >= s.size()) break;
        std::size_t start = i;
        while (i < s.size() && !isSpace(s[i])) ++i;
        std::string_view candidate = s.substr(start, i - start);
        Size cs;
        if (!candidate.empty() && candidate.back() == ',') {
            while (!candidate.empty() && candidate.back() == ',') candidate.remove_suffix(1);
        } else {
            int depth = 0;
            std::size_t token = npos;
            auto takeToken = [&](std::size_t end) {
                if (token == npos) return;
                std::string_view t = s.substr(token, end - token);
                token = npos;
                const double d = t.size() < 2 ? -1 : numberOf(t.substr(0, t.size() - 1));
                if (d < 0 || (t.back() != 'w' && t.back() != 'x' && t.back() != 'h')) {
                    if (strict) *strict = false;
                    return;
                }
                if (t.back() == 'w') {
                    cs = {true, d};
                } else if (t.back() == 'x' && !cs.width) {
                    cs = {false, d};
                }
            };
            for (; i < s.size(); ++i) {
                char c = s[i];
                if (c == '(') ++depth;
                if (c == ')' && depth > 0) --depth;
                if (c == ',' && depth == 0) break;
                if (isSpace(c) && depth == 0) {
                    takeToken(i);
                } else if (token == npos) {
                    token = i;
                }
            }
            takeToken(i);
        }
        if (cssWidth > 0 && !cs.width) cs = {true, cs.value * cssWidth};
        if (usable(candidate) && (!found || cs > size)) {
            url = candidate;
            size = cs;
            found = true;
        }
    }
    return found;
}

// Each picture address of a CSS text (a style attribute or a value a
// script turns into one), handed to f in order.
template <class F>
void forEachCssUrl(std::string_view css, F&& f) {
    for (const std::string& v : scanCss(css).pictures) f(std::string_view(v));
}

enum class Tag : std::uint8_t {
    Other,
    A,
    Area,
    Base,
    Img,
    Image,
    Source,
    Picture,
    Meta,
    Link,
    Video,
    Input,
    Object,
    Foreign,
    Noscript,
    RawText,
    Style,
    Plaintext,
    Breakout,
};

struct TagName {
    std::string_view name;
    Tag tag;
};

// Raw text and RCDATA elements are one kind here: neither holds tags.
// "Breakout" tags close open svg/math content, as the tree builder does.
constexpr TagName kTags[] = {
    {"a", Tag::A},
    {"area", Tag::Area},
    {"base", Tag::Base},
    {"img", Tag::Img},
    {"image", Tag::Image},
    {"source", Tag::Source},
    {"picture", Tag::Picture},
    {"meta", Tag::Meta},
    {"link", Tag::Link},
    {"video", Tag::Video},
    {"input", Tag::Input},
    {"object", Tag::Object},
    {"svg", Tag::Foreign},
    {"math", Tag::Foreign},
    {"noscript", Tag::Noscript},
    {"script", Tag::RawText},
    {"style", Tag::Style},
    {"textarea", Tag::RawText},
    {"title", Tag::RawText},
    {"xmp", Tag::RawText},
    {"iframe", Tag::RawText},
    {"noembed", Tag::RawText},
    {"noframes", Tag::RawText},
    {"plaintext", Tag::Plaintext},
    {"b", Tag::Breakout},
    {"big", Tag::Breakout},
    {"blockquote", Tag::Breakout},
    {"body", Tag::Breakout},
    {"br", Tag::Breakout},
    {"center", Tag::Breakout},
    {"code", Tag::Breakout},
    {"dd", Tag::Breakout},
    {"div", Tag::Breakout},
    {"dl", Tag::Breakout},
    {"dt", Tag::Breakout},
    {"em", Tag::Breakout},
    {"embed", Tag::Breakout},
    {"h1", Tag::Breakout},
    {"h2", Tag::Breakout},
    {"h3", Tag::Breakout},
    {"h4", Tag::Breakout},
    {"h5", Tag::Breakout},
    {"h6", Tag::Breakout},
    {"head", Tag::Breakout},
    {"hr", Tag::Breakout},
    {"i", Tag::Breakout},
    {"li", Tag::Breakout},
    {"listing", Tag::Breakout},
    {"menu", Tag::Breakout},
    {"nobr", Tag::Breakout},
    {"ol", Tag::Breakout},
    {"p", Tag::Breakout},
    {"pre", Tag::Breakout},
    {"ruby", Tag::Breakout},
    {"s", Tag::Breakout},
    {"small", Tag::Breakout},
    {"span", Tag::Breakout},
    {"strong", Tag::Breakout},
    {"strike", Tag::Breakout},
    {"sub", Tag::Breakout},
    {"sup", Tag::Breakout},
    {"table", Tag::Breakout},
    {"tt", Tag::Breakout},
    {"u", Tag::Breakout},
    {"ul", Tag::Breakout},
    {"var", Tag::Breakout},
};

enum Attr : std::uint8_t {
    kSrc,
    kSrcset,
    kHref,
    kXlinkHref,
    kStyle,
    kContent,
    kProperty,
    kName,
    kItemprop,
    kRel,
    kAs,
    kImagesrcset,
    kPoster,
    kType,
    kData,
    kWidth,
    kMedia,
    kBackground,
    // Lazy-loading srcsets, then single addresses, each in order of trust:
    // the page's script copies these over srcset / src.
    kDataSrcset,
    kDataLazySrcset,
    kDataOriginalSet,
    kDataSrc,
    kDataLazySrc,
    kDataOriginal,
    kDataLazy,
    kDataOriginalSrc,
    kDataHiResSrc,
    kDataFullSrc,
    kDataSrcRetina,
    kDataLazyload,
    kDataActualsrc,
    kDataImgSrc,
    kDataEcho,
    kDataDelayedUrl,
    kDataUrl,
    kDataImage,
    kLazySrc,
    kOriginal,
    // Not lazy loading, but the full-size original a gallery script opens.
    kDataOrigFile,
    // Backgrounds set by script.
    kDataBg,
    kDataBackground,
    kDataBackgroundImage,
    kDataBgset,
    kAttrCount
};

constexpr Attr kFirstLazySet = kDataSrcset, kEndLazySet = kDataSrc;
constexpr Attr kFirstLazy = kDataSrc, kEndLazy = kDataBg;

struct AttrName {
    std::string_view name;
    Attr attr;
};

constexpr AttrName kAttrs[] = {
    {"src", kSrc},
    {"srcset", kSrcset},
    {"href", kHref},
    {"xlink:href", kXlinkHref},
    {"style", kStyle},
    {"content", kContent},
    {"property", kProperty},
    {"name", kName},
    {"itemprop", kItemprop},
    {"rel", kRel},
    {"as", kAs},
    {"imagesrcset", kImagesrcset},
    {"poster", kPoster},
    {"type", kType},
    {"data", kData},
    {"width", kWidth},
    {"media", kMedia},
    {"background", kBackground},
    {"data-srcset", kDataSrcset},
    {"data-lazy-srcset", kDataLazySrcset},
    {"data-original-set", kDataOriginalSet},
    {"data-src", kDataSrc},
    {"data-lazy-src", kDataLazySrc},
    {"data-original", kDataOriginal},
    {"data-lazy", kDataLazy},
    {"data-original-src", kDataOriginalSrc},
    {"data-hi-res-src", kDataHiResSrc},
    {"data-full-src", kDataFullSrc},
    {"data-src-retina", kDataSrcRetina},
    {"data-lazyload", kDataLazyload},
    {"data-actualsrc", kDataActualsrc},
    {"data-img-src", kDataImgSrc},
    {"data-echo", kDataEcho},
    {"data-delayed-url", kDataDelayedUrl},
    {"data-url", kDataUrl},
    {"data-image", kDataImage},
    {"lazy-src", kLazySrc},
    {"original", kOriginal},
    {"data-orig-file", kDataOrigFile},
    {"data-bg", kDataBg},
    {"data-background", kDataBackground},
    {"data-background-image", kDataBackgroundImage},
    {"data-bgset", kDataBgset},
};

// A name of up to 24 bytes as three words, so that comparing two names of
// the same length is three integer compares rather than a memcmp call.
struct Packed {
    std::uint64_t w[3]{};
    constexpr bool operator==(const Packed&) const = default;
};

constexpr Packed pack(std::string_view s) {
    Packed p;
    for (std::size_t i = 0; i < s.size(); ++i)
        p.w[i / 8] |= std::uint64_t{static_cast<unsigned char>(s[i])} << (8 * (i % 8));
    return p;
}

// Name tables bucketed by length, so that a lookup compares against the few
// names of the same length only.
template <class Entry, std::size_t N, std::size_t MaxLen>
struct ByLength {
    static_assert(MaxLen <= 24);
    std::array<Entry, N> entries{};
    std::array<Packed, N> keys{};
    std::array<std::uint8_t, MaxLen + 2> first{};
    constexpr explicit ByLength(const Entry (&table)[N]) {
        std::size_t k = 0;
        for (std::size_t len = 0; len <= MaxLen; ++len) {
            first[len] = static_cast<std::uint8_t>(k);
            for (const Entry& e : table) {
                if (e.name.size() != len) continue;
                keys[k] = pack(e.name);
                entries[k++] = e;
            }
        }
        first[MaxLen + 1] = static_cast<std::uint8_t>(k);
    }
    // name is lower case already.
    const Entry* find(std::string_view name) const {
        if (name.size() > MaxLen) return nullptr;
        const Packed key = pack(name);
        for (std::size_t k = first[name.size()]; k < first[name.size() + 1]; ++k)
            if (keys[k] == key) return &entries[k];
        return nullptr;
    }
};

constexpr std::size_t kMaxTagName = 10;
constexpr std::size_t kMaxAttrName = 21;
constexpr ByLength<TagName, std::size(kTags), kMaxTagName> kTagTable(kTags);
constexpr ByLength<AttrName, std::size(kAttrs), kMaxAttrName> kAttrTable(kAttrs);
static_assert(std::size(kAttrs) == kAttrCount && kAttrCount < 64);
static_assert(std::size(kTags) < 256 && std::size(kAttrs) < 256);

struct Best {
    std::string value;
    Size size;
    PictureSource source = PictureSource::Src;
    bool valid = false;

    void offer(std::string_view v, Size s, PictureSource from) {
        if (valid && !(s > size)) return;
        value.assign(v);
        size = s;
        source = from;
        valid = true;
    }
};

class Scanner {
  public:
    explicit Scanner(std::string_view page) : s_(page) {}

    PageScan run() {
        std::size_t i = 0;
        const std::size_t n = s_.size();
        while (i < n) {
            const char* lt = static_cast<const char*>(std::memchr(s_.data() + i, '<', n - i));
            if (lt == nullptr) break;
            i = static_cast<std::size_t>(lt - s_.data());
            if (i + 1 >= n) break;
            const char c = s_[i + 1];
            if (isAlpha(c)) {
                i = startTag(i + 1);
            } else if (c == '/') {
                if (i + 2 >= n) break;
                if (isAlpha(s_[i + 2])) {
                    i = endTag(i + 2);
                } else if (s_[i + 2] == '>') {
                    i += 3;
                } else {
                    i = afterNext('>', i + 2);
                }
            } else if (c == '!') {
                i = declaration(i + 2);
            } else if (c == '?') {
                i = afterNext('>', i + 2);
            } else {
                i += 1;
            }
        }
        // A picture still open at the end of the page is shown all the same.
        if (pictureDepth_ > 0) closePicture();
        return std::move(out_);
    }

  private:
    std::size_t afterNext(char c, std::size_t from) const {
        std::size_t p = s_.find(c, from);
        return p == npos ? s_.size() : p + 1;
    }

    // After "<!": comments, doctype, CDATA and bogus comments.
    std::size_t declaration(std::size_t i) const {
        std::string_view rest = s_.substr(i);
        if (rest.starts_with("--")) {
            i += 2;
            // "<!-->" and "<!--->" are whole (empty) comments.
            if (i < s_.size() && s_[i] == '>') return i + 1;
            if (s_.substr(i).starts_with("->")) return i + 2;
            // Stops at each ">" only: it is rarer in comments than "-".
            for (std::size_t p = i; (p = s_.find('>', p)) != npos; ++p) {
                std::string_view before = s_.substr(i, p - i);
                if (before.ends_with("--") || before.ends_with("--!")) return p + 1;
            }
            return s_.size();
        }
        if (foreignDepth_ > 0 && rest.starts_with("[CDATA[")) {
            std::size_t end = s_.find("]]>", i + 7);
            return end == npos ? s_.size() : end + 3;
        }
        return afterNext('>', i);
    }

    // Reads a tag from its name at i to its ">"; returns the position after
    // it, or npos for a tag the page never closes (browsers drop it, and
    // with it the rest of the page). Attributes are recorded when record is
    // set.
    std::size_t readTag(std::size_t i, bool record) {
        const std::size_t n = s_.size();
        char name[kMaxTagName];
        std::size_t len = 0;
        bool tooLong = false;
        for (; i < n; ++i) {
            char c = s_[i];
            if (isSpace(c) || c == '/' || c == '>') break;
            if (len < kMaxTagName) {
                name[len++] = lower(c);
            } else {
                tooLong = true;
            }
        }
        const TagName* t = tooLong ? nullptr : kTagTable.find({name, len});
        tag_ = t ? t->tag : Tag::Other;
        tagName_ = t ? t->name : std::string_view();
        selfClosing_ = false;
        present_ = 0;
        unknownCount_ = 0;
        itemLink_ = false;

        while (true) {
            while (i < n && isSpace(s_[i])) ++i;
            if (i >= n) return npos;
            char c = s_[i];
            if (c == '>') return i + 1;
            if (c == '/') {
                ++i;
                if (i < n && s_[i] == '>') {
                    selfClosing_ = true;
                    return i + 1;
                }
                continue;
            }
            // The first character belongs to the name even when it is "=".
            const std::size_t nameStart = i++;
            while (i < n && !isSpace(s_[i]) && s_[i] != '/' && s_[i] != '>' && s_[i] != '=') ++i;
            const std::size_t nameEnd = i;
            while (i < n && isSpace(s_[i])) ++i;
            if (i >= n) return npos;
            std::string_view value;
            if (s_[i] == '=') {
                ++i;
                while (i < n && isSpace(s_[i])) ++i;
                if (i >= n) return npos;
                c = s_[i];
                if (c == '"' || c == '\'') {
                    std::size_t close = s_.find(c, i + 1);
                    if (close == npos) return npos;
                    value = s_.substr(i + 1, close - i - 1);
                    i = close + 1;
                } else if (c != '>') {
                    const std::size_t start = i;
                    while (i < n && !isSpace(s_[i]) && s_[i] != '>') ++i;
                    value = s_.substr(start, i - start);
                }
            }
            if (record) recordAttribute(s_.substr(nameStart, nameEnd - nameStart), value);
        }
    }

    void recordAttribute(std::string_view name, std::string_view value) {
        if (name.size() > kMaxAttrName) return;
        char buf[kMaxAttrName];
        for (std::size_t k = 0; k < name.size(); ++k) buf[k] = lower(name[k]);
        const AttrName* a = kAttrTable.find({buf, name.size()});
        if (a == nullptr) {
            // An address of a picture has a path: values without "/" are
            // passed over before their names are looked at.
            if (value.find('/') != npos && itemLinkName({buf, name.size()})) itemLink_ = true;
            if (unknownCount_ < kMaxUnknown && value.find('/') != npos &&
                mayBeLazyName({buf, name.size()})) {
                unknownRank_[unknownCount_] = sizeRank({buf, name.size()});
                unknown_[unknownCount_++] = value;
            }
            return;
        }
        // A repeated attribute is dropped: the first one counts.
        if (has(a->attr)) return;
        present_ |= bit(a->attr);
        value_[a->attr] = value;
    }

    // Names under which pages keep a picture's address for a script to put
    // in place: data-* and the like. Tracking, captions and titles (which
    // often are file names) are no pictures of the page.
    // Out of line, so that the tag loop does not set up its word lists.
    [[gnu::noinline]] static bool mayBeLazyName(std::string_view name) {
        static constexpr std::string_view kLike[] = {
            "src", "lazy", "original", "image", "img", "bg", "background", "thumb", "poster"};
        static constexpr std::string_view kNot[] = {
            "track", "pixel", "beacon", "analytic",    "impression", "caption",
            "title", "alt",   "name",   "description", "sizes",      "fallback"};
        bool candidate = name.starts_with("data-");
        for (std::string_view k : kLike) candidate = candidate || name.find(k) != npos;
        if (!candidate) return false;
        for (std::string_view k : kNot)
            if (name.find(k) != npos) return false;
        return true;
    }

    // An element's link to a page in data (a share button's, a card's): its
    // other data describe that page's item, whose picture is not shown here.
    [[gnu::noinline]] static bool itemLinkName(std::string_view name) {
        for (std::string_view k : {"data-link", "data-href", "data-permalink", "data-share-url",
                                   "data-shareurl", "data-canonical"})
            if (name == k) return true;
        return false;
    }

    // What a name says of the picture's size (data-src-mini ... data-src-full),
    // so that the largest of several is taken.
    [[gnu::noinline]] static int sizeRank(std::string_view name) {
        for (std::string_view k : {"small", "mini", "thumb", "tiny", "xs", "low", "preview"})
            if (name.find(k) != npos) return 0;
        for (std::string_view k :
             {"full", "orig", "large", "big", "hires", "hi-res", "high", "zoom", "super", "max"})
            if (name.find(k) != npos) return 3;
        for (std::string_view k : {"medium", "mid"})
            if (name.find(k) != npos) return 2;
        return 1;
    }

    // A src a lazy loader puts there until the real address comes.
    [[gnu::noinline]] static bool placeholderName(std::string_view v) {
        static constexpr std::string_view kWords[] = {
            "placeholder", "blank", "spacer", "transparent", "pixel", "lazy",  "loading",
            "loader",      "1x1",   "empty",  "grey",        "gray",  "dummy", "spinner"};
        const std::size_t end = std::min(v.find_first_of("?#"), v.size());
        const std::size_t slash = v.rfind('/', end);
        const std::size_t start = slash == npos ? 0 : slash + 1;
        std::string name(v.substr(start, end > start ? end - start : 0));
        for (char& c : name) c = lower(c);
        for (std::string_view k : kWords)
            if (name.find(k) != npos) return true;
        return false;
    }

    // The address among the unknown attributes that names the largest
    // picture, by name, then by order.
    bool bestUnknown(std::string_view& url, Size& size, double cssWidth) {
        int rank = -1;
        std::size_t chosen = 0;
        for (std::size_t k = 0; k < unknownCount_; ++k) {
            if (unknownRank_[k] > rank && unknownByShape(k, url, size, cssWidth)) {
                rank = unknownRank_[k];
                chosen = k;
            }
        }
        return rank >= 0 && unknownByShape(chosen, url, size, cssWidth);
    }

    // The largest candidate of an attribute not known by name, when its
    // value has an address's shape: one address, or a srcset-shaped list,
    // whose chosen candidate has a path and a picture file name.
    bool unknownByShape(std::size_t k, std::string_view& url, Size& size, double cssWidth = 0) {
        std::string_view v = decoded(unknown_[k], a_);
        if (!usable(v)) return false;
        bool strict = true;
        return largestCandidate(v, url, size, cssWidth, &strict) && strict &&
               url.find('/') != npos && looksLikePicture(url);
    }

    static constexpr std::uint64_t bit(Attr a) { return std::uint64_t{1} << a; }
    static constexpr std::uint64_t bits(Attr from, Attr to) { return bit(to) - bit(from); }
    bool has(Attr a) const { return (present_ & bit(a)) != 0; }
    std::string_view raw(Attr a) const { return value_[a]; }

    // The decoded, trimmed value of an attribute, valid until the next call
    // with the same buffer.
    std::string_view decoded(Attr a, std::string& buffer) const {
        return decoded(value_[a], buffer);
    }
    static std::string_view decoded(std::string_view raw, std::string& buffer) {
        buffer.clear();
        appendDecoded(buffer, raw);
        return trimmed(buffer);
    }

    PictureSource label(PictureSource s) const {
        return noscriptDepth_ > 0 ? PictureSource::Noscript : s;
    }

    void addPicture(std::string_view v, PictureSource s) {
        out_.pictures.push_back({std::string(v), label(s)});
    }

    std::size_t startTag(std::size_t i) {
        i = readTag(i, true);
        if (i == npos) return s_.size();
        if (foreignDepth_ > 0 && (tag_ == Tag::Breakout || tag_ == Tag::Img || tag_ == Tag::Meta))
            foreignDepth_ = 0;
        switch (tag_) {
            case Tag::Base:
                base();
                break;
            case Tag::A:
            case Tag::Area:
                anchor();
                lazyOnOtherElement();
                break;
            case Tag::Image:
                if (foreignDepth_ > 0) {
                    svgImage();
                    break;
                }
                // Outside svg the tree builder reads <image> as <img>.
                [[fallthrough]];
            case Tag::Img:
                img();
                break;
            case Tag::Source:
                source();
                break;
            case Tag::Picture:
                openPicture();
                break;
            case Tag::Meta:
                meta();
                break;
            case Tag::Link:
                link();
                break;
            case Tag::Video:
                single(kPoster, false);
                break;
            case Tag::Input:
                if (has(kType) && equalsNoCase(trimmed(raw(kType)), "image")) single(kSrc, false);
                break;
            case Tag::Object:
                single(kData, true);
                break;
            case Tag::Foreign:
                if (!selfClosing_) ++foreignDepth_;
                break;
            case Tag::Noscript:
                ++noscriptDepth_;
                break;
            default:
                lazyOnOtherElement();
                break;
        }
        styles();
        if (foreignDepth_ == 0) {
            if (tag_ == Tag::Plaintext) return s_.size();
            if (tag_ == Tag::RawText) return endOfRawText(i);
            if (tag_ == Tag::Style) {
                const std::size_t end = endOfRawText(i);
                styleElement(s_.substr(i, end - i));
                return end;
            }
        }
        return i;
    }

    std::size_t endTag(std::size_t i) {
        i = readTag(i, false);
        if (i == npos) return s_.size();
        switch (tag_) {
            case Tag::Noscript:
                if (noscriptDepth_ > 0) --noscriptDepth_;
                break;
            case Tag::Picture:
                if (pictureDepth_ > 0 && --pictureDepth_ == 0) closePicture();
                break;
            case Tag::Foreign:
                if (foreignDepth_ > 0) --foreignDepth_;
                break;
            default:
                break;
        }
        return i;
    }

    // i is just after the start tag of a raw text element whose name was
    // read last; its text runs to "</name" followed by whitespace, "/" or ">".
    std::size_t endOfRawText(std::size_t i) const {
        const std::size_t n = s_.size();
        std::string_view name = tagName_;
        for (std::size_t p = i; (p = s_.find("</", p)) != npos; p += 2) {
            std::size_t after = p + 2 + name.size();
            if (after >= n) return n;
            if (equalsNoCase(s_.substr(p + 2, name.size()), name) &&
                (isSpace(s_[after]) || s_[after] == '/' || s_[after] == '>'))
                return p;
        }
        return n;
    }

    void base() {
        if (baseSeen_ || !has(kHref)) return;
        baseSeen_ = true;
        out_.baseHref = std::string(decoded(kHref, a_));
    }

    void anchor() {
        if (!has(kHref)) return;
        std::string_view v = decoded(kHref, a_);
        if (!v.empty()) out_.anchors.emplace_back(v);
    }

    // The best lazy srcset, else srcset, else lazy address, else src.
    // A script that lazy-loads copies data-srcset over srcset, so that wins
    // over a srcset written in the page; an address copied over src is
    // still outranked by srcset, as the browser prefers srcset to src.
    bool imgChoice(Best& best) {
        choiceByShape_ = false;
        std::string_view url;
        Size size;
        const double width = has(kWidth) ? numberOf(trimmed(raw(kWidth))) : 0;
        for (int a = kFirstLazySet; a < kEndLazySet; ++a) {
            if (has(Attr(a)) && largestCandidate(decoded(Attr(a), a_), url, size, width)) {
                best.offer(url, size, PictureSource::Lazy);
                return true;
            }
        }
        if (has(kSrcset) && largestCandidate(decoded(kSrcset, a_), url, size, width)) {
            best.offer(url, size, PictureSource::Srcset);
            return true;
        }
        for (int a = kFirstLazy; a < kEndLazy; ++a) {
            if (!has(Attr(a))) continue;
            std::string_view v = decoded(Attr(a), a_);
            if (usable(v)) {
                best.offer(v, Size{}, PictureSource::Lazy);
                return true;
            }
        }
        // Addresses under names we do not know stand in for a src that is
        // none or a placeholder only: next to a real src they may be any
        // other size of it.
        if (unknownCount_ > 0) {
            std::string_view src = has(kSrc) ? decoded(kSrc, b_) : std::string_view();
            if ((!usable(src) || placeholderName(src)) && bestUnknown(url, size, width)) {
                best.offer(url, size, PictureSource::Lazy);
                choiceByShape_ = true;
                return true;
            }
        }
        if (has(kSrc)) {
            std::string_view v = decoded(kSrc, a_);
            if (usable(v)) {
                best.offer(v, Size{}, PictureSource::Src);
                return true;
            }
        }
        return false;
    }

    // Inside a <noscript> of the open picture: a browser running scripts
    // reads that as text, so it holds none of the picture's sources.
    bool inPictureNoscript() const { return noscriptDepth_ > pictureNoscriptDepth_; }

    void img() {
        // A <noscript> fallback right after an <img> read by shape names the
        // same picture at the size the site serves by default: one of them.
        if (shapePending_) {
            shapePending_ = false;
            if (noscriptDepth_ > shapeNoscriptDepth_)
                out_.pictures.erase(out_.pictures.begin() +
                                    static_cast<std::ptrdiff_t>(shapeIndex_));
        }
        if (pictureDepth_ > 0 && !pictureImgSeen_ && !inPictureNoscript()) {
            // The picture's own img: its chosen source, else its own choice,
            // is the one picture, reported here.
            pictureImgSeen_ = true;
            if (!picture_.valid) imgChoice(picture_);
            if (picture_.valid) addPicture(picture_.value, picture_.source);
            picture_.valid = false;
            return;
        }
        Best best;
        if (!imgChoice(best)) return;
        if (choiceByShape_) {
            shapePending_ = true;
            shapeIndex_ = out_.pictures.size();
            shapeNoscriptDepth_ = noscriptDepth_;
        }
        addPicture(best.value, best.source);
    }

    void openPicture() {
        shapePending_ = false;
        if (pictureDepth_++ > 0) return;
        pictureImgSeen_ = false;
        pictureNoscriptDepth_ = noscriptDepth_;
        picture_.valid = false;
    }

    void closePicture() {
        pictureDepth_ = 0;
        // No img: a browser shows nothing, but the sources still name the
        // picture.
        if (!pictureImgSeen_ && picture_.valid) addPicture(picture_.value, picture_.source);
        picture_.valid = false;
        pictureImgSeen_ = true;
    }

    // A browser takes the first source whose media and type hold for its
    // screen. A downloader is no one screen, so media is not evaluated: the
    // first source of a picture type is the author's main one, and its
    // largest candidate is the picture. A source that names only
    // placeholders gives way to the next.
    void source() {
        // Sources outside a picture belong to audio and video.
        if (pictureDepth_ == 0 || pictureImgSeen_ || inPictureNoscript() || picture_.valid) return;
        if (has(kType)) {
            const std::string_view type = trimmed(raw(kType));
            if (!type.empty() && !startsWithNoCase(type, "image/")) return;
        }
        std::string_view url;
        Size size;
        bool found = false;
        for (int a = kFirstLazySet; a < kEndLazySet && !found; ++a)
            found = has(Attr(a)) && largestCandidate(decoded(Attr(a), a_), url, size);
        if (!found && has(kSrcset)) found = largestCandidate(decoded(kSrcset, a_), url, size);
        if (!found) found = bestUnknown(url, size, 0);
        if (found) picture_.offer(url, size, PictureSource::PictureSource);
    }

    void svgImage() {
        Attr a = has(kHref) ? kHref : kXlinkHref;
        if (!has(a)) return;
        std::string_view v = decoded(a, a_);
        if (usable(v)) addPicture(v, PictureSource::Other);
    }

    void single(Attr a, bool onlyPictures) {
        if (!has(a)) return;
        std::string_view v = decoded(a, a_);
        if (usable(v) && (!onlyPictures || looksLikePicture(v)))
            addPicture(v, PictureSource::Other);
    }

    void meta() {
        if (!has(kContent)) return;
        // The page's own referrer policy; the last one met holds.
        if (has(kName) && equalsNoCase(decoded(kName, b_), "referrer"))
            out_.referrerPolicy = std::string(trimmed(decoded(kContent, a_)));
        static constexpr std::string_view kNames[] = {"og:image", "og:image:url",
                                                      "og:image:secure_url", "twitter:image",
                                                      "twitter:image:src"};
        // Microdata names the picture of the item the meta tag is inside.
        static constexpr std::string_view kItemprops[] = {"image", "thumbnailurl"};
        bool wanted = false;
        for (Attr a : {kProperty, kName}) {
            if (!has(a)) continue;
            std::string_view key = decoded(a, b_);
            for (std::string_view k : kNames) wanted = wanted || equalsNoCase(key, k);
        }
        if (has(kItemprop)) {
            std::string_view key = decoded(kItemprop, b_);
            for (std::string_view k : kItemprops) wanted = wanted || equalsNoCase(key, k);
        }
        if (!wanted) return;
        std::string_view v = decoded(kContent, a_);
        if (usable(v)) addPicture(v, PictureSource::Meta);
    }

    void link() {
        if (!has(kRel)) return;
        std::string_view rel = decoded(kRel, b_);
        bool icon = false, imageSrc = false, preload = false, sheet = false;
        for (std::size_t i = 0; i < rel.size();) {
            while (i < rel.size() && isSpace(rel[i])) ++i;
            std::size_t start = i;
            while (i < rel.size() && !isSpace(rel[i])) ++i;
            std::string_view token = rel.substr(start, i - start);
            if (token.empty()) continue;
            // "icon", "shortcut icon", "apple-touch-icon(-precomposed)", "mask-icon".
            icon = icon || equalsNoCase(token, "icon") ||
                   startsWithNoCase(token, "apple-touch-icon") ||
                   (token.size() > 5 && equalsNoCase(token.substr(token.size() - 5), "-icon"));
            imageSrc = imageSrc || equalsNoCase(token, "image_src");
            preload = preload || equalsNoCase(token, "preload");
            sheet = sheet || equalsNoCase(token, "stylesheet");
        }
        const bool preloadAs = preload && has(kAs);
        // A style preload is a sheet its onload handler applies.
        if (sheet || (preloadAs && equalsNoCase(decoded(kAs, b_), "style"))) {
            if (has(kHref)) {
                std::string_view v = decoded(kHref, a_);
                if (usable(v)) out_.styleSheets.emplace_back(v);
            }
            return;
        }
        if (icon) {
            if (has(kHref)) {
                std::string_view v = decoded(kHref, a_);
                if (usable(v)) out_.icons.emplace_back(v);
            }
        } else if (imageSrc) {
            if (has(kHref)) {
                std::string_view v = decoded(kHref, a_);
                if (usable(v)) addPicture(v, PictureSource::Meta);
            }
        } else if (preloadAs && equalsNoCase(decoded(kAs, b_), "image")) {
            std::string_view url;
            Size size;
            if (has(kImagesrcset) && largestCandidate(decoded(kImagesrcset, a_), url, size)) {
                addPicture(url, PictureSource::Other);
            } else {
                single(kHref, false);
            }
        }
    }

    // Lazy-loading attributes on elements that are no img (a div a script
    // turns into a picture); such names also carry other addresses there,
    // so only picture file names count.
    void lazyOnOtherElement() {
        if ((present_ & bits(kFirstLazySet, kEndLazy)) == 0 && unknownCount_ == 0) return;
        std::string_view url;
        Size size;
        for (int a = kFirstLazySet; a < kEndLazySet; ++a) {
            if (has(Attr(a)) && largestCandidate(decoded(Attr(a), a_), url, size) &&
                looksLikePicture(url)) {
                addPicture(url, PictureSource::Lazy);
                return;
            }
        }
        for (int a = kFirstLazy; a < kEndLazy; ++a) {
            if (!has(Attr(a))) continue;
            std::string_view v = decoded(Attr(a), a_);
            if (usable(v) && looksLikePicture(v)) {
                addPicture(v, PictureSource::Lazy);
                return;
            }
        }
        // data-url is a lazy name too; one that names no picture names a page.
        const bool itemLink =
            itemLink_ || (has(kDataUrl) && !looksLikePicture(decoded(kDataUrl, b_)));
        if (!itemLink && bestUnknown(url, size, 0)) addPicture(url, PictureSource::Lazy);
    }

    // A <style> element's text: its pictures, and the sheets it imports.
    void styleElement(std::string_view css) {
        CssScan sheet = scanCss(css);
        for (const std::string& v : sheet.pictures) addPicture(v, PictureSource::Sheet);
        for (std::string& v : sheet.imports) out_.styleSheets.push_back(std::move(v));
    }

    // Inline style of any element, and the background attributes that a
    // script turns into one.
    void styles() {
        if ((present_ & (bit(kStyle) | bit(kBackground) | bits(kDataBg, kAttrCount))) == 0) return;
        if (has(kStyle)) {
            forEachCssUrl(decoded(kStyle, a_),
                          [&](std::string_view v) { addPicture(v, PictureSource::Style); });
        }
        // The background attribute of body, table and its cells.
        if (has(kBackground)) {
            std::string_view v = decoded(kBackground, a_);
            if (usable(v) && v.front() != '#') addPicture(v, PictureSource::Style);
        }
        for (Attr a : {kDataBg, kDataBackground, kDataBackgroundImage}) {
            if (!has(a)) continue;
            std::string_view v = decoded(a, a_);
            if (v.find('(') != npos) {
                forEachCssUrl(v, [&](std::string_view u) { addPicture(u, PictureSource::Style); });
            } else if (usable(v) && v.find_first_of("/.") != npos && v.front() != '#') {
                addPicture(v, PictureSource::Style);
            }
        }
        std::string_view url;
        Size size;
        if (has(kDataBgset) && largestCandidate(decoded(kDataBgset, a_), url, size))
            addPicture(url, PictureSource::Style);
    }

    std::string_view s_;
    PageScan out_;

    Tag tag_ = Tag::Other;
    bool selfClosing_ = false;
    std::string_view tagName_;
    std::uint64_t present_ = 0;  // one bit per Attr
    std::array<std::string_view, kAttrCount> value_{};

    int noscriptDepth_ = 0;
    bool choiceByShape_ = false;  // the last imgChoice read a name not known
    bool shapePending_ = false;   // out_.pictures[shapeIndex_] was read by shape
    std::size_t shapeIndex_ = 0;
    int shapeNoscriptDepth_ = 0;
    int foreignDepth_ = 0;
    int pictureDepth_ = 0;
    bool pictureImgSeen_ = false;
    int pictureNoscriptDepth_ = 0;  // noscript depth where the open picture began
    Best picture_;                  // the open picture's chosen source
    // Attributes not known by name that may hold a lazy address (raw values).
    static constexpr std::size_t kMaxUnknown = 8;
    std::array<std::string_view, kMaxUnknown> unknown_{};
    std::array<int, kMaxUnknown> unknownRank_{};
    std::size_t unknownCount_ = 0;
    bool itemLink_ = false;  // the tag names a page in data (itemLinkName)
    bool baseSeen_ = false;

    // Reused decode buffers.
    std::string a_, b_;
};

}  // namespace

PageScan scanPage(std::string_view html) {
    return Scanner(html).run();
}

}  // namespace pictorva::links
