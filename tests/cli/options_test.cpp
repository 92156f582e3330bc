/*
 * Checks command-line parsing by feeding argument lists to parseArguments through the small parse
 * helper, then comparing the fields of the returned options or looking for a fragment of the error
 * text. Help text, version text and the rate parser are tested beside it. Option values are read
 * after ok() has been asserted in the larger cases, since an error makes them meaningless. The
 * message language set by useLanguage is shared by the whole process, so tests that depend on it
 * choose it first and set it to "C" at the end. The help test also changes LC_CTYPE, which the
 * column count relies on, and puts the former value back.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <sstream>
#include <string>
#include <vector>

#include "app/language.h"
#include "app/version.h"
#include "tasks/common/taskrun.h"

using namespace pictorva::cli;
using pictorva::kindBit;
using pictorva::Language;
using pictorva::PictureKind;
using pictorva::useLanguage;

namespace {

// Takes the list by value so that a test can write the arguments as a braced list. The first
// element is the first real argument; no program name goes in front.
ParseResult parse(std::vector<std::string> args) {
    return parseArguments(args);
}

TEST(CliOptions, SiteDefaultsAreTheWindowsDesignedOnes) {
    ParseResult r = parse({"site", "www.a.b/x"});
    ASSERT_TRUE(r.ok()) << r.error;
    const Options& o = r.options;
    EXPECT_EQ(o.command, Command::Site);
    EXPECT_EQ(o.siteUrl, "www.a.b/x");
    // kinds is a set of bits, so comparing for equality also shows that no kind other than Jpg is
    // on by default.
    EXPECT_EQ(o.kinds, kindBit(PictureKind::Jpg));
    EXPECT_FALSE(o.sizeLimitOn);
    EXPECT_TRUE(o.outFolder.empty());
    EXPECT_EQ(o.resume, ResumeChoice::Ask);
}

TEST(CliOptions, SiteOptionsInBothSpellings) {
    // The list mixes what the parser has to accept: -q before the command, a value after "=" or as
    // the next argument, kind names in either case, jpeg for Jpg, and the address after the
    // options.
    ParseResult r = parse({"-q", "site", "--kinds=GIF,jpeg,ico", "--size", "5.9-30000", "--out",
                           "pics", "--restart", "http://a.b/"});
    ASSERT_TRUE(r.ok()) << r.error;
    const Options& o = r.options;
    EXPECT_TRUE(o.quiet);
    EXPECT_EQ(o.kinds,
              kindBit(PictureKind::Jpg) | kindBit(PictureKind::Gif) | kindBit(PictureKind::Ico));
    EXPECT_TRUE(o.sizeLimitOn);
    // The texts go on as typed; the task start takes their leading numbers.
    EXPECT_EQ(o.minSizeText, "5.9");
    EXPECT_EQ(o.maxSizeText, "30000");
    EXPECT_EQ(o.outFolder, "pics");
    EXPECT_EQ(o.resume, ResumeChoice::Restart);
}

TEST(CliOptions, PagesSources) {
    ParseResult r = parse({"pages", "a.b/1.html", "-", "--file", "list.txt", "--pattern",
                           "http://a.b/p_(*).htm", "--range", "13-1", "c.d/2.html"});
    ASSERT_TRUE(r.ok()) << r.error;
    const Options& o = r.options;
    EXPECT_EQ(o.pageUrls, (std::vector<std::string>{"a.b/1.html", "c.d/2.html"}));
    // A lone "-" counts as a list and not as a page address. It was typed before --file, yet it is
    // expected after list.txt, so the order here is not the typed order.
    EXPECT_EQ(o.listFiles, (std::vector<std::string>{"list.txt", "-"}));
    EXPECT_TRUE(o.hasPattern);
    // A falling range is kept as it is: 13-1 gives 13 and 1, neither swapped nor refused.
    EXPECT_EQ(o.rangeFrom, "13");
    EXPECT_EQ(o.rangeTo, "1");

    // Negative numbers are allowed in a range, as the batch window allows them.
    r = parse({"pages", "--pattern", "x(*)", "--range", "-3--1"});
    ASSERT_TRUE(r.ok()) << r.error;
    // A hyphen in first place is a sign, so the split falls on the next one: "-3--1" is cut after
    // "-3", and what remains, "-1", keeps its own sign.
    EXPECT_EQ(r.options.rangeFrom, "-3");
    EXPECT_EQ(r.options.rangeTo, "-1");

    // Like the batch window's two boxes, the sides are passed on as typed and
    // read later for their leading numbers, 0 when there is none.
    const std::vector<std::vector<std::string>> ranges = {
        {"1.9-3", "1.9", "3"},   {"a-b", "a", "b"},   {"2x-y5", "2x", "y5"},
        {" 1 - 3", " 1 ", " 3"}, {"-2-x", "-2", "x"},
    };
    // A row holds the typed range and then the two sides expected from it. Spaces survive as well:
    // " 1 - 3" gives " 1 " and " 3".
    for (const auto& c : ranges) {
        r = parse({"pages", "--pattern", "x(*)", "--range", c[0]});
        ASSERT_TRUE(r.ok()) << c[0] << ": " << r.error;
        EXPECT_EQ(r.options.rangeFrom, c[1]) << c[0];
        EXPECT_EQ(r.options.rangeTo, c[2]) << c[0];
    }
}

TEST(CliOptions, SiteScopeOptionsAndSeveralStarts) {
    ParseResult r = parse({"site", "a.b/x/", "-l3", "--max-pages=40", "--no-parent",
                           "--accept-regex", "/(x|pics)/",
                           "--reject-regex=\\?sort=", "--exclude-directories", " /x/tmp/ ,private",
                           "--exclude-directories", "/*/old", "--dry-run", "c.d", "a.b/y/"});
    ASSERT_TRUE(r.ok()) << r.error;
    const Options& o = r.options;
    // siteUrl repeats the first start address, while siteUrls holds them all in typed order, even
    // with options standing between them.
    EXPECT_EQ(o.siteUrl, "a.b/x/");
    EXPECT_EQ(o.siteUrls, (std::vector<std::string>{"a.b/x/", "c.d", "a.b/y/"}));
    EXPECT_EQ(o.siteDepth, 3);
    EXPECT_EQ(o.maxPages, 40);
    EXPECT_TRUE(o.noParent);
    EXPECT_EQ(o.acceptRegex, "/(x|pics)/");
    // The doubled backslash is C++ escaping; the argument and the stored text both read \?sort=
    // with one backslash.
    EXPECT_EQ(o.rejectRegex, "\\?sort=");
    // Repeating the option adds to the list. Entries are split at commas, trimmed of spaces, given
    // a leading slash and stripped of a trailing one: " /x/tmp/ ,private" becomes /x/tmp and
    // /private.
    EXPECT_EQ(o.excludeDirectories, (std::vector<std::string>{"/x/tmp", "/private", "/*/old"}));
    EXPECT_TRUE(o.dryRun);

    // Unset, the settings file decides; inf is no limit.
    r = parse({"site", "a.b"});
    // Unset needs a value of its own for the depth, because -1 is what inf yields and 0 is a depth
    // a user may ask for, as the checks below show.
    EXPECT_EQ(r.options.siteDepth, kDepthUnset);
    EXPECT_EQ(r.options.maxPages, -1);
    EXPECT_FALSE(r.options.dryRun);
    EXPECT_EQ(parse({"site", "a.b", "--depth", "inf"}).options.siteDepth, -1);
    EXPECT_EQ(parse({"site", "a.b", "--depth=0"}).options.siteDepth, 0);
    // search keeps its own --depth: result pages, negative ones too.
    EXPECT_EQ(parse({"search", "k", "--depth", "-1"}).options.depthText, "-1");
}

