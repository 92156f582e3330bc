#include "links/digests.h"

#include <functional>

namespace pictorva::links {

std::uint64_t DigestSet::digestOf(std::string_view address) {
    return DigestMap::digestOf(address);
}

namespace {

// The low bits pick the slot; mixing first spreads digests that differ only
// in their high bits.
std::size_t firstSlot(std::uint64_t digest, std::size_t mask) {
    return static_cast<std::size_t>((digest ^ (digest >> 29)) * 0x9e3779b97f4a7c15ULL) & mask;
}

}  // namespace

// The slot holding the digest, or the free one where it belongs.
std::size_t DigestSet::slotOf(std::uint64_t digest) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = firstSlot(digest, mask);
    while (slots_[i] != 0 && slots_[i] != digest) i = (i + 1) & mask;
    return i;
}

void DigestSet::grow() {
    std::vector<std::uint64_t> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, 0);
    for (const std::uint64_t d : old)
        if (d != 0) slots_[slotOf(d)] = d;
}

bool DigestSet::insert(std::string_view address) {
    // At most half full, so a probe stays short.
    if ((count_ + 1) * 2 > slots_.size()) grow();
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

std::uint64_t DigestMap::digestOf(std::string_view text) {
    static_assert(sizeof(std::size_t) == sizeof(std::uint64_t), "digests are 64 bits");
    const std::uint64_t d = std::hash<std::string_view>{}(text);
    return d == 0 ? 1 : d;
}

std::size_t DigestMap::slotOf(std::uint64_t key) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = firstSlot(key, mask);
    while (slots_[i].key != 0 && slots_[i].key != key) i = (i + 1) & mask;
    return i;
}

void DigestMap::grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    for (const Slot& s : old)
        if (s.key != 0) slots_[slotOf(s.key)] = s;
}

std::uint64_t DigestMap::find(std::string_view key) const {
    if (slots_.empty()) return 0;
    return slots_[slotOf(digestOf(key))].value;
}

void DigestMap::insertIfAbsent(std::string_view key, std::string_view value) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    Slot& s = slots_[slotOf(digestOf(key))];
    if (s.key != 0) return;
    s = {digestOf(key), digestOf(value)};
    ++count_;
}

}  // namespace pictorva::links
