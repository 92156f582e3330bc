/*
 * Expands a numbered pattern into addresses without holding them all at once. The constructor
 * settles start, direction, count and the text around the placeholders; appendAddress then joins
 * those pieces with one number, and listText does so for a stretch of the range. Nothing changes
 * after construction, so stretches can be asked for in any order.
 */
#include "tasks/singlepage/batch.h"

#include <algorithm>

#include "text/text.h"

namespace pictorva::singlepage {
namespace {

// Split at every placeholder, left to right, as a replace-all would see them.
std::vector<std::string> piecesOf(const std::string& pattern, const std::string& placeholder) {
    // There is one piece more than there are placeholders, so the result is never empty:
    // "a(*)b(*)" gives "a", "b" and "". An empty placeholder would loop for ever; the caller
    // passes "(*)" or "*".
    std::vector<std::string> out;
    std::size_t at = 0;
    for (std::size_t hit; (hit = pattern.find(placeholder, at)) != std::string::npos;) {
        out.push_back(pattern.substr(at, hit - at));
        at = hit + placeholder.size();
    }
    out.push_back(pattern.substr(at));
    return out;
}

}  // namespace

BatchRange::BatchRange(const std::string& pattern, const std::string& fromText,
                       const std::string& toText) {
    const double first = text::leadingNumber(fromText);
    const double last = text::leadingNumber(toText);
    // The direction comes from the untruncated numbers, with a small tolerance, and equal bounds
    // count up.
    step_ = first - last <= 0.0000001 ? 1 : -1;
    // 64 bits, so that a range ending at the 32-bit limit still ends.
    from_ = text::truncateToInt(first);
    const long long to = text::truncateToInt(last);
    // Both ends count: 1 to 13 gives 13, and 5 down to 3 gives 5 - 3 + 1 = 3.
    count_ = std::max(0LL, step_ > 0 ? to - from_ + 1 : from_ - to + 1);
    // When "(*)" occurs, a lone "*" elsewhere in the pattern stays literal.
    pieces_ = piecesOf(pattern, text::contains(pattern, "(*)") ? "(*)" : "*");
}

void BatchRange::appendAddress(std::string& out, long long i) const {
    // Counting down from 5, i = 2 gives 5 - 2 = 3. The index is not checked against count_ here;
    // listText does that for its callers.
    const std::string number = text::intText(from_ + step_ * i);
    out += pieces_[0];
    for (std::size_t k = 1; k < pieces_.size(); ++k) {
        out += number;
        out += pieces_[k];
    }
}

std::string BatchRange::listText(long long first, long long n) const {
    first = std::clamp(first, 0LL, count_);
    // With 13 addresses, first = 10 and n = 5 end at 13, so three are written.
    const long long end = std::clamp(first + std::max(0LL, n), first, count_);
    std::string out;
    for (long long i = first; i < end; ++i) {
        appendAddress(out, i);
        out += "\r\n";
    }
    return out;
}

std::string batchListText(const std::string& pattern, const std::string& fromText,
                          const std::string& toText) {
    const BatchRange range(pattern, fromText, toText);
    return range.listText(0, range.count());
}

}  // namespace pictorva::singlepage
