/*
 * Searches, splits, replaces and converts text held as UTF-8 bytes. The scanning loops step with
 * charLength and compare with matchAt, which keeps a match from being tried on a continuation byte
 * inside a well-formed character. Variants with and without case share one implementation through
 * a noCase flag. For numbers, leadingNumber rewrites full-width digits as ASCII before parsing,
 * and truncateToInt brings such a value into int range. Nothing is remembered between calls.
 */
#include "text/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace pictorva::text {
namespace {

// Continuation bytes have the form 10xxxxxx, so the top two bits decide.
bool isCont(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Bytes of multi-byte characters lie outside A-Z, so folding changes neither them nor the length
// of a text.
char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Needs i <= s.size(): beyond that the unsigned subtraction would wrap and the loop would read
// past the end. An empty sub matches, which is why callers that advance by its length turn it away
// first.
bool matchAt(std::string_view s, std::size_t i, std::string_view sub, bool noCase) {
    if (s.size() - i < sub.size()) return false;
    for (std::size_t k = 0; k < sub.size(); ++k) {
        char a = s[i + k], b = sub[k];
        if (noCase ? lowerAscii(a) != lowerAscii(b) : a != b) return false;
    }
    return true;
}

// 0-based index of the first match at or after start (a character start), or npos.
std::size_t findIndex(std::string_view s, std::string_view sub, std::size_t start, bool noCase) {
    if (sub.empty()) return std::string_view::npos;
    for (std::size_t i = start; i < s.size(); i += charLength(s, i)) {
        if (matchAt(s, i, sub, noCase)) return i;
    }
    return std::string_view::npos;
}

std::string replaceImpl(std::string_view s, std::string_view from, std::string_view to,
                        bool noCase) {
    if (from.empty()) return std::string(s);
    // Text without the bytes anywhere has no match at a character start;
    // names of every picture go through here, most with nothing to replace.
    const auto same = [noCase](char x, char y) {
        return noCase ? lowerAscii(x) == lowerAscii(y) : x == y;
    };
    // A hit here may still lie inside a character, so it settles nothing; the loop below decides.
    if (std::search(s.begin(), s.end(), from.begin(), from.end(), same) == s.end())
        return std::string(s);
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    std::size_t kept = 0;  // start of the text not yet copied
    while (i < s.size()) {
        // Unmatched text is copied in runs, and inserted text is not scanned again: "aaa" with
        // "aa" replaced by "b" gives "ba".
        if (matchAt(s, i, from, noCase)) {
            out.append(s.substr(kept, i - kept));
            out.append(to);
            i += from.size();
            kept = i;
        } else {
            i += charLength(s, i);
        }
    }
    out.append(s.substr(std::min(kept, s.size())));
    return out;
}

// Converts between 1-based positions outside and 0-based indexes inside. In "中a" with from = 2,
// start is 1, the walk goes from 0 to 3, and "a" is found at index 3 and returned as 4.
int findPosImpl(std::string_view s, std::string_view sub, int from, bool noCase) {
    if (from < 1) from = 1;
    std::size_t start = static_cast<std::size_t>(from - 1);
    if (start > s.size()) return -1;
    // Align the start to a character start so a match is never tried mid-character.
    std::size_t i = 0;
    while (i < start) i += charLength(s, i);
    std::size_t idx = findIndex(s, sub, i, noCase);
    return idx == std::string_view::npos ? -1 : static_cast<int>(idx) + 1;
}

}  // namespace

// The lead byte gives the expected length, then the following bytes must confirm it. Any failure
// returns 1, so a scan always moves forward and resumes at the very next byte after a malformed
// one.
std::size_t charLength(std::string_view s, std::size_t i) {
    if (i >= s.size()) return 1;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return 1;
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        // The narrowed second-byte ranges reject overlong forms (after E0 and F0), surrogates
        // (after ED) and values above U+10FFFF (after F4).
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 1;
    }
    // A sequence cut off by the end counts as single bytes, so stepping from an index inside the
    // text never passes s.size().
    if (i + n > s.size()) return 1;
    unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
    if (c1 < lo || c1 > hi) return 1;
    for (std::size_t k = 2; k < n; ++k) {
        if (!isCont(static_cast<unsigned char>(s[i + k]))) return 1;
    }
    return n;
}

int findPos(std::string_view s, std::string_view sub, int from) {
    return findPosImpl(s, sub, from, false);
}

int findPosNoCase(std::string_view s, std::string_view sub, int from) {
    return findPosImpl(s, sub, from, true);
}

// Walks forward from the beginning because character starts are found by stepping from there.
// Overlapping matches count: "aa" in "aaa" gives 2.
int findLastPos(std::string_view s, std::string_view sub) {
    if (sub.empty()) return -1;
    int last = -1;
    for (std::size_t i = 0; i < s.size(); i += charLength(s, i)) {
        if (matchAt(s, i, sub, false)) last = static_cast<int>(i) + 1;
    }
    return last;
}

// An empty sub gives false here, whereas startsWith accepts an empty prefix.
bool contains(std::string_view s, std::string_view sub) {
    return findPos(s, sub) > 0;
}
bool containsNoCase(std::string_view s, std::string_view sub) {
    return findPosNoCase(s, sub) > 0;
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && matchAt(s, 0, prefix, true);
}

// Equal byte lengths can be required up front because folding never changes a length.
bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && matchAt(a, 0, b, true);
}

