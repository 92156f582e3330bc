#include "links/url.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace L = pictorva::links;

struct Case {
    std::string base, link, expected;
};

void expectResolved(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c)
        EXPECT_EQ(L::resolveUrl(c->base, c->link), c->expected)
            << "base " << c->base << "\nlink " << c->link;
}

template <std::size_t N>
void expectResolved(const Case (&cases)[N]) {
    expectResolved(cases, cases + N);
}

const std::string kPage = "http://www.example.com/b/c/p.html";
const std::string kPageWithQuery = "http://www.example.com/b/c/p.html?x=1#old";

TEST(ResolveUrl, RelativePathsAndDotSegments) {
    const Case cases[] = {
        {kPage, "x.jpg", "http://www.example.com/b/c/x.jpg"},
        {kPage, "/x.jpg", "http://www.example.com/x.jpg"},
        {kPage, "../x.jpg", "http://www.example.com/b/x.jpg"},
        {kPage, "../../x.jpg", "http://www.example.com/x.jpg"},
        {kPage, "../../../x.jpg", "http://www.example.com/x.jpg"},
        {kPage, "./x.jpg", "http://www.example.com/b/c/x.jpg"},
        {kPage, "a/../b.jpg", "http://www.example.com/b/c/b.jpg"},
        {kPage, "../a/../b.jpg", "http://www.example.com/b/b.jpg"},
        {kPage, "a/./b/./", "http://www.example.com/b/c/a/b/"},
        {kPage, ".", "http://www.example.com/b/c/"},
        {kPage, "..", "http://www.example.com/b/"},
        {kPage, "a/..", "http://www.example.com/b/c/"},
        // Encoded dots are dot segments too, in either case.
        {kPage, "%2e%2e/x.jpg", "http://www.example.com/b/x.jpg"},
        {kPage, ".%2E/x.jpg", "http://www.example.com/b/x.jpg"},
        {kPage, "%2E./x.jpg", "http://www.example.com/b/x.jpg"},
        {kPage, "%2e/x.jpg", "http://www.example.com/b/c/x.jpg"},
        {kPage, "...", "http://www.example.com/b/c/..."},
        {kPage, "%2e%2e%2fx.jpg", "http://www.example.com/b/c/%2e%2e%2fx.jpg"},
        // A dot in a folder name does not make it a file.
        {kPage, "/v1.2/x.jpg", "http://www.example.com/v1.2/x.jpg"},
        {"http://www.example.com/v1.2/", "x.jpg", "http://www.example.com/v1.2/x.jpg"},
        {"http://www.example.com/v1.2/index.html", "../x.jpg", "http://www.example.com/x.jpg"},
        {"http://www.example.com/v1.2", "x.jpg", "http://www.example.com/x.jpg"},
        {"http://www.example.com/b/", "../../x.jpg", "http://www.example.com/x.jpg"},
        // The base's query holds a slash that is no folder.
        {"http://www.example.com/list.php?p=1/2", "x.jpg", "http://www.example.com/x.jpg"},
        {"https://www.example.com/b/c.html", "x.jpg", "https://www.example.com/b/x.jpg"},
        {"https://www.example.com/b/c.html", "/x.jpg", "https://www.example.com/x.jpg"},
        {"http://www.example.com", "x.jpg", "http://www.example.com/x.jpg"},
    };
    expectResolved(cases);
}

TEST(ResolveUrl, QueryFragmentAndEmptyLinks) {
    const Case cases[] = {
        {kPage, "?p=2", "http://www.example.com/b/c/p.html?p=2"},
        {kPageWithQuery, "?q", "http://www.example.com/b/c/p.html?q"},
        {kPageWithQuery, "?", "http://www.example.com/b/c/p.html?"},
        {kPageWithQuery, "#frag", "http://www.example.com/b/c/p.html?x=1#frag"},
        {kPageWithQuery, "#", "http://www.example.com/b/c/p.html?x=1#"},
        {kPageWithQuery, "", "http://www.example.com/b/c/p.html?x=1"},
        {kPageWithQuery, " \t\n", "http://www.example.com/b/c/p.html?x=1"},
        {kPageWithQuery, "x.jpg", "http://www.example.com/b/c/x.jpg"},
        {kPageWithQuery, "x.jpg#a#b", "http://www.example.com/b/c/x.jpg#a#b"},
        // "://" later in a relative link does not make it absolute.
        {kPage, "go?to=http://x/y", "http://www.example.com/b/c/go?to=http://x/y"},
        {kPage, "a:b/c.jpg", ""},
    };
    expectResolved(cases);
}

