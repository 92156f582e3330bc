// The WHATWG basic URL parser, cut down to the two schemes the program
// fetches; hosts go through UTS-46 with libidn2. libcurl 7.88's URL API does
// not resolve as browsers do: it writes spaces in queries as "+", drops the
// file name and query for "#frag" and "", keeps "%2e%2e" segments, and
// refuses "http:x.jpg" on an http page.
#include "links/url.h"

#include <arpa/inet.h>
#include <idn2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "links/encoding.h"
#include "text/text.h"

namespace pictorva::links {
namespace {

// Holds the parts already percent-encoded, so serialise can simply join them and a relative link
// can copy them from its base without encoding twice.
struct Url {
    std::string scheme;  // "http" or "https"
    std::string username, password;
    std::string host;  // already serialised
    int port = -1;     // -1: none or the scheme's default
    // Segments without their slashes. A trailing slash shows as an empty last segment: {"a", ""}
    // is written "/a/".
    std::vector<std::string> path;
    // A set but empty query or fragment still writes its "?" or "#"; an unset one writes nothing.
    std::optional<std::string> query, fragment;
};

constexpr int kEof = -1;

bool isAlpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(int c) {
    return c >= '0' && c <= '9';
}
bool isHexDigit(int c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Requires a character that isHexDigit accepted. Setting bit 0x20 lowers a letter: "F" becomes
// "f", and 5 + 10 gives 15.
int hexValue(int c) {
    if (isDigit(c)) return c - '0';
    return (c | 0x20) - 'a' + 10;
}
char lower(int c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
}

enum class EncodeSet { Fragment, SpecialQuery, Path, Userinfo };

// "%" belongs to none of the sets, so escapes already in the address pass through and "%20" does
// not turn into "%2520". The query set is part of the path set, which in turn is part of the
// userinfo set, so adding a character to one widens the sets built on it.
bool mustEncode(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E) return true;
    const bool query = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    const bool path = query || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    switch (set) {
        case EncodeSet::Fragment:
            return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::SpecialQuery:
            return query || c == '\'';
        case EncodeSet::Path:
            return path;
        case EncodeSet::Userinfo:
            return path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                   (c >= '[' && c <= '^') || c == '|';
    }
    return true;
}

// Bytes, not code points: a UTF-8 character comes out as its bytes encoded,
// which is what encoding the code point gives.
void appendEncoded(std::string& out, int c, EncodeSet set) {
    // c has to be a byte value: kEof would be narrowed to 0xFF and written as "%FF", so callers
    // test for the end first.
    const auto byte = static_cast<unsigned char>(c);
    if (!mustEncode(byte, set)) {
        out.push_back(static_cast<char>(byte));
        return;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 15]);
}

// Control characters and spaces go at both ends, but inside the text only tabs and line breaks do.
// A space in the middle stays, to be encoded in a path or query and refused in a host.
std::string withoutBlanks(std::string_view in) {
    std::size_t begin = 0, end = in.size();
    while (begin < end && static_cast<unsigned char>(in[begin]) <= 0x20) ++begin;
    while (end > begin && static_cast<unsigned char>(in[end - 1]) <= 0x20) --end;
    std::string out;
    out.reserve(end - begin);
    for (char c : in.substr(begin, end - begin)) {
        if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
    }
    return out;
}

// Every piece, empty ones included.
std::vector<std::string_view> splitOnDots(std::string_view s) {
    // The result holds at least one piece, even for an empty text, which lets callers use back()
    // without a check.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = s.find('.', start);
        parts.push_back(s.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

// Values are capped well above 2^32 so that long digit runs cannot overflow;
// anything that large fails later anyway.
std::optional<std::uint64_t> ipv4Number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    int radix = 10;
    // "0x10" is 16 and "010" is 8, while a single "0" stays decimal. "0x" with nothing behind it
    // counts as zero, since the loop then has no digit to refuse.
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    constexpr std::uint64_t kCap = std::uint64_t{1} << 40;
    std::uint64_t value = 0;
    for (char ch : part) {
        const int c = static_cast<unsigned char>(ch);
        int digit;
        if (radix == 16 && isHexDigit(c)) {
            digit = hexValue(c);
        } else if (isDigit(c) && c - '0' < radix) {
            digit = c - '0';
        } else {
            return std::nullopt;
        }
        // The cap of 2^40 times 16 still fits in 64 bits, so the multiplication cannot wrap and
        // bring a huge number back into range.
        value = std::min(value * static_cast<std::uint64_t>(radix) + static_cast<unsigned>(digit),
                         kCap);
    }
    return value;
}

// Decides whether a host has to be an IPv4 address. One final dot is ignored, so "1.2.3.4."
// counts. The all-digits test is needed beside ipv4Number for a label like "09", which is not
// valid octal: the host is then refused by parseIpv4 instead of passing as a name.
bool endsInNumber(std::string_view domain) {
    std::vector<std::string_view> parts = splitOnDots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    bool allDigits = !last.empty();
    for (char c : last) allDigits = allDigits && isDigit(static_cast<unsigned char>(c));
    return allDigits || ipv4Number(last).has_value();
}

std::optional<std::string> parseIpv4(std::string_view domain) {
    std::vector<std::string_view> parts = splitOnDots(domain);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        std::optional<std::uint64_t> n = ipv4Number(part);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return std::nullopt;
    }
    // The last number fills every byte the earlier ones left.
    const std::size_t lastBits = 8 * (5 - numbers.size());
    if (numbers.back() >= (std::uint64_t{1} << lastBits)) return std::nullopt;
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 255);
        if (shift > 0) out.push_back('.');
    }
    return out;
}

