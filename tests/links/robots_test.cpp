#include "links/robots.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace L = pictorva::links;

constexpr const char* kUs = "pictorva";

struct PathCase {
    const char* path;
    bool allowed;
};

void expectPaths(const std::string& robots, std::initializer_list<PathCase> paths) {
    const L::RobotsRules rules = L::parseRobots(robots, kUs);
    for (const PathCase& p : paths)
        EXPECT_EQ(L::robotsAllow(rules, p.path), p.allowed) << p.path << "\nin\n" << robots;
}

TEST(Robots, OurOwnGroupWinsOverEveryone) {
    const std::string both =
        "User-agent: *\nDisallow: /\n\n"
        "User-agent: OtherBot\nDisallow: /other/\n\n"
        "User-agent: Pictorva/12.5 (+https://pictorva.example)\nDisallow: /private/\n";
    expectPaths(both, {{"/page.html", true}, {"/other/a.jpg", true}, {"/private/a.jpg", false}});
    // Without our name, the "*" group.
    expectPaths("User-agent: *\nDisallow: /private/\nUser-agent: OtherBot\nDisallow: /\n",
                {{"/page.html", true}, {"/private/a.jpg", false}});
    // A group naming us with nothing in it frees us from "*"; a blank line
    // does not end a list of names.
    expectPaths("User-agent: *\nDisallow: /\n\nUser-agent: pictorva\n", {{"/x.jpg", true}});
    expectPaths("User-agent: pictorva\n\nUser-agent: *\nDisallow: /\n", {{"/x.jpg", false}});
    // No group for anyone we are: no rules.
    expectPaths("User-agent: OtherBot\nDisallow: /\n", {{"/x.jpg", true}});
    expectPaths("", {{"/x.jpg", true}});
}

TEST(Robots, GroupsAndNames) {
    // Every group naming us counts; a group may name several agents, and a
    // Sitemap line does not end the list of names.
    expectPaths(
        "User-agent: pictorva\nDisallow: /a/\n"
        "User-agent: OtherBot\nDisallow: /b/\n"
        "User-agent: a-bot\nSitemap: https://example.com/s.xml\nUser-agent: PICTORVA\n"
        "Disallow: /c/\n",
        {{"/a/1.jpg", false}, {"/b/1.jpg", true}, {"/c/1.jpg", false}});
    // Rules before any User-agent line belong to nobody.
    expectPaths("Disallow: /\nUser-agent: *\nDisallow: /x/\n", {{"/y", true}, {"/x/1", false}});
    // The name is the product token, compared whole.
    struct Name {
        const char* line;
        bool ours;
    };
    const Name names[] = {
        {"pictorva", true},     {"PictorVA", true},
        {"pictorva/1.0", true}, {"pictorva (linux)", true},
        {"pictorvabot", false}, {"pictor", false},
        {"xpictorva", false},   {"", false},
    };
    for (const Name& n : names) {
        const std::string robots = std::string("User-agent: ") + n.line + "\nDisallow: /\n";
        EXPECT_EQ(L::robotsAllow(L::parseRobots(robots, kUs), "/x"), !n.ours) << n.line;
    }
}

TEST(Robots, LongestMatchWinsAndAllowWinsTies) {
    struct Case {
        const char* rules;
        const char* path;
        bool allowed;
    };
    const Case cases[] = {
        {"Allow: /p\nDisallow: /", "/page", true},
        {"Allow: /p\nDisallow: /", "/x", false},
        {"Disallow: /folder/\nAllow: /folder/page", "/folder/page.html", true},
        {"Disallow: /folder/\nAllow: /folder/page", "/folder/other.html", false},
        {"Disallow: /page\nAllow: /page", "/page", true},
        {"Allow: /page\nDisallow: /page", "/page", true},
        {"Allow: /$\nDisallow: /", "/", true},
        {"Allow: /$\nDisallow: /", "/x", false},
        {"Disallow: /fish", "/Fish.asp", true},  // paths are case-sensitive
        {"Disallow: /fish*", "/fishheads/x", false},
        {"Disallow: /*.gif$", "/a/b.gif", false},
        {"Disallow: /*.gif$", "/a/b.gif?size=2", true},
        {"Disallow: /*.gif$", "/a.gifx", true},
        {"Disallow: /*/private/*.jpg", "/a/private/b/c.jpg", false},
        {"Disallow: /*/private/*.jpg", "/private/c.jpg", true},
        {"Disallow: /*?", "/a?b=1", false},
        {"Disallow: /*?", "/a", true},
        {"Disallow: /a**b", "/axxb", false},
        {"Disallow: /a*b*c$", "/abcabc", false},
        {"Disallow: /a*b*c$", "/abcab", true},
        {"Disallow: /*", "/anything", false},
        {"Disallow: /x$y", "/x$y", false},  // '$' inside a pattern is a character
        {"Disallow:", "/x", true},
        {"Disallow: private/", "/private/1.jpg", false},
        {"Disallow: /a$", "/a#part", false},  // the fragment is not part of the path
        {"Disallow: /", "/robots.txt", true},
        // Percent-encoding compares normalised.
        {"Disallow: /%7Ejoe/", "/~joe/index.html", false},
        {"Disallow: /~bob/", "/%7ebob/a.jpg", false},
        {"Disallow: /%e5%9b%be/", "/%E5%9B%BE/a.jpg", false},
        {"Disallow: /\xE5\x9B\xBE/", "/%E5%9B%BE/a.jpg", false},
        {"Disallow: /a%2Fb", "/a/b", true},
        {"Disallow: /a%2fb", "/a%2Fb", false},
        {"Disallow: /a b", "/a%20b", false},
        {"Disallow: /q?id=1", "/q?id=12", false},
    };
    for (const Case& c : cases) {
        const std::string robots = std::string("User-agent: *\n") + c.rules + "\n";
        EXPECT_EQ(L::robotsAllow(L::parseRobots(robots, kUs), c.path), c.allowed)
            << c.rules << "\npath " << c.path;
    }
}

