/*
 * Turns the words of a command line into an Options value, or into the text of the first error
 * found. parseArguments works on its own copy of the words in two loops that share one index:
 * flags up to the command name, then that command's options and plain words. Options that depend
 * on each other are compared after the second loop, so their order does not matter. The helpers
 * above it check number and range texts, split bundled short options in place and look for a near
 * word after a typing error. The help and version texts stand at the end.
 */
#include "cli/options.h"

#include <QtGlobal>
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>

#include "app/appvalues.h"
#include "app/language.h"
#include "tasks/common/taskrun.h"
#include "text/text.h"

namespace pictorva::cli {
namespace {

// A plain decimal number as the size and range texts expect: digits with an
// optional fraction, a leading minus only where allowed.
bool isDecimal(std::string_view s, bool allowMinus) {
    // Callers pass a text to std::stoi or std::stod after this has accepted it, so signs, blanks
    // and exponents such as "+5", " 5" and "1e3" have to fail here. Length is not limited here;
    // each caller that converts adds its own cap against overflow.
    std::size_t i = 0;
    if (allowMinus && i < s.size() && s[i] == '-') ++i;
    std::size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    // At least one digit must stand before the point: ".5" is refused, while "5." passes because
    // the fraction loop may match nothing.
    if (digits == 0) return false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    }
    // Anything left over, such as the "s" of "3s", makes the whole text no number.
    return i == s.size();
}

// "A-B" with each side a decimal; a minus right at the start of a side
// belongs to that side's number.
bool splitRange(const std::string& text, bool allowMinus, std::string& a, std::string& b) {
    // Starting at 1 keeps a leading minus with the left number, and stopping before the last
    // character keeps the right side from being empty. With allowMinus, "-5--1" is tried first at
    // index 2, giving "-5" and "-1", which both pass.
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] != '-') continue;
        std::string left = text.substr(0, i), right = text.substr(i + 1);
        if (isDecimal(left, allowMinus) && isDecimal(right, allowMinus)) {
            // The outputs are written on success only, so after a refusal the caller's strings
            // still hold what they held before.
            a = left;
            b = right;
            return true;
        }
    }
    return false;
}

// The batch window takes whatever its two range boxes hold and reads their
// leading numbers (0 when there is none), so a range is split at its first
// inner "-" when no split gives two plain numbers; both sides must be there.
bool splitWindowRange(const std::string& text, std::string& a, std::string& b) {
    if (splitRange(text, true, a, b)) return true;
    // Searching from 1 skips a minus that belongs to the first side, and on an empty text simply
    // finds nothing. "1-2-3" has no split into two plain numbers and becomes "1" and "2-3"; "-5"
    // and "5-" are refused because one side is missing.
    const std::size_t dash = text.find('-', 1);
    if (dash == std::string::npos || dash + 1 >= text.size()) return false;
    a = text.substr(0, dash);
    b = text.substr(dash + 1);
    return true;
}

// Returns the error text, or nullopt on success. The set is cleared first, so a second --kinds
// replaces the first instead of adding to it. After an error the set may be half filled, and the
// caller has to drop it.
std::optional<std::string> parseKinds(const std::string& list, KindSet& kinds) {
    kinds = 0;
    // "all" is recognised here as the whole list; inside a longer list it is looked up like any
    // other name.
    if (list == "all") {
        kinds = allKinds();
        return std::nullopt;
    }
    if (list.empty())
        return fillIn(uiText("Cli", "--kinds 至少要给出 %1 中的一种"), {cliKindNames()});
    // Each piece goes to the lookup as it was split, and the first unknown one ends the parse with
    // that piece in the message.
    for (const std::string& raw : text::split(list, ",")) {
        const KindInfo* k = kindOfCliName(raw);
        if (k == nullptr)
            return fillIn(uiText("Cli", "--kinds 中的图片类型 '%1' 未知 (可用 %2 或 all)"),
                          {raw, cliKindNames()});
        // Bits are or-ed together, so a kind listed twice has the same effect as once.
        kinds |= kindBit(k->kind);
    }
    return std::nullopt;
}

// Has to name the same options that parseTransportOption handles: the last branch there takes
// whatever reaches it for --limit-rate, so a name added here alone would be read as a rate.
bool isTransportOption(const std::string& a) {
    return a == "--ca-certificate" || a == "--no-check-certificate" || a == "-k" ||
           a == "--retry-connrefused" || a == "--timeout" || a == "--limit-rate";
}