// glibc's inet_pton accepts the same IPv6 text the standard does; only the
// way of writing it back is the standard's own (first longest zero run).
std::optional<std::string> parseIpv6(std::string_view inside) {
    const std::string text(inside);
    std::array<unsigned char, 16> bytes{};
    // inet_pton stops at a NUL, so a text with one inside would be judged by its beginning alone.
    if (text.find('\0') != std::string::npos ||
        inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1)
        return std::nullopt;
    std::array<unsigned, 8> pieces{};
    for (std::size_t i = 0; i < 8; ++i) pieces[i] = bytes[2 * i] * 256u + bytes[2 * i + 1];
    // A best length of 1 at the start means a lone zero piece is not shortened, and the strict
    // comparison below keeps the first of two equally long runs. A start of 8 means no run was
    // found.
    std::size_t bestStart = 8, bestLength = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t j = i;
        while (j < 8 && pieces[j] == 0) ++j;
        if (j - i > bestLength) {
            bestStart = i;
            bestLength = j - i;
        }
        i = j == i ? i + 1 : j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "[";
    for (std::size_t i = 0; i < 8; ++i) {
        if (i == bestStart) {
            // The piece before the run has already written its colon, so one more completes the
            // "::"; a run at the front has to write both.
            out += i == 0 ? "::" : ":";
            i += bestLength - 1;
            continue;
        }
        std::string piece;
        for (unsigned v = pieces[i]; v > 0 || piece.empty(); v >>= 4)
            piece.insert(piece.begin(), kHex[v & 15]);
        out += piece;
        if (i < 7) out.push_back(':');
    }
    out.push_back(']');
    return out;
}

