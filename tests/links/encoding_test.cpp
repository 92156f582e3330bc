// Pages decoded as browsers decode them: which encoding a page is in, its
// bytes as UTF-8, and queries written back in it. Bytes are the real ones of
// each encoding, written as escapes.
#include "links/encoding.h"

#include <gtest/gtest.h>

#include <string>

using namespace pictorva::links;
using namespace std::literals;

namespace {

TEST(EncodingOfLabel, WhatwgLabelsAndOnlyThose) {
    struct Case {
        const char* label;
        const char* encoding;
    } cases[] = {
        {"gb2312", "GBK"},
        {" GBK\t", "GBK"},
        {"x-gbk", "GBK"},
        {"GB18030", "gb18030"},
        {"big5-hkscs", "Big5"},
        {"x-sjis", "Shift_JIS"},
        {"Windows-31J", "Shift_JIS"},
        {"ks_c_5601-1987", "EUC-KR"},
        {"iso-8859-1", "windows-1252"},
        {"us-ascii", "windows-1252"},
        {"utf8", "UTF-8"},
        {"utf-16", "UTF-16LE"},
        {"iso-2022-kr", "replacement"},
        {"latin2", "ISO-8859-2"},
        {"koi8-u", "KOI8-U"},
        {"sjis2", ""},
        {"utf-7", ""},
        {"", ""},
        {"gb 2312", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(encodingOfLabel(c.label), c.encoding) << c.label;
}

TEST(SniffEncoding, BomThenContentTypeThenMetaThenTheBytes) {
    const std::string meta = "<meta charset=\"shift_jis\">";
    struct Case {
        const char* what;
        std::string bytes;
        const char* contentType;
        const char* encoding;
    } cases[] = {
        {"BOM over the header", "\xEF\xBB\xBF" + meta, "text/html; charset=gbk", "UTF-8"},
        {"UTF-16 BOM", "\xFF\xFE<\0h\0"s, "", "UTF-16LE"},
        {"header over meta", meta, "text/html; charset=GBK", "GBK"},
        {"quoted header charset", meta, "text/html;charset=\"big5\"", "Big5"},
        {"unknown header label: meta", meta, "text/html; charset=klingon", "Shift_JIS"},
        {"meta charset", "<html><head>" + meta, "text/html", "Shift_JIS"},
        {"http-equiv content",
         "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=euc-kr\">", "", "EUC-KR"},
        {"content without http-equiv is no label",
         "<meta content=\"text/html; charset=euc-kr\"><p>\xC7\xD1\xB1\xB9", "", "GBK"},
        {"unquoted, in single quotes",
         "<meta http-equiv=content-type content='text/html;charset=big5'>", "", "Big5"},
        {"comment is skipped", "<!-- <meta charset=big5> --><meta charset=gbk>", "", "GBK"},
        {"attribute value holding a meta",
         "<div title='<meta charset=big5>'></div><meta charset=gbk>", "", "GBK"},
        {"meta past 1024 bytes", std::string(1100, ' ') + meta, "", "UTF-8"},
        {"meta saying UTF-16 means UTF-8", "<meta charset=utf-16>\xE5\x9B\xBE", "", "UTF-8"},
        {"first meta with a charset wins", "<meta name=x><meta charset=big5><meta charset=gbk>", "",
         "Big5"},
        {"no label, UTF-8 bytes", "<p>\xE5\x9B\xBE\xE7\x89\x87</p>", "", "UTF-8"},
        {"no label, other bytes", "<p>\xB4\xCA\xCD\xBC</p>", "", "GBK"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sniffEncoding(c.bytes, c.contentType), c.encoding) << c.what;
}

TEST(DecodeBytes, RealBytesOfEachEncoding) {
    struct Case {
        std::string bytes;
        const char* encoding;
        std::string text;
    } cases[] = {
        // 图片
        {"\xCD\xBC\xC6\xAC", "GBK", "\xE5\x9B\xBE\xE7\x89\x87"},
        // A four-byte sequence: U+20000.
        {"\x95\x32\x82\x36", "gb18030", "\xF0\xA0\x80\x80"},
        // 功能: the second byte of 功 is 0x5C, the backslash's.
        {"/\xA5\x5C\xAF\xE0.jpg", "Big5", "/\xE5\x8A\x9F\xE8\x83\xBD.jpg"},
        // 表示: 0x5C again, and 0x5C alone is a backslash, not a yen sign.
        {"\x95\x5C\x8E\xA6\\", "Shift_JIS", "\xE8\xA1\xA8\xE7\xA4\xBA\\"},
        // 한국
        {"\xC7\xD1\xB1\xB9", "EUC-KR", "\xED\x95\x9C\xEA\xB5\xAD"},
        // é€
        {"\xE9\x80", "windows-1252", "\xC3\xA9\xE2\x82\xAC"},
        {"\xE9", "ISO-8859-2", "\xC3\xA9"},
        {"\xFE\xFFh\0"s, "UTF-16BE", "\xE6\xA0\x80"},
        {"\xFF\xFEh\0"s, "UTF-16LE", "h"},
        {"\xEF\xBB\xBFok", "UTF-8", "ok"},
        {"\xEF\xBB\xBFok", "", "ok"},
        // Broken sequences become U+FFFD; a NUL is a character like any other.
        {"a\xFF"
         "b\0c"s,
         "UTF-8",
         "a\xEF\xBF\xBD"
         "b\0c"s},
        {"a\xCD", "GBK", "a\xEF\xBF\xBD"},
        {"\x80", "Shift_JIS", "\xEF\xBF\xBD"},
        {"<img>", "replacement", "\xEF\xBF\xBD"},
        {"a\x80", "x-user-defined", "a\xEF\x9E\x80"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeBytes(c.bytes, c.encoding), c.text) << c.encoding << " " << c.bytes;
}

TEST(EncodeForQuery, PageEncodingWithCharacterReferencesForTheRest) {
    struct Case {
        const char* utf8;
        const char* encoding;
        std::string bytes;
    } cases[] = {
        {"q=\xE5\x9B\xBE", "GBK", "q=\xCD\xBC"},
        {"\xE2\x82\xAC", "GBK", "\x80"},
        {"\xE8\xA1\xA8", "Shift_JIS", "\x95\x5C"},
        {"\xE5\x8A\x9F", "Big5", "\xA5\x5C"},
        {"\xED\x95\x9C", "EUC-KR", "\xC7\xD1"},
        {"\xC3\xA9", "windows-1252", "\xE9"},
        // No bytes for it in the encoding: a decimal character reference,
        // percent-encoded, so that a "&#" the page wrote stays apart.
        {"&#1;\xED\x95\x9C", "windows-1252", "&#1;%26%2354620%3B"},
        {"\xED\x95\x9C", "windows-1252", "%26%2354620%3B"},
        {"\xF0\x9F\x98\x80", "GBK", "%26%23128512%3B"},
        {"\xF0\x9F\x98\x80", "gb18030", "\x94\x39\xFC\x36"},
        // Queries of UTF-16 and replacement pages are UTF-8.
        {"\xE5\x9B\xBE", "UTF-16LE", "\xE5\x9B\xBE"},
        {"\xE5\x9B\xBE", "replacement", "\xE5\x9B\xBE"},
        {"\xE5\x9B\xBE", "", "\xE5\x9B\xBE"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(encodeForQuery(c.utf8, c.encoding), c.bytes) << c.encoding << " " << c.utf8;
}

}  // namespace
