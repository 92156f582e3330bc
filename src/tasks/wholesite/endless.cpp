/*
 * Reduces page addresses to families and counts, for each, the pages in a row that brought
 * nothing. noteRead() updates the count after a page is read, and follows() looks up the verdict
 * for an address; both go through keyOf(), so addresses differing only in numbers or query values
 * share one record.
 */
#include "tasks/wholesite/endless.h"

#include <algorithm>
#include <iterator>

namespace pictorva::wholesite {

std::string familyOf(std::string_view canonical) {
    canonical = canonical.substr(0, canonical.find('#'));
    const std::size_t q = canonical.find('?');
    const std::string_view beforeQuery = canonical.substr(0, q);
    std::string out;
    out.reserve(canonical.size());
    // The host's digits are part of the site, not of a page's number.
    const std::size_t scheme = beforeQuery.find("://");
    // Without a slash after the host, find() gives npos and min() clamps it to the end: all of it
    // is host.
    const std::size_t pathAt =
        scheme == std::string_view::npos
            ? 0
            : std::min(beforeQuery.find('/', scheme + 3), beforeQuery.size());
    out.append(beforeQuery.substr(0, pathAt));
    for (std::size_t i = pathAt; i < beforeQuery.size(); ++i) {
        const char c = beforeQuery[i];
        if (c >= '0' && c <= '9') {
            // The fragment was cut off above, so a "#" in the path can only stand for digits.
            if (out.empty() || out.back() != '#') out.push_back('#');
        } else {
            out.push_back(c);
        }
    }
    if (q == std::string_view::npos) return out;
    out.push_back('?');
    std::string_view query = canonical.substr(q + 1);
    bool first = true;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        if (!first) out.push_back('&');
        first = false;
        // A name without "=" is taken whole, so "?a" and "?a=1" fall together.
        out.append(pair.substr(0, pair.find('=')));
        out.push_back('=');
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return out;
}

std::uint64_t EndlessGuard::keyOf(std::string_view address) {
    // FNV-1a over the family: two families sharing a key only share a count.
    std::uint64_t h = 14695981039346656037ull;
    for (char c : familyOf(address)) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h;
}

bool EndlessGuard::follows(std::string_view address) const {
    // Most walks leave no family: their links cost no family's making.
    if (left_ == 0) return true;
    const auto it = families_.find(keyOf(address));
    return it == families_.end() || !it->second.left;
}

bool EndlessGuard::noteRead(std::string_view page, bool fruitful) {
    const std::uint64_t key = keyOf(page);
    auto it = families_.find(key);
    if (it == families_.end()) {
        if (fruitful) return false;  // nothing to count yet
        if (families_.size() >= kMostFamilies) {
            // Families already left survive the purge, or their links would be followed again;
            // only when they alone fill the map is everything dropped.
            for (auto f = families_.begin(); f != families_.end();)
                f = f->second.left ? std::next(f) : families_.erase(f);
            if (families_.size() >= kMostFamilies) families_.clear();
        }
        it = families_.emplace(key, Family{}).first;
    }
    Family& f = it->second;
    if (f.left) return false;
    if (fruitful) {
        f.barrenInRow = 0;
        return false;
    }
    // The 50th barren page in a row passes this line; one fruitful page before it restarts the
    // count at 0.
    if (++f.barrenInRow < kBarrenPagesToLeave) return false;
    f.left = true;
    ++left_;
    return true;
}

}  // namespace pictorva::wholesite