// The TLS and transport options of every command; false, with the error,
// when the value is unusable.
template <typename TakeValue>
bool parseTransportOption(const std::string& a, bool inlineValue, TakeValue& takeValue, Options& o,
                          std::string& error) {
    // The two plain flags are dealt with before takeValue is called, since that would swallow the
    // next word of the command line as their value.
    if (a == "--no-check-certificate" || a == "-k" || a == "--retry-connrefused") {
        if (inlineValue) {
            error = fillIn(uiText("Cli", "%1 不接受值"), {a});
            return false;
        }
        (a == "--retry-connrefused" ? o.retryConnRefused : o.noCheckCertificate) = true;
        return true;
    }
    std::string v;
    // takeValue has already written its own message to the same error string, so there is nothing
    // to add here.
    if (!takeValue(v)) return false;
    if (a == "--ca-certificate") {
        o.caCertificate = v;
        if (v.empty()) error = uiText("Cli", "--ca-certificate 需要一个 PEM 证书文件");
    } else if (a == "--timeout") {
        // The order matters: isDecimal makes sure std::stod has a number to read, and the cap of 8
        // characters comes before the conversion. "0.5" and "3600" pass; "0" and "3600.01" do not.
        if (!isDecimal(v, false) || v.size() > 8 || std::stod(v) <= 0 || std::stod(v) > 3600)
            error =
                fillIn(uiText("Cli", "--timeout 需要大于 0、至多 3600 的秒数，而不是 '%1'"), {v});
        else
            o.timeoutSeconds = std::stod(v);
    } else if (!tasks::parseRate(v, o.limitRate)) {
        // parseRate both checks the text and is handed the field to fill, so no assignment follows
        // on success.
        error = fillIn(
            uiText("Cli", "--limit-rate 需要每秒字节数，可带 k 或 m，例如 200k，而不是 '%1'"), {v});
    }
    // Relies on the error being empty on entry, which holds because parseArguments returns as soon
    // as one is set.
    return error.empty();
}

// Gives the word for use in messages; the words must match those compared in parseArguments.
const char* commandName(Command c) {
    switch (c) {
        case Command::Site:
            return "site";
        case Command::Pages:
            return "pages";
        case Command::Search:
            return "search";
        default:
            return "";
    }
}

// Where a long option is accepted, for the suggestion after a typing error.
enum : unsigned { kSite = 1, kPages = 2, kSearch = 4, kEvery = kSite | kPages | kSearch };
// A long option with the set of commands that take it, as a sum of the bits above.
struct KnownOption {
    const char* name;
    unsigned commands;
};
// This table feeds the suggestions and nothing else; the chain of branches in parseArguments
// decides what is accepted. A new long option therefore goes into both, with the same commands.
// --version is absent because it is taken before the command only.
constexpr KnownOption kLongOptions[] = {
    {"--help", kEvery},
    {"--quiet", kEvery},
    {"--json", kEvery},
    {"--user-agent", kEvery},
    {"--no-referer", kEvery},
    {"--cookies", kEvery},
    {"--header", kEvery},
    {"--proxy", kEvery},
    {"--proxy-from-env", kEvery},
    {"--retries", kEvery},
    {"--jobs", kEvery},
    {"--wait", kEvery},
    {"--streams", kEvery},
    {"--timeout", kEvery},
    {"--limit-rate", kEvery},
    {"--ca-certificate", kEvery},
    {"--no-check-certificate", kEvery},
    {"--retry-connrefused", kEvery},
    {"--kinds", kSite | kPages},
    {"--size", kSite | kPages},
    {"--out", kEvery},
    {"--user", kSite | kPages},
    {"--password", kSite | kPages},
    {"--ask-password", kSite | kPages},
    {"--verbose", kEvery},
    {"--log", kEvery},
    {"--ignore-robots", kSite},
    {"--resume", kSite},
    {"--restart", kSite},
    {"--no-css", kSite | kPages},
    {"--referer", kPages},
    {"--file", kPages},
    {"--urls", kPages},
    {"--pattern", kPages},
    {"--range", kPages},
    {"--depth", kSite | kSearch},
    {"--max-pages", kSite},
    {"--no-parent", kSite},
    {"--accept-regex", kSite},
    {"--reject-regex", kSite},
    {"--exclude-directories", kSite},
    {"--dry-run", kSite},
};
// Before the command: its flags and the commands themselves.
constexpr const char* kGlobalWords[] = {"--help",    "--version", "--quiet", "--json",
                                        "--verbose", "site",      "pages",   "search"};

// Maps to the bits used in kLongOptions; 0 for the other commands matches no entry there.
unsigned commandBit(Command c) {
    switch (c) {
        case Command::Site:
            return kSite;
        case Command::Pages:
            return kPages;
        case Command::Search:
            return kSearch;
        default:
            return 0;
    }
}