TEST(CliOptions, SizeBoundsAreNotComparedLikeTheWindow) {
    // A minimum above the maximum is no usage error, and the sides are not swapped: 50-10 stays 50
    // and 10.
    ParseResult r = parse({"site", "a.b", "--size", "50-10"});
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_TRUE(r.options.sizeLimitOn);
    EXPECT_EQ(r.options.minSizeText, "50");
    EXPECT_EQ(r.options.maxSizeText, "10");
}

TEST(CliOptions, SearchKeywordAndDepth) {
    ParseResult r = parse({"search", "two words"});
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.options.keyword, "two words");
    EXPECT_EQ(r.options.depthText, "20");
    // The value after --depth may begin with a hyphen because the option takes the next argument
    // whatever it looks like. The keyword has no option before it, so it needs "--" to be read as
    // text.
    r = parse({"search", "--depth", "-1", "--", "-dash-"});
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.options.keyword, "-dash-");
    EXPECT_EQ(r.options.depthText, "-1");
}

TEST(CliOptions, HelpAndVersionWin) {
    EXPECT_EQ(parse({"--help"}).options.command, Command::Help);
    // Without -h this line would fail twice, for the missing URL and for --bogus. Help has to be
    // settled before either is reported.
    EXPECT_EQ(parse({"site", "-h", "--bogus"}).options.command, Command::Help);
    EXPECT_TRUE(parse({"site", "x", "--help"}).ok());
    EXPECT_EQ(parse({"-V"}).options.command, Command::Version);
    EXPECT_EQ(versionText(), std::string("pictorva-cli ") + pictorva::kProgramVersion);
}

