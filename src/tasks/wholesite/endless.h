// Page families that only grow: a calendar's "next month" for ever, an
// archive by date, numbered lists past their end. Pages of one family
// differ only in the numbers of their path and the values of their query;
// a family whose pages, many in a row, bring no new picture and no new page
// outside the family is no longer followed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pictorva::wholesite {

// Pages of a family that brought nothing, one after another, before its
// links are no longer queued.
inline constexpr int kBarrenPagesToLeave = 50;
// Families kept at once; past it the ones still followed are forgotten and
// learnt again, so a walk of any size keeps a bounded record.
inline constexpr std::size_t kMostFamilies = 4096;

// scheme://host[:port]/path with every run of digits as "#", then the
// query's names in their order without values ("?month=&y="); the fragment
// is left out.
std::string familyOf(std::string_view canonical);

class EndlessGuard {
  public:
    // False once the address's family is left.
    bool follows(std::string_view address) const;
    // A page was read; fruitful: it brought a new picture or queued a new
    // page of another family. True when this page made its family left.
    bool noteRead(std::string_view page, bool fruitful);
    int familiesLeft() const { return left_; }

  private:
    struct Family {
        int barrenInRow = 0;
        bool left = false;
    };
    static std::uint64_t keyOf(std::string_view address);
    std::unordered_map<std::uint64_t, Family> families_;
    int left_ = 0;
};

}  // namespace pictorva::wholesite