TEST(Robots, LinesAsWritten) {
    // A BOM, CR and CRLF ends, comments, blanks around the colon, misspelt
    // keys, other records and lines without a colon.
    expectPaths(
        "\xEF\xBB\xBFuser-AGENT : *\r"
        "Disallow: /a/ # old pictures\r\n"
        "  disallow:/b/\n"
        "Dissallow: /c/\n"
        "Disallow /d/\n"
        "Noindex: /e/\n"
        "# Disallow: /f/\n",
        {{"/a/1", false},
         {"/b/1", false},
         {"/c/1", false},
         {"/d/1", true},
         {"/e/1", true},
         {"/f/1", true}});
    // Bytes that are no UTF-8 are taken as they are.
    expectPaths(std::string("\xFF\xFE") + '\0' + "junk\nUser-agent: *\nDisallow: /\xE9t\xE9/\n",
                {{"/%E9t%E9/a.jpg", false}, {"/ete/a.jpg", true}});
}

TEST(Robots, OnlyTheFirst500KiBAreRead) {
    const std::string head = "User-agent: *\nDisallow: /early\n";
    std::string filler;
    while (head.size() + filler.size() < L::kRobotsMaxBytes - 100) filler += "# filler line\n";
    std::string robots = head + filler;
    // A rule that ends exactly at the cap counts; one cut by it does not,
    // nor one after it.
    std::string atCap = robots;
    const std::string lastRule = "Disallow: /edge\n";
    atCap += std::string(L::kRobotsMaxBytes - atCap.size() - lastRule.size() - 1, '#') + "\n";
    atCap += lastRule;
    ASSERT_EQ(atCap.size(), L::kRobotsMaxBytes);
    atCap += "Disallow: /late\n";
    expectPaths(atCap, {{"/early", false}, {"/edge", false}, {"/late", true}});

    std::string cut = robots;
    cut += std::string(L::kRobotsMaxBytes - cut.size() - 14, '#') + "\n";
    cut += "Disallow: /cutoff\n";  // the cap falls after "Disallow: /cu"
    expectPaths(cut, {{"/early", false}, {"/cutoff", true}, {"/cu", true}});

    // Many rules and one that makes a naive matcher backtrack: still a
    // plain answer.
    std::string many = "User-agent: *\n";
    std::string star = "Disallow: /";
    for (int i = 0; i < 200; ++i) star += "*a";
    star += "*b\n";
    while (many.size() + star.size() < L::kRobotsMaxBytes) many += star;
    const L::RobotsRules rules = L::parseRobots(many, kUs);
    EXPECT_TRUE(L::robotsAllow(rules, "/" + std::string(2000, 'a')));
    EXPECT_FALSE(L::robotsAllow(rules, "/" + std::string(300, 'a') + "b"));
}

TEST(Robots, CrawlDelayOfTheChosenGroup) {
    struct Case {
        const char* robots;
        double seconds;
    };
    const Case cases[] = {
        {"User-agent: *\nCrawl-delay: 2.5\n", 2.5},
        {"User-agent: *\nCrawl-delay: 10\nUser-agent: pictorva\nCrawl-delay: 1\n", 1},
        {"User-agent: pictorva\nDisallow: /x\nUser-agent: *\nCrawl-delay: 10\n", 0},
        {"User-agent: *\nCrawl-delay: 3\nCrawl-delay: 7\n", 3},
        {"User-agent: *\nCrawl-delay: soon\n", 0},
        {"User-agent: *\nCrawl-delay: -4\n", 0},
        {"User-agent: *\nCrawl-delay: 1e999\n", 0},
        {"Crawl-delay: 5\nUser-agent: *\n", 0},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(L::crawlDelaySeconds(L::parseRobots(c.robots, kUs)), c.seconds)
            << c.robots;
}

TEST(Robots, AnswersWithoutAFile) {
    struct Case {
        long status;
        bool page, privatePicture;
    };
    // Found: its rules. Missing or refused: no rules. Unreachable: nothing.
    const Case cases[] = {{200, true, false}, {404, true, true},   {403, true, true},
                          {410, true, true},  {500, false, false}, {503, false, false},
                          {0, false, false},  {301, false, false}};
    for (const Case& c : cases) {
        const L::RobotsRules rules =
            L::robotsFromAnswer(c.status, "User-agent: *\nDisallow: /private/\n", kUs);
        EXPECT_EQ(L::robotsAllow(rules, "/index.html"), c.page) << c.status;
        EXPECT_EQ(L::robotsAllow(rules, "/private/a.jpg"), c.privatePicture) << c.status;
        EXPECT_TRUE(L::robotsAllow(rules, "/robots.txt")) << c.status;
    }
}

}  // namespace