TEST(CliOptions, JobsWaitAndStreamsForEveryCommand) {
    // The first list spells out its type because the loop deduces its element type from it; a bare
    // nested braced list gives nothing to deduce from.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"site", "a"}, {"pages", "a"}, {"search", "a"}}) {
        // The options go into a copy, as args is parsed again below without them to see the unset
        // values.
        std::vector<std::string> with = args;
        with.insert(with.end(), {"-j", "8", "--wait", "0.25", "--streams", "256"});
        const ParseResult r = parse(with);
        ASSERT_TRUE(r.ok()) << args[0] << ": " << r.error;
        EXPECT_EQ(r.options.jobs, 8);
        EXPECT_DOUBLE_EQ(r.options.waitSeconds, 0.25);
        EXPECT_EQ(r.options.streams, 256);
        // Unset, the settings file decides.
        EXPECT_DOUBLE_EQ(parse(args).options.waitSeconds, -1);
        // The two unset marks differ because the valid ranges do: 0 seconds is a wait one can ask
        // for, so that uses -1, while streams start at 1 and leave 0 free.
        EXPECT_EQ(parse(args).options.streams, 0);
    }
}

TEST(CliOptions, ShortOptionsBundleAndTakeAttachedValuesAsGetoptDoes) {
    struct Case {
        std::vector<std::string> args;
        Command command;
        bool quiet;
        int jobs;
    };
    // A letter that needs a value takes the rest of its bundle, as in -qj16, or the next argument
    // when nothing is left, as in -qj 4. A jobs value of 0 means that none was given. Note the
    // last two rows: -qV keeps quiet, but help asked for after a command is expected with quiet
    // off, although q comes before h.
    const Case cases[] = {
        {{"site", "a", "-j4"}, Command::Site, false, 4},
        {{"site", "a", "-qj", "4"}, Command::Site, true, 4},
        {{"pages", "-qj16", "a"}, Command::Pages, true, 16},
        {{"-q", "search", "a", "-j", "2"}, Command::Search, true, 2},
        {{"-qV"}, Command::Version, true, 0},
        {{"site", "a", "-qh"}, Command::Help, false, 0},
    };
    for (const Case& c : cases) {
        // Labels a failure with the third argument, or with the first in a shorter list; index 2
        // would lie past the end for the single -qV.
        SCOPED_TRACE(c.args[c.args.size() > 2 ? 2 : 0]);
        const ParseResult r = parse(c.args);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.options.command, c.command);
        EXPECT_EQ(r.options.quiet, c.quiet);
        EXPECT_EQ(r.options.jobs, c.jobs);
    }
    // A value is never read as options, nor is anything after "--".
    ParseResult r = parse({"search", "--user-agent", "-qj4", "--", "-qj4"});
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.options.userAgent, "-qj4");
    EXPECT_EQ(r.options.keyword, "-qj4");
    // Had either -qj4 been unpacked as options, quiet would be true and jobs 4.
    EXPECT_FALSE(r.options.quiet);
    EXPECT_EQ(r.options.jobs, 0);
}

