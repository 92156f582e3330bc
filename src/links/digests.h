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
    static std::uint64_t digestOf(std::string_view address);
    std::size_t slotOf(std::uint64_t digest) const;
    void grow();

    std::vector<std::uint64_t> slots_;  // 0 marks a free slot; no digest is 0
    std::size_t count_ = 0;
};

// Keys to the digest of a value, kept the same way: 16 bytes an entry
// whatever the strings' length. Only the digest of a value is kept, so a
// caller asks whether a key holds a given value, not which one it holds.
class DigestMap {
  public:
    // Never 0, which stands for no value.
    static std::uint64_t digestOf(std::string_view text);
    // The digest of the value the key holds, 0 when it holds none.
    std::uint64_t find(std::string_view key) const;
    // Gives the key the value, unless it holds one already.
    void insertIfAbsent(std::string_view key, std::string_view value);
    std::size_t size() const { return count_; }

  private:
    struct Slot {
        std::uint64_t key = 0;  // 0 marks a free slot
        std::uint64_t value = 0;
    };
    std::size_t slotOf(std::uint64_t key) const;
    void grow();

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

}  // namespace pictorva::links
