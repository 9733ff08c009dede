#pragma once
// Counts in O(log n) instead of walks: an order-statistics structure (KeyCounts) per index range
// (collection number, field path, kind) over its value keys, and a document total per collection.
//
// Each is built on the first count that needs it, by that count's thread from a snapshot of its own,
// and then kept by the store's single writer from the index rows each transaction changed, after the
// transaction commits. A structure is therefore never ahead of what a following read sees, and behind
// it by at most the commit in flight (committed, its changes not yet applied here):
//  - the writer holds commitMutex from its COMMIT until it has applied that transaction's changes;
//  - a build takes commitMutex while it opens its snapshot and registers itself, so every commit is
//    either in its snapshot or applied to it afterwards (the writer queues the changes of commits
//    made while the build scans, and the build applies them when it is done).
// The changes of a transaction are gathered as it runs (a savepoint rolled back takes its own back
// with it) and dropped when it fails.
//
// Memory is bounded: past `capBytes` the least recently used structures are dropped (and built again
// when needed); a range whose structure alone would pass the cap is counted by walking it, as before.
// A structure costs about 48 bytes per distinct key (a million distinct values: about 48 MB; a million
// rows over a thousand values: about 50 KB); a collection's total costs nothing worth counting.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "KeyCounts.h"

namespace vq::docstore {

struct ReadConnection;

struct CountCacheStats {
    std::size_t structures = 0;  // built and kept
    std::size_t bytes = 0;
    std::uint64_t builds = 0, evictions = 0, tooLarge = 0;
};

class CountCache {
public:
    explicit CountCache(std::size_t capBytes) : cap_(capBytes) {}
    CountCache(const CountCache&) = delete;
    CountCache& operator=(const CountCache&) = delete;

    // ---- the writer thread
    // An index row of (cid, path, kind) with `key` added (+1) or removed (-1) by the open transaction.
    void RecordRow(std::int64_t cid, const std::string& path, int kind, const std::string& key, int delta);
    // A document of `collection` (CollectionKey) made (+1) or deleted (-1) by the open transaction.
    void RecordDocument(const std::string& database, const std::string& parent, int delta);
    struct Mark {
        std::size_t rows = 0, documents = 0;
    };
    Mark Position() const { return {rows_.size(), documents_.size()}; }
    void Rewind(Mark m);  // a savepoint rolled back
    void Discard();       // the transaction rolled back
    // Runs `commit` (the transaction's COMMIT) and then applies what it changed, under commitMutex.
    // When `commit` throws, nothing is applied (the caller Discards).
    template <class F>
    void Commit(F&& commit) {
        std::lock_guard lock(commitMutex_);
        commit();
        Publish();
    }

    // ---- readers (any thread)
    // The rows of (cid, path, kind) with keys in the range; nullopt when no structure can answer now
    // (another thread is building it, or it would pass the cap): the caller walks the range. May
    // build the structure, on `rc`, which must not be in a transaction.
    std::optional<std::int64_t> CountRange(ReadConnection& rc, std::int64_t cid, const std::string& path, int kind,
                                           const std::string& lo, bool loIncl, bool hasHi, const std::string& hi,
                                           bool hiIncl);
    // The documents of a collection; nullopt as above.
    std::optional<std::int64_t> CountDocuments(ReadConnection& rc, const std::string& database, const std::string& parent);

    CountCacheStats Stats() const;

private:
    struct RangeId {
        std::int64_t cid = 0;
        std::string path;
        int kind = 0;
        auto operator<=>(const RangeId&) const = default;
    };
    struct RowChange {
        RangeId range;
        std::string key;
        int delta = 0;
    };
    struct DocumentChange {
        std::string collection;
        int delta = 0;
    };
    enum class State { Building, Ready, TooLarge };
    struct RangeEntry {
        State state = State::Building;
        KeyCounts counts;
        std::vector<std::pair<std::string, int>> queued;  // changes committed while it was built
        std::atomic<std::uint64_t> lastUse{0};
    };
    struct TotalEntry {
        State state = State::Building;
        std::int64_t count = 0;
        std::int64_t queued = 0;
        std::atomic<std::uint64_t> lastUse{0};
    };
    static std::string CollectionKey(const std::string& database, const std::string& parent);
    void Publish();             // commitMutex held
    void EvictOverCap();        // mutex_ held exclusively
    std::size_t BytesLocked() const;

    const std::size_t cap_;
    std::mutex commitMutex_;
    mutable std::shared_mutex mutex_;  // the entries
    std::map<RangeId, RangeEntry> ranges_;
    std::map<std::string, TotalEntry> totals_;
    std::atomic<std::uint64_t> clock_{0};
    std::uint64_t builds_ = 0, evictions_ = 0, tooLarge_ = 0;  // mutex_ held exclusively

    // The open transaction's changes (writer thread only).
    std::vector<RowChange> rows_;
    std::vector<DocumentChange> documents_;
};

}  // namespace vq::docstore