// Applied after decoding, so "a%2Fb" is refused for its slash. "%" is on the list as well:
// "a%2541" decodes once to "a%41" and is refused rather than decoded again.
bool forbiddenInDomain(unsigned char c) {
    return c < 0x20 || c == 0x7F ||
           std::string_view(" #%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool hasAcePrefix(std::string_view label) {
    return label.size() >= 4 && text::equalsNoCase(label.substr(0, 4), "xn--");
}

// The labels of a domain, split at "." and at the three dots UTS-46 maps to
// it (U+3002, U+FF0E, U+FF61), empty ones included.
std::vector<std::string_view> labelsOf(std::string_view domain) {
    static constexpr std::string_view kWideDots[] = {"\xE3\x80\x82", "\xEF\xBC\x8E",
                                                     "\xEF\xBD\xA1"};
    std::vector<std::string_view> labels;
    std::size_t start = 0, i = 0;
    while (i < domain.size()) {
        std::size_t dotLength = domain[i] == '.' ? 1 : 0;
        for (std::string_view dot : kWideDots)
            if (domain.substr(i, dot.size()) == dot) dotLength = dot.size();
        if (dotLength == 0) {
            ++i;
            continue;
        }
        labels.push_back(domain.substr(start, i - start));
        i += dotLength;
        start = i;
    }
    labels.push_back(domain.substr(start));
    return labels;
}

// One label by UTS-46, non-transitional as browsers do (so "ß" stays). A
// plain ASCII label is only lowered: libidn2 would refuse "a--b" or "_",
// which browsers take.
std::optional<std::string> labelToAscii(std::string_view label) {
    std::string lowered;
    for (char c : label) lowered.push_back(lower(static_cast<unsigned char>(c)));
    if (isAscii(label) && !hasAcePrefix(label)) return lowered;
    char* out = nullptr;
    const int rc = idn2_to_ascii_8z(lowered.c_str(), &out, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
    std::optional<std::string> result;
    if (rc == IDN2_OK && out != nullptr) result = std::string(out);
    idn2_free(out);
    return result;
}

// Labels are converted one by one and joined with a plain ".", whichever of the four dots
// separated them. Empty labels are kept, so a final dot survives, and a single label that fails
// makes the whole domain fail.
std::optional<std::string> domainToAscii(std::string_view domain) {
    std::string out;
    bool first = true;
    for (std::string_view label : labelsOf(domain)) {
        std::optional<std::string> ascii = labelToAscii(label);
        if (!ascii) return std::nullopt;
        if (!first) out.push_back('.');
        out += *ascii;
        first = false;
    }
    return out;
}

// The WHATWG host parser for special schemes: percent-decoded, mapped to
// ASCII by UTS-46 (so libcurl never converts a name itself, which it does
// only under a UTF-8 locale), then checked.
std::optional<std::string> parseHost(std::string_view input) {
    // front() and back() need a non-empty input; both callers test for that first.
    if (input.front() == '[') {
        if (input.back() != ']') return std::nullopt;
        return parseIpv6(input.substr(1, input.size() - 2));
    }
    std::string decoded;
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '%' && i + 2 < input.size() && isHexDigit(input[i + 1]) &&
            isHexDigit(input[i + 2])) {
            decoded.push_back(
                static_cast<char>(hexValue(input[i + 1]) * 16 + hexValue(input[i + 2])));
            i += 2;
        } else {
            decoded.push_back(input[i]);
        }
    }
    for (std::size_t i = 0; i < decoded.size(); i += text::charLength(decoded, i)) {
        // Decoding would turn broken UTF-8 into U+FFFD, which no host may hold.
        if (static_cast<unsigned char>(decoded[i]) >= 0x80 && text::charLength(decoded, i) == 1)
            return std::nullopt;
    }
    std::optional<std::string> domain = domainToAscii(decoded);
    if (!domain || domain->empty()) return std::nullopt;
    for (char c : *domain)
        if (forbiddenInDomain(static_cast<unsigned char>(c))) return std::nullopt;
    // Runs on the mapped name. A host that ends in a number is an address or an error, so
    // "1.2.3.4.5" is refused, not kept as a name.
    if (endsInNumber(*domain)) return parseIpv4(*domain);
    return domain;
}

// The path buffer keeps its escapes, so dots written as "%2e" have to be recognised here in that
// form.
bool isSingleDot(std::string_view s) {
    return s == "." || text::equalsNoCase(s, "%2e");
}
bool isDoubleDot(std::string_view s) {
    return s == ".." || text::equalsNoCase(s, ".%2e") || text::equalsNoCase(s, "%2e.") ||
           text::equalsNoCase(s, "%2e%2e");
}

