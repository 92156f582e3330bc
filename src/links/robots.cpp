/*
 * Turns the bytes of a robots.txt answer into an ordered list of rules and tests paths against it.
 * parseRobots cuts the text into lines, files each rule under our own name, under "*" or under
 * both, then keeps one of the two collections and sorts it longest pattern first. robotsAllow
 * depends on that order, because it stops at the first pattern that matches. Patterns and paths go
 * through the same normalisation before they are compared, so a change to it reaches both sides.
 */
#include "links/robots.h"

#include <string.h>  // memmem

#include <algorithm>
#include <charconv>
#include <cmath>

#include "text/text.h"

namespace pictorva::links {
namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view v) {
    while (!v.empty() && isSpace(v.front())) v.remove_prefix(1);
    while (!v.empty() && isSpace(v.back())) v.remove_suffix(1);
    return v;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

bool isUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// One spelling for rules and paths alike: an escaped unreserved character is
// decoded, other escapes get upper-case digits, and bytes outside printable
// ASCII are escaped.
std::string normalised(std::string_view in) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const auto b = static_cast<unsigned char>(in[i]);
        // An escape needs two hex digits after it, so the "%" in "100%" is copied as it stands.
        // "%7euser" becomes "~user", while "%2f" becomes "%2F" and stays distinct from a real
        // slash.
        if (b == '%' && i + 2 < in.size() && text::hexDigitValue(in[i + 1]) >= 0 &&
            text::hexDigitValue(in[i + 2]) >= 0) {
            const auto v = static_cast<unsigned char>(text::hexDigitValue(in[i + 1]) * 16 +
                                                      text::hexDigitValue(in[i + 2]));
            if (isUnreserved(v)) {
                out += static_cast<char>(v);
            } else {
                out += '%';
                out += kHex[v >> 4];
                out += kHex[v & 0x0F];
            }
            i += 2;
        } else if (b >= 0x80 || b <= 0x20 || b == 0x7F) {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// '*' matches any run of bytes, a final '$' the end; otherwise the pattern
// matches a start of the path. Each piece between stars is taken at its
// first place after the previous one, which is a match whenever one exists;
// memmem keeps every search linear.
bool matches(std::string_view pattern, std::string_view path) {
    const bool anchored = !pattern.empty() && pattern.back() == '$';
    if (anchored) pattern.remove_suffix(1);
    std::size_t star = pattern.find('*');
    if (star == std::string_view::npos)
        return anchored ? path == pattern : startsWith(path, pattern);
    if (!startsWith(path, pattern.substr(0, star))) return false;
    // The prefix test has shown that the path holds at least star bytes, so path.size() - pos
    // cannot wrap below zero.
    std::size_t pos = star;
    pattern.remove_prefix(star + 1);
    for (;;) {
        star = pattern.find('*');
        const std::string_view piece = pattern.substr(0, star);
        if (star == std::string_view::npos) {
            if (!anchored) break;  // the last piece is searched for below
            // The last piece must end the path without reusing bytes already matched: "/a*a$"
            // fails on "/a", where pos is 2 and nothing is left, but holds for "/aa".
            return path.size() - pos >= piece.size() &&
                   path.substr(path.size() - piece.size()) == piece;
        }
        if (!piece.empty()) {
            const void* found =
                ::memmem(path.data() + pos, path.size() - pos, piece.data(), piece.size());
            if (found == nullptr) return false;
            pos = static_cast<std::size_t>(static_cast<const char*>(found) - path.data()) +
                  piece.size();
        }
        pattern.remove_prefix(star + 1);
    }
    return pattern.empty() || ::memmem(path.data() + pos, path.size() - pos, pattern.data(),
                                       pattern.size()) != nullptr;
}

enum class Key { UserAgent, Allow, Disallow, CrawlDelay, Other };

Key keyOf(std::string_view key) {
    // The common misspellings crawlers accept.
    static constexpr std::string_view kAgents[] = {"user-agent", "useragent", "user agent"};
    static constexpr std::string_view kDisallows[] = {"disallow", "dissallow", "dissalow",
                                                      "disalow"};
    for (std::string_view k : kAgents)
        if (equalsNoCase(key, k)) return Key::UserAgent;
    for (std::string_view k : kDisallows)
        if (equalsNoCase(key, k)) return Key::Disallow;
    if (equalsNoCase(key, "allow")) return Key::Allow;
    if (equalsNoCase(key, "crawl-delay")) return Key::CrawlDelay;
    return Key::Other;
}

// A version or other suffix is cut off: "Foo/2.1" gives "Foo". Digits end the token too, so "bot2"
// gives "bot", and a value such as "*" gives an empty one.
std::string_view productToken(std::string_view value) {
    std::size_t n = 0;
    while (n < value.size()) {
        const char c = lower(value[n]);
        if (!((c >= 'a' && c <= 'z') || c == '-' || c == '_')) break;
        ++n;
    }
    return value.substr(0, n);
}

// The rules and delay gathered for one kind of group.
struct Bucket {
    // Kept apart from rules because a group that names us but has no usable rule still displaces
    // the "*" group, and then no path is forbidden.
    bool seen = false;
    std::vector<RobotsRule> rules;
    bool haveDelay = false;
    double delay = 0;
};

void addRule(Bucket& b, bool allow, std::string_view value) {
    if (value.empty()) return;  // "Disallow:" alone forbids nothing
    std::string pattern = normalised(value);
    // Paths under test start with "/", so a rule written "private" is stored as "/private";
    // without the slash it could not match.
    if (pattern.front() != '/' && pattern.front() != '*') pattern.insert(0, 1, '/');
    b.rules.push_back({std::move(pattern), allow});
}

void addDelay(Bucket& b, std::string_view value) {
    // The first delay that parses wins. A refused value leaves haveDelay false, so a later line
    // can still supply one.
    if (b.haveDelay) return;
    double seconds = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // The number must fill the whole value, so "10s" is refused. from_chars also reads "inf" and
    // "nan", which isfinite turns away.
    if (error != std::errc() || end != value.data() + value.size() || !std::isfinite(seconds) ||
        seconds < 0)
        return;
    b.haveDelay = true;
    b.delay = seconds;
}

}  // namespace

RobotsRules parseRobots(std::string_view text, std::string_view ourAgentName) {
    if (text.size() > kRobotsMaxBytes) {
        text = text.substr(0, kRobotsMaxBytes);
        // The cut may fall inside a line, and "Disallow: /private" shortened to "/pri" would
        // forbid more than the file does. Going back to the last line end drops such a stump;
        // without a line end nothing is left.
        const std::size_t lastEnd = text.find_last_of("\r\n");
        text = text.substr(0, lastEnd == std::string_view::npos ? 0 : lastEnd);
    }
    if (startsWith(text, "\xEF\xBB\xBF")) text.remove_prefix(3);

    Bucket ours, everyone;
    // The group being read: whom it names, and whether its User-agent lines
    // are still coming.
    bool forUs = false, forEveryone = false, readingAgents = false;
    while (!text.empty()) {
        const std::size_t end = text.find_first_of("\r\n");
        std::string_view line = text.substr(0, end);
        // CRLF needs no special case: the CR ends the line and the LF then ends an empty one,
        // which is skipped for having no colon.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        line = line.substr(0, line.find('#'));
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const Key key = keyOf(trimmed(line.substr(0, colon)));
        const std::string_view value = trimmed(line.substr(colon + 1));
        switch (key) {
            case Key::UserAgent: {
                // A User-agent line that follows a rule opens a new group, while consecutive ones
                // add names to the same group. The flags are therefore cleared at the first line
                // of a run and not at the others.
                if (!readingAgents) forUs = forEveryone = false;
                readingAgents = true;
                const std::string_view token = productToken(value);
                if (value == "*") {
                    forEveryone = everyone.seen = true;
                } else if (!token.empty() && equalsNoCase(token, ourAgentName)) {
                    forUs = ours.seen = true;
                }
                break;
            }
            case Key::Allow:
            case Key::Disallow:
                readingAgents = false;
                if (forUs) addRule(ours, key == Key::Allow, value);
                if (forEveryone) addRule(everyone, key == Key::Allow, value);
                break;
            case Key::CrawlDelay:
                readingAgents = false;
                if (forUs) addDelay(ours, value);
                if (forEveryone) addDelay(everyone, value);
                break;
            case Key::Other:
                break;  // Sitemap and the like belong to no group
        }
    }

    Bucket& chosen = ours.seen ? ours : everyone;
    RobotsRules result;
    result.rules = std::move(chosen.rules);
    result.crawlDelay = chosen.delay;
    // With "/shop" disallowed and "/shop/open" allowed, the longer pattern comes first, so
    // "/shop/open/1" is allowed and "/shop/cart" is not.
    std::stable_sort(result.rules.begin(), result.rules.end(),
                     [](const RobotsRule& a, const RobotsRule& b) {
                         if (a.pattern.size() != b.pattern.size())
                             return a.pattern.size() > b.pattern.size();
                         return a.allow && !b.allow;
                     });
    return result;
}

RobotsRules robotsFromAnswer(long status, std::string_view body, std::string_view ourAgentName) {
    if (status >= 200 && status < 300) return parseRobots(body, ourAgentName);
    RobotsRules rules;
    rules.disallowAll = !(status >= 400 && status < 500);
    return rules;
}

bool robotsAllow(const RobotsRules& rules, std::string_view pathAndQuery) {
    pathAndQuery = pathAndQuery.substr(0, pathAndQuery.find('#'));
    std::string path = normalised(pathAndQuery);
    // Matches the leading slash addRule gives to patterns: an empty path becomes "/" and "?q=1"
    // becomes "/?q=1".
    if (path.empty() || path.front() != '/') path.insert(0, 1, '/');
    // Tested ahead of disallowAll, so the file itself can be requested again after a failed fetch.
    if (path == "/robots.txt") return true;
    if (rules.disallowAll) return false;
    for (const RobotsRule& r : rules.rules)
        if (matches(r.pattern, path)) return r.allow;
    return true;
}

double crawlDelaySeconds(const RobotsRules& rules) {
    return rules.crawlDelay;
}

}  // namespace pictorva::links
