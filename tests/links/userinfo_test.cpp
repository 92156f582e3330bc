#include "links/userinfo.h"

#include <gtest/gtest.h>

using pictorva::links::UserInfo;
using pictorva::links::withoutUserInfo;

namespace {

TEST(UserInfo, TakenFromTheAuthorityOnly) {
    struct Case {
        const char* address;
        const char* without;
        bool present;
        const char *user, *password;
    };
    const Case cases[] = {
        {"http://ann:pw@h.test:81/a", "http://h.test:81/a", true, "ann", "pw"},
        {"https://a%40b:p%3Aw%2F@h.test/", "https://h.test/", true, "a@b", "p:w/"},
        // The last "@" ends the user-info; a password may hold one unescaped.
        {"http://ann:p@w@h.test/", "http://h.test/", true, "ann", "p@w"},
        {"ann@h.test/x", "h.test/x", true, "ann", ""},
        {"http://@h.test/", "http://h.test/", true, "", ""},
        // An "@" of the path, query or fragment is no user-info.
        {"http://h.test/a@b?c=d@e#f@g", "http://h.test/a@b?c=d@e#f@g", false, "", ""},
        {"h.test/@x", "h.test/@x", false, "", ""},
        {"mailto:me@h.test", "mailto:me@h.test", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        UserInfo info;
        EXPECT_EQ(withoutUserInfo(c.address, &info), c.without);
        EXPECT_EQ(info.present, c.present);
        EXPECT_EQ(info.user, c.user);
        EXPECT_EQ(info.password, c.password);
    }
}

}  // namespace