// Edits between a and b, a swap of two neighbours counting as one.
std::size_t editDistance(std::string_view a, std::string_view b) {
    // Cell d[i][j] holds the cost of turning the first i characters of a into the first j of b, so
    // the answer is in the last corner. The extra row and column stand for the empty beginnings.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    // Reaching an empty text takes i removals, and starting from one takes j insertions. With
    // these borders filled, an empty a or b needs no special case.
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            // The three candidates are a removal, an insertion, and a replacement that is free
            // when the characters are equal.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // The last two characters are the same pair in reverse order, so one swap on top of
            // the cell two steps back will do. For "jbos" and "jobs" this gives d[3][3] = d[1][1]
            // + 1 = 1 where two replacements would cost 2. The tests on i and j keep the indexes
            // from going below zero.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// Returns a view into the same characters, so it lasts no longer than the text passed in. A word
// of dashes alone becomes empty.
std::string_view withoutDashes(std::string_view s) {
    while (!s.empty() && s.front() == '-') s.remove_prefix(1);
    return s;
}

// The word nearest to what was typed, "" when none is near enough: one edit
// in a short word, two in a longer one, dashes aside; or the only word that
// begins with it.
std::string nearestWord(std::string_view typed, const std::vector<std::string_view>& words) {
    const std::string_view core = withoutDashes(typed);
    // A single letter would be within one edit of far too much, so it gets no suggestion.
    if (core.size() < 2) return "";
    // The limit depends on the length typed: "quite" has five letters and may differ by one edit,
    // which the swap to "quiet" just meets; from six letters on two are allowed.
    const std::size_t allowed = core.size() >= 6 ? 2 : 1;
    std::string best;
    // Starting one above the limit lets the single "<" below do two jobs: it drops words that are
    // too far away, and it leaves a tie with the word listed first.
    std::size_t bestDistance = allowed + 1;
    std::string_view onlyPrefixed;
    int prefixed = 0;
    for (std::string_view w : words) {
        // Dashes are left out of the comparison, but the suggestion is the listed word with its
        // dashes, ready to be typed.
        const std::string_view wordCore = withoutDashes(w);
        const std::size_t d = editDistance(core, wordCore);
        if (d < bestDistance) {
            bestDistance = d;
            best = std::string(w);
        }
        // Covers words cut short, which are many edits away: "verb" is three from "verbose" but
        // begins it. substr on a shorter word just returns that word, so the comparison fails
        // without an error.
        if (core.size() >= 3 && wordCore.substr(0, core.size()) == core) {
            onlyPrefixed = w;
            ++prefixed;
        }
    }
    // A near spelling wins over a beginning. Several words with the same beginning give no
    // suggestion: "pro" fits both --proxy and --proxy-from-env.
    if (!best.empty()) return best;
    return prefixed == 1 ? std::string(onlyPrefixed) : "";
}

// A bundle of short options ("-qj4"): the flags one by one, and the value
// option with the rest of the word as its value when there is one. A bundle
// whose first letter is no short option here is left as one unknown word.
bool splitBundle(std::vector<std::string>& argv, std::size_t at, std::string_view flags,
                 std::string_view withValue) {
    // A copy is needed, because the element it comes from is erased below while the parts are put
    // in its place.
    const std::string word = argv[at];
    // A plain "-j" has nothing to split, and a second dash means a long option or "--".
    if (word.size() <= 2 || word[0] != '-' || word[1] == '-') return false;
    // Only the first letter is checked. An unknown one further on still becomes a word of its own,
    // so "-qz" turns into "-q" and "-z", and the main loop then reports "-z" by itself.
    if (flags.find(word[1]) == std::string_view::npos &&
        withValue.find(word[1]) == std::string_view::npos)
        return false;
    std::vector<std::string> parts;
    for (std::size_t k = 1; k < word.size(); ++k) {
        parts.push_back(std::string("-") + word[k]);
        // The first letter that takes a value ends the bundle: "-qj4" becomes "-q", "-j", "4". In
        // "-qj" nothing follows, so no value part is added and the option takes the next word of
        // the command line.
        if (withValue.find(word[k]) != std::string_view::npos) {
            if (k + 1 < word.size()) parts.push_back(word.substr(k + 1));
            break;
        }
    }
    // The parts take the place of the bundle at the same index, so the caller's position stays
    // valid and now points at the first part. There is at least one part, as the word has more
    // than two characters.
    argv.erase(argv.begin() + static_cast<std::ptrdiff_t>(at));
    argv.insert(argv.begin() + static_cast<std::ptrdiff_t>(at), parts.begin(), parts.end());
    return true;
}

}  // namespace