TEST(ResolveUrl, BlanksAndBackslashes) {
    const Case cases[] = {
        {kPage, "  x.jpg\n", "http://www.example.com/b/c/x.jpg"},
        {kPage, "\x01x.jpg\x1f ", "http://www.example.com/b/c/x.jpg"},
        {kPage, "x\t.j\r\npg", "http://www.example.com/b/c/x.jpg"},
        {kPage, "ht\ntp://img.exam\tple.com/p.jpg", "http://img.example.com/p.jpg"},
        // Inner spaces are not stripped; they are encoded.
        {kPage, "a b.jpg", "http://www.example.com/b/c/a%20b.jpg"},
        {kPage, "\\img\\x.jpg", "http://www.example.com/img/x.jpg"},
        {kPage, "\\\\cdn.example.com\\p.jpg", "http://cdn.example.com/p.jpg"},
        {kPage, "http:\\\\h\\p", "http://h/p"},
        // In the query a backslash is data.
        {kPage, "?a\\b", "http://www.example.com/b/c/p.html?a\\b"},
    };
    expectResolved(cases);
}

TEST(ResolveUrl, SchemesAndAuthorities) {
    const std::string https = "https://www.example.com/b/c.html";
    const Case cases[] = {
        {kPage, "//cdn.example.com/p.jpg", "http://cdn.example.com/p.jpg"},
        {https, "//cdn.example.com/p.jpg", "https://cdn.example.com/p.jpg"},
        {kPage, "///cdn.example.com/p.jpg", "http://cdn.example.com/p.jpg"},
        {kPage, "http://img.example.com/p.jpg", "http://img.example.com/p.jpg"},
        {kPage, "HTTP://WWW.EXAMPLE.COM:80/A.jpg", "http://www.example.com/A.jpg"},
        {kPage, "https://h:443/", "https://h/"},
        {kPage, "https://h:80/", "https://h:80/"},
        {kPage, "http://h:0080/", "http://h/"},
        {kPage, "http://h:8080", "http://h:8080/"},
        {kPage, "http://h:/", "http://h/"},
        {kPage, "http://h:65535/", "http://h:65535/"},
        {kPage, "http://h:65536/", ""},
        {kPage, "http://h:99999999999999999999/", ""},
        {kPage, "http://h:8a/", ""},
        {kPage, "http://h?q", "http://h/?q"},
        {kPage, "http://h#f", "http://h/#f"},
        // Same scheme without slashes is relative; another scheme takes a host.
        {kPage, "http:x.jpg", "http://www.example.com/b/c/x.jpg"},
        {kPage, "HTTP:/x.jpg", "http://www.example.com/x.jpg"},
        {https, "http:x.jpg", "http://x.jpg/"},
        {kPage, "https:x.jpg", "https://x.jpg/"},
        {kPage, "http://", ""},
        {kPage, "http:", "http://www.example.com/b/c/p.html"},
        {kPage, "http:///x", "http://x/"},
        // Only http and https are followed.
        {kPage, "javascript:void(0)", ""},
        {kPage, "JavaScript:alert(1)", ""},
        {kPage, "mailto:a@b", ""},
        {kPage, "data:image/png;base64,xx", ""},
        {kPage, "tel:+123", ""},
        {kPage, "ftp://files.example.com/a.jpg", ""},
        {kPage, "file:///tmp/a.jpg", ""},
        {kPage, "C:\\a.jpg", ""},
        // Userinfo is encoded with its own set; an empty one disappears.
        {kPage, "http://user:pa ss@h.com/", "http://user:pa%20ss@h.com/"},
        {kPage, "http://u@h.com/", "http://u@h.com/"},
        {kPage, "http://:@h.com/", "http://h.com/"},
        {kPage, "http://a@b@h.com/", "http://a%40b@h.com/"},
        {kPage, "http://a:b:c@h.com/", "http://a:b%3Ac@h.com/"},
        {kPage, "http://u@/", ""},
        {kPage, "http://u@:80/", ""},
    };
    expectResolved(cases);
}

