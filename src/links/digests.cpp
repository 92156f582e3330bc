#include "links/digests.h"

#include <functional>

namespace pictorva::links {

namespace {

std::uint64_t digestOf(std::string_view text) {
    static_assert(sizeof(std::size_t) == sizeof(std::uint64_t), "digests are 64 bits");
    const std::uint64_t d = std::hash<std::string_view>{}(text);
    return d == 0 ? 1 : d;
}

// Up to four fifths full and grown by half: with digests for keys a linear
// probe stays short (about three slots for a miss at the fullest), and a
// table takes 10 to 15 bytes an entry of 8-byte slots where half full and
// doubled took 16 to 32, which is most of what a large walk keeps.
bool full(std::size_t count, std::size_t slots) {
    return (count + 1) * 5 > slots * 4;
}
std::size_t grownSize(std::size_t slots) {
    return slots == 0 ? 64 : slots + slots / 2;
}

// The slot a probe starts at, over any number of slots (under 2^32): the
// high bits of the mixed digest scaled to the table, so digests that differ
// only in a few bits still spread.
std::size_t firstSlot(std::uint64_t digest, std::size_t slots) {
    const std::uint64_t mixed = (digest ^ (digest >> 29)) * 0x9e3779b97f4a7c15ULL;
    return static_cast<std::size_t>(((mixed >> 32) * slots) >> 32);
}

std::size_t nextSlot(std::size_t i, std::size_t slots) {
    return i + 1 == slots ? 0 : i + 1;
}

constexpr int kValueBits = 24;
constexpr std::uint64_t kValueMask = (std::uint64_t{1} << kValueBits) - 1;

// Never 0, so a slot holding it is never free.
std::uint64_t keyPartOf(std::string_view key) {
    const std::uint64_t k = digestOf(key) >> kValueBits;
    return k == 0 ? 1 : k;
}
std::uint64_t valuePartOf(std::string_view value) {
    return digestOf(value) & kValueMask;
}

}  // namespace

// The slot holding the digest, or the free one where it belongs.
std::size_t DigestSet::slotOf(std::uint64_t digest) const {
    const std::size_t n = slots_.size();
    std::size_t i = firstSlot(digest, n);
    while (slots_[i] != 0 && slots_[i] != digest) i = nextSlot(i, n);
    return i;
}

void DigestSet::grow() {
    std::vector<std::uint64_t> old;
    old.swap(slots_);
    slots_.assign(grownSize(old.size()), 0);
    for (const std::uint64_t d : old)
        if (d != 0) slots_[slotOf(d)] = d;
}

bool DigestSet::insert(std::string_view address) {
    if (full(count_, slots_.size())) grow();
    const std::uint64_t d = digestOf(address);
    const std::size_t i = slotOf(d);
    if (slots_[i] == d) return false;
    slots_[i] = d;
    ++count_;
    return true;
}

bool DigestSet::contains(std::string_view address) const {
    if (slots_.empty()) return false;
    return slots_[slotOf(digestOf(address))] != 0;
}

void DigestSet::clear() {
    std::vector<std::uint64_t>().swap(slots_);
    count_ = 0;
}

std::size_t DigestMap::slotOf(std::uint64_t keyPart) const {
    const std::size_t n = slots_.size();
    std::size_t i = firstSlot(keyPart, n);
    while (slots_[i] != 0 && (slots_[i] >> kValueBits) != keyPart) i = nextSlot(i, n);
    return i;
}

void DigestMap::grow() {
    std::vector<std::uint64_t> old;
    old.swap(slots_);
    slots_.assign(grownSize(old.size()), 0);
    for (const std::uint64_t s : old)
        if (s != 0) slots_[slotOf(s >> kValueBits)] = s;
}

bool DigestMap::holdsOther(std::string_view key, std::string_view value) const {
    if (slots_.empty()) return false;
    const std::uint64_t s = slots_[slotOf(keyPartOf(key))];
    return s != 0 && (s & kValueMask) != valuePartOf(value);
}

bool DigestMap::insertIfAbsent(std::string_view key, std::string_view value) {
    if (full(count_, slots_.size())) grow();
    const std::uint64_t k = keyPartOf(key);
    std::uint64_t& s = slots_[slotOf(k)];
    if (s != 0) return false;
    s = (k << kValueBits) | valuePartOf(value);
    ++count_;
    return true;
}

}  // namespace pictorva::links
