#pragma once
// An order-statistics structure over the value keys of one index range: how many rows hold each
// distinct key, in key order, so that the number of rows in any key range is two rank look-ups
// instead of a walk of the range.
//
// Sorted blocks of distinct keys (kMaxBlock from a bulk build, split in two past 2 × kMaxBlock), each with the sum of its counts; a Fenwick tree
// over the blocks' sums. A rank is a binary search for the block, a sum over at most kMaxBlock counts
// in it and a Fenwick prefix over the blocks before: O(log n) with a small constant. A change of a
// count is O(log n); a new distinct key is an insert into one block (split in two when full, which
// rebuilds the Fenwick tree: O(n / kMaxBlock), once every kMaxBlock new keys at worst).
// Not thread-safe: one writer, or any number of readers of a finished structure (CountCache).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vq::docstore {

class KeyCounts {
public:
    static constexpr std::size_t kMaxBlock = 256;

    // Appends a key larger than every key held (the bulk build from a sorted scan). `count` > 0.
    void Append(std::string_view key, std::int64_t count);
    // Ends a bulk build: makes the Fenwick tree. Reads (Below, Range) need it done.
    void Finish();
    // Adds `delta` to the key's count (the key is made or removed as its count leaves or reaches 0).
    // A count never goes below 0: a delta that would is clamped (and reported by the return value,
    // false), since it means the structure no longer mirrors the rows.
    bool Add(std::string_view key, std::int64_t delta);
    // The rows whose key is below `key` (or at most `key` with `inclusive`).
    std::int64_t Below(std::string_view key, bool inclusive) const;
    // The rows in the range from `lo` (included with loIncl) to `hi` (hasHi false: to the end).
    std::int64_t Range(std::string_view lo, bool loIncl, bool hasHi, std::string_view hi, bool hiIncl) const;
    std::int64_t Total() const { return total_; }
    std::size_t DistinctKeys() const { return distinct_; }
    // Heap bytes held: an estimate from the keys' lengths and the blocks (vectors may hold up to
    // twice that in spare capacity between growths).
    std::size_t Bytes() const { return bytes_; }

private:
    struct Block {
        std::vector<std::string> keys;
        std::vector<std::int64_t> counts;
        std::int64_t sum = 0;
    };
    static std::size_t KeyBytes(std::string_view key);
    std::size_t BlockOf(std::string_view key) const;  // the block that holds or would hold `key`
    void Rebuild();
    void FenwickAdd(std::size_t block, std::int64_t delta);
    std::int64_t FenwickPrefix(std::size_t blocks) const;  // the sum of blocks [0, blocks)

    std::vector<Block> blocks_;
    std::vector<std::int64_t> fenwick_;  // 1-based over blocks_
    std::int64_t total_ = 0;
    std::size_t distinct_ = 0;
    std::size_t bytes_ = 0;
};

}  // namespace vq::docstore