// Both languages: Chinese is the source, English its translation.
TEST(CliOptions, AMistypedOptionOrCommandSuggestsTheNearestOne) {
    struct Case {
        std::vector<std::string> args;
        std::string english, chinese;
    };
    // The texts are fragments to be found in the message, so some rows give only the suggestion. A
    // near miss can be swapped letters, a long option typed with one hyphen (-out) or an
    // unfinished name (--proxy-from). In a bundle only the bad letter is named: -qx complains
    // about -x.
    const std::vector<Case> cases = {
        {{"--verison"},
         "unknown command '--verison' (did you mean --version?)",
         "未知命令 '--verison' (是不是要用 --version?)"},
        {{"-q", "sitr", "a"}, "(did you mean site?)", "(是不是要用 site?)"},
        {{"site", "a", "--retires", "3"},
         "unknown option '--retires' for site (did you mean --retries?)",
         "site 命令没有选项 '--retires' (是不是要用 --retries?)"},
        {{"pages", "a", "--pattren", "x"}, "(did you mean --pattern?)", "(是不是要用 --pattern?)"},
        {{"site", "a", "-out", "d"}, "(did you mean --out?)", "(是不是要用 --out?)"},
        {{"pages", "a", "--proxy-from"},
         "(did you mean --proxy-from-env?)",
         "(是不是要用 --proxy-from-env?)"},
        // Only options of the command are offered, and only near ones.
        {{"search", "a", "--kind", "gif"},
         "unknown option '--kind' for search",
         "search 命令没有选项 '--kind'"},
        {{"crawl", "x"},
         "unknown command 'crawl' (use site, pages or search)",
         "未知命令 'crawl' (可用 site、pages 或 search)"},
        {{"site", "a", "-qx"}, "unknown option '-x' for site", "site 命令没有选项 '-x'"},
    };
    for (const char* locale : {"en_US.UTF-8", "C"}) {
        SCOPED_TRACE(locale);
        const bool english = useLanguage(locale) == Language::English;
        for (const Case& c : cases) {
            const ParseResult r = parse(c.args);
            const std::string& want = english ? c.english : c.chinese;
            EXPECT_NE(r.error.find(want), std::string::npos) << want << " gave: " << r.error;
            // Finding the fragment is not enough for rows without a suggestion: "unknown option
            // '-x' for site" would also be found in a message that went on to suggest something.
            // The question mark occurs only in suggestions, so its presence must agree on both
            // sides.
            const bool suggests = want.find('?') != std::string::npos;
            EXPECT_EQ(r.error.find('?') != std::string::npos, suggests) << r.error;
        }
    }
    useLanguage("C");
}

// Columns a line takes on a terminal (East Asian characters take two).
int columnsOf(const std::string& line) {
    std::mbstate_t state{};
    int columns = 0;
    const char* at = line.data();
    const char* end = at + line.size();
    while (at < end) {
        wchar_t c;
        const std::size_t n = std::mbrtowc(&c, at, static_cast<std::size_t>(end - at), &state);
        // mbrtowc reports a bad or cut-off sequence as (size_t)-1 or -2, which are huge and so
        // exceed the bytes left; 0 means a null character, which would keep the loop from
        // advancing. The 1000 is far over the limit of 80, so such a line fails the test.
        if (n == 0 || n > static_cast<std::size_t>(end - at)) return 1000;  // not UTF-8
        // wcwidth gives -1 for a character that cannot be printed; without the clamp it would make
        // the line look shorter.
        columns += std::max(0, ::wcwidth(c));
        at += n;
    }
    return columns;
}

TEST(CliOptions, EveryHelpLineFitsEightyColumnsInBothLanguages) {
    // Copied into a string because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string before = std::setlocale(LC_CTYPE, nullptr);
    // Stops before anything has been changed if the locale is not installed, so there is nothing
    // to restore on that way out.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    for (const char* locale : {"en_US.UTF-8", "C"}) {
        SCOPED_TRACE(locale);
        useLanguage(locale);
        std::istringstream help(usageText());
        int number = 0;
        for (std::string line; std::getline(help, line);) {
            ++number;
            EXPECT_LE(columnsOf(line), 80) << "line " << number << ": " << line;
        }
        // Guards the loop above, which would pass without checking anything if the help text came
        // back empty.
        EXPECT_GT(number, 40);
    }
    useLanguage("C");
    std::setlocale(LC_CTYPE, before.c_str());
}

TEST(CliOptions, TransportOptionsForEveryCommand) {
    for (const std::string command : {"site", "pages", "search"}) {
        SCOPED_TRACE(command);
        const ParseResult r =
            parse({command, "a", "--ca-certificate", "ca.pem", "-k", "--retry-connrefused",
                   "--timeout", "2.5", "--limit-rate=1.5m"});
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.options.caCertificate, "ca.pem");
        EXPECT_TRUE(r.options.noCheckCertificate);
        EXPECT_TRUE(r.options.retryConnRefused);
        EXPECT_DOUBLE_EQ(r.options.timeoutSeconds, 2.5);
        // The m suffix stands for 1024 * 1024 bytes, so 1.5m is 1.5 * 1048576 = 1572864.
        EXPECT_EQ(r.options.limitRate, 1572864);
        // Unset, the settings file decides.
        const Options unset = parse({command, "a"}).options;
        EXPECT_FALSE(unset.noCheckCertificate || unset.retryConnRefused);
        EXPECT_EQ(unset.timeoutSeconds, -1);
        // Unset is -1 here because 0 is a rate that parseRate accepts.
        EXPECT_EQ(unset.limitRate, -1);
        EXPECT_TRUE(parse({command, "a", "--no-check-certificate"}).options.noCheckCertificate);
    }
}

