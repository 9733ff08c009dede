#pragma once
// Storage on SQLite in WAL mode. Reads run on a pool of read connections in the calling (HTTP) threads;
// every write goes through one writer thread that batches whatever writes are waiting into one shared
// transaction (group commit): one fsync acknowledges the whole batch. A write returns only once its
// transaction is durable.
#include "ApiError.h"
#include "CompositeIndex.h"
#include "CountCache.h"
#include "Document.h"
#include "Index.h"
#include "Path.h"
#include "Rules.h"
#include "Time.h"
#include "Transform.h"

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace spdlog {
class logger;
}

namespace vq::docstore {

class Connection;
struct ReadConnection;

struct StoredDocument {
    std::string id;
    bool exists = true;  // false: a missing document listed because it has sub-collections
    std::string fields;  // compact canonical fields object; "{}" when it has none
    std::int64_t createUs = 0;
    std::int64_t updateUs = 0;
};

struct WriteOp {
    enum class Kind { Patch, Delete };
    Kind kind = Kind::Patch;
    ResourcePath path;        // a document
    Json fields;              // canonical fields of the request (Patch)
    std::string fieldsText;   // their compact text (Patch)
    std::optional<std::vector<FieldPath>> updateMask;
    std::optional<bool> exists;            // currentDocument.exists
    std::optional<Timestamp> updateTime;   // currentDocument.updateTime
    std::vector<FieldTransform> transforms;  // applied after the fields and the mask (Patch)
    // The server's own write (a verified run's result): the access rules, which admit clients
    // only, are not asked.
    bool trusted = false;
    // The index rows of a whole-document write's fields, worked out by the caller's thread so that
    // the single writer thread does not; for a large document also those of the one it replaces, as
    // read just before (used when it is still that text when the write is applied).
    struct IndexHint {
        std::vector<IndexEntry> after;
        bool hasBefore = false;
        std::string beforeFields;
        std::vector<IndexEntry> before;
    };
    std::shared_ptr<const IndexHint> indexHint;
};

struct WriteOutcome {
    WriteOutcome() = default;
    WriteOutcome(std::optional<ApiError> e, StoredDocument d, std::vector<Json> t = {})
        : error(std::move(e)), document(std::move(d)), transformResults(std::move(t)) {}
    std::optional<ApiError> error;
    StoredDocument document;  // the document as stored (Patch)
    std::vector<Json> transformResults;
};

// A document a transaction read, and its version then (0: it did not exist).
struct ReadVersion {
    std::string database, parent, id;
    std::int64_t updateUs = 0;
};

struct CommitOutcome {
    std::optional<ApiError> error;   // the first write refused, or ABORTED: then nothing was written
    std::int64_t commitUs = 0;
    std::vector<WriteOutcome> writes;  // one per write, in order
};

struct ListPage {
    std::vector<StoredDocument> documents;
    bool more = false;
};

struct StoreStats {
    std::uint64_t writes = 0;   // writes applied
    std::uint64_t commits = 0;  // transactions committed
    int walPeakPages = 0;       // the most pages the WAL held after a commit
};

class Store {
public:
    // Opens (creating when absent) the file; throws std::runtime_error when it cannot be used.
    // `countCacheBytes`: the memory the counts' structures may take (CountCache.h).
    // `composites`: the declared composite indexes, whose rows are made on opening (and dropped for
    // an index no longer declared) and then kept with every write.
    Store(const std::string& path, bool fsync, const Rules& rules, std::shared_ptr<spdlog::logger> logger,
          std::size_t countCacheBytes = kDefaultCountCacheBytes, std::vector<CompositeIndex> composites = {});
    static constexpr std::size_t kDefaultCountCacheBytes = std::size_t{256} << 20;
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Queues the write and waits until it is durable (or refused). Thread-safe.
    WriteOutcome Write(WriteOp op);
    // All of `ops` or none, with one commit time, after checking that every document in `reads`
    // still has the version it had (else ABORTED). Waits until durable. Thread-safe.
    // `independent`: each write on its own instead (a refused one is reported in its outcome and the
    // others are written), still in one transaction of the store.
    CommitOutcome Commit(std::vector<WriteOp> ops, std::vector<ReadVersion> reads, bool independent = false);
    std::optional<StoredDocument> Get(const std::string& database, const std::string& parent, const std::string& id);
    // Documents of a collection after `after` (exclusive) in id order; `limit` 0 = all.
    ListPage List(const std::string& database, const std::string& parent, const std::string& after,
                  std::size_t limit, bool showMissing);
    // Finishes the queued writes, then closes every connection (the WAL is checkpointed and removed).
    void Close();
    StoreStats Stats() const;
    // Counts from structures kept by the writer (reads: any thread).
    CountCache& Counts() { return counts_; }
    const std::vector<CompositeIndex>& Composites() const { return composites_; }

    // A read connection borrowed from the pool for one read; returned when the read ends, by any path,
    // unless it failed (then reset `c` and it is dropped).
    struct ReaderLease {
        Store& store;
        std::unique_ptr<ReadConnection> c;
        explicit ReaderLease(Store& s);
        ~ReaderLease();
        ReaderLease(const ReaderLease&) = delete;
        ReaderLease& operator=(const ReaderLease&) = delete;
    };

private:
    struct Group {
        std::vector<WriteOp> ops;
        std::vector<ReadVersion> reads;
        bool independent = false;
        std::promise<CommitOutcome> done;
    };
    struct Pending {
        WriteOp op;
        std::promise<WriteOutcome> done;
        std::shared_ptr<Group> group;  // set: a commit of several writes (op unused)
        std::size_t Bytes() const;
    };
    class Writer;
    CommitOutcome ApplyGroup(Group& g, std::uint64_t& applied);
    void UpdateIndex(const WriteOp& op, const std::string* beforeFields, const Json* after);
    void PrepareIndex(WriteOp& op, bool readBefore);
    void BuildIndex();
    void BuildComposites();
    // The number of a collection in `collections`, made when absent (writer thread only).
    std::int64_t CollectionId(const std::string& database, const std::string& parent);

    std::unique_ptr<ReadConnection> AcquireReader();
    void ReleaseReader(std::unique_ptr<ReadConnection> c);
    void WriterLoop();
    void Checkpoint();
    void RunBatch(std::vector<Pending>& batch);
    WriteOutcome Apply(const WriteOp& op, std::uint64_t& applied, std::int64_t commitUs = 0);
    std::int64_t NextTime();
    static int WalHook(void* self, sqlite3* db, const char* name, int pages);

    std::string path_;
    const Rules& rules_;
    std::shared_ptr<spdlog::logger> log_;

    const std::vector<CompositeIndex> composites_;
    CountCache counts_;
    std::unique_ptr<Writer> writer_;
    std::mutex queueMutex_;
    std::condition_variable queueCv_;
    std::vector<Pending> queue_;
    bool stopping_ = false;
    bool closed_ = false;
    std::thread writerThread_;
    std::int64_t lastUs_ = 0;  // writer thread only
    int walPages_ = 0;         // WAL size after the last commit (writer thread only)
    int nextCheckpointPages_ = 0;  // WAL size that calls for the next checkpoint (writer thread only)

    std::atomic<int> walPeakPages_{0};

    std::mutex readersMutex_;
    std::vector<std::unique_ptr<ReadConnection>> readers_;

    std::atomic<std::uint64_t> writes_{0};
    std::atomic<std::uint64_t> commits_{0};
};

}  // namespace vq::docstore
