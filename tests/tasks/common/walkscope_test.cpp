#include "tasks/common/walkscope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using pictorva::tasks::folderList;
using pictorva::tasks::patternProblem;
using pictorva::tasks::WalkFilter;
using pictorva::tasks::WalkScope;

namespace {

struct Case {
    const char* address;
    bool allowed;  // as a picture
    bool page;     // as a page
};

void check(const WalkScope& scope, const std::vector<std::string>& starts,
           const std::vector<Case>& cases) {
    WalkFilter f;
    std::string error;
    ASSERT_TRUE(f.set(scope, starts, error)) << error;
    for (const Case& c : cases) {
        EXPECT_EQ(f.allows(c.address), c.allowed) << c.address;
        EXPECT_EQ(f.allowsPage(c.address), c.page) << c.address;
    }
}

// Folders match whole segments from the top, wildcards within one segment;
// the folder's own address counts, a longer name beside it does not.
TEST(WalkFilter, ExcludedFoldersMatchWholeSegments) {
    WalkScope s;
    s.excludeDirectories = folderList("/tmp/, *, /*/old ,, /[ab]x");
    EXPECT_EQ(s.excludeDirectories, (std::vector<std::string>{"/tmp", "/*", "/*/old", "/[ab]x"}));
    s.excludeDirectories = folderList("/tmp,/*/old,/[ab]x");
    check(s, {"http://h/"},
          {
              {"http://h/tmp/a.jpg", false, false},
              {"http://h/tmp", false, false},
              {"http://h/tmp/", false, false},
              {"http://h/tmpx/a.jpg", true, true},
              {"http://h/a/tmp/a.jpg", true, true},
              {"http://h/x/old/y/z.html", false, false},
              {"http://h/old/z.html", true, true},
              {"http://h/bx/1.html", false, false},
              {"http://h/cx/1.html", true, true},
              {"http://h/?d=/tmp/", true, true},
          });
}

// Patterns are found anywhere in the whole address; the start folder is the
// start address up to the last "/" of its path, on its own host.
TEST(WalkFilter, PatternsAndTheStartFolder) {
    WalkScope s;
    s.acceptRegex = "/gal/|\\.jpg$";
    s.rejectRegex = "(?i)THUMB";
    s.noParent = true;
    check(s, {"http://h/gal/index.html?x=/y/", "http://h/other/"},
          {
              {"http://h/gal/2.html", true, true},
              {"http://h/gal/thumb_2.html", false, false},
              {"http://h/pics/a.jpg", true, false},
              {"http://h/pics/a.jpg?s=1", false, false},
              {"http://h/other/gal/x.html", true, true},
              {"http://img.h/gal/3.html", true, false},
              {"https://h/gal/3.html", true, false},
          });
}

TEST(WalkFilter, PatternProblemsAreTold) {
    EXPECT_EQ(patternProblem("a(b|c)+"), "");
    EXPECT_NE(patternProblem("a(b"), "");
    WalkScope s;
    s.rejectRegex = "[z-a]";
    WalkFilter f;
    std::string error;
    EXPECT_FALSE(f.set(s, {"http://h/"}, error));
    EXPECT_EQ(error.rfind("[z-a]: ", 0), 0u) << error;
}

}  // namespace