TEST(CliOptions, CredentialsTraceAndOutWhereTheyBelong) {
    for (const std::string command : {"site", "pages"}) {
        SCOPED_TRACE(command);
        // The clash between --password and --ask-password must rest on whether the option was
        // given, not on whether its text is empty.
        const ParseResult r =
            parse({command, "a", "--user", "ann", "--password=", "--ask-password"});
        EXPECT_FALSE(r.ok());  // an empty --password is still given
        const Options o = parse({command, "a", "--user=ann", "--ask-password"}).options;
        EXPECT_EQ(o.user, "ann");
        EXPECT_TRUE(o.askPassword);
        EXPECT_EQ(parse({command, "a", "--user", "ann", "--password", "s3"}).options.password,
                  "s3");
    }
    // Verbose is tried before the command, as a long option and inside a bundle, and the log file
    // with both ways of giving a value.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-v", "search", "k", "--log", "f.log"},
                                               {"search", "k", "--verbose", "--log=f.log"},
                                               {"search", "k", "-qv", "--log", "f.log"}}) {
        const ParseResult r = parse(args);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_TRUE(r.options.verbose);
        EXPECT_EQ(r.options.logFile, "f.log");
    }
    EXPECT_EQ(parse({"search", "k", "--out", "dir"}).options.outFolder, "dir");
}

TEST(CliOptions, RatesInBytesKilobytesAndMegabytes) {
    // k multiplies by 1024 and m by 1024 * 1024, in either case, and the number may have a
    // fraction: 0.5k is 512 and 2.5M is 2621440. Without a suffix the number is bytes.
    const std::pair<const char*, long long> cases[] = {
        {"0", 0},        {"500", 500},  {"200k", 204800},  {"200K", 204800},
        {"1m", 1048576}, {"0.5k", 512}, {"2.5M", 2621440},
    };
    for (const auto& [text, bytes] : cases) {
        // Starts at -1, a value no row expects, so that a parser which returned true without
        // storing a result would be caught, even in the row for 0.
        long long got = -1;
        EXPECT_TRUE(pictorva::tasks::parseRate(text, got)) << text;
        EXPECT_EQ(got, bytes) << text;
    }
    // Refused are an empty text, a suffix without a number, a second point, an unknown suffix, a
    // space, an exponent and too large a number. The last would be about 1.02e17 bytes, which is
    // refused although a long long could hold it.
    for (const char* bad : {"", "k", "1.2.3", "1g", "1 k", "1e3", "99999999999999k"}) {
        long long got = -1;
        EXPECT_FALSE(pictorva::tasks::parseRate(bad, got)) << bad;
    }
}

