// robots.txt as RFC 9309 reads it, for one crawler: the group of our own
// name, or the "*" group when none names us.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pictorva::links {

struct RobotsRule {
    std::string pattern;  // percent-encoding normalised; '*' and a final '$' are special
    bool allow = false;
};

struct RobotsRules {
    // Longest pattern first; at the same length Allow first, so the first
    // rule that matches decides.
    std::vector<RobotsRule> rules;
    double crawlDelay = 0;     // seconds; 0 when the group gives none
    bool disallowAll = false;  // robots.txt could not be reached
};

// Only this much of a file is read; a line cut by the cap is left out.
constexpr std::size_t kRobotsMaxBytes = 500u * 1024;

// Any bytes: lines end in LF, CR or CRLF; a UTF-8 BOM, comments, records
// other than User-agent, Allow, Disallow and Crawl-delay, and lines without
// a colon are passed over. A User-agent value names us when its product
// token (the letters, '-' and '_' it opens with) equals ourAgentName
// ignoring case. Every group that names us counts, joined; without one,
// every "*" group.
RobotsRules parseRobots(std::string_view text, std::string_view ourAgentName);

// The rules for an answer to a request for /robots.txt (after redirects):
// a 2xx body is read; a 4xx means no rules; no answer or any other status
// means nothing may be fetched, as the RFC asks for an unreachable file.
RobotsRules robotsFromAnswer(long status, std::string_view body, std::string_view ourAgentName);

// Whether a path (with its query; a fragment is ignored) may be fetched.
// "/robots.txt" always may.
bool robotsAllow(const RobotsRules& rules, std::string_view pathAndQuery);

double crawlDelaySeconds(const RobotsRules& rules);

}  // namespace pictorva::links
