#include "cli/options.h"

#include <cctype>
#include <cstddef>
#include <optional>

#include "app/appvalues.h"
#include "text/text.h"

namespace pictorva::cli {
namespace {

// A plain decimal number as the size and range texts expect: digits with an
// optional fraction, a leading minus only where allowed.
bool isDecimal(std::string_view s, bool allowMinus) {
    std::size_t i = 0;
    if (allowMinus && i < s.size() && s[i] == '-') ++i;
    std::size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    if (digits == 0) return false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    }
    return i == s.size();
}

// "A-B" with each side a decimal; a minus right at the start of a side
// belongs to that side's number.
bool splitRange(const std::string& text, bool allowMinus, std::string& a, std::string& b) {
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] != '-') continue;
        std::string left = text.substr(0, i), right = text.substr(i + 1);
        if (isDecimal(left, allowMinus) && isDecimal(right, allowMinus)) {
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
    const std::size_t dash = text.find('-', 1);
    if (dash == std::string::npos || dash + 1 >= text.size()) return false;
    a = text.substr(0, dash);
    b = text.substr(dash + 1);
    return true;
}

std::optional<std::string> parseKinds(const std::string& list, KindSet& kinds) {
    kinds = 0;
    if (list == "all") {
        kinds = allKinds();
        return std::nullopt;
    }
    if (list.empty()) return "--kinds needs at least one of " + cliKindNames();
    for (const std::string& raw : text::split(list, ",")) {
        const KindInfo* k = kindOfCliName(raw);
        if (k == nullptr)
            return "unknown picture kind '" + raw + "' in --kinds (use " + cliKindNames() +
                   " or all)";
        kinds |= kindBit(k->kind);
    }
    return std::nullopt;
}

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

}  // namespace

