#include "links/site.h"

#include <gtest/gtest.h>

#include <string>

#include "links/url.h"

namespace {

namespace L = pictorva::links;

// Addresses as a page may write them; the tests take their canonical form,
// as the walk does.
std::string site(const std::string& written) {
    return L::registrableDomainOf(L::canonicalUrl(written));
}

bool same(const std::string& a, const std::string& b) {
    return L::sameSiteByDomain(L::canonicalUrl(a), L::canonicalUrl(b));
}

TEST(RegistrableDomain, FollowsThePublicSuffixList) {
    struct Case {
        const char* address;
        const char* domain;
    };
    const Case cases[] = {
        {"http://www.bbc.co.uk/news", "bbc.co.uk"},
        {"http://a.b.example.co.uk/", "example.co.uk"},
        {"http://co.uk/", "co.uk"},  // a suffix alone is its own site
        {"http://www.sina.com.cn/", "sina.com.cn"},
        {"http://news.sina.com.cn/", "sina.com.cn"},
        {"http://img.example.cn/", "example.cn"},
        {"https://alice.github.io/pics/", "alice.github.io"},
        {"https://cdn.alice.github.io/", "alice.github.io"},
        {"https://github.io/", "github.io"},
        {"http://a.b.c.example.com:8080/x", "example.com"},
        {"HTTP://WWW.Example.COM./", "example.com"},
        {"http://photos.example/", "photos.example"},  // a label the list lacks is a suffix
        // International names in their ASCII form, however written.
        {"http://图.例子.中国/", "xn--fsqu00a.xn--fiqs8s"},
        {"http://xn--bcher-kva.WWW.xn--fsqu00a.xn--fiqs8s/", "xn--fsqu00a.xn--fiqs8s"},
        {"http://a.Bücher.co.uk/", "xn--bcher-kva.co.uk"},
        // IP addresses, one label and localhost stand whole.
        {"http://127.0.0.1:8080/", "127.0.0.1"},
        {"http://192.168.1.20/", "192.168.1.20"},
        {"http://0x7f.1/", "127.0.0.1"},
        {"http://[::1]:8080/", "[::1]"},
        {"http://[2001:db8::1]/", "[2001:db8::1]"},
        {"http://localhost:8080/", "localhost"},
        {"http://intranet/", "intranet"},
        {"http://www.x.localhost:8080/", "x.localhost"},
        {"http://img.cdn.x.localhost/", "x.localhost"},
        // The host is the parser's, not a piece of text.
        {"http://localhost:8080?.example.com/", "localhost"},
        {"http://localhost:8080#.example.com/", "localhost"},
        {"http://example.com@evil.co.uk/", "evil.co.uk"},
        {"http://user:pw@www.example.com/", "example.com"},
        {"http://www.example.com\\@other.com/", "example.com"},
        {"", ""},
        {"mailto:someone@example.com", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(site(c.address), c.domain) << c.address;
}

TEST(SameSite, SameRegistrableDomainAndPort) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"http://a.example.co.uk/", "http://b.example.co.uk/x.jpg", true},
        {"http://www.bbc.co.uk/", "http://www.tesco.co.uk/", false},
        {"http://www.sina.com.cn/", "http://img.sina.com.cn/a.jpg", true},
        {"http://www.sina.com.cn/", "http://www.sohu.com.cn/", false},
        {"https://alice.github.io/", "https://bob.github.io/", false},
        {"https://alice.github.io/", "https://img.alice.github.io/", true},
        {"http://www.x.localhost:8080/", "http://img.x.localhost:8080/a.jpg", true},
        {"http://www.x.localhost:8080/", "http://www.y.localhost:8080/", false},
        {"http://example.com/", "https://example.com/", true},
        {"http://example.com/", "http://example.com:80/", true},
        {"http://example.com/", "http://example.com:8080/", false},
        {"http://localhost:8080/", "http://localhost:8081/", false},
        {"http://localhost:8080/", "http://localhost:8080/a.jpg", true},
        {"http://127.0.0.1/", "http://127.0.0.2/", false},
        {"http://10.0.0.1:8080/", "http://10.0.0.1:8080/x", true},
        {"http://[::1]:8080/", "http://[::1]:8080/a.jpg", true},
        {"http://[::1]:8080/", "http://[::2]:8080/", false},
        {"http://[::1]:8080/", "http://[::1]:8081/", false},
        {"http://localhost:8080?.example.com/", "http://example.com/", false},
        {"http://localhost:8080?.example.com/", "http://localhost:8080/", true},
        {"http://example.com@evil.com/", "http://example.com/", false},
        // Both spellings of an international host.
        {"http://xn--bcher-kva.localhost:81/", "http://www.BÜCHER.localhost:81/a.jpg", true},
        {"http://例子.localhost/", "http://bücher.localhost/", false},
        {"", "", false},
        {"mailto:a@example.com", "mailto:b@example.com", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(same(c.a, c.b), c.same) << c.a << " ~ " << c.b;
        EXPECT_EQ(same(c.b, c.a), c.same) << c.b << " ~ " << c.a;
    }
}

}  // namespace