// Going up from the root changes nothing: "/../x" ends as "/x".
void shorten(std::vector<std::string>& path) {
    if (!path.empty()) path.pop_back();
}

// Names what the character at p is taken for. A state that does not use up the character steps p
// back, so that the next state reads the same one; a new state has to settle which of the two it
// does.
enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Relative,
    RelativeSlash,
    Authority,
    Host,
    Port,
    PathStart,
    Path,
    Query,
    Fragment,
};

// The standard's state machine; every scheme but http and https fails at
// once, so "special" always holds and the file and opaque-path branches are
// left out.
// `encoding` is the page's, for the query: "" or a UTF-8 one keeps its bytes.
std::optional<Url> parse(std::string_view raw, const Url* base, std::string_view encoding = {}) {
    const std::string input = withoutBlanks(raw);
    // Signed, because p drops to -1 when the parser starts over or steps back from the first
    // character.
    const auto n = static_cast<long long>(input.size());
    auto at = [&](long long i) -> int {
        return i >= 0 && i < n ? static_cast<unsigned char>(input[static_cast<std::size_t>(i)])
                               : kEof;
    };
    auto endsPart = [](int c) {
        return c == kEof || c == '/' || c == '\\' || c == '?' || c == '#';
    };

    Url url;
    std::string buffer;
    // The query's characters, written in the page's encoding when it ends.
    const bool encodeQuery = !encoding.empty() && encoding != "UTF-8";
    std::string queryText;
    // The query is collected whole and converted once, because an encoder works on characters and
    // a character may span several input bytes. The query member must be set before this runs;
    // each switch to the Query state does that.
    auto endQuery = [&] {
        if (!encodeQuery) return;
        for (char ch : encodeForQuery(queryText, encoding))
            appendEncoded(*url.query, static_cast<unsigned char>(ch), EncodeSet::SpecialQuery);
        queryText.clear();
    };
    bool atSignSeen = false, insideBrackets = false, passwordTokenSeen = false;
    long port = 0;
    bool portDigits = false;
    State state = State::SchemeStart;
    for (long long p = 0;; ++p) {
        const int c = at(p);
        switch (state) {
            case State::SchemeStart:
                if (isAlpha(c)) {
                    buffer.push_back(lower(c));
                    state = State::Scheme;
                } else {
                    state = State::NoScheme;
                    --p;
                }
                break;
            case State::Scheme:
                if (isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.') {
                    buffer.push_back(lower(c));
                } else if (c == ':') {
                    // Schemes other than these two end the parse here, so "mailto:x" yields
                    // nothing. So does "localhost:8080", whose host reads as a scheme.
                    if (buffer != "http" && buffer != "https") return std::nullopt;
                    url.scheme = buffer;
                    buffer.clear();
                    // "http:x.jpg" on an http page is relative; on another scheme it names a host.
                    state = base != nullptr && base->scheme == url.scheme
                                ? State::SpecialRelativeOrAuthority
                                : State::SpecialAuthoritySlashes;
                } else {
                    // No colon came, so what looked like a scheme was ordinary text such as
                    // "page.html". The increment of the loop takes p from -1 to 0 and the text is
                    // read again as a relative link.
                    buffer.clear();
                    state = State::NoScheme;
                    p = -1;
                }
                break;
            case State::NoScheme:
                if (base == nullptr) return std::nullopt;
                state = State::Relative;
                --p;
                break;
            case State::SpecialRelativeOrAuthority:
                if (c == '/' && at(p + 1) == '/') {
                    state = State::SpecialAuthorityIgnoreSlashes;
                    ++p;
                } else {
                    state = State::Relative;
                    --p;
                }
                break;
            case State::SpecialAuthoritySlashes:
                state = State::SpecialAuthorityIgnoreSlashes;
                if (c == '/' && at(p + 1) == '/') {
                    ++p;
                } else {
                    --p;
                }
                break;
            case State::SpecialAuthorityIgnoreSlashes:
                if (c != '/' && c != '\\') {
                    state = State::Authority;
                    --p;
                }
                break;
            case State::Relative:
                // base is not null here: NoScheme has refused a missing one, and the other way in
                // needs a base of the same scheme.
                url.scheme = base->scheme;
                if (c == '/' || c == '\\') {
                    state = State::RelativeSlash;
                    break;
                }
                url.username = base->username;
                url.password = base->password;
                url.host = base->host;
                url.port = base->port;
                url.path = base->path;
                url.query = base->query;
                if (c == '?') {
                    url.query = "";
                    state = State::Query;
                } else if (c == '#') {
                    url.fragment = "";
                    state = State::Fragment;
                } else if (c != kEof) {
                    url.query.reset();
                    shorten(url.path);
                    state = State::Path;
                    --p;
                }
                break;
            case State::RelativeSlash:
                // "//h/x" takes only the scheme from the base, "/x" also its credentials, host and
                // port; the path starts empty either way.
                if (c == '/' || c == '\\') {
                    state = State::SpecialAuthorityIgnoreSlashes;
                } else {
                    url.username = base->username;
                    url.password = base->password;
                    url.host = base->host;
                    url.port = base->port;
                    state = State::Path;
                    --p;
                }
                break;
            case State::Authority:
                if (c == '@') {
                    // An earlier "@" turns out to be part of the credentials. For "a@b@h" the
                    // first round stores "a", the second adds "%40b", and the user name is "a%40b"
                    // on host h.
                    if (atSignSeen) buffer.insert(0, "%40");
                    atSignSeen = true;
                    for (char ch : buffer) {
                        // The first colon separates name from password and is dropped; later ones
                        // belong to the password and come out as "%3A".
                        if (ch == ':' && !passwordTokenSeen) {
                            passwordTokenSeen = true;
                            continue;
                        }
                        appendEncoded(passwordTokenSeen ? url.password : url.username,
                                      static_cast<unsigned char>(ch), EncodeSet::Userinfo);
                    }
                    buffer.clear();
                } else if (endsPart(c)) {
                    if (atSignSeen && buffer.empty()) return std::nullopt;
                    p -= static_cast<long long>(buffer.size()) + 1;
                    buffer.clear();
                    state = State::Host;
                } else {
                    buffer.push_back(static_cast<char>(c));
                }
                break;
            case State::Host:
                // Colons inside brackets belong to an IPv6 address, so in "[::1]:8080" it is the
                // last one that starts the port.
                if ((c == ':' && !insideBrackets) || endsPart(c)) {
                    if (buffer.empty()) return std::nullopt;
                    std::optional<std::string> host = parseHost(buffer);
                    if (!host) return std::nullopt;
                    url.host = std::move(*host);
                    buffer.clear();
                    if (c == ':') {
                        state = State::Port;
                    } else {
                        state = State::PathStart;
                        --p;
                    }
                } else {
                    if (c == '[') insideBrackets = true;
                    if (c == ']') insideBrackets = false;
                    buffer.push_back(static_cast<char>(c));
                }
                break;
            case State::Port:
                if (isDigit(c)) {
                    // Leading zeros are allowed, so the value is kept, not the digits.
                    port = std::min(port * 10 + (c - '0'), 65536L);
                    portDigits = true;
                } else if (endsPart(c)) {
                    if (portDigits) {
                        if (port > 65535) return std::nullopt;
                        const long defaultPort = url.scheme == "http" ? 80 : 443;
                        url.port = port == defaultPort ? -1 : static_cast<int>(port);
                    }
                    state = State::PathStart;
                    --p;
                } else {
                    return std::nullopt;
                }
                break;
            case State::PathStart:
                state = State::Path;
                if (c != '/' && c != '\\') --p;
                break;
            case State::Path:
                if (endsPart(c)) {
                    const bool slash = c == '/' || c == '\\';
                    // "/a/b/.." has to end in a slash, so a dot segment that closes the path
                    // leaves an empty segment behind: {"a", "b"} becomes {"a", ""}, written "/a/".
                    // With a slash after it, the next segment does that job.
                    if (isDoubleDot(buffer)) {
                        shorten(url.path);
                        if (!slash) url.path.emplace_back();
                    } else if (isSingleDot(buffer)) {
                        if (!slash) url.path.emplace_back();
                    } else {
                        url.path.push_back(buffer);
                    }
                    buffer.clear();
                    if (c == '?') {
                        url.query = "";
                        state = State::Query;
                    } else if (c == '#') {
                        url.fragment = "";
                        state = State::Fragment;
                    }
                } else {
                    appendEncoded(buffer, c, EncodeSet::Path);
                }
                break;
            case State::Query:
                // The collected text has to go into the query before the fragment begins, and also
                // when the address ends without one.
                if (c == '#' || c == kEof) endQuery();
                if (c == '#') {
                    url.fragment = "";
                    state = State::Fragment;
                } else if (c != kEof && encodeQuery) {
                    queryText.push_back(static_cast<char>(c));
                } else if (c != kEof) {
                    appendEncoded(*url.query, c, EncodeSet::SpecialQuery);
                }
                break;
            case State::Fragment:
                if (c != kEof) appendEncoded(*url.fragment, c, EncodeSet::Fragment);
                break;
        }
        // The end of the text is passed through the switch too, so that open parts are stored. A
        // state that steps back there leaves p at n - 1, so the loop runs again and the next state
        // also sees kEof before the address is returned.
        if (p >= n) return url;
    }
}