TEST(ResolveUrl, Hosts) {
    const Case cases[] = {
        {kPage, "http://EX%41MPLE.com/", "http://example.com/"},
        {kPage, "http://example.com./", "http://example.com./"},
        {kPage, "http://a b/", ""},
        {kPage, "http://a<b/", ""},
        {kPage, "http://a%25b/", ""},
        {kPage, "http://a%2Fb/", ""},
        {kPage, "http://a^b/", ""},
        // IPv4 in all the forms browsers read.
        {kPage, "http://192.168.0.1:8080/x", "http://192.168.0.1:8080/x"},
        {kPage, "http://0x7f.1/", "http://127.0.0.1/"},
        {kPage, "http://2130706433/", "http://127.0.0.1/"},
        {kPage, "http://0300.0250.0.1/", "http://192.168.0.1/"},
        {kPage, "http://1.2.3.4./", "http://1.2.3.4/"},
        {kPage, "http://0X7F.0.0.1/", "http://127.0.0.1/"},
        {kPage, "http://0x/", "http://0.0.0.0/"},
        {kPage, "http://1.2.3.256/", ""},
        {kPage, "http://256.2.3.4/", ""},
        {kPage, "http://1.2.3.4.5/", ""},
        {kPage, "http://4294967296/", ""},
        {kPage, "http://99999999999999999999999/", ""},
        {kPage, "http://1.2.3.09/", ""},
        {kPage, "http://foo.09/", ""},
        {kPage, "http://foo.0x4/", ""},
        {kPage, "http://1..2/", ""},
        // Not ending in a number: a name, even with digits in it.
        {kPage, "http://example.1a/", "http://example.1a/"},
        {kPage, "http://1.2.3.4a/", "http://1.2.3.4a/"},
        {kPage, "http://0x.example/", "http://0x.example/"},
        // IPv6, written back in its shortest form.
        {kPage, "http://[::1]:8080/", "http://[::1]:8080/"},
        {kPage, "http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
        {kPage, "http://[2001:DB8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
        {kPage, "http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
        {kPage, "http://[1:0:2:3:4:5:6:7]/", "http://[1:0:2:3:4:5:6:7]/"},
        {kPage, "http://[::]/", "http://[::]/"},
        {kPage, "http://[::ffff:1.2.3.4]/", "http://[::ffff:102:304]/"},
        {kPage, "http://[1::2::3]/", ""},
        {kPage, "http://[::1/", ""},
        {kPage, "http://[::1%25eth0]/", ""},
        {kPage, "http://[example.com]/", ""},
        // Broken UTF-8 is no name (international names: InternationalHosts).
        {kPage, "http://\xFF.example/", ""},
        {kPage, "http://%FF.example/", ""},
    };
    expectResolved(cases);
}

// Hosts become ASCII by UTS-46, non-transitional, as browsers make them:
// the one form fetching, site scope and the queue compare.
TEST(ResolveUrl, InternationalHosts) {
    const Case cases[] = {
        {kPage, "http://bücher.example/a.jpg", "http://xn--bcher-kva.example/a.jpg"},
        {kPage, "http://BÜCHER.Example/", "http://xn--bcher-kva.example/"},
        {kPage, "http://b%C3%BCcher.EXAMPLE/", "http://xn--bcher-kva.example/"},
        {kPage, "http://XN--BCHER-KVA.example/", "http://xn--bcher-kva.example/"},
        {kPage, "//例子.测试/p?q", "http://xn--fsqu00a.xn--0zwm56d/p?q"},
        {kPage, "http://user:pw@bücher.example.:8080/",
         "http://user:pw@xn--bcher-kva.example.:8080/"},
        // The dots and letters UTS-46 maps: ideographic and full-width ones.
        {kPage, "http://例子。测试/", "http://xn--fsqu00a.xn--0zwm56d/"},
        {kPage, "http://例子．测试｡x/", "http://xn--fsqu00a.xn--0zwm56d.x/"},
        {kPage, "http://ＥＸＡＭＰＬＥ．ｃｏｍ/", "http://example.com/"},
        {kPage, "http://１２７．０．０．１/", "http://127.0.0.1/"},
        {kPage, "http://faß.de/", "http://xn--fa-hia.de/"},
        // ASCII labels browsers take that IDNA2008 would not.
        {kPage, "http://a--b.bücher.example/", "http://a--b.xn--bcher-kva.example/"},
        {kPage, "http://my_host.example/", "http://my_host.example/"},
        // Invalid labels: bad punycode, a joiner out of context, a hyphen at
        // an end, a symbol that maps to a forbidden character.
        {kPage, "http://xn--abc.example/", ""},
        {kPage, "http://xn--.example/", ""},
        {kPage, "http://a\u200Db.bücher.example/", ""},
        {kPage, "http://-bücher.example/", ""},
        {kPage, "http://bücher＜x.example/", ""},
    };
    expectResolved(cases);
}

// The display form both spellings share, and the ASCII form again from it.
TEST(HostForName, InternationalLabelsInUnicode) {
    const std::pair<std::string, std::string> rows[] = {
        {"xn--bcher-kva.example", "bücher.example"},
        {"bücher.example", "bücher.example"},
        {"BÜCHER.example", "bücher.example"},
        {"www.XN--BCHER-KVA.de", "www.bücher.de"},
        {"xn--fsqu00a.xn--0zwm56d", "例子.测试"},
        {"例子。测试", "例子.测试"},
        // ASCII labels stay as given; a label that is no name stays too.
        {"WWW.Example.COM", "WWW.Example.COM"},
        {"xn--abc.bücher.de", "xn--abc.bücher.de"},
        {"", ""},
    };
    for (const auto& [in, expected] : rows) {
        EXPECT_EQ(L::hostForName(in), expected) << in;
        const std::string ascii = L::canonicalUrl("http://" + in + "/");
        if (!ascii.empty()) {
            EXPECT_EQ(L::canonicalUrl("http://" + expected + "/"), ascii) << in;
        }
    }
}

TEST(WithAsciiHost, OnlyTheHostChanges) {
    const std::pair<std::string, std::string> rows[] = {
        {"http://u@Bücher.example:81/a/../b c.html?q=ü#f",
         "http://u@xn--bcher-kva.example:81/a/../b c.html?q=ü#f"},
        {"https://例子.测试", "https://xn--fsqu00a.xn--0zwm56d"},
        {"HTTP://Example.COM/a/../x", "HTTP://Example.COM/a/../x"},
        {"http://xn--abc.bü/", "http://xn--abc.bü/"},
        {"http://[::1]:80/ü", "http://[::1]:80/ü"},
        {"no address", "no address"},
    };
    for (const auto& [in, expected] : rows) EXPECT_EQ(L::withAsciiHost(in), expected) << in;
}

TEST(ResolveUrl, PercentEncoding) {
    const Case cases[] = {
        {kPage, "/a b/\xC3\xBC.jpg?q=a b", "http://www.example.com/a%20b/%C3%BC.jpg?q=a%20b"},
        {kPage, "%20x.jpg", "http://www.example.com/b/c/%20x.jpg"},
        {kPage, "a%zz%4.jpg", "http://www.example.com/b/c/a%zz%4.jpg"},
        {kPage, "a%C3%BC.jpg", "http://www.example.com/b/c/a%C3%BC.jpg"},
        // Path: " # < > ? ` { } ^ encoded; the rest kept.
        {kPage, "/\"<>`{}^|'!$&()*+,;=:@[]~",
         "http://www.example.com/%22%3C%3E%60%7B%7D%5E|'!$&()*+,;=:@[]~"},
        // Query: " < > ' encoded (# ends it); ` { } ^ ? / kept.
        {kPage, "?\"<>'`{}^?/", "http://www.example.com/b/c/p.html?%22%3C%3E%27`{}^?/"},
        // Fragment: " < > ` encoded; ' # kept.
        {kPage, "#\"<>`'# x", "http://www.example.com/b/c/p.html#%22%3C%3E%60'#%20x"},
        {kPage,
         "/\x7F\x01"
         "a",
         "http://www.example.com/%7F%01a"},
        {kPage, "?\xE5\x9B\xBE", "http://www.example.com/b/c/p.html?%E5%9B%BE"},
        // Bytes that are no UTF-8 are encoded one by one.
        {kPage, "\xFF.jpg", "http://www.example.com/b/c/%FF.jpg"},
    };
    expectResolved(cases);
}

// The path in UTF-8, the query in the page's encoding, the fragment in
// UTF-8, as a browser sends them from a page in that encoding.
TEST(ResolveUrl, QueriesInThePagesEncoding) {
    struct EncodedCase {
        const char* link;
        const char* encoding;
        const char* resolved;
    } cases[] = {
        {"/\xE5\x9B\xBE.jpg?q=\xE5\x9B\xBE#\xE5\x9B\xBE", "GBK",
         "http://www.example.com/%E5%9B%BE.jpg?q=%CD%BC#%E5%9B%BE"},
        // A second byte 0x5C is no character of the query's set: it stays.
        {"?k=\xE8\xA1\xA8&n=1", "Shift_JIS", "http://www.example.com/b/c/p.html?k=%95\\&n=1"},
        {"?\xED\x95\x9C", "windows-1252", "http://www.example.com/b/c/p.html?%26%2354620%3B"},
        {"?a b'\xC3\xA9", "windows-1252", "http://www.example.com/b/c/p.html?a%20b%27%E9"},
        // Escapes already there are the page's bytes and stay.
        {"?q=%CD%BC", "GBK", "http://www.example.com/b/c/p.html?q=%CD%BC"},
        {"?\xE5\x9B\xBE", "UTF-8", "http://www.example.com/b/c/p.html?%E5%9B%BE"},
        {"?\xE5\x9B\xBE", "UTF-16BE", "http://www.example.com/b/c/p.html?%E5%9B%BE"},
        {"//h.example?\xE5\x9B\xBE", "GBK", "http://h.example/?%CD%BC"},
    };
    for (const EncodedCase& c : cases)
        EXPECT_EQ(pictorva::links::resolveUrl(kPage, c.link, c.encoding), c.resolved)
            << c.link << " " << c.encoding;
}

TEST(ResolveUrl, BasesThatCannotServe) {
    const Case cases[] = {
        {"", "x.jpg", ""},
        {"", "", ""},
        {"", "http://a.example/b", "http://a.example/b"},
        {"www.example.com/b/", "x.jpg", ""},
        {"ftp://files.example.com/", "x.jpg", ""},
        {"ftp://files.example.com/", "https://a.example/", "https://a.example/"},
        {"http://", "x.jpg", ""},
        // A base with blanks and odd case is read like any address.
        {" HTTP://WWW.Example.COM:80/b/c.html ", "x.jpg", "http://www.example.com/b/x.jpg"},
        {"http://u:p@h.com:81/b/c.html", "x.jpg", "http://u:p@h.com:81/b/x.jpg"},
        {"http://u:p@h.com:81/b/c.html", "//other.example/x.jpg", "http://other.example/x.jpg"},
        {"http://[::1]:8080/b/", "../x.jpg", "http://[::1]:8080/x.jpg"},
    };
    expectResolved(cases);
}

TEST(CanonicalUrl, Table) {
    const std::pair<std::string, std::string> rows[] = {
        {"HTTP://WWW.EXAMPLE.COM", "http://www.example.com/"},
        {"https://h.example:443/a/./b/../c?x#y", "https://h.example/a/c?x#y"},
        {"  http://h.example/a b  ", "http://h.example/a%20b"},
        {"http:\\\\h.example\\a", "http://h.example/a"},
        {"//h.example/a", ""},
        {"/a.jpg", ""},
        {"www.example.com", ""},
        {"mailto:a@b", ""},
        {"", ""},
    };
    for (const auto& [in, expected] : rows) EXPECT_EQ(L::canonicalUrl(in), expected) << in;
    // Canonical text reads back unchanged.
    for (const auto& [in, expected] : rows) {
        if (!expected.empty()) {
            EXPECT_EQ(L::canonicalUrl(expected), expected) << expected;
        }
    }
}

TEST(WithoutFragment, Table) {
    const std::pair<std::string, std::string> rows[] = {
        {"http://h/a?q#f", "http://h/a?q"},
        {"http://h/a#b#c", "http://h/a"},
        {"http://h/a#", "http://h/a"},
        {"http://h/a?q", "http://h/a?q"},
        {"", ""},
    };
    for (const auto& [in, expected] : rows) EXPECT_EQ(L::withoutFragment(in), expected) << in;
}

TEST(HostAndPathOf, Table) {
    struct Row {
        std::string address, host, path;
    };
    const Row rows[] = {
        {"http://h.example/a/b.jpg?x=/y#/z", "h.example", "/a/b.jpg"},
        {"https://u:p@h.example:81/", "h.example", "/"},
        {"http://[::1]:8080/x", "[::1]", "/x"},
        {"http://h.example/?q", "h.example", "/"},
        {"http://h.example/#f", "h.example", "/"},
        {"not an address", "", ""},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(L::hostOf(r.address), r.host) << r.address;
        EXPECT_EQ(L::pathOf(r.address), r.path) << r.address;
    }
}

TEST(PathExtensionOf, Table) {
    const std::pair<std::string, std::string> rows[] = {
        {"http://h/a/b.JPG?w=1#x", "jpg"},
        {"http://h/a.tar.gz", "gz"},
        {"http://h/p.php?f=a.jpg", "php"},
        {"http://h/a/b#c.jpg", ""},
        {"http://h/v1.2/", ""},
        {"http://h/v1.2/x", ""},
        {"http://h/x.", ""},
        {"http://h.example/", ""},
        {"http://h/.htaccess", "htaccess"},
    };
    for (const auto& [in, expected] : rows) EXPECT_EQ(L::pathExtensionOf(in), expected) << in;
}

TEST(LooksLikeTrap, Table) {
    std::string deep = "http://h";
    for (int i = 0; i < 30; ++i) deep += "/d" + std::to_string(i);
    const std::pair<std::string, bool> rows[] = {
        {"http://h/a/a/a/a/", true},
        {"http://h/a/a/a/", false},
        {"http://h/a/a/a/a", true},
        {"http://h/x/a/a/a/a/y.html", true},
        {"http://h/a/a/a/b/a/a/a/", false},
        {"http://h/a/b/a/b/a/b/a/b/", false},
        {"http://h/a/a/a/a?x=/b/b/b/b/b", true},
        {"http://h/a/b?q=/a/a/a/a/a", false},
        {"http://h/", false},
        {"http://h////", false},
        {"http://h/////", true},
        {deep, false},
        {deep + "/", false},
        {deep + "/x.jpg", true},
    };
    for (const auto& [in, expected] : rows) EXPECT_EQ(L::looksLikeTrap(in), expected) << in;
}

TEST(HasOtherScheme, OnlyHttpAndHttpsAreFetched) {
    struct Case {
        const char* address;
        bool other;
    } cases[] = {
        {"ftp://files.example/a", true}, {"FTP://x/", true},
        {"file:///etc/passwd", true},    {"http://a.example/", false},
        {"HTTPS://a.example/", false},   {"www.example.com", false},
        {"a.example/?u=ftp://x", false}, {"://nothing", false},
        {"javascript:alert(1)", true},   {"data:image/png;base64,AA", true},
        {"mailto:me@a.example", true},   {"a.example:8080/x", false},
        {"a.example:8080", false},       {"localhost:1?q", false},
        {"about:blank", true},           {"1.2.3.4:80/", false},
    };
    for (const Case& c : cases) EXPECT_EQ(L::hasOtherScheme(c.address), c.other) << c.address;
}

TEST(RefererFor, FollowsThePagesPolicyAndTheBrowserDefault) {
    const std::string page = "https://a.example/g/p.html?q=1#frag";
    const std::string same = "https://a.example/x.jpg";
    const std::string cross = "https://cdn.example/x.jpg";
    const std::string down = "http://a.example/x.jpg";
    const std::string full = "https://a.example/g/p.html?q=1";
    const std::string origin = "https://a.example/";
    struct Case {
        const char* policy;
        std::string same, cross, down;
    } cases[] = {
        {"", full, origin, ""},
        {"strict-origin-when-cross-origin", full, origin, ""},
        {"bogus", full, origin, ""},
        {"no-referrer", "", "", ""},
        {"NO-REFERRER", "", "", ""},
        {"unsafe-url", full, full, full},
        {"origin", origin, origin, origin},
        {"same-origin", full, "", ""},
        {"strict-origin", origin, origin, ""},
        {"no-referrer-when-downgrade", full, full, ""},
        {"origin-when-cross-origin", full, origin, origin},
        // The last known token of a list holds.
        {"no-referrer, unsafe-url", full, full, full},
        {"unsafe-url, made-up", full, full, full},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.policy);
        EXPECT_EQ(L::refererFor(page, same, c.policy), c.same);
        EXPECT_EQ(L::refererFor(page, cross, c.policy), c.cross);
        EXPECT_EQ(L::refererFor(page, down, c.policy), c.down);
    }
    // A port is part of the origin.
    EXPECT_EQ(L::refererFor("http://a.example:81/p", "http://a.example/x.jpg", ""),
              "http://a.example:81/");
}

}  // namespace