TEST(CliOptions, UsageErrorsNameWhatIsWrong) {
    // In English, as under an English locale (the Chinese texts are the source).
    ASSERT_EQ(useLanguage("en_US.UTF-8"), Language::English);
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Each message is a fragment of the full error. Some rows mark limits that differ between
    // options: --size refuses the negative side that --range allows, and site refuses the "-" that
    // pages reads as a list. An error for -l names --depth, the long form. The list ",/," fails
    // because no folder is left once its entries are trimmed.
    const std::vector<Case> cases = {
        {{}, "missing command"},
        {{"crawl", "x"}, "unknown command 'crawl'"},
        {{"site"}, "site: missing URL"},
        {{"site", "a", "-"}, "site: missing URL"},
        {{"site", "a", "--resume", "--restart"}, "--resume and --restart exclude each other"},
        {{"site", "a", "--kinds", "jpg,bmp"}, "unknown picture kind 'bmp'"},
        {{"site", "a", "--kinds", ""}, "--kinds needs at least one"},
        {{"site", "a", "--kinds", "jpg,,gif"}, "unknown picture kind ''"},
        {{"site", "a", "--size", "30000"}, "--size expects MIN-MAX"},
        {{"site", "a", "--size", "a-b"}, "--size expects MIN-MAX"},
        {{"site", "a", "--size", "-1-5"}, "--size expects MIN-MAX"},
        {{"site", "a", "--out"}, "--out needs a value"},
        {{"site", "a", "--out="}, "--out needs a folder"},
        {{"site", "a", "--resume=yes"}, "--resume takes no value"},
        {{"site", "a", "--depth", "-1"}, "--depth expects a whole number of 0 or more"},
        {{"site", "a", "-l", "two"}, "--depth expects a whole number of 0 or more"},
        {{"site", "a", "--depth", "1.5"}, "--depth expects a whole number of 0 or more"},
        {{"site", "a", "--max-pages", "-3"}, "--max-pages expects a whole number"},
        {{"site", "a", "--accept-regex", "(jpg"}, "--accept-regex needs a regular expression"},
        {{"site", "a", "--reject-regex="}, "--reject-regex needs a regular expression"},
        {{"site", "a", "--exclude-directories", ",/,"}, "--exclude-directories needs"},
        {{"site", "a", "--dry-run=yes"}, "--dry-run takes no value"},
        {{"pages", "a", "--dry-run"}, "unknown option '--dry-run' for pages"},
        {{"pages", "a", "-l", "2"}, "unknown option '-l' for pages"},
        {{"pages"}, "pages: no page addresses given"},
        {{"pages", "--pattern", "x(*)"}, "--pattern needs --range"},
        {{"pages", "a", "--range", "1-3"}, "--range needs --pattern"},
        {{"pages", "--pattern", "x(*)", "--range", "1"}, "--range expects FIRST-LAST"},
        {{"pages", "--pattern", "x(*)", "--range", "5-"}, "--range expects FIRST-LAST"},
        {{"pages", "--pattern", "x(*)", "--range", "-5"}, "--range expects FIRST-LAST"},
        {{"pages", "a", "--resume"}, "unknown option '--resume' for pages"},
        {{"search"}, "search: missing KEYWORD"},
        {{"search", "a", "b"}, "one KEYWORD only"},
        {{"search", "a", "--depth", "many"}, "--depth expects a whole number"},
        {{"search", "a", "--kinds", "gif"}, "unknown option '--kinds' for search"},
        {{"site", "a", "--jobs", "17"}, "--jobs expects a number of 1 to 16"},
        {{"site", "a", "--wait", "-1"}, "--wait expects seconds from 0 to 3600"},
        {{"site", "a", "--wait", "3601"}, "--wait expects seconds from 0 to 3600"},
        {{"site", "a", "--wait", "soon"}, "--wait expects seconds from 0 to 3600"},
        {{"site", "a", "--streams", "0"}, "--streams expects a number of 1 to 256"},
        {{"site", "a", "--streams", "257"}, "--streams expects a number of 1 to 256"},
        {{"site", "a", "--streams", "4.5"}, "--streams expects a number of 1 to 256"},
        {{"site", "a", "--ca-certificate="}, "--ca-certificate needs a PEM certificate file"},
        {{"site", "a", "--no-check-certificate=1"}, "--no-check-certificate takes no value"},
        {{"site", "a", "--timeout", "0"}, "--timeout expects seconds above 0"},
        {{"site", "a", "--timeout", "3601"}, "--timeout expects seconds above 0"},
        {{"site", "a", "--limit-rate", "fast"}, "--limit-rate expects bytes a second"},
        {{"site", "a", "--limit-rate", "20kb"}, "--limit-rate expects bytes a second"},
        {{"site", "a", "--limit-rate", "-1k"}, "--limit-rate expects bytes a second"},
        {{"site", "a", "--user="}, "--user needs a user name"},
        {{"site", "a", "--password", "p", "--ask-password"}, "cannot be used together"},
        {{"search", "a", "--user", "u"}, "unknown option '--user' for search"},
        {{"search", "a", "--log="}, "--log needs a file name"},
        {{"site", "a", "-v=1"}, "unknown option"},
    };
    for (const Case& c : cases) {
        std::string joined;
        // The brackets keep empty arguments visible in a failure: --kinds with an empty value
        // shows as [site][a][--kinds][].
        for (const std::string& a : c.args) joined += "[" + a + "]";
        ParseResult r = parse(c.args);
        EXPECT_FALSE(r.ok()) << joined;
        EXPECT_NE(r.error.find(c.message), std::string::npos) << joined << " gave: " << r.error;
    }
    // Later tests in the same process would otherwise inherit English messages.
    useLanguage("C");
}

}  // namespace