std::vector<std::string> split(std::string_view s, std::string_view sep) {
    std::vector<std::string> pieces;
    if (s.empty()) return pieces;
    if (sep.empty()) {
        pieces.emplace_back(s);
        return pieces;
    }
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        // With "," as separator, "a,,b," gives "a", "" and "b": the last separator leaves start at
        // the end of the text, so the final append is skipped.
        if (matchAt(s, i, sep, false)) {
            pieces.emplace_back(s.substr(start, i - start));
            i += sep.size();
            start = i;
        } else {
            i += charLength(s, i);
        }
    }
    if (start < s.size()) pieces.emplace_back(s.substr(start));
    return pieces;
}

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
    return replaceImpl(s, from, to, false);
}

std::string replaceAllNoCase(std::string_view s, std::string_view from, std::string_view to) {
    return replaceImpl(s, from, to, true);
}

std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lowerAscii(c);
    return out;
}

std::string textUpToZero(std::string_view bytes) {
    std::size_t z = bytes.find('\0');
    return std::string(z == std::string_view::npos ? bytes : bytes.substr(0, z));
}

std::string intText(long long n) {
    return std::to_string(n);
}

double kilobytesOf(long long bytes) {
    // Integer rounding of bytes*100/1024 keeps 2042 -> 1.99 and 2043 -> 2 exact.
    bool neg = bytes < 0;
    // Negating in unsigned arithmetic gives the magnitude of the lowest long long too, where a
    // signed negation would overflow.
    unsigned long long b = neg ? 0ULL - static_cast<unsigned long long>(bytes)
                               : static_cast<unsigned long long>(bytes);
    // Adding half the divisor before dividing rounds to nearest. For 2042 this is 409424 / 2048 =
    // 199, for 2043 it is 409624 / 2048 = 200.
    unsigned long long hundredths = (b * 100ULL * 2ULL + 1024ULL) / 2048ULL;
    double v = static_cast<double>(hundredths) / 100.0;
    return neg ? -v : v;
}

std::string numberText(double v) {
    // The zero test also catches -0.0, which would otherwise print as "-0"; infinities and NaN
    // become "0" as well.
    if (v == 0.0 || !std::isfinite(v)) return "0";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.13g", v);
    return buf;
}

std::string kbText(long long bytes) {
    return numberText(kilobytesOf(bytes));
}

// Collects an ASCII copy of the number and parses that, so "－１２.5kg" gives -12.5. Exponents are
// not read: "1e5" gives 1. A sign must be followed directly by the number, so "- 5" gives 0.
double leadingNumber(std::string_view s) {
    std::size_t i = 0;
    auto fullWidth = [&](std::size_t at, unsigned char third) {
        return at + 2 < s.size() && static_cast<unsigned char>(s[at]) == 0xEF &&
               static_cast<unsigned char>(s[at + 1]) == 0xBC &&
               static_cast<unsigned char>(s[at + 2]) == third;
    };
    // Blanks: ASCII space, tab, CR, LF, and U+3000.
    for (;;) {
        if (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) {
            ++i;
        } else if (i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xE3 &&
                   static_cast<unsigned char>(s[i + 1]) == 0x80 &&
                   static_cast<unsigned char>(s[i + 2]) == 0x80) {
            i += 3;
        } else {
            break;
        }
    }
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        neg = s[i] == '-';
        ++i;
    } else if (fullWidth(i, 0x8B) || fullWidth(i, 0x8D)) {  // ＋ －
        neg = static_cast<unsigned char>(s[i + 2]) == 0x8D;
        i += 3;
    }
    // Digit value at i and its byte length, or -1.
    auto digitAt = [&](std::size_t at, std::size_t& len) -> int {
        if (at < s.size() && s[at] >= '0' && s[at] <= '9') {
            len = 1;
            return s[at] - '0';
        }
        if (at + 2 < s.size() && static_cast<unsigned char>(s[at]) == 0xEF &&
            static_cast<unsigned char>(s[at + 1]) == 0xBC) {
            unsigned char c = static_cast<unsigned char>(s[at + 2]);
            // Full-width 0 to 9 are the bytes EF BC 90 to EF BC 99, so the third byte yields the
            // digit.
            if (c >= 0x90 && c <= 0x99) {
                len = 3;
                return c - 0x90;
            }
        }
        return -1;
    };
    std::string digits;
    std::size_t len = 0;
    int d;
    while ((d = digitAt(i, len)) >= 0) {
        digits.push_back(static_cast<char>('0' + d));
        i += len;
    }
    bool point = false;
    if (i < s.size() && s[i] == '.') {
        point = true;
        i += 1;
    } else if (fullWidth(i, 0x8E)) {  // ．
        point = true;
        i += 3;
    }
    if (point) {
        std::string frac;
        while ((d = digitAt(i, len)) >= 0) {
            frac.push_back(static_cast<char>('0' + d));
            i += len;
        }
        // A point counts once a digit follows it: "12." stays 12, ".5" becomes "0.5", and a lone
        // "." leaves digits empty and gives 0.
        if (!frac.empty()) {
            if (digits.empty()) digits.push_back('0');
            digits.push_back('.');
            digits += frac;
        }
    }
    if (digits.empty()) return 0.0;
    double v = std::strtod(digits.c_str(), nullptr);
    return neg ? -v : v;
}

int truncateToInt(double v) {
    // NaN fails both range comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(v)) return 0;
    double t = std::trunc(v);
    // Clamping comes before the cast because converting an out-of-range double to int is
    // undefined. Infinities end at the limits; -3.9 becomes -3.
    if (t >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (t <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(t);
}

// Six bits go into each continuation byte and the rest into the lead byte: U+4E2D becomes E4 B8
// AD. A surrogate would be written as three bytes that charLength then counts separately.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace pictorva::text
