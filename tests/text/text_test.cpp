/*
 * Checks the text helpers with tables of inputs and expected results and a few single calls.
 * Positions count bytes from 1, and -1 means not found; searching and replacing share the rule
 * that a match starts only where a character starts. The number tests cover rounding to two
 * decimals, reading a number off the front of a text and holding a value within int. The tests
 * share no state but a constant, so their order does not matter.
 */
#include "text/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pictorva::text;

namespace {

const std::string kHan = "\xE4\xB8\xAD";  // 中, three bytes

TEST(TextSearch, PositionsAreOneBasedAndMinusOneWhenAbsent) {
    struct Case {
        std::string s, sub;
        int from, expected;
    } cases[] = {
        {"abcabc", "c", 1, 3},
        {"abcabc", "c", 4, 6},
        {"abcabc", "x", 1, -1},
        {"abc", "", 1, -1},
        {"", "a", 1, -1},
        {"abc", "abcd", 1, -1},
        {"ab", "b", 3, -1},
        // A match is tried only at character starts: the trail bytes of 中
        // never begin a match.
        {kHan + "/x", "/", 1, 4},
        {kHan, "\xB8\xAD", 1, -1},
    };
    // The result counts from the start of the text, not from the starting position: "c" searched
    // from 4 in "abcabc" gives 6, not 3.
    for (const auto& c : cases) {
        EXPECT_EQ(findPos(c.s, c.sub, c.from), c.expected) << c.s << " / " << c.sub;
    }
}

TEST(TextSearch, MalformedByteNeverSwallowsFollowingSeparator) {
    // 0xE4 would start a three-byte character, but "/." is not a valid tail.
    std::string s = "a\xE4/.b";
    // The broken lead byte takes one position of its own: a is 1, the lead byte 2, so the slash is
    // 3.
    EXPECT_EQ(findPos(s, "/"), 3);
    EXPECT_EQ(findPos(s, "."), 4);
    EXPECT_EQ(split(s, "/"), (std::vector<std::string>{"a\xE4", ".b"}));
}

TEST(TextSearch, CaseFoldsAsciiOnly) {
    EXPECT_EQ(findPosNoCase("xHTTP://a", "http://"), 2);
    EXPECT_TRUE(startsWithNoCase("HTTPS://A", "https://"));
    EXPECT_FALSE(equalsNoCase("\xC3\x84", "\xC3\xA4"));  // Ä and ä stay different
    EXPECT_EQ(asciiLower("AbC" + kHan + "Z"), "abc" + kHan + "z");
    EXPECT_EQ(findLastPos("a.b.c", "."), 4);
    EXPECT_EQ(findLastPos("abc", "."), -1);
}

TEST(TextSplit, KeepsEmptyPiecesExceptTheLast) {
    struct Case {
        std::string s;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a//b", {"a", "", "b"}}, {"/a", {"", "a"}}, {"a/b/", {"a", "b"}}, {"", {}}, {"/", {""}},
        {"//", {"", ""}},         {"abc", {"abc"}},
    };
    // Just one empty piece at the end is dropped: "//" cuts into three empty pieces and gives two,
    // "/" gives one, and an empty text gives none.
    for (const auto& c : cases) EXPECT_EQ(split(c.s, "/"), c.pieces) << c.s;
    EXPECT_EQ(split("a\r\n\r\nb\r\n", "\r\n"), (std::vector<std::string>{"a", "", "b"}));
}

TEST(TextReplace, LeftToRightWithoutOverlaps) {
    // The first match takes two letters, and the single a left over cannot match, hence "ba".
    EXPECT_EQ(replaceAll("aaa", "aa", "b"), "ba");
    EXPECT_EQ(replaceAll("a=b=c", "=", "等于"), "a等于b等于c");
    EXPECT_EQ(replaceAll("xyz", "", "q"), "xyz");
    EXPECT_EQ(replaceAll("aa", "a", "aa"), "aaaa");  // replaced text is not scanned again
    EXPECT_EQ(replaceAllNoCase("HTTP://x http://y", "http://", ""), "x y");
    // Matches count at character starts only, and the text around them and
    // after the last is kept whole, a cut-off character at the end included.
    EXPECT_EQ(replaceAll("\xE4\xB8\xAD", "\xB8", "x"), "\xE4\xB8\xAD");
    EXPECT_EQ(replaceAll("\xB8\xE4\xB8\xAD\xB8", "\xB8", "x"), "x\xE4\xB8\xADx");
    EXPECT_EQ(replaceAll("a.b\xE4\xB8", ".", "_"), "a_b\xE4\xB8");
    EXPECT_EQ(replaceAllNoCase("Www.X", "www.", ""), "X");
}

TEST(TextNumbers, KilobytesRoundHalfAwayAndPrintShortest) {
    struct Case {
        long long bytes;
        std::string text;
    } cases[] = {
        {0, "0"},
        {12288, "12"},
        {12800, "12.5"},
        {12636, "12.34"},
        {2042, "1.99"},
        {2043, "2"},
        {30720000, "30000"},
        {5, "0"},
        {6, "0.01"},
        {-1, "0"},
        {-2, "0"},
        {1023, "1"},
        {1536 * 1000LL, "1500"},
    };
    // 2042 / 1024 = 1.9941 prints 1.99, while 2043 / 1024 = 1.9951 rounds to 2.00 and loses its
    // zeros. The small negative counts come out as 0 without a sign.
    for (const auto& c : cases) EXPECT_EQ(kbText(c.bytes), c.text) << c.bytes;
    EXPECT_DOUBLE_EQ(kilobytesOf(2042), 1.99);
    EXPECT_EQ(numberText(1234567.125), "1234567.125");
    EXPECT_EQ(intText(-42), "-42");
}

TEST(TextNumbers, LeadingNumber) {
    struct Case {
        std::string s;
        double v;
    } cases[] = {
        {"5.9", 5.9},
        {"30", 30},
        {"  12abc", 12},
        {"abc", 0},
        {"", 0},
        {"-1", -1},
        {".5", 0.5},
        {"3.", 3},
        {"\xEF\xBC\x92\xEF\xBC\x90", 20},  // full-width 20
        {"\xE3\x80\x80"
         "7",
         7},  // ideographic space first
        {"1.9x", 1.9},
        {"+4", 4},
    };
    // Reading stops at the first character that cannot continue the number, and a text with no
    // number at its front gives 0.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(leadingNumber(c.s), c.v) << c.s;
    EXPECT_EQ(truncateToInt(5.9), 5);
    EXPECT_EQ(truncateToInt(-1.9), -1);
    EXPECT_EQ(truncateToInt(1e30), 2147483647);
}

TEST(TextBytes, UpToFirstZero) {
    // The length 5 keeps the zero inside the string; without it the input would already end at
    // "ab" and the check would prove nothing.
    EXPECT_EQ(textUpToZero(std::string("ab\0cd", 5)), "ab");
    EXPECT_EQ(textUpToZero("abc"), "abc");
}

}  // namespace
