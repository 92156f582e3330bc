// The command line of pictorva-cli: subcommands, options, usage errors.
// Parsing only; nothing here touches files or the network.
#pragma once

#include <string>
#include <vector>

#include "app/kinds.h"

namespace pictorva::cli {

enum class Command { Help, Version, Site, Pages, Search };

enum class ResumeChoice { Ask, Resume, Restart };

inline constexpr int kDepthUnset = -2;

struct Options {
    Command command = Command::Help;
    bool quiet = false;
    bool json = false;  // rows as JSON Lines

    // site and pages
    KindSet kinds = defaultKinds();  // the task windows' default: JPG only
    bool sizeLimitOn = false;
    std::string minSizeText;
    std::string maxSizeText;
    std::string outFolder;  // empty: the window's default folder (search too)

    // site
    std::string siteUrl;                // the first start address
    std::vector<std::string> siteUrls;  // every start address, as given
    ResumeChoice resume = ResumeChoice::Ask;
    // The walk's scope; unset ones come from the settings file.
    int siteDepth = kDepthUnset;  // links from a start page count 1; -1: no limit
    int maxPages = -1;            // 0: no limit; -1: the settings file's
    bool noParent = false;
    std::string acceptRegex;  // "": the settings file's
    std::string rejectRegex;  // "": the settings file's
    std::vector<std::string> excludeDirectories;
    bool dryRun = false;  // list the pictures a walk would fetch, save nothing

    // pages
    std::vector<std::string> pageUrls;
    std::vector<std::string> listFiles;  // "-" is standard input
    std::string pattern;
    std::string rangeFrom;
    std::string rangeTo;
    bool hasPattern = false;
    bool listOnly = false;  // --urls: print the picture addresses, fetch no picture

    // How requests go out (every command); unset ones come from the settings file.
    std::string userAgent;
    bool noReferer = false;
    std::string referer;  // pages: sent with the page reads
    std::string cookieFile;
    std::vector<std::string> headers;
    std::string proxy;
    bool proxyFromEnv = false;
    int retries = -1;  // -1: the settings file's
    bool ignoreRobots = false;
    bool noCss = false;       // site, pages: leave out the pictures of style sheets
    int jobs = 0;             // pictures under way at once; 0: the settings file's
    double waitSeconds = -1;  // between two requests to one host; -1: the settings file's
    int streams = 0;          // transfers per HTTP/2 connection; 0: the settings file's
    // TLS and the transport; unset ones come from the settings file.
    std::string caCertificate;
    bool noCheckCertificate = false;
    bool retryConnRefused = false;
    double timeoutSeconds = -1;  // -1: the settings file's
    long long limitRate = -1;    // bytes per second; -1: the settings file's

    // Credentials of site and pages, for the start site's host only; the
    // address's user-info gives them too.
    std::string user;
    std::string password;
    bool askPassword = false;  // read from the terminal without echo
    // What happens on the wire: each request, answer, redirect, retry and
    // robots decision, on standard error (-v) and into a file (--log).
    bool verbose = false;
    std::string logFile;

    // search
    std::string keyword;
    std::string depthText = "20";
};

struct ParseResult {
    Options options;
    std::string error;  // empty when the command line is usable
    bool ok() const { return error.empty(); }
};

// args excludes the program name.
ParseResult parseArguments(const std::vector<std::string>& args);

std::string usageText();
std::string versionText();

// Exit codes, also listed in --help.
inline constexpr int kExitDone = 0;
inline constexpr int kExitStopped = 1;  // the task had to stop (queue not writable)
inline constexpr int kExitUsage = 2;
inline constexpr int kExitSomeFailed = 3;    // the task ran to its end; some pictures failed
inline constexpr int kExitNothingRead = 4;   // no page could be read at all
inline constexpr int kExitSignalBase = 128;  // + the signal: 130 SIGINT, 143 SIGTERM, 141 SIGPIPE

}  // namespace pictorva::cli
