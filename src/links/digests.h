// A set of addresses kept as 64-bit digests in one open-addressed table, so
// a walk of a million addresses remembers them in a few megabytes rather
// than as strings. Two addresses share a digest with a chance of about
// n * n / 2^65 (under 1 in 30 million at a million addresses); a collision
// only makes the second address count as met, the cost of leaving one page
// or picture of the site out, which a site could do anyway by not linking it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace pictorva::links {

class DigestSet {
  public:
    // True when the address was not in the set (it is now).
    bool insert(std::string_view address);
    bool contains(std::string_view address) const;
    std::size_t size() const { return count_; }
    void clear();

  private:
    std::size_t slotOf(std::uint64_t digest) const;
    void grow();

    std::vector<std::uint64_t> slots_;  // 0 marks a free slot; no digest is 0
    std::size_t count_ = 0;
};

// Keys, each with a mark of the value it was given, kept the same way:
// 8 bytes an entry in one slot, 40 bits of the key's digest and 24 of the
// value's. A caller asks whether a key holds another value than a given
// one, never which value it holds. Two keys alike in 40 bits pass for one:
// the second is taken as given (for a file name, a tag it did not need),
// and only with a value alike in 24 bits too as given to that value; at a
// million keys, less than once in 10^13 lookups.
class DigestMap {
  public:
    // Whether the key was given a value other than this one.
    bool holdsOther(std::string_view key, std::string_view value) const;
    // Gives the key the value, unless it holds one already; true when it did.
    bool insertIfAbsent(std::string_view key, std::string_view value);
    std::size_t size() const { return count_; }

  private:
    std::size_t slotOf(std::uint64_t keyPart) const;
    void grow();

    std::vector<std::uint64_t> slots_;  // 0 marks a free slot
    std::size_t count_ = 0;
};

}  // namespace pictorva::links