std::string serialise(const Url& url) {
    std::string out = url.scheme + "://";
    if (!url.username.empty() || !url.password.empty()) {
        out += url.username;
        if (!url.password.empty()) out += ":" + url.password;
        out.push_back('@');
    }
    out += url.host;
    if (url.port >= 0) out += ":" + std::to_string(url.port);
    // The parser leaves at least one segment in the path, so the result has a slash after the
    // host.
    for (const std::string& segment : url.path) out += "/" + segment;
    if (url.query) out += "?" + *url.query;
    if (url.fragment) out += "#" + *url.fragment;
    return out;
}

// Where the authority ends; npos when the text has no "://".
std::size_t authorityEnd(std::string_view address, std::size_t& authorityStart) {
    const std::size_t schemeEnd = address.find("://");
    if (schemeEnd == std::string_view::npos) return std::string_view::npos;
    authorityStart = schemeEnd + 3;
    const std::size_t end = address.find_first_of("/?#", authorityStart);
    return end == std::string_view::npos ? address.size() : end;
}

}  // namespace

std::string resolveUrl(std::string_view base, std::string_view link, std::string_view encoding) {
    const std::optional<Url> baseUrl = parse(base, nullptr);
    const std::optional<Url> url = parse(link, baseUrl ? &*baseUrl : nullptr, encoding);
    return url ? serialise(*url) : "";
}

