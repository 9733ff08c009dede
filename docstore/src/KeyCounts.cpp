/*
 * Keeps a count per string key, in key order, and answers how many counts fall below a key or
 * inside a range. Keys sit in sorted blocks, and a Fenwick tree over the block sums saves walking
 * the blocks before the one searched. A bulk load calls Append in ascending order without repeats,
 * then Finish; Add changes single keys later and keeps the tree in step. Below and Range are const
 * and read the tree as it stands.
 */
#include "KeyCounts.h"

#include <algorithm>

namespace vq::docstore {

// An estimate for bytes_: a 15-byte key adds nothing beyond the fixed part, a 16-byte key adds 17.
std::size_t KeyCounts::KeyBytes(std::string_view key) {
    // A std::string's own bytes and its count; the key's heap buffer beyond the small-string room.
    constexpr std::size_t kSmall = 15;
    return sizeof(std::string) + sizeof(std::int64_t) + (key.size() > kSmall ? key.size() + 1 : 0);
}

// Neither order nor uniqueness is checked here, yet the binary searches depend on both.
void KeyCounts::Append(std::string_view key, std::int64_t count) {
    if (blocks_.empty() || blocks_.back().keys.size() >= kMaxBlock) {
        blocks_.emplace_back();
        bytes_ += sizeof(Block) + sizeof(std::int64_t);
        fenwick_.clear();  // rebuilt at the end of the bulk load, by the first rank or change
    }
    Block& b = blocks_.back();
    b.keys.emplace_back(key);
    b.counts.push_back(count);
    b.sum += count;
    total_ += count;
    ++distinct_;
    bytes_ += KeyBytes(key);
}

// With blocks starting at "b" and "f", "a" and "c" give 0 and "f" gives 1. Blocks must not be
// empty, as front() is read; with no blocks the result is 0, so callers test for that first.
std::size_t KeyCounts::BlockOf(std::string_view key) const {
    // The last block whose first key is at most `key` (the first block for keys below them all).
    auto it = std::upper_bound(blocks_.begin(), blocks_.end(), key,
                               [](std::string_view k, const Block& b) { return k < std::string_view(b.keys.front()); });
    return it == blocks_.begin() ? 0 : static_cast<std::size_t>(it - blocks_.begin()) - 1;
}

// A current tree has one slot more than there are blocks, slot 0 being unused; a cleared one fails
// this test.
void KeyCounts::Finish() {
    if (fenwick_.size() != blocks_.size() + 1) Rebuild();
}

void KeyCounts::Rebuild() {
    fenwick_.assign(blocks_.size() + 1, 0);
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        fenwick_[i + 1] += blocks_[i].sum;
        // Adds the lowest set bit to reach the slot that covers this one: 6 goes to 8. Passing
        // each sum up once makes the build linear.
        const std::size_t parent = (i + 1) + ((i + 1) & (~(i + 1) + 1));
        if (parent <= blocks_.size()) fenwick_[parent] += fenwick_[i + 1];
    }
}

void KeyCounts::FenwickAdd(std::size_t block, std::int64_t delta) {
    for (std::size_t i = block + 1; i < fenwick_.size(); i += i & (~i + 1)) fenwick_[i] += delta;
}

// Sums the first `blocks` blocks: for 6, slot 6 (blocks 4 and 5) plus slot 4 (blocks 0 to 3).
std::int64_t KeyCounts::FenwickPrefix(std::size_t blocks) const {
    std::int64_t s = 0;
    for (std::size_t i = blocks; i > 0; i -= i & (~i + 1)) s += fenwick_[i];
    return s;
}