// Returns at the first error with r.error set; the options are then only partly filled and must
// not be used. An empty error means success, and fields without an option keep the defaults of
// Options.
ParseResult parseArguments(const std::vector<std::string>& given) {
    ParseResult r;
    // A reference into the result, so each early return carries what has been read so far.
    Options& o = r.options;
    // Bundled short options are split in place as they come.
    std::vector<std::string> args = given;
    std::size_t i = 0;

    // Global flags may come before the subcommand.
    for (; i < args.size(); ++i) {
        // No short option with a value is taken before the command. The reference on the next line
        // must be formed after this call, which can move the elements of the vector.
        splitBundle(args, i, "hVqv", "");
        const std::string& a = args[i];
        // Help and version end the parse at once, so whatever follows them is not checked.
        if (a == "-h" || a == "--help") {
            o.command = Command::Help;
            return r;
        }
        if (a == "-V" || a == "--version") {
            o.command = Command::Version;
            return r;
        }
        if (a == "-q" || a == "--quiet") {
            o.quiet = true;
            continue;
        }
        if (a == "--json") {
            o.json = true;
            continue;
        }
        if (a == "-v" || a == "--verbose") {
            o.verbose = true;
            continue;
        }
        // The first word that is no global flag is taken as the command, even when it begins with
        // a dash.
        break;
    }
    // Reached with no words at all, or with nothing but global flags.
    if (i == args.size()) {
        r.error = uiText("Cli", "缺少命令: site、pages 或 search (见 --help)");
        return r;
    }
    // Moves the index past the name, so the second loop starts at the word after it.
    const std::string name = args[i++];
    if (name == "site")
        o.command = Command::Site;
    else if (name == "pages")
        o.command = Command::Pages;
    else if (name == "search")
        o.command = Command::Search;
    else {
        // The list holds flags as well as commands, because a mistyped flag before the command
        // ends up here too: "sit" leads to site, "--quite" to --quiet.
        const std::string near = nearestWord(
            name, std::vector<std::string_view>(std::begin(kGlobalWords), std::end(kGlobalWords)));
        r.error = near.empty()
                      ? fillIn(uiText("Cli", "未知命令 '%1' (可用 site、pages 或 search)"), {name})
                      : fillIn(uiText("Cli", "未知命令 '%1' (是不是要用 %2?)"), {name, near});
        return r;
    }
    const std::string cmd = commandName(o.command);
    // Marks the options that site and pages share. For search their branches do not match, so they
    // fall through to the unknown option at the end of the chain.
    const bool fetches = o.command != Command::Search;

    std::vector<std::string> positional;
    // These remember that an option was given where its value cannot tell: a password may be
    // empty, and the later of --resume and --restart overwrites the earlier.
    bool sawResume = false, sawRestart = false, sawRange = false, sawPassword = false;
    bool optionsEnded = false;
    for (; i < args.size(); ++i) {
        // The letters must agree with the branches below: "l" takes a value for site alone. Words
        // after "--" are not split, so one that begins with a dash stays whole.
        if (!optionsEnded) splitBundle(args, i, "hqkv", o.command == Command::Site ? "jl" : "j");
        std::string a = args[i];
        // A lone "-" counts as a plain word; pages reads it as a list, site refuses it. The length
        // test also sends an empty word here.
        if (optionsEnded || a == "-" || a.size() < 2 || a[0] != '-') {
            positional.push_back(a);
            continue;
        }
        // Just the first "--" is dropped; a second one is a plain word like the rest.
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        std::string value;
        bool inlineValue = false;
        // Long options may carry their value after "=". The first "=" is the divider, so a value
        // may contain more of them: "--header=A: b=c" gives "--header" and "A: b=c". From here on
        // a holds the bare name, which the branches compare and the messages show.
        if (a.rfind("--", 0) == 0) {
            const std::size_t eq = a.find('=');
            if (eq != std::string::npos) {
                value = a.substr(eq + 1);
                a = a.substr(0, eq);
                inlineValue = true;
            }
        }
        // Takes the part after "=" or else the next word, whatever it looks like, so a value may
        // begin with a dash. Advancing i here keeps the main loop from reading that word again as
        // an option.
        auto takeValue = [&](std::string& out) -> bool {
            if (inlineValue) {
                out = value;
                return true;
            }
            if (i + 1 >= args.size()) {
                r.error = fillIn(uiText("Cli", "%1 需要一个值"), {a});
                return false;
            }
            out = args[++i];
            return true;
        };
        // A value that must not be empty, with what to say when it is
        // (a text marked for translation).
        auto takeNonEmpty = [&](std::string& out, const char* whyNeeded) -> bool {
            // On a missing value the message of takeValue stands; the text passed in is for a
            // value that is there but empty.
            if (!takeValue(out)) return false;
            if (out.empty()) r.error = uiText("Cli", whyNeeded);
            return !out.empty();
        };
        // Refuses forms such as "--quiet=1", where the value would otherwise be dropped without a
        // word.
        auto noValue = [&]() -> bool {
            if (inlineValue) r.error = fillIn(uiText("Cli", "%1 不接受值"), {a});
            return !inlineValue;
        };

        if (a == "-h" || a == "--help") {
            // Help after the command discards the options read so far, the command included. Words
            // are read from left to right, so a bad option before --help is still reported
            // instead.
            o = Options{};
            o.command = Command::Help;
            return r;
        } else if (a == "-q" || a == "--quiet") {
            if (!noValue()) return r;
            o.quiet = true;
        } else if (a == "--json") {
            if (!noValue()) return r;
            o.json = true;
        } else if (fetches && a == "--kinds") {
            std::string list;
            if (!takeValue(list)) return r;
            if (auto e = parseKinds(list, o.kinds)) {
                r.error = *e;
                return r;
            }
        } else if (fetches && a == "--size") {
            std::string range;
            if (!takeValue(range)) return r;
            // No minus is allowed here, since sizes cannot be negative. Both sides stay as typed:
            // "2-30000" is stored as "2" and "30000".
            if (!splitRange(range, false, o.minSizeText, o.maxSizeText)) {
                r.error = fillIn(
                    uiText("Cli", "--size 需要以 KB 为单位的 MIN-MAX，例如 2-30000，而不是 '%1'"),
                    {range});
                return r;
            }
            o.sizeLimitOn = true;
        } else if (a == "-v" || a == "--verbose") {
            if (!noValue()) return r;
            o.verbose = true;
        } else if (a == "--log") {
            // The text needs the marker because takeNonEmpty hands uiText a variable, and Qt's
            // tools collect literals only where they are marked.
            if (!takeNonEmpty(o.logFile, QT_TRANSLATE_NOOP("Cli", "--log 需要一个文件名")))
                return r;
        } else if (fetches && a == "--user") {
            if (!takeNonEmpty(o.user, QT_TRANSLATE_NOOP("Cli", "--user 需要一个用户名"))) return r;
        } else if (fetches && a == "--password") {
            // An empty password is accepted, which is why sawPassword and not the text itself is
            // used in the check after the loop.
            if (!takeValue(o.password)) return r;
            sawPassword = true;
        } else if (fetches && a == "--ask-password") {
            if (!noValue()) return r;
            o.askPassword = true;
        } else if (a == "--out") {
            if (!takeNonEmpty(o.outFolder, QT_TRANSLATE_NOOP("Cli", "--out 需要一个目录")))
                return r;
        } else if (a == "--user-agent") {
            if (!takeValue(o.userAgent)) return r;
        } else if (a == "--no-referer") {
            if (!noValue()) return r;
            o.noReferer = true;
        } else if (o.command == Command::Pages && a == "--referer") {
            if (!takeValue(o.referer)) return r;
        } else if (a == "--cookies") {
            if (!takeNonEmpty(o.cookieFile,
                              QT_TRANSLATE_NOOP("Cli", "--cookies 需要一个 cookies.txt 文件")))
                return r;
        } else if (a == "--header") {
            std::string h;
            if (!takeValue(h)) return r;
            // A line break is refused because header lines end with one, so a single option could
            // otherwise add further lines to the request.
            if (h.find(':') == std::string::npos || h.find_first_of("\r\n") != std::string::npos) {
                r.error = uiText("Cli", "--header 需要 'Name: value' 的形式");
                return r;
            }
            o.headers.push_back(h);
        } else if (a == "--proxy") {
            if (!takeValue(o.proxy)) return r;
        } else if (a == "--proxy-from-env") {
            if (!noValue()) return r;
            o.proxyFromEnv = true;
        } else if (a == "--retries") {
            std::string n;
            if (!takeValue(n)) return r;
            // isDecimal lets a fraction through, so the point is excluded separately. Three digits
            // at most give 0 to 999 and keep std::stoi in range; the later number options work the
            // same way.
            if (!isDecimal(n, false) || n.find('.') != std::string::npos || n.size() > 3) {
                r.error = fillIn(uiText("Cli", "--retries 需要一个整数，而不是 '%1'"), {n});
                return r;
            }
            o.retries = std::stoi(n);
        } else if (a == "--jobs" || a == "-j") {
            std::string n;
            if (!takeValue(n)) return r;
            // The conversions come last in the chain, after the text is known to be one or two
            // digits. "16" passes, "0" and "17" fail on value, and "016" fails on length.
            if (!isDecimal(n, false) || n.find('.') != std::string::npos || n.size() > 2 ||
                std::stoi(n) < 1 || std::stoi(n) > 16) {
                r.error = fillIn(uiText("Cli", "--jobs 需要 1 到 16 之间的数，而不是 '%1'"), {n});
                return r;
            }
            o.jobs = std::stoi(n);
        } else if (a == "--wait") {
            std::string n;
            if (!takeValue(n)) return r;
            // Unlike --timeout, 0 is accepted here and means no pause. Fractions such as "0.5" are
            // kept.
            if (!isDecimal(n, false) || n.size() > 8 || std::stod(n) > 3600) {
                r.error =
                    fillIn(uiText("Cli", "--wait 需要 0 到 3600 之间的秒数，而不是 '%1'"), {n});
                return r;
            }
            o.waitSeconds = std::stod(n);
        } else if (a == "--streams") {
            std::string n;
            if (!takeValue(n)) return r;
            if (!isDecimal(n, false) || n.find('.') != std::string::npos || n.size() > 3 ||
                std::stoi(n) < 1 || std::stoi(n) > 256) {
                r.error =
                    fillIn(uiText("Cli", "--streams 需要 1 到 256 之间的数，而不是 '%1'"), {n});
                return r;
            }
            o.streams = std::stoi(n);
        } else if (fetches && a == "--no-css") {
            if (!noValue()) return r;
            o.noCss = true;
        } else if (isTransportOption(a)) {
            // The branch asks for no particular command. The lambda and r.error are passed on, so
            // a failure already has its message when this returns.
            if (!parseTransportOption(a, inlineValue, takeValue, o, r.error)) return r;
        } else if (o.command == Command::Site && a == "--ignore-robots") {
            if (!noValue()) return r;
            o.ignoreRobots = true;
        } else if (o.command == Command::Site && a == "--resume") {
            if (!noValue()) return r;
            sawResume = true;
            o.resume = ResumeChoice::Resume;
        } else if (o.command == Command::Site && a == "--restart") {
            if (!noValue()) return r;
            sawRestart = true;
            o.resume = ResumeChoice::Restart;
        } else if (o.command == Command::Pages && a == "--file") {
            std::string f;
            if (!takeNonEmpty(f, QT_TRANSLATE_NOOP("Cli", "--file 需要一个文件名"))) return r;
            // May be given several times; the files are kept in the order given.
            o.listFiles.push_back(f);
        } else if (o.command == Command::Pages && a == "--urls") {
            if (!noValue()) return r;
            o.listOnly = true;
        } else if (o.command == Command::Pages && a == "--pattern") {
            if (!takeValue(o.pattern)) return r;
            o.hasPattern = true;
        } else if (o.command == Command::Pages && a == "--range") {
            std::string range;
            if (!takeValue(range)) return r;
            if (!splitWindowRange(range, o.rangeFrom, o.rangeTo)) {
                r.error =
                    fillIn(uiText("Cli", "--range 需要 FIRST-LAST 的形式，例如 1-13，而不是 '%1'"),
                           {range});
                return r;
            }
            sawRange = true;
        } else if (o.command == Command::Site && (a == "--depth" || a == "-l")) {
            std::string n;
            if (!takeValue(n)) return r;
            // "inf" is stored as -1. A typed "-1" is refused by isDecimal, so the negative value
            // has this one source.
            if (n == "inf") {
                o.siteDepth = -1;
            } else if (!isDecimal(n, false) || n.find('.') != std::string::npos || n.size() > 6) {
                r.error = fillIn(
                    uiText("Cli", "--depth 需要 0 或更大的整数 (链接的层数) 或 inf，而不是 '%1'"),
                    {n});
                return r;
            } else {
                o.siteDepth = std::stoi(n);
            }
        } else if (o.command == Command::Site && a == "--max-pages") {
            std::string n;
            if (!takeValue(n)) return r;
            // Nine digits are the most that are sure to fit a 32-bit int: 999999999 is below its
            // limit of 2147483647.
            if (!isDecimal(n, false) || n.find('.') != std::string::npos || n.size() > 9) {
                r.error =
                    fillIn(uiText("Cli", "--max-pages 需要 0 或更大的整数，而不是 '%1'"), {n});
                return r;
            }
            o.maxPages = std::stoi(n);
        } else if (o.command == Command::Site && a == "--no-parent") {
            if (!noValue()) return r;
            o.noParent = true;
        } else if (o.command == Command::Site && (a == "--accept-regex" || a == "--reject-regex")) {
            std::string pattern;
            if (!takeValue(pattern)) return r;
            // An empty result means the pattern can be used. An empty pattern is refused as well,
            // and if patternProblem has nothing to say about it, the message gives "empty" as the
            // reason.
            const std::string problem = tasks::patternProblem(pattern);
            if (pattern.empty() || !problem.empty()) {
                r.error = fillIn(uiText("Cli", "%1 需要一个正则表达式，'%2' 不是: %3"),
                                 {a, pattern, problem.empty() ? "empty" : problem});
                return r;
            }
            (a == "--accept-regex" ? o.acceptRegex : o.rejectRegex) = pattern;
        } else if (o.command == Command::Site && a == "--exclude-directories") {
            std::string list;
            if (!takeValue(list)) return r;
            const std::vector<std::string> folders = tasks::folderList(list);
            if (folders.empty()) {
                r.error =
                    uiText("Cli", "--exclude-directories 需要以逗号分隔的目录，例如 /tmp,/private");
                return r;
            }
            // Repeating the option adds to the list, whereas a repeated --accept-regex or
            // --reject-regex replaces the earlier pattern.
            o.excludeDirectories.insert(o.excludeDirectories.end(), folders.begin(), folders.end());
        } else if (o.command == Command::Site && a == "--dry-run") {
            if (!noValue()) return r;
            o.dryRun = true;
        } else if (o.command == Command::Search && a == "--depth") {
            // For search the depth stays text and may have a minus, so only its form is checked:
            // "3" and "-3" pass, while "3.5" and a lone "-" do not. As nothing is converted here,
            // no length limit is needed.
            if (!takeValue(o.depthText)) return r;
            std::string_view d = o.depthText;
            if (!d.empty() && d[0] == '-') d.remove_prefix(1);
            bool digits = !d.empty();
            for (char c : d) digits = digits && std::isdigit(static_cast<unsigned char>(c));
            if (!digits) {
                r.error = fillIn(uiText("Cli", "--depth 需要一个整数 (结果页数)，而不是 '%1'"),
                                 {o.depthText});
                return r;
            }
        } else {
            // Words are gathered for the current command alone, so a suggestion does not name an
            // option that belongs to another one. For "--jbos" the result is --jobs, one swap
            // away.
            std::vector<std::string_view> words;
            for (const KnownOption& k : kLongOptions)
                if ((k.commands & commandBit(o.command)) != 0) words.push_back(k.name);
            const std::string near = nearestWord(a, words);
            r.error = near.empty() ? fillIn(uiText("Cli", "%2 命令没有选项 '%1'"), {a, cmd})
                                   : fillIn(uiText("Cli", "%2 命令没有选项 '%1' (是不是要用 %3?)"),
                                            {a, cmd, near});
            return r;
        }
    }

    // Checked after the loop so that either order of the two options is caught.
    if (o.askPassword && sawPassword) {
        r.error = uiText("Cli", "--password 和 --ask-password 不能同时使用");
        return r;
    }
    switch (o.command) {
        case Command::Site:
            // site reads no addresses from standard input, so one "-" or empty word among the
            // addresses refuses them all.
            if (sawResume && sawRestart) {
                r.error = uiText("Cli", "site: --resume 和 --restart 不能同时使用");
            } else if (positional.empty() ||
                       std::any_of(positional.begin(), positional.end(),
                                   [](const std::string& p) { return p.empty() || p == "-"; })) {
                r.error = uiText("Cli", "site: 缺少网址 URL");
            } else {
                // The first address is held twice: alone here, and again at the head of the full
                // list.
                o.siteUrl = positional[0];
                o.siteUrls = positional;
            }
            break;
        case Command::Pages:
            // True when exactly one of the two was given. hasPattern is compared and not the text,
            // so an empty pattern counts as given.
            if (o.hasPattern != sawRange) {
                r.error = o.hasPattern
                              ? uiText("Cli", "pages: --pattern 需要同时给出 --range FIRST-LAST")
                              : uiText("Cli", "pages: --range 需要同时给出 --pattern P");
                break;
            }
            // Runs after the loop, so a "-" is placed behind the --file entries wherever it stood
            // on the command line.
            for (const std::string& p : positional) {
                if (p == "-")
                    o.listFiles.push_back("-");
                else
                    o.pageUrls.push_back(p);
            }
            if (o.pageUrls.empty() && o.listFiles.empty() && !o.hasPattern)
                r.error = uiText("Cli",
                                 "pages: 没有给出网页地址 (URL...、--file F、- 或 --pattern P "
                                 "--range A-B)");
            break;
        case Command::Search:
            // Exactly one keyword is taken. For an unquoted "red car" the message names "car", the
            // first word too many.
            if (positional.empty())
                r.error = uiText("Cli", "search: 缺少关键词 KEYWORD");
            else if (positional.size() > 1)
                r.error = fillIn(
                    uiText("Cli",
                           "search: 只能给出一个关键词 KEYWORD (含空格时请加引号)，多出了 '%1'"),
                    {positional[1]});
            else
                o.keyword = positional[0];
            break;
        default:
            break;
    }
    return r;
}