std::string canonicalUrl(std::string_view address) {
    const std::optional<Url> url = parse(address, nullptr);
    return url ? serialise(*url) : "";
}

// Replaces the host and copies the rest byte for byte, where canonicalUrl would rewrite the whole
// address. If the host cannot be converted, the address comes back unchanged.
std::string withAsciiHost(std::string_view address) {
    const std::size_t mark = address.find("://");
    if (mark == std::string_view::npos) return std::string(address);
    const std::size_t authorityStart = mark + 3;
    std::size_t end = address.find_first_of("/\\?#", authorityStart);
    if (end == std::string_view::npos) end = address.size();
    const std::string_view authority = address.substr(authorityStart, end - authorityStart);
    const std::size_t at = authority.rfind('@');
    const std::size_t start = authorityStart + (at == std::string_view::npos ? 0 : at + 1);
    std::string_view host = address.substr(start, end - start);
    host = host.substr(0, host.find(':'));
    if (host.empty() || host.front() == '[' ||
        (isAscii(host) && host.find('%') == std::string_view::npos))
        return std::string(address);
    const std::optional<std::string> ascii = parseHost(host);
    if (!ascii) return std::string(address);
    return std::string(address.substr(0, start)) + *ascii +
           std::string(address.substr(start + host.size()));
}