// Returns whether delta was applied in full. Lowering an absent key changes nothing and gives
// false.
bool KeyCounts::Add(std::string_view key, std::int64_t delta) {
    if (delta == 0) return true;
    if (fenwick_.size() != blocks_.size() + 1) Rebuild();
    if (blocks_.empty()) {
        if (delta < 0) return false;
        Append(key, delta);
        Rebuild();
        return true;
    }
    const std::size_t bi = BlockOf(key);
    Block& b = blocks_[bi];
    auto it = std::lower_bound(b.keys.begin(), b.keys.end(), key, [](const std::string& a, std::string_view k) { return a < k; });
    const std::size_t pos = static_cast<std::size_t>(it - b.keys.begin());
    const bool found = it != b.keys.end() && *it == key;
    if (!found) {
        if (delta < 0) return false;
        b.keys.insert(it, std::string(key));
        b.counts.insert(b.counts.begin() + static_cast<std::ptrdiff_t>(pos), delta);
        b.sum += delta;
        total_ += delta;
        ++distinct_;
        bytes_ += KeyBytes(key);
        if (b.keys.size() <= 2 * kMaxBlock) {
            FenwickAdd(bi, delta);
            return true;
        }
        // Full: split in two halves, each with room for kMaxBlock / 2 more keys before the next split.
        Block upper;
        const auto half = static_cast<std::ptrdiff_t>(b.keys.size() / 2);
        upper.keys.assign(std::make_move_iterator(b.keys.begin() + half), std::make_move_iterator(b.keys.end()));
        upper.counts.assign(b.counts.begin() + half, b.counts.end());
        b.keys.erase(b.keys.begin() + half, b.keys.end());
        b.counts.erase(b.counts.begin() + half, b.counts.end());
        for (std::int64_t c : upper.counts) upper.sum += c;
        b.sum -= upper.sum;
        bytes_ += sizeof(Block) + sizeof(std::int64_t);
        // The insert may move the blocks, so `b` must not be used after it. Later blocks shift by
        // one, which a point update cannot express, hence the rebuild.
        blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(bi) + 1, std::move(upper));
        Rebuild();
        return true;
    }
    bool exact = true;
    std::int64_t applied = delta;
    if (b.counts[pos] + delta < 0) {
        // Counts never go below zero here: 2 with delta -5 applies -2, removes the key and returns
        // false.
        applied = -b.counts[pos];
        exact = false;
    }
    b.counts[pos] += applied;
    b.sum += applied;
    total_ += applied;
    if (b.counts[pos] > 0) {
        FenwickAdd(bi, applied);
        return exact;
    }
    b.keys.erase(b.keys.begin() + static_cast<std::ptrdiff_t>(pos));
    b.counts.erase(b.counts.begin() + static_cast<std::ptrdiff_t>(pos));
    --distinct_;
    bytes_ -= std::min(bytes_, KeyBytes(key));
    // An empty block would break BlockOf, which reads each block's first key.
    if (b.keys.empty()) {
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(bi));
        bytes_ -= std::min(bytes_, sizeof(Block) + sizeof(std::int64_t));
        Rebuild();
    } else {
        FenwickAdd(bi, applied);
    }
    return exact;
}

// Sums whole blocks through the tree, then adds the counts before the key's position within its
// own block.
std::int64_t KeyCounts::Below(std::string_view key, bool inclusive) const {
    if (blocks_.empty()) return 0;
    const std::size_t bi = BlockOf(key);
    const Block& b = blocks_[bi];
    auto it = inclusive ? std::upper_bound(b.keys.begin(), b.keys.end(), key,
                                           [](std::string_view k, const std::string& a) { return k < a; })
                        : std::lower_bound(b.keys.begin(), b.keys.end(), key,
                                           [](const std::string& a, std::string_view k) { return a < k; });
    std::int64_t s = FenwickPrefix(bi);
    const auto end = b.counts.begin() + (it - b.keys.begin());
    for (auto c = b.counts.begin(); c != end; ++c) s += *c;
    return s;
}

std::int64_t KeyCounts::Range(std::string_view lo, bool loIncl, bool hasHi, std::string_view hi, bool hiIncl) const {
    const std::int64_t upper = hasHi ? Below(hi, hiIncl) : total_;
    // An included lower bound must not be subtracted, hence the negation. With a:2, b:3, c:1, from
    // b included to c excluded gives 5 - 2 = 3; reversed bounds give 0.
    const std::int64_t lower = Below(lo, !loIncl);
    return upper > lower ? upper - lower : 0;
}

}  // namespace vq::docstore
