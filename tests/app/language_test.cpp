// SPDX-License-Identifier: MIT
// The language rule both programs follow, and the texts it gives.
#include "app/language.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace pictorva;

namespace {

TEST(Language, ChineseUnderZhAndTheCLocaleEnglishOtherwise) {
    // The territory or script picks only Qt's file: zh_TW, zh_HK and zh-Hant get the zh_TW one,
    // the other Chinese rows zh_CN. English needs no file, hence the empty name.
    struct Case {
        const char* locale;
        Language language;
        const char* qtFile;
    } cases[] = {
        {"zh_CN.UTF-8", Language::Chinese, "qtbase_zh_CN"},
        {"zh_SG", Language::Chinese, "qtbase_zh_CN"},
        {"zh", Language::Chinese, "qtbase_zh_CN"},
        {"zh_TW.UTF-8", Language::Chinese, "qtbase_zh_TW"},
        {"zh_HK.Big5", Language::Chinese, "qtbase_zh_TW"},
        {"zh-Hant", Language::Chinese, "qtbase_zh_TW"},
        {"zh_CN.GB18030@stroke", Language::Chinese, "qtbase_zh_CN"},
        // The C locale, and no locale at all, give the texts of the code.
        {"C", Language::Chinese, "qtbase_zh_CN"},
        {"C.UTF-8", Language::Chinese, "qtbase_zh_CN"},
        {"POSIX", Language::Chinese, "qtbase_zh_CN"},
        {"", Language::Chinese, "qtbase_zh_CN"},
        {"en_US.UTF-8", Language::English, ""},
        {"en", Language::English, ""},
        {"de_DE@euro", Language::English, ""},
        {"ja_JP.eucJP", Language::English, ""},
        // Only "zh" is Chinese: other languages that begin with a z are not.
        {"zu_ZA", Language::English, ""},
        {"zha", Language::English, ""},
        {"Chinese", Language::English, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(languageOf(c.locale), c.language) << c.locale;
        EXPECT_EQ(qtTranslationFor(c.locale), c.qtFile) << c.locale;
    }
}

// Restores the three variables however the test ends.
class LocaleVariables : public ::testing::Test {
  protected:
    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            const char* v = std::getenv(kNames[i]);
            // Copied into a string at once, because the pointer from getenv may no longer hold the
            // old value after a later setenv. A variable that was not set leaves its slot empty,
            // and TearDown then unsets it again.
            if (v != nullptr) saved_[i] = v;
        }
    }
    void TearDown() override {
        for (int i = 0; i < 3; ++i) set(kNames[i], saved_[i]);
    }
    // Keeps unset and empty apart: no value removes the variable, while "" sets it to an empty
    // text. The cases below need both.
    static void set(const char* name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    std::optional<std::string> saved_[3];
};

TEST_F(LocaleVariables, LcAllThenLcMessagesThenLangTheFirstNotEmpty) {
    using V = std::optional<std::string>;
    // {} means unset and "" means set but empty, and both must be passed over. In the third row
    // two empty variables give way to LANG, so en_US.UTF-8 is chosen; with nothing left the name
    // is "".
    struct Case {
        V lcAll, lcMessages, lang;
        std::string chosen;
    } cases[] = {
        {"de_DE.UTF-8", "zh_CN.UTF-8", "fr_FR", "de_DE.UTF-8"},
        {{}, "zh_CN.UTF-8", "en_US.UTF-8", "zh_CN.UTF-8"},
        {"", "", "en_US.UTF-8", "en_US.UTF-8"},
        {{}, {}, "C", "C"},
        {{}, {}, {}, ""},
        {"", {}, "", ""},
    };
    // Each round sets or unsets all three variables, so neither the previous row nor the
    // environment the tests were started from can decide the result.
    for (const Case& c : cases) {
        set("LC_ALL", c.lcAll);
        set("LC_MESSAGES", c.lcMessages);
        set("LANG", c.lang);
        EXPECT_EQ(messageLocaleName(), c.chosen) << c.lang.value_or("(unset)");
    }
}

TEST(Language, EnglishComesFromTheBuiltInTranslationChineseIsTheSource) {
    // The language chosen here stays in force for the uiText calls that follow, so the order of
    // the steps matters. An ASSERT, as the English texts below would all fail without it.
    ASSERT_EQ(useLanguage("en_GB.UTF-8"), Language::English);
    EXPECT_EQ(currentLanguage(), Language::English);
    EXPECT_EQ(uiText("TaskStart", "请设置网址"), "Please enter an address");
    EXPECT_EQ(fillIn(uiText("Program", "%1 - 能将美女图片站一键下载的超强软件"), {"Pictorva"}),
              "Pictorva - saves whole picture sites in one click");
    // A text the translation does not know stays as it is.
    EXPECT_EQ(uiText("TaskStart", "没有这句"), "没有这句");
    // The same sentence is translated under TaskStart above, so a text is looked up by its context
    // as well as its words.
    EXPECT_EQ(uiText("NoSuchContext", "请设置网址"), "请设置网址");

    EXPECT_EQ(useLanguage("C"), Language::Chinese);
    EXPECT_EQ(uiText("TaskStart", "请设置网址"), "请设置网址");
    // zh_TW selects another Qt file, but the program's own texts stay the same as under C.
    EXPECT_EQ(useLanguage("zh_TW.UTF-8"), Language::Chinese);
    EXPECT_EQ(uiText("TaskStart", "请设置网址"), "请设置网址");
}

TEST(Language, FillInReplacesEachPlaceholderOnce) {
    // The address row shows why the pattern must be filled in a single pass: replacing %1 first
    // and then %2 in the result would turn the address's "%20" into "b0". In "%%1" the first
    // percent sign has no digit after it and stays, then %1 becomes a, which gives "%a".
    struct Case {
        const char* pattern;
        std::initializer_list<std::string_view> args;
        const char* filled;
    } cases[] = {
        {"%1: %2", {"a", "b"}, "a: b"},
        {"%2 before %1", {"a", "b"}, "b before a"},
        // An argument's own "%2" (an escaped address) is not filled again.
        {"%1 %2", {"http://a/x%20y%2.jpg", "b"}, "http://a/x%20y%2.jpg b"},
        {"%1 (%2 x %3, %4%)", {"p", "3", "4", "50"}, "p (3 x 4, 50%)"},
        // Placeholders without an argument, and lone percent signs, stay.
        {"%1 %3 %", {"a"}, "a %3 %"},
        {"100%", {}, "100%"},
        {"%%1", {"a"}, "%a"},
    };
    for (const Case& c : cases) EXPECT_EQ(fillIn(c.pattern, c.args), c.filled) << c.pattern;
}

}  // namespace