// Turns punycode labels back into Unicode. A label that is not plain ASCII or starts with "xn--"
// first goes through labelToAscii, so both spellings of a name meet in one form. A label that
// fails either conversion is kept as written, so one bad label does not spoil the others.
std::string hostForName(std::string_view host) {
    const std::vector<std::string_view> labels = labelsOf(host);
    if (isAscii(host) && std::none_of(labels.begin(), labels.end(), hasAcePrefix))
        return std::string(host);
    std::string out;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (i > 0) out.push_back('.');
        const std::string_view label = labels[i];
        const std::optional<std::string> ascii =
            isAscii(label) && !hasAcePrefix(label) ? std::nullopt : labelToAscii(label);
        char* unicode = nullptr;
        if (ascii && idn2_to_unicode_8z8z(ascii->c_str(), &unicode, 0) == IDN2_OK &&
            unicode != nullptr) {
            out += unicode;
        } else {
            out += label;
        }
        idn2_free(unicode);
    }
    return out;
}

// Expects the address without its scheme and "//"; with them, the first slash would end the host
// too early.
std::string withHostForName(std::string_view rest) {
    std::size_t end = rest.find_first_of("/\\?#");
    if (end == std::string_view::npos) end = rest.size();
    const std::size_t at = rest.substr(0, end).rfind('@');
    const std::size_t start = at == std::string_view::npos ? 0 : at + 1;
    std::string_view host = rest.substr(start, end - start);
    if (!host.empty() && host.front() == '[') return std::string(rest);
    host = host.substr(0, host.find(':'));
    return std::string(rest.substr(0, start)) + hostForName(host) +
           std::string(rest.substr(start + host.size()));
}

std::string withoutFragment(std::string_view address) {
    return std::string(address.substr(0, address.find('#')));
}

// The "#" stays in the result, so it can be appended to an address as it is. The view points into
// address and lives no longer than its text.
std::string_view fragmentOf(std::string_view address) {
    const std::size_t hash = address.find('#');
    return hash == std::string_view::npos ? std::string_view() : address.substr(hash);
}

std::string_view hostOf(std::string_view canonical) {
    std::size_t start = 0;
    const std::size_t end = authorityEnd(canonical, start);
    if (end == std::string_view::npos) return {};
    std::string_view authority = canonical.substr(start, end - start);
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);
    // The brackets are kept in the host. If the closing one is missing, npos + 1 is 0 and the
    // result is empty.
    if (!authority.empty() && authority.front() == '[')
        return authority.substr(0, authority.find(']') + 1);
    return authority.substr(0, authority.find(':'));
}

// originOf subtracts the two data pointers, so a path that is found has to stay a view into
// canonical and must not become a copy.
std::string_view pathOf(std::string_view canonical) {
    std::size_t start = 0;
    const std::size_t end = authorityEnd(canonical, start);
    if (end == std::string_view::npos || end >= canonical.size() || canonical[end] != '/')
        return {};
    const std::string_view rest = canonical.substr(end);
    return rest.substr(0, rest.find_first_of("?#"));
}

std::string pathExtensionOf(std::string_view canonical) {
    const std::string_view path = pathOf(canonical);
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is taken. Dots
    // in earlier segments do not count: "/a.b/c" has no extension, "/x.tar.GZ" gives "gz".
    const std::string_view last = path.substr(path.rfind('/') + 1);
    const std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos) return "";
    return text::asciiLower(last.substr(dot + 1));
}

