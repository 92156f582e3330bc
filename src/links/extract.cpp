// Link extraction. The tag and attribute searches are written by hand with
// the exact matches of "<a.*?>" / "<img.*?>" and
// "(src|href)\s*=\s*(.*?)[>\s*]" (case-insensitive, "." taking every byte):
// run as regexes over a page, the lazy tag pattern rescans the rest of the
// text from every unclosed "<a", which is quadratic and makes Boost.Regex
// give up on large pages.
#include <boost/regex.hpp>
#include <optional>

#include "links/links.h"
#include "text/text.h"

namespace pictorva::links {
namespace {

constexpr std::size_t npos = std::string_view::npos;

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// What "\s" matches for narrow text in the "C" locale.
bool isRegexSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// name is lower case ASCII.
bool wordAt(std::string_view s, std::size_t i, std::string_view name) {
    if (s.size() - i < name.size()) return false;
    for (std::size_t k = 0; k < name.size(); ++k) {
        if (lowerAscii(s[i + k]) != name[k]) return false;
    }
    return true;
}

// Calls f with every match of "<" + name + ".*?>", in text order.
template <class F>
void forEachTag(std::string_view page, std::string_view name, F&& f) {
    std::size_t pos = 0;
    while (pos < page.size()) {
        std::size_t lt = page.find('<', pos);
        if (lt == npos) return;
        if (!wordAt(page, lt + 1, name)) {
            pos = lt + 1;
            continue;
        }
        std::size_t gt = page.find('>', lt + 1 + name.size());
        // No ">" after this start means none after any later start either.
        if (gt == npos) return;
        f(page.substr(lt, gt - lt + 1));
        pos = gt + 1;
    }
}

bool endsValue(char c) {
    return c == '>' || c == '*' || isRegexSpace(c);
}

// Group 2 of the first match of "(src|href)\s*=\s*(.*?)[>\s*]" in a tag
// text, which ends with its only ">".
std::optional<std::string_view> firstAttributeValue(std::string_view s) {
    for (std::size_t p = 0; p < s.size(); ++p) {
        std::size_t i;
        if (wordAt(s, p, "src")) {
            i = p + 3;
        } else if (wordAt(s, p, "href")) {
            i = p + 4;
        } else {
            continue;
        }
        while (i < s.size() && isRegexSpace(s[i])) ++i;
        if (i >= s.size() || s[i] != '=') continue;
        ++i;
        while (i < s.size() && isRegexSpace(s[i])) ++i;
        std::size_t valueStart = i;
        while (i < s.size() && !endsValue(s[i])) ++i;
        // A tag text always ends with ">", so the value always ends.
        return s.substr(valueStart, i - valueStart);
    }
    return std::nullopt;
}

std::string cleanValue(std::string_view raw) {
    std::string v = text::replaceAll(raw, "\"", "");
    v = text::replaceAll(v, "'", "");
    v = text::replaceAll(v, " ", "");
    return text::replaceAll(v, "\xE3\x80\x80", "");  // the ideographic space
}

}  // namespace

std::vector<std::string> extractLinks(std::string_view page, LinkKind kind) {
    std::vector<std::string> links;
    std::string_view name = kind == LinkKind::Image ? "img" : "a";
    forEachTag(page, name, [&](std::string_view tag) {
        std::optional<std::string_view> raw = firstAttributeValue(tag);
        if (!raw) return;
        std::string value = cleanValue(*raw);
        if (value.empty() || value == "#") return;
        links.push_back(std::move(value));
    });
    return links;
}

std::vector<std::string> captureAll(std::string_view text, const std::string& pattern) {
    std::vector<std::string> found;
    // Matching can throw when it grows too complex; what was found stays.
    try {
        boost::regex re(pattern, boost::regex::perl | boost::regex::icase);
        const char* begin = text.empty() ? "" : text.data();
        boost::cregex_iterator it(begin, begin + text.size(), re);
        for (boost::cregex_iterator end; it != end; ++it) found.push_back((*it)[1].str());
    } catch (...) {
    }
    return found;
}

std::string stripQuotes(std::string_view s) {
    return text::replaceAll(text::replaceAll(s, "\"", ""), "'", "");
}

}  // namespace pictorva::links