std::string versionText() {
    // The window program's version, so the two never disagree.
    return "pictorva-cli " + AppValues{}.versionText;
}

// The English text is its translation (translations/pictorva_en.ts).
constexpr const char* kUsage =
    QT_TRANSLATE_NOOP("Cli", R"USAGE(用法: pictorva-cli [--quiet] 命令 [选项]

不开窗口运行 Pictorva 的三种任务，所用的目录、数据库和文件与窗口程序相同。

命令:
  site URL... [--kinds K] [--size MIN-MAX] [--out DIR]
       [--resume | --restart] [--dry-run]
      从 URL 开始遍历整个网站，保存其中的图片。网页队列按站点保存，中断的
      遍历可以续传。站点留有之前的队列而又没有给出 --resume 或 --restart
      时，若标准输入和标准错误都是终端就询问，否则续传。
      同一站点的几个 URL 共用该站点的队列；不同站点依次遍历，各有各的队列。
      默认目录: <Pictures>/Pictorva/<site>/
  pages [--kinds K] [--size MIN-MAX] [--out DIR] [--urls]
        [URL... | --file F | -] [--pattern P --range A-B]
      保存所给网页上的图片: 网址可以作为参数给出，可以从文件 (--file F) 或
      标准输入 (-) 每行读一个，也可以由模式生成: 模式中的 "(*)" (没有时为
      每个 "*") 依次换成 A..B 的每个数。
      默认目录: <Pictures>/Pictorva/单页图片/
      --urls 读取网页，为找到的每张图片输出一行 "网页<TAB>图片地址"，不下载
      任何图片 (没有已知扩展名的地址也列出: 只有其内容才能说明类型)。
  search KEYWORD [--depth N] [--out DIR]
      保存图片搜索为 KEYWORD 返回的图片，共 N+1 个结果页 (默认 20)。
      默认目录: <Pictures>/Pictorva/<keyword>/

选项:
  --kinds K       图片类型，以逗号分隔: jpg,gif,png,ico,webp,avif,svg，
                  或 all (默认 jpg)
  --size MIN-MAX  只保存 MIN 到 MAX KB 的图片 (先发 HEAD 请求)
  --out DIR       保存到 DIR，而不是默认目录
  --resume        继续该站点之前的遍历
  --restart       丢弃该站点之前的遍历，从头开始
  -l, --depth N   site: 只跟随 N 层链接 (起始页上的链接为第 1 层；0 只读起始
                  页；默认或 inf 为不限)
  --max-pages N   site: 最多分析 N 个网页，续传时之前分析过的也算在内 (0 为
                  不限)
  --no-parent     site: 只读取起始地址所在目录之下的网页 (图片在哪里都可以)
  --accept-regex R  site: 只读取、只保存完整地址与正则表达式 R 相符的网页和
                  图片 (起始地址除外)
  --reject-regex R  site: 不读取、不保存完整地址与 R 相符的网页和图片
  --exclude-directories LIST  site: 不进入以逗号分隔的这些目录 (可用通配符
                  * ? [])，例如 /tmp,/*/private
  --dry-run       site: 遍历网页，为要下载的每张图片输出一行 "网页<TAB>图片
                  地址" (同 pages --urls)，不保存任何东西，队列保持原样
  -j, --jobs N    同时下载的图片数，1 到 16 (默认 4；同一主机最多 N 张)；
                  1 为逐张下载
  --wait S        同一主机的两个请求开始之间至少相隔 S 秒 (可带小数；默认 0；
                  robots.txt 的 Crawl-delay 更长时以它为准)
  --streams N     HTTP/2 主机: 最多 --jobs 个连接，每个连接同时最多 N 个请求
                  (1 到 256，默认 32；服务器的上限更小时以它为准)
  --user-agent S  每个请求都以 S 作为 User-Agent
  --no-referer    不发送 Referer (默认像浏览器一样：同源带完整网页地址，跨源只带
                  源，https 到 http 不带；遵守网页的 Referrer-Policy)
  --referer URL   pages: 读取网页时发送的 Referer
  --cookies FILE  从 Netscape 格式的 cookies.txt 读取 cookie；服务器设置的
                  cookie 在本次运行中保留。不会写到任何地方。
  --header 'N: V' 附加的请求头 (可重复)；只发往起始网站
  --proxy URL     http、https 或 socks5 代理 (默认: 直接连接)
  --proxy-from-env  使用 http_proxy/https_proxy/no_proxy 环境变量
  --retries N     连接失败、超时、429 或 5xx 应答后重试，依次等待 1、2、4 ...
                  秒或 Retry-After (默认 3)
  --retry-connrefused  连接被拒绝时也重试 (默认被拒绝即失败)
  --timeout S     连接和等待数据的时限: S 秒内连接不上或没有收到任何字节即放弃
                  (不限制整个传输的时间)
  --limit-rate R  本次运行所有传输合计每秒最多接收 R 字节，可带 k 或 m，例如
                  200k、1m
  --ca-certificate FILE  用 FILE (PEM) 中的 CA 证书代替系统的来检查服务器
                  证书 (未给出时依次看 CURL_CA_BUNDLE、SSL_CERT_FILE 和
                  SSL_CERT_DIR)
  -k, --no-check-certificate  不检查服务器证书 (每次运行都会警告)
  --user U        site、pages: 用户名，只发往起始网站的主机 (也可写在网址中:
                  http://U:P@host/)；不会写到任何地方
  --password P    site、pages: 与 --user 一起发送的密码
  --ask-password  site、pages: 从终端读取密码，不回显 (~/.netrc 中列出的主机
                  也用其中的登录信息)
  -v, --verbose   在标准错误上输出每个请求、应答、重定向、重试和 robots.txt
                  的决定
  --log FILE      把 -v 的各行写入 FILE
  --ignore-robots site: 站点的 robots.txt 禁止的也遍历
  --no-css        不保存只在样式表 (<style> 和链接的 .css) 中的图片
  --json          各行以 JSON Lines 输出: number、address、name、path、
                  bytes、state (saved、skipped、failed、save-failed) 和 reason
  -q, --quiet     标准错误上只输出错误
  -h, --help      显示本说明
  -V, --version   显示版本

输出: 每张完成的图片在标准输出上占一行，以制表符分隔: 编号、地址、本地名、
大小、状态、完整路径 (图片未保存时为空)。字段中的 "\" 写作 "\\"，制表符写作
"\t"，换行写作 "\n"，其他控制字符写作 "\xNN"。状态在任何语言下都是 已下载、
跳过、下载失败 和 保存失败 (图片搜索为 OK 和 Failed)。进度输出到标准错误，最后
是一行总结。

语言: zh_* 区域设置以及 C 或 POSIX 下为中文，其他区域设置下为英文 (依次看
LC_ALL、LC_MESSAGES、LANG)。

退出码:
  0    任务运行到结束，每张图片都已保存或跳过
  1    任务不得不停止 (站点的队列无法写入)
  2    用法错误 (包括 http 和 https 以外的网址)
  3    任务运行到结束，但有图片下载失败
  4    一个网页都没能读取 (遍历的起始页、pages 任务的每个网页、搜索的每个
       结果页)
  130  被 SIGINT (Ctrl-C) 中断，143 为 SIGTERM，141 为标准输出被读取方关闭:
       任务在下一个暂停点结束；之后的 "site --resume" 继续该遍历
)USAGE");

std::string usageText() {
    // The whole help is one source text under the context "Cli", the same one used in its marker.
    // Qt finds translations by context and source text, so a change to kUsage needs the same
    // change in the translation's source entry.
    return uiText("Cli", kUsage);
}

}  // namespace pictorva::cli