// Flags paths of more than 30 segments, or with the same segment more than three times running:
// "/a/a/a/a" is caught, "/a/b/a/b" is not.
bool looksLikeTrap(std::string_view canonical) {
    std::string_view path = pathOf(canonical);
    if (path.empty()) return false;
    path.remove_prefix(1);
    // "/a/b/" has two segments: the empty one after the last slash is not counted.
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    int segments = 0, run = 0;
    std::string_view previous;
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view segment = path.substr(start, slash - start);
        run = segments > 0 && segment == previous ? run + 1 : 1;
        previous = segment;
        if (++segments > 30 || run > 3) return true;
        start = slash + 1;
    }
    return false;
}

bool hasOtherScheme(std::string_view address) {
    const std::size_t colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string scheme;
    for (char c : address.substr(0, colon)) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
        scheme += static_cast<char>(letter && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    if (!(scheme[0] >= 'a' && scheme[0] <= 'z')) return false;
    if (scheme == "http" || scheme == "https") return false;
    // "host:8080/x" names a port, not a scheme; "javascript:", "data:" and
    // "mailto:" need no "//".
    if (address.substr(colon + 1, 2) == "//") return true;
    std::size_t i = colon + 1;
    while (i < address.size() && address[i] >= '0' && address[i] <= '9') ++i;
    const bool port = i > colon + 1 && (i == address.size() || address[i] == '/' ||
                                        address[i] == '?' || address[i] == '#');
    return !port;
}

namespace {

// scheme://host[:port] of a canonical address.
std::string_view originOf(std::string_view canonical) {
    // pathOf gives a null view when there is no path; the range test below catches this before the
    // pointers are subtracted.
    const std::string_view path = pathOf(canonical);
    if (path.data() < canonical.data() || path.data() > canonical.data() + canonical.size())
        return {};
    return canonical.substr(0, static_cast<std::size_t>(path.data() - canonical.data()));
}

}  // namespace

std::string refererFor(std::string_view page, std::string_view target, std::string_view policy) {
    static constexpr std::string_view kKnown[] = {"no-referrer",
                                                  "no-referrer-when-downgrade",
                                                  "same-origin",
                                                  "origin",
                                                  "strict-origin",
                                                  "origin-when-cross-origin",
                                                  "strict-origin-when-cross-origin",
                                                  "unsafe-url"};
    std::string chosen = "strict-origin-when-cross-origin";
    // A comma list: the last token this reader knows wins, as in browsers.
    for (std::size_t at = 0; at <= policy.size();) {
        std::size_t comma = policy.find(',', at);
        if (comma == std::string_view::npos) comma = policy.size();
        std::string_view token = policy.substr(at, comma - at);
        while (!token.empty() && (token.front() == ' ' || token.front() == '\t'))
            token.remove_prefix(1);
        while (!token.empty() && (token.back() == ' ' || token.back() == '\t'))
            token.remove_suffix(1);
        const std::string t = text::asciiLower(token);
        // An unknown token leaves the earlier choice alone: "origin, foo" stays "origin".
        for (std::string_view k : kKnown)
            if (t == k) chosen = t;
        at = comma + 1;
    }
    const std::string_view from = originOf(page);
    if (from.empty()) return {};
    const std::string full = withoutFragment(page);
    const std::string origin = std::string(from) + "/";
    const bool sameOrigin = from == originOf(target);
    // True when an https page leads to a target that is not https; three of the policies below
    // then withhold the referrer.
    const bool downgrade = page.starts_with("https:") && !target.starts_with("https:");
    if (chosen == "no-referrer") return {};
    if (chosen == "unsafe-url") return full;
    if (chosen == "origin") return origin;
    if (chosen == "same-origin") return sameOrigin ? full : std::string();
    if (chosen == "no-referrer-when-downgrade") return downgrade ? std::string() : full;
    if (chosen == "strict-origin") return downgrade ? std::string() : origin;
    if (chosen == "origin-when-cross-origin") return sameOrigin ? full : origin;
    // strict-origin-when-cross-origin
    if (sameOrigin) return full;
    return downgrade ? std::string() : origin;
}

}  // namespace pictorva::links
