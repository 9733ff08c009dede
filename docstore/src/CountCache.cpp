/*
 * Keeps counts of index rows and of documents in memory, so that a repeated count need not walk
 * the SQLite tables. The writer collects changes with RecordRow and RecordDocument, may take them
 * back with Rewind or Discard, and applies them with Publish. CountRange and CountDocuments answer
 * from a ready entry or build one from a database snapshot, while Publish queues changes for
 * entries still being built. Where both locks are taken, commitMutex_ comes before mutex_.
 */
#include "CountCache.h"

#include "ReadConnection.h"
#include "Sqlite.h"

namespace vq::docstore {
namespace {

// Bounds on the number of structures, whatever their size: every count may ask for a new one (any
// field path, any collection a client may list), and each eviction looks at them all.
constexpr std::size_t kMaxRanges = 1000;
constexpr std::size_t kMaxTotals = 10000;

// Ends the build's read transaction on every path (a snapshot left open would pin the WAL).
struct ReadTransaction {
    ReadConnection& rc;
    bool open = false;
    explicit ReadTransaction(ReadConnection& c) : rc(c) {}
    void Begin() {
        rc.conn.Exec("BEGIN");
        // Set before the first read, so that the destructor still rolls back if that read throws.
        open = true;
        // The snapshot is taken by the transaction's first read, here, while the caller holds
        // commitMutex.
        rc.conn.Exec("SELECT count(*) FROM (SELECT 1 FROM collections LIMIT 1)");
    }
    void End() {
        open = false;
        rc.conn.Exec("COMMIT");
    }
    ~ReadTransaction() {
        // Calls SQLite directly and ignores the result, because a destructor may run during
        // unwinding and must not throw.
        if (open) sqlite3_exec(rc.conn.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
};

}  // namespace

// The newline keeps the two parts apart: "ab" with "c" and "a" with "bc" give different keys.
std::string CountCache::CollectionKey(const std::string& database, const std::string& parent) {
    std::string k = database;
    k.push_back('\n');
    k += parent;
    return k;
}

// The change stays pending, invisible to counts, until Publish. The pending lists are touched
// without mutex_, so writers must not run this concurrently.
void CountCache::RecordRow(std::int64_t cid, const std::string& path, int kind, const std::string& key, int delta) {
    rows_.push_back({{cid, path, kind}, key, delta});
}

void CountCache::RecordDocument(const std::string& database, const std::string& parent, int delta) {
    documents_.push_back({CollectionKey(database, parent), delta});
}

// Drops what was recorded after the mark and keeps what came before. A mark beyond the current
// length, as after Discard, changes nothing.
void CountCache::Rewind(Mark m) {
    if (m.rows < rows_.size()) rows_.resize(m.rows);
    if (m.documents < documents_.size()) documents_.resize(m.documents);
}

void CountCache::Discard() {
    rows_.clear();
    documents_.clear();
}

// Must run under the same hold of commitMutex_ as the commit it describes. Otherwise a build could
// take its snapshot between the two and count a change twice, once from the rows and once from the
// queue.
void CountCache::Publish() {
    if (rows_.empty() && documents_.empty()) return;
    {
        std::unique_lock lock(mutex_);
        if (!ranges_.empty()) {
            for (const RowChange& r : rows_) {
                auto it = ranges_.find(r.range);
                // A range nobody has counted needs no update: a later build reads the committed
                // rows.
                if (it == ranges_.end()) continue;
                RangeEntry& e = it->second;
                // A TooLarge entry matches neither branch and keeps its mark, as it holds no
                // counts to update.
                if (e.state == State::Building) {
                    e.queued.emplace_back(r.key, r.delta);
                } else if (e.state == State::Ready && !e.counts.Add(r.key, r.delta)) {
                    // It no longer mirrors the rows (a row it never saw went away): built again when
                    // next needed.
                    ranges_.erase(it);
                }
            }
        }
        if (!totals_.empty()) {
            for (const DocumentChange& d : documents_) {
                auto it = totals_.find(d.collection);
                if (it == totals_.end()) continue;
                if (it->second.state == State::Building) it->second.queued += d.delta;
                else it->second.count += d.delta;
            }
        }
        EvictOverCap();
    }
    rows_.clear();
    documents_.clear();
}

// An estimate that includes queued changes. The caller holds mutex_, shared or exclusive.
std::size_t CountCache::BytesLocked() const {
    std::size_t n = 0;
    for (const auto& [id, e] : ranges_)
        n += sizeof(RangeEntry) + id.path.size() + e.counts.Bytes() + e.queued.size() * (sizeof(std::pair<std::string, int>) + 16);
    return n + totals_.size() * (sizeof(TotalEntry) + 64);
}

// The caller holds mutex_ exclusively. Each pass removes one entry and measures again.
void CountCache::EvictOverCap() {
    // The least recently used of either kind first (a collection's totals are small, but a client
    // may ask for those of any number of collections).
    while (BytesLocked() > cap_ || ranges_.size() > kMaxRanges || totals_.size() > kMaxTotals) {
        auto range = ranges_.end();
        for (auto it = ranges_.begin(); it != ranges_.end(); ++it)
            if (it->second.state == State::Ready &&
                (range == ranges_.end() || it->second.lastUse.load() < range->second.lastUse.load()))
                range = it;
        auto total = totals_.end();
        for (auto it = totals_.begin(); it != totals_.end(); ++it)
            if (it->second.state == State::Ready &&
                (total == totals_.end() || it->second.lastUse.load() < total->second.lastUse.load()))
                total = it;
        if (range == ranges_.end() && total == totals_.end()) return;  // only builds in progress
        // The smaller stamp is the older use: with a range at 5 and a total at 3, the total goes.
        if (total == totals_.end() || (range != ranges_.end() && range->second.lastUse.load() < total->second.lastUse.load()))
            ranges_.erase(range);
        else
            totals_.erase(total);
        ++evictions_;
    }
}

// An empty result means that the cache has no answer and the caller must count by itself. A miss
// goes through three steps: reserve an entry and take a snapshot under both locks, scan without
// locks, then lock again to merge the changes queued meanwhile.
std::optional<std::int64_t> CountCache::CountRange(ReadConnection& rc, std::int64_t cid, const std::string& path, int kind,
                                                   const std::string& lo, bool loIncl, bool hasHi, const std::string& hi,
                                                   bool hiIncl) {
    if (cap_ == 0) return std::nullopt;
    RangeId id{cid, path, kind};
    {
        // A shared lock is enough for a hit, since the only entry field written is the atomic
        // lastUse.
        std::shared_lock lock(mutex_);
        auto it = ranges_.find(id);
        if (it != ranges_.end()) {
            if (it->second.state != State::Ready) return std::nullopt;
            it->second.lastUse.store(++clock_, std::memory_order_relaxed);
            return it->second.counts.Range(lo, loIncl, hasHi, hi, hiIncl);
        }
    }
    ReadTransaction txn(rc);
    {
        // Holding commitMutex_ over both the reservation and the snapshot puts each commit on one
        // side: it is either in the snapshot or in the queue. With 3 rows in the snapshot and +1
        // queued, the merge gives 4.
        std::lock_guard commit(commitMutex_);
        std::unique_lock lock(mutex_);
        // Checked again because no lock was held since the first lookup.
        if (ranges_.contains(id)) return std::nullopt;  // another count began it meanwhile
        ranges_.try_emplace(id);
        try {
            txn.Begin();
        } catch (...) {
            ranges_.erase(id);
            throw;
        }
    }
    KeyCounts built;
    bool tooLarge = false;
    try {
        // Yields one pair for each distinct value: rows a, a, b arrive as (a, 2) and (b, 1).
        Statement& s = rc.Prepared("SELECT value, count(*) FROM field_index WHERE cid=?1 AND path=?2 AND kind=?3 GROUP BY value");
        StatementScope scope(s);
        s.Bind(1, cid).Bind(2, path).Bind(3, std::int64_t{kind});
        while (s.Step()) {
            built.Append(s.Blob(0), s.Int(1));
            if (built.Bytes() > cap_ / 2) {
                tooLarge = true;  // a structure may take at most half the cap
                break;
            }
        }
        // After the early break the statement is still in mid-scan, and an unfinished read would
        // keep the snapshot open past the COMMIT.
        s.Reset();
        txn.End();
    } catch (...) {
        std::unique_lock lock(mutex_);
        // Without this the entry would stay in Building, and later counts of the range would get
        // no answer.
        ranges_.erase(id);
        throw;
    }
    // With commits held off, no change can arrive between replaying the queue and turning Ready.
    std::lock_guard commit(commitMutex_);
    std::unique_lock lock(mutex_);
    RangeEntry& e = ranges_.at(id);  // a Building entry is removed by its builder only
    if (tooLarge) {
        // The entry stays as a marker, so later counts return at once instead of repeating a scan
        // that would overflow again.
        e.state = State::TooLarge;
        e.queued.clear();
        e.queued.shrink_to_fit();
        ++tooLarge_;
        return std::nullopt;
    }
    for (const auto& [key, delta] : e.queued) {
        if (!built.Add(key, delta)) {
            ranges_.erase(id);  // not what the rows hold: the range is walked, and built again next time
            return std::nullopt;
        }
    }
    e.queued.clear();
    e.queued.shrink_to_fit();
    built.Finish();
    e.counts = std::move(built);
    e.state = State::Ready;
    e.lastUse.store(++clock_, std::memory_order_relaxed);
    ++builds_;
    // Counted before eviction, which may erase this very entry and leave `e` dangling.
    const std::int64_t n = e.counts.Range(lo, loIncl, hasHi, hi, hiIncl);
    EvictOverCap();
    return n;
}

// Follows the same steps as CountRange, but the entry is a single number, so there is no size
// limit to exceed and no key to mismatch.
std::optional<std::int64_t> CountCache::CountDocuments(ReadConnection& rc, const std::string& database,
                                                       const std::string& parent) {
    if (cap_ == 0) return std::nullopt;
    const std::string key = CollectionKey(database, parent);
    {
        std::shared_lock lock(mutex_);
        auto it = totals_.find(key);
        if (it != totals_.end()) {
            if (it->second.state != State::Ready) return std::nullopt;
            it->second.lastUse.store(++clock_, std::memory_order_relaxed);
            return it->second.count;
        }
    }
    ReadTransaction txn(rc);
    {
        std::lock_guard commit(commitMutex_);
        std::unique_lock lock(mutex_);
        if (totals_.contains(key)) return std::nullopt;
        totals_.try_emplace(key);
        try {
            txn.Begin();
        } catch (...) {
            totals_.erase(key);
            throw;
        }
    }
    std::int64_t n = 0;
    try {
        Statement& s = rc.Prepared("SELECT count(*) FROM documents WHERE db=?1 AND parent=?2");
        StatementScope scope(s);
        s.Bind(1, database).Bind(2, parent);
        if (s.Step()) n = s.Int(0);
        s.Run();
        txn.End();
    } catch (...) {
        std::unique_lock lock(mutex_);
        // As with ranges, a failed build must remove its reservation, or the collection would stay
        // uncounted here.
        totals_.erase(key);
        throw;
    }
    std::lock_guard commit(commitMutex_);
    std::unique_lock lock(mutex_);
    TotalEntry& e = totals_.at(key);
    // Adds what was committed since the snapshot: 40 documents with +2 and -1 queued make 41.
    e.count = n + e.queued;
    e.queued = 0;
    e.state = State::Ready;
    e.lastUse.store(++clock_, std::memory_order_relaxed);
    ++builds_;
    // Copied first, because eviction may erase the entry.
    const std::int64_t total = e.count;
    EvictOverCap();
    return total;
}

// Only Ready entries count as structures, while the bytes cover those being built or marked too
// large as well.
CountCacheStats CountCache::Stats() const {
    std::shared_lock lock(mutex_);
    CountCacheStats s;
    for (const auto& [id, e] : ranges_) s.structures += e.state == State::Ready;
    for (const auto& [id, e] : totals_) s.structures += e.state == State::Ready;
    s.bytes = BytesLocked();
    s.builds = builds_;
    s.evictions = evictions_;
    s.tooLarge = tooLarge_;
    return s;
}

}  // namespace vq::docstore