ParseResult parseArguments(const std::vector<std::string>& args) {
    ParseResult r;
    Options& o = r.options;
    std::size_t i = 0;

    // Global flags may come before the subcommand.
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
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
        break;
    }
    if (i == args.size()) {
        r.error = "missing command: site, pages or search (see --help)";
        return r;
    }
    const std::string& name = args[i++];
    if (name == "site")
        o.command = Command::Site;
    else if (name == "pages")
        o.command = Command::Pages;
    else if (name == "search")
        o.command = Command::Search;
    else {
        r.error = "unknown command '" + name + "' (use site, pages or search)";
        return r;
    }
    const std::string cmd = commandName(o.command);
    const bool fetches = o.command != Command::Search;

    std::vector<std::string> positional;
    bool sawResume = false, sawRestart = false, sawRange = false;
    bool optionsEnded = false;
    for (; i < args.size(); ++i) {
        std::string a = args[i];
        if (optionsEnded || a == "-" || a.size() < 2 || a[0] != '-') {
            positional.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        std::string value;
        bool inlineValue = false;
        if (a.rfind("--", 0) == 0) {
            const std::size_t eq = a.find('=');
            if (eq != std::string::npos) {
                value = a.substr(eq + 1);
                a = a.substr(0, eq);
                inlineValue = true;
            }
        }
        auto takeValue = [&](std::string& out) -> bool {
            if (inlineValue) {
                out = value;
                return true;
            }
            if (i + 1 >= args.size()) {
                r.error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        auto noValue = [&]() -> bool {
            if (inlineValue) r.error = a + " takes no value";
            return !inlineValue;
        };

        if (a == "-h" || a == "--help") {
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
            if (!splitRange(range, false, o.minSizeText, o.maxSizeText)) {
                r.error = "--size expects MIN-MAX in kilobytes, e.g. 2-30000, got '" + range + "'";
                return r;
            }
            o.sizeLimitOn = true;
        } else if (fetches && a == "--out") {
            if (!takeValue(o.outFolder)) return r;
            if (o.outFolder.empty()) {
                r.error = "--out needs a folder";
                return r;
            }
        } else if (a == "--user-agent") {
            if (!takeValue(o.userAgent)) return r;
        } else if (a == "--no-referer") {
            if (!noValue()) return r;
            o.noReferer = true;
        } else if (o.command == Command::Pages && a == "--referer") {
            if (!takeValue(o.referer)) return r;
        } else if (a == "--cookies") {
            if (!takeValue(o.cookieFile)) return r;
            if (o.cookieFile.empty()) {
                r.error = "--cookies needs a cookies.txt file";
                return r;
            }
        } else if (a == "--header") {
            std::string h;
            if (!takeValue(h)) return r;
            if (h.find(':') == std::string::npos || h.find_first_of("\r\n") != std::string::npos) {
                r.error = "--header expects 'Name: value'";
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
            if (!isDecimal(n, false) || n.find('.') != std::string::npos || n.size() > 3) {
                r.error = "--retries expects a whole number, got '" + n + "'";
                return r;
            }
            o.retries = std::stoi(n);
        } else if (a == "--jobs" || a == "-j") {
            std::string n;
            if (!takeValue(n)) return r;
            if (!isDecimal(n, false) || n.find('.') != std::string::npos || n.size() > 2 ||
                std::stoi(n) < 1 || std::stoi(n) > 16) {
                r.error = "--jobs expects a number of 1 to 16, got '" + n + "'";
                return r;
            }
            o.jobs = std::stoi(n);
        } else if (a == "--wait") {
            std::string n;
            if (!takeValue(n)) return r;
            if (!isDecimal(n, false) || n.size() > 8 || std::stod(n) > 3600) {
                r.error = "--wait expects seconds from 0 to 3600, got '" + n + "'";
                return r;
            }
            o.waitSeconds = std::stod(n);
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
            if (!takeValue(f)) return r;
            if (f.empty()) {
                r.error = "--file needs a file name";
                return r;
            }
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
                r.error = "--range expects FIRST-LAST, e.g. 1-13, got '" + range + "'";
                return r;
            }
            sawRange = true;
        } else if (o.command == Command::Search && a == "--depth") {
            if (!takeValue(o.depthText)) return r;
            std::string_view d = o.depthText;
            if (!d.empty() && d[0] == '-') d.remove_prefix(1);
            bool digits = !d.empty();
            for (char c : d) digits = digits && std::isdigit(static_cast<unsigned char>(c));
            if (!digits) {
                r.error =
                    "--depth expects a whole number of result pages, got '" + o.depthText + "'";
                return r;
            }
        } else {
            r.error = "unknown option '" + a + "' for " + cmd;
            return r;
        }
    }

    switch (o.command) {
        case Command::Site:
            if (sawResume && sawRestart) {
                r.error = "site: --resume and --restart exclude each other";
            } else if (positional.empty()) {
                r.error = "site: missing URL";
            } else if (positional.size() > 1) {
                r.error = "site: only one URL allowed, got also '" + positional[1] + "'";
            } else if (positional[0].empty() || positional[0] == "-") {
                r.error = "site: missing URL";
            } else {
                o.siteUrl = positional[0];
            }
            break;
        case Command::Pages:
            if (o.hasPattern != sawRange) {
                r.error = o.hasPattern ? "pages: --pattern needs --range FIRST-LAST"
                                       : "pages: --range needs --pattern P";
                break;
            }
            for (const std::string& p : positional) {
                if (p == "-")
                    o.listFiles.push_back("-");
                else
                    o.pageUrls.push_back(p);
            }
            if (o.pageUrls.empty() && o.listFiles.empty() && !o.hasPattern)
                r.error =
                    "pages: no page addresses given (URL..., --file F, - or --pattern P "
                    "--range A-B)";
            break;
        case Command::Search:
            if (positional.empty())
                r.error = "search: missing KEYWORD";
            else if (positional.size() > 1)
                r.error = "search: one KEYWORD only (quote it when it has spaces), got also '" +
                          positional[1] + "'";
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

std::string usageText() {
    return R"USAGE(Usage: pictorva-cli [--quiet] COMMAND [OPTIONS]

Runs the three Pictorva tasks without a window, with the same folders,
databases and files as the window program.

Commands:
  site URL [--kinds K] [--size MIN-MAX] [--out DIR] [--resume | --restart]
      Walk a whole site from URL and save its pictures. The page queue is kept
      per site, so an interrupted walk can be resumed. When the site has a
      queue from before and neither --resume nor --restart is given, the
      question is asked when standard input and standard error are a
      terminal; otherwise the walk resumes.
      Default folder: <Pictures>/Pictorva/<site>/
  pages [--kinds K] [--size MIN-MAX] [--out DIR] [--urls]
        [URL... | --file F | -] [--pattern P --range A-B]
      Save the pictures of the given pages: addresses as arguments, one per
      line from a file (--file F) or standard input (-), or generated from a
      pattern whose "(*)" (or else every "*") takes each number of A..B.
      Default folder: <Pictures>/Pictorva/单页图片/
      --urls reads the pages and prints "page<TAB>picture address" for every
      picture found there, fetching no picture (an address without a known
      extension is listed too: only its bytes would tell its kind).
  search KEYWORD [--depth N]
      Save the pictures an image search returns for KEYWORD, over N+1
      result pages (default 20). Folder: <Pictures>/Pictorva/<keyword>/

Options:
  --kinds K       picture kinds, comma separated: jpg,gif,png,ico,webp,avif,svg,
                  or all (default jpg)
  --size MIN-MAX  save only pictures of MIN to MAX kilobytes (HEAD request first)
  --out DIR       save folder instead of the default one
  --resume        continue the site's earlier walk
  --restart       forget the site's earlier walk and start over
  -j, --jobs N    pictures under way at once, 1 to 16 (default 4; at most N
                  to one host); 1 fetches one after the other
  --wait S        at least S seconds (decimals too) between the starts of two
                  requests to one host (default 0; a robots.txt Crawl-delay
                  counts when it is longer)
  --user-agent S  send S as the User-Agent of every request
  --no-referer    send no Referer (by default a picture goes with its page)
  --referer URL   pages: the Referer of the page reads
  --cookies FILE  cookies from a Netscape cookies.txt; cookies servers set
                  are kept for the run. Never written anywhere.
  --header 'N: V' an extra request header (repeatable)
  --proxy URL     an http, https or socks5 proxy (default: direct)
  --proxy-from-env  use the http_proxy/https_proxy/no_proxy variables
  --retries N     tries again after a failed connection, time-out, 429 or
                  5xx answer, waiting 1, 2, 4 ... s or Retry-After (default 3)
  --ignore-robots site: walk what the site's robots.txt disallows too
  --json          rows as JSON Lines: number, address, name, path, bytes,
                  state (saved, skipped, failed, save-failed) and reason
  -q, --quiet     print only errors on standard error
  -h, --help      this text
  -V, --version   the version

Output: every finished picture row on standard output as one tab-separated
line: number, address, local name, size, state, full path (empty unless the
picture was saved). Inside a field "\" is written "\\", a tab "\t", a line
break "\n" and any other control byte "\xNN". Progress goes to
standard error, with a one-line summary at the end.

Exit codes:
  0    the task ran to its end; every picture was saved or skipped
  1    the task had to stop (the site's queue could not be written)
  2    usage error (also an address with a scheme other than http or https)
  3    the task ran to its end, but some pictures failed
  4    no page could be read at all (the start page of a walk, every page
       of a pages task, every result page of a search)
  130  interrupted by SIGINT (Ctrl-C), 143 by SIGTERM, 141 when standard
       output was closed by its reader: the task ended at its next pause
       point; a later "site --resume" continues the walk
)USAGE";
}

}  // namespace pictorva::cli
