// Byte-text rules shared by every module: texts are UTF-8 byte strings,
// positions are 1-based byte positions, -1 means "not found", searches try
// matches only at character starts, case folding touches A-Z only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pictorva::text {

// Length in bytes of the character that starts at byte index i (0-based): a
// well-formed UTF-8 sequence is one character, any other byte stands alone.
std::size_t charLength(std::string_view s, std::size_t i);

// 1-based position of the first occurrence of sub at or after byte position
// from (1-based), trying only character starts; -1 when absent or sub empty.
int findPos(std::string_view s, std::string_view sub, int from = 1);
int findPosNoCase(std::string_view s, std::string_view sub, int from = 1);
// 1-based position of the last occurrence (at a character start), or -1.
int findLastPos(std::string_view s, std::string_view sub);

bool contains(std::string_view s, std::string_view sub);
bool containsNoCase(std::string_view s, std::string_view sub);
bool startsWith(std::string_view s, std::string_view prefix);
bool startsWithNoCase(std::string_view s, std::string_view prefix);
bool equalsNoCase(std::string_view a, std::string_view b);

// Pieces between separators: an empty text gives none, empty pieces at the
// start and between separators stay, one empty piece at the end is dropped.
std::vector<std::string> split(std::string_view s, std::string_view sep);

// Replaces every occurrence, scanning left to right without overlaps.
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);
std::string replaceAllNoCase(std::string_view s, std::string_view from, std::string_view to);

std::string asciiLower(std::string_view s);
// The value of a hexadecimal digit, -1 for any other character.
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes up to the first zero byte (how fetched pages become text).
std::string textUpToZero(std::string_view bytes);

// Numbers as text.
std::string intText(long long n);
// Bytes / 1024, rounded half away from zero to 2 decimals.
double kilobytesOf(long long bytes);
// Up to 13 significant digits, no trailing zeros: 0, 12, 12.5, 12.34.
std::string numberText(double v);
// kilobytesOf + numberText.
std::string kbText(long long bytes);

// The leading decimal number of a text: leading blanks (ASCII blanks and the
// ideographic space) skipped, an optional sign, digits with an optional
// fraction; full-width digits count as digits. No leading number gives 0.
double leadingNumber(std::string_view s);
// Truncates toward zero into the 32-bit range.
int truncateToInt(double v);

// The code point as UTF-8 bytes, appended (the caller keeps it valid).
void appendUtf8(std::string& out, std::uint32_t codePoint);

}  // namespace pictorva::text
