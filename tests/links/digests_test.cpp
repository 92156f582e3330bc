#include "links/digests.h"

#include <gtest/gtest.h>

#include <string>

namespace links = pictorva::links;

namespace {

// Many addresses, so the table grows several times: each is met once,
// the second time counts as met, and none never inserted is.
TEST(DigestSet, RemembersEveryAddressAcrossGrowth) {
    links::DigestSet set;
    EXPECT_FALSE(set.contains(""));
    constexpr int kCount = 200000;
    auto address = [](int i) { return "http://a.b.c/img/" + std::to_string(i) + ".jpg"; };
    for (int i = 0; i < kCount; ++i) ASSERT_TRUE(set.insert(address(i))) << i;
    EXPECT_EQ(set.size(), static_cast<std::size_t>(kCount));
    for (int i = 0; i < kCount; ++i) {
        ASSERT_TRUE(set.contains(address(i))) << i;
        ASSERT_FALSE(set.insert(address(i))) << i;
        ASSERT_FALSE(set.contains(address(i + kCount))) << i;
    }
    EXPECT_EQ(set.size(), static_cast<std::size_t>(kCount));
    // The empty address is one like any other.
    EXPECT_TRUE(set.insert(""));
    EXPECT_TRUE(set.contains(""));
    set.clear();
    EXPECT_EQ(set.size(), 0u);
    EXPECT_FALSE(set.contains(address(0)));
    EXPECT_TRUE(set.insert(address(0)));
}

// A key keeps the first value it was given, across growth; a key never
// given one holds none.
TEST(DigestMap, KeepsEachKeysFirstValue) {
    links::DigestMap map;
    EXPECT_FALSE(map.holdsOther("x", "y"));
    constexpr int kCount = 100000;
    auto key = [](int i) { return "/pics/" + std::to_string(i) + ".jpg"; };
    auto value = [](int i) { return "http://h/" + std::to_string(i); };
    for (int i = 0; i < kCount; ++i) map.insertIfAbsent(key(i), value(i));
    for (int i = 0; i < kCount; ++i) map.insertIfAbsent(key(i), value(i + 1));
    EXPECT_EQ(map.size(), static_cast<std::size_t>(kCount));
    int otherTaken = 0;
    for (int i = 0; i < kCount; ++i) {
        ASSERT_FALSE(map.holdsOther(key(i), value(i))) << i;
        // A value's mark is 24 bits: one in 16 million passes for another.
        otherTaken += map.holdsOther(key(i), value(i + 1)) ? 0 : 1;
        ASSERT_FALSE(map.holdsOther(key(i + kCount), value(i))) << i;
    }
    EXPECT_LE(otherTaken, 2);
}

}  // namespace
