#include "Store.h"

#include "Index.h"
#include "ReadConnection.h"
#include "Sqlite.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <unordered_map>

namespace vq::docstore {
namespace {

constexpr std::size_t kMaxBatch = 1024;            // writes in one transaction
constexpr std::size_t kMaxBatchBytes = 8u << 20;    // fields text in one transaction (one write at least)
constexpr int kCheckpointPages = 4000;              // WAL pages after which the writer checkpoints (passive)
constexpr int kTruncatePages = 8192;                // WAL pages after which it waits for readers and truncates
// 1: documents; 2: and the single-field index; 3: and composite index rows (CompositeIndex.h), which
// a server of format 2 would not keep: it refuses the file instead.
constexpr int kSchemaVersion = 3;
constexpr std::size_t kMaxIdleReaders = 32;   // read connections kept open between reads
constexpr std::size_t kPreReadBytes = 4096;   // documents at least this large are read ahead (PrepareIndex)

const char* kSelect = "SELECT fields, create_us, update_us FROM documents WHERE db=?1 AND parent=?2 AND id=?3";
// create_us is absent from the UPDATE part, so a row that already exists keeps its first creation
// time whatever is bound to ?5.
const char* kUpsert =
    "INSERT INTO documents(db, parent, id, fields, create_us, update_us) VALUES(?1, ?2, ?3, ?4, ?5, ?6) "
    "ON CONFLICT(db, parent, id) DO UPDATE SET fields=excluded.fields, update_us=excluded.update_us";
const char* kDelete = "DELETE FROM documents WHERE db=?1 AND parent=?2 AND id=?3";
// `id>?3` makes the start exclusive. The ids compare byte by byte, the same order as std::string,
// and the merge in List depends on that.
const char* kList =
    "SELECT id, fields, create_us, update_us FROM documents WHERE db=?1 AND parent=?2 AND id>?3 ORDER BY id LIMIT ?4";
// The next parent (in byte order) at or after ?2 within the sub-tree [?2, ?3): one step of a skip scan
// over the ids of documents that have sub-collections.
const char* kNextChildParent =
    "SELECT parent FROM documents WHERE db=?1 AND parent>=?2 AND parent<?3 ORDER BY parent LIMIT 1";

std::int64_t NowMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

ReadConnection::ReadConnection(const std::string& path) : conn(path, false) {
    conn.Exec("PRAGMA query_only=1; PRAGMA cache_size=-2000;");
    select = Statement(conn.Handle(), kSelect);
    list = Statement(conn.Handle(), kList);
    nextChild = Statement(conn.Handle(), kNextChildParent);
}

class Store::Writer {
public:
    Connection conn;
    Statement select, upsert, remove, begin, commit, rollback, indexInsert, indexDelete, savepoint, release, rollbackTo;
    Statement cidSelect, cidInsert, indexUpdate;
    std::string lastDb, lastParent;  // the collection of the last CollectionId, and its number
    std::int64_t lastCid = 0;
    // Collection numbers seen; emptied whenever a transaction (or savepoint) is rolled back, since a
    // number made inside it is gone with it.
    std::unordered_map<std::string, std::int64_t> cids;
    bool buildIndex = false;  // a database of format 1: its index is built before the first write
    Writer(const std::string& path, bool fsync) : conn(path, true) {
        std::string mode = conn.QueryText("PRAGMA journal_mode=WAL");
        if (mode != "wal") throw std::runtime_error("cannot put " + path + " in WAL mode (journal_mode=" + mode + ")");
        conn.Exec(fsync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
        conn.Exec("PRAGMA cache_size=-16000; PRAGMA journal_size_limit=16777216;");
        std::int64_t version = conn.QueryInt("PRAGMA user_version");
        if (version > kSchemaVersion)
            throw std::runtime_error(fmt::format("{} was written by a newer docstore (format {})", path, version));
        conn.Exec(
            "CREATE TABLE IF NOT EXISTS documents ("
            "  db TEXT NOT NULL,"         // projects/P/databases/D
            "  parent TEXT NOT NULL,"     // collection path, e.g. weeklyLeaderboard/2025-W24/collectibles
            "  id TEXT NOT NULL,"         // document id
            "  fields TEXT NOT NULL,"     // compact canonical JSON of the fields
            "  create_us INTEGER NOT NULL,"
            "  update_us INTEGER NOT NULL,"
            "  PRIMARY KEY (db, parent, id)"
            ") WITHOUT ROWID");
        conn.Exec(kCreateIndexTables);
        conn.Exec("CREATE TABLE IF NOT EXISTS composite_indexes(definition TEXT PRIMARY KEY) WITHOUT ROWID");
        buildIndex = version == 1;
        if (version == 0) conn.Exec("PRAGMA user_version=2");
        select = Statement(conn.Handle(), kSelect);
        upsert = Statement(conn.Handle(), kUpsert);
        remove = Statement(conn.Handle(), kDelete);
        begin = Statement(conn.Handle(), "BEGIN IMMEDIATE");
        commit = Statement(conn.Handle(), "COMMIT");
        rollback = Statement(conn.Handle(), "ROLLBACK");
        indexInsert = Statement(conn.Handle(), kIndexInsert);
        indexDelete = Statement(conn.Handle(), kIndexDelete);
        cidSelect = Statement(conn.Handle(), kCollectionSelect);
        cidInsert = Statement(conn.Handle(), kCollectionInsert);
        indexUpdate = Statement(conn.Handle(), kIndexUpdate);
        savepoint = Statement(conn.Handle(), "SAVEPOINT group_commit");
        release = Statement(conn.Handle(), "RELEASE group_commit");
        rollbackTo = Statement(conn.Handle(), "ROLLBACK TO group_commit");
    }
};

Store::Store(const std::string& path, bool fsync, const Rules& rules, std::shared_ptr<spdlog::logger> logger,
             std::size_t countCacheBytes, std::vector<CompositeIndex> composites)
    : path_(path), rules_(rules), log_(std::move(logger)), composites_(std::move(composites)), counts_(countCacheBytes),
      nextCheckpointPages_(kCheckpointPages) {
    // SQLite's memory statistics take one process-wide mutex on every allocation of every connection
    // (this build has no lookaside); the server reads none of them. Only possible before SQLite's
    // first use, else refused (SQLITE_MISUSE), which changes nothing.
    static std::once_flag noMemoryStatistics;
    std::call_once(noMemoryStatistics, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
    try {
        writer_ = std::make_unique<Writer>(path, fsync);
        if (writer_->buildIndex) BuildIndex();
        BuildComposites();
        ReleaseReader(std::make_unique<ReadConnection>(path));  // fail now, not at the first read
    } catch (const SqliteError& e) {
        throw std::runtime_error(e.what());
    }
    // SQLite's own auto-checkpoint is replaced by the writer's (see WriterLoop).
    sqlite3_wal_hook(writer_->conn.Handle(), &Store::WalHook, this);
    writerThread_ = std::thread([this] { WriterLoop(); });
}

Store::~Store() { Close(); }

void Store::Close() {
    {
        std::lock_guard lock(queueMutex_);
        if (closed_) return;
        closed_ = true;
        stopping_ = true;
    }
    queueCv_.notify_all();
    if (writerThread_.joinable()) writerThread_.join();
    {
        std::lock_guard lock(readersMutex_);
        readers_.clear();
    }
    writer_.reset();  // the last connection: SQLite checkpoints and deletes the WAL
}

StoreStats Store::Stats() const { return {writes_.load(), commits_.load(), walPeakPages_.load()}; }

int Store::WalHook(void* self, sqlite3*, const char*, int pages) {
    auto* store = static_cast<Store*>(self);
    store->walPages_ = pages;
    if (pages > store->walPeakPages_.load(std::memory_order_relaxed))
        store->walPeakPages_.store(pages, std::memory_order_relaxed);
    return SQLITE_OK;
}

void Store::Checkpoint() {
    // Between two transactions nothing writes, so a passive checkpoint copies the whole WAL back unless
    // a reader still holds an older snapshot; once it has, the next commit starts the WAL from its
    // beginning again and the file stops growing. A checkpoint running beside the writes (SQLite's
    // own, or one on another thread) never reaches the end of a WAL that keeps growing under load.
    // Readers that keep the WAL pinned are waited for (busy timeout) once it passes kTruncatePages:
    // a truncating checkpoint lets new readers in on the newest snapshot and resets the file to zero.
    if (walPages_ < nextCheckpointPages_) return;
    const int mode = walPages_ >= kTruncatePages ? SQLITE_CHECKPOINT_TRUNCATE : SQLITE_CHECKPOINT_PASSIVE;
    int logPages = 0, done = 0;
    int rc = sqlite3_wal_checkpoint_v2(writer_->conn.Handle(), nullptr, mode, &logPages, &done);
    if (rc == SQLITE_OK && (mode == SQLITE_CHECKPOINT_TRUNCATE || logPages == done)) {
        walPages_ = 0;
        nextCheckpointPages_ = kCheckpointPages;
    } else {
        // A reader held part of it back: try again a stretch later, not after every batch (each
        // checkpoint syncs the database file).
        nextCheckpointPages_ = walPages_ + kCheckpointPages / 4;
    }
    if (rc != SQLITE_OK && rc != SQLITE_BUSY && log_)
        log_->warn("checkpoint failed: {}", sqlite3_errmsg(writer_->conn.Handle()));
}

// Takes the connection returned last, whose page cache is likely the warmest. With none idle it
// opens another after releasing the lock, so that a slow open does not hold up other readers. The
// number in use is not capped: 40 reads at once open 40, of which 32 are kept.
std::unique_ptr<ReadConnection> Store::AcquireReader() {
    {
        std::lock_guard lock(readersMutex_);
        if (!readers_.empty()) {
            auto c = std::move(readers_.back());
            readers_.pop_back();
            return c;
        }
    }
    try {
        return std::make_unique<ReadConnection>(path_);
    } catch (const SqliteError& e) {
        throw Unavailable(fmt::format("The datastore cannot be read: {}", e.what()));
    }
}

void Store::ReleaseReader(std::unique_ptr<ReadConnection> c) {
    std::lock_guard lock(readersMutex_);
    if (readers_.size() < kMaxIdleReaders) readers_.push_back(std::move(c));  // else it closes here
}

Store::ReaderLease::ReaderLease(Store& s) : store(s), c(s.AcquireReader()) {}

Store::ReaderLease::~ReaderLease() {
    if (c) store.ReleaseReader(std::move(c));
}

void Store::BuildIndex() {
    // A database written before the index existed: every document's entries, in one transaction, so
    // that a crash midway leaves format 1 and the next start builds it again.
    Writer& w = *writer_;
    if (log_) log_->info("building the field index of {}", path_);
    w.conn.Exec("BEGIN IMMEDIATE");
    try {
        w.conn.Exec("DELETE FROM field_index; DELETE FROM collections; DELETE FROM composite_indexes;");
        w.cids.clear();
        w.lastCid = 0;
        Statement all(w.conn.Handle(), "SELECT db, parent, id, fields FROM documents");
        std::size_t n = 0;
        while (all.Step()) {
            Json fields = Json::parse(all.Text(3), nullptr, false);
            if (!fields.is_object()) continue;  // damaged: named when read, not indexed
            const std::int64_t cid = CollectionId(std::string(all.Text(0)), std::string(all.Text(1)));
            for (const auto& e : IndexEntriesOf(fields)) {
                StatementScope scope(w.indexInsert);
                w.indexInsert.Bind(1, cid).Bind(2, e.path).Bind(3, std::int64_t{e.kind}).BindBlob(4, e.key).Bind(5, all.Text(2));
                w.indexInsert.Run();
            }
            ++n;
        }
        w.conn.Exec("PRAGMA user_version=2");
        w.conn.Exec("COMMIT");
        if (log_) log_->info("field index built: {} documents", n);
    } catch (...) {
        sqlite3_exec(w.conn.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        w.cids.clear();
        w.lastCid = 0;
        throw;
    }
}

void Store::BuildComposites() {
    // The declared indexes against those the file holds rows for: rows of an index no longer
    // declared are dropped (a server started without it did not keep them), a new one's are made
    // from every document of its collections, all in one transaction.
    Writer& w = *writer_;
    std::set<std::string> held, declared;
    {
        Statement s(w.conn.Handle(), "SELECT definition FROM composite_indexes");
        while (s.Step()) held.emplace(s.Text(0));
    }
    auto definition = [](const CompositeIndex& ix) { return ix.collectionGroup + "\n" + ix.text; };
    for (const auto& ix : composites_) declared.insert(definition(ix));
    if (held == declared && (declared.empty() || w.conn.QueryInt("PRAGMA user_version") == 3)) return;
    w.conn.Exec("BEGIN IMMEDIATE");
    try {
        std::vector<std::pair<std::int64_t, std::string>> collections;  // cid, collection id
        {
            Statement s(w.conn.Handle(), "SELECT cid, parent FROM collections");
            while (s.Step()) collections.emplace_back(s.Int(0), std::string(CollectionIdOf(s.Text(1))));
        }
        for (const auto& d : held) {
            if (declared.contains(d)) continue;
            const std::size_t nl = d.find('\n');
            const std::string group = d.substr(0, nl), text = d.substr(nl + 1);
            Statement drop(w.conn.Handle(), "DELETE FROM field_index WHERE cid=?1 AND path=?2 AND kind=2");
            for (const auto& [cid, id] : collections) {
                if (id != group) continue;
                StatementScope scope(drop);
                drop.Bind(1, cid).Bind(2, text);
                drop.Run();
            }
            Statement forget(w.conn.Handle(), "DELETE FROM composite_indexes WHERE definition=?1");
            forget.Bind(1, d);
            forget.Run();
            if (log_) log_->info("composite index {} on {} dropped", text, group);
        }
        std::vector<CompositeIndex> fresh;
        for (const auto& ix : composites_)
            if (!held.contains(definition(ix))) fresh.push_back(ix);
        if (!fresh.empty()) {
            const auto t0 = std::chrono::steady_clock::now();
            Statement all(w.conn.Handle(), "SELECT db, parent, id, fields FROM documents");
            std::size_t n = 0;
            while (all.Step()) {
                const std::string_view collectionId = CollectionIdOf(all.Text(1));
                bool covered = false;
                for (const auto& ix : fresh) covered = covered || ix.collectionGroup == collectionId;
                if (!covered) continue;
                Json fields = Json::parse(all.Text(3), nullptr, false);
                if (!fields.is_object()) continue;  // damaged: named when read, not indexed
                std::vector<IndexEntry> entries = IndexEntriesOf(fields);
                const std::size_t single = entries.size();
                AddCompositeEntries(fresh, collectionId, entries);
                if (entries.size() == single) continue;
                const std::int64_t cid = CollectionId(std::string(all.Text(0)), std::string(all.Text(1)));
                for (const auto& e : entries) {
                    if (e.kind != kIndexComposite) continue;
                    StatementScope scope(w.indexInsert);
                    w.indexInsert.Bind(1, cid).Bind(2, e.path).Bind(3, std::int64_t{e.kind}).BindBlob(4, e.key).Bind(5, all.Text(2));
                    w.indexInsert.Run();
                }
                ++n;
            }
            Statement remember(w.conn.Handle(), "INSERT OR IGNORE INTO composite_indexes(definition) VALUES(?1)");
            for (const auto& ix : fresh) {
                StatementScope scope(remember);
                remember.Bind(1, definition(ix));
                remember.Run();
            }
            if (log_)
                log_->info("composite indexes made: {} documents in {:.1f} s", n,
                           std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
        w.conn.Exec(declared.empty() ? "PRAGMA user_version=2" : "PRAGMA user_version=3");
        w.conn.Exec("COMMIT");
    } catch (...) {
        sqlite3_exec(w.conn.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        w.cids.clear();
        w.lastCid = 0;
        throw;
    }
}

std::int64_t Store::CollectionId(const std::string& database, const std::string& parent) {
    Writer& w = *writer_;
    if (w.lastCid != 0 && w.lastParent == parent && w.lastDb == database) return w.lastCid;
    std::string key = database;
    key.push_back('\n');
    key += parent;
    if (auto it = w.cids.find(key); it != w.cids.end()) return it->second;
    std::int64_t cid = 0;
    {
        StatementScope scope(w.cidSelect);
        w.cidSelect.Bind(1, database).Bind(2, parent);
        if (w.cidSelect.Step()) cid = w.cidSelect.Int(0);
        w.cidSelect.Run();
    }
    if (cid == 0) {
        StatementScope scope(w.cidInsert);
        w.cidInsert.Bind(1, database).Bind(2, parent);
        w.cidInsert.Run();
        cid = sqlite3_last_insert_rowid(w.conn.Handle());
    }
    w.cids.emplace(std::move(key), cid);
    w.lastDb = database;
    w.lastParent = parent;
    w.lastCid = cid;
    return cid;
}

void Store::PrepareIndex(WriteOp& op, bool readBefore) {
    if (op.kind != WriteOp::Kind::Patch || op.updateMask || !op.transforms.empty()) return;
    auto hint = std::make_shared<WriteOp::IndexHint>();
    hint->after = IndexEntriesOf(op.fields);
    // A large document: its predecessor is read and parsed here too, in parallel, rather than by the
    // single writer (which then only compares the text). For small ones the read costs more than it
    // saves.
    if (readBefore && op.fieldsText.size() >= kPreReadBytes) {
        try {
            if (auto d = Get(op.path.database, op.path.ParentPath(), op.path.Id())) {
                Json parsed = Json::parse(d->fields, nullptr, false);
                if (parsed.is_object()) {
                    hint->before = IndexEntriesOf(parsed);
                    hint->beforeFields = std::move(d->fields);
                    hint->hasBefore = true;
                }
            }
        } catch (const ApiError&) {
            // Unreadable now: the writer works it out itself.
        }
    }
    op.indexHint = std::move(hint);
}

void Store::UpdateIndex(const WriteOp& op, const std::string* beforeFields, const Json* after) {
    Writer& w = *writer_;
    std::vector<IndexEntry> oldOwn, nowOwn;
    const std::vector<IndexEntry>* oldRows = &oldOwn;
    if (beforeFields && op.indexHint && op.indexHint->hasBefore && op.indexHint->beforeFields == *beforeFields) {
        oldRows = &op.indexHint->before;
    } else if (beforeFields) {
        Json parsed = Json::parse(*beforeFields, nullptr, false);
        if (parsed.is_object()) oldOwn = IndexEntriesOf(parsed);
    }
    const std::vector<IndexEntry>* nowRows = &nowOwn;
    if (after && op.indexHint && after == &op.fields) nowRows = &op.indexHint->after;
    else if (after) nowOwn = IndexEntriesOf(*after);
    if (!composites_.empty()) {
        // The composite rows come from the single-field ones (each field's key): copies only for the
        // collections an index covers.
        const std::string parent = op.path.ParentPath();
        const std::string_view collectionId = CollectionIdOf(parent);
        bool covered = false;
        for (const auto& ix : composites_) covered = covered || ix.collectionGroup == collectionId;
        if (covered) {
            if (oldRows != &oldOwn) oldOwn = *oldRows;
            if (nowRows != &nowOwn) nowOwn = *nowRows;
            AddCompositeEntries(composites_, collectionId, oldOwn);
            AddCompositeEntries(composites_, collectionId, nowOwn);
            oldRows = &oldOwn;
            nowRows = &nowOwn;
        }
    }
    const std::vector<IndexEntry>& old = *oldRows;
    const std::vector<IndexEntry>& now = *nowRows;
    if (old.empty() && now.empty()) return;
    const std::int64_t cid = CollectionId(op.path.database, op.path.ParentPath());
    const std::string& id = op.path.Id();
    // Only what changed: a board entry's new score is one row out and one in.
    auto o = old.begin();
    auto n = now.begin();
    // The counts' structures mirror the rows as changed (sqlite3_changes), not as intended.
    sqlite3* db = w.conn.Handle();
    auto run = [&](Statement& s, const IndexEntry& e, int delta) {
        StatementScope scope(s);
        s.Bind(1, cid).Bind(2, e.path).Bind(3, std::int64_t{e.kind}).BindBlob(4, e.key).Bind(5, id);
        s.Run();
        if (sqlite3_changes(db) > 0) counts_.RecordRow(cid, e.path, e.kind, e.key, delta);
    };
    while (o != old.end() || n != now.end()) {
        if (o != old.end() && n != now.end() && o->kind == n->kind && o->kind != kIndexElement && o->path == n->path &&
            o->key != n->key) {
            // A field's new value (or an index's new key): one statement moves its row.
            StatementScope scope(w.indexUpdate);
            w.indexUpdate.Bind(1, cid).Bind(2, o->path).Bind(3, std::int64_t{o->kind}).BindBlob(4, o->key).Bind(5, id);
            w.indexUpdate.BindBlob(6, n->key);
            w.indexUpdate.Run();
            if (sqlite3_changes(db) > 0) {
                counts_.RecordRow(cid, o->path, o->kind, o->key, -1);
                counts_.RecordRow(cid, n->path, n->kind, n->key, +1);
            }
            ++o;
            ++n;
        } else if (n == now.end() || (o != old.end() && *o < *n)) {
            run(w.indexDelete, *o++, -1);
        } else if (o == old.end() || *n < *o) {
            run(w.indexInsert, *n++, +1);
        } else {
            ++o;
            ++n;
        }
    }
}

std::optional<StoredDocument> Store::Get(const std::string& database, const std::string& parent,
                                         const std::string& id) {
    ReaderLease lease(*this);
    try {
        Statement& s = lease.c->select;
        // Declared after the lease, so it ends before the connection goes back to the pool.
        StatementScope scope(s);
        s.Bind(1, database).Bind(2, parent).Bind(3, id);
        if (!s.Step()) return std::nullopt;
        // SQLite's column text is valid only until the statement moves on, hence the copy.
        StoredDocument d{id, true, std::string(s.Text(0)), s.Int(1), s.Int(2)};
        s.Run();
        return d;
    } catch (const SqliteError& e) {
        lease.c.reset();  // a connection that failed is not reused
        throw Unavailable(fmt::format("The datastore cannot be read: {}", e.what()));
    }
}

// Asks for one entry more than `limit` to learn whether another page follows: with limit 2 and ids
// a, b, c it reads three, returns a and b and sets `more`. With showMissing, ids that only have
// sub-collections are merged in as entries with `exists` false.
ListPage Store::List(const std::string& database, const std::string& parent, const std::string& after,
                     std::size_t limit, bool showMissing) {
    ReaderLease lease(*this);
    ListPage page;
    ReadConnection& rc = *lease.c;
    bool inTransaction = false;
    try {
        if (showMissing) {
            // Without it, a document created between the two queries could be missed by the first
            // and then listed as missing by the second.
            rc.conn.Exec("BEGIN");  // one snapshot for both queries
            inTransaction = true;
        }
        {
            StatementScope scope(rc.list);
            rc.list.Bind(1, database).Bind(2, parent).Bind(3, after);
            // SQLite takes a negative LIMIT as no limit.
            rc.list.Bind(4, limit == 0 ? std::int64_t(-1) : static_cast<std::int64_t>(limit + 1));
            while (rc.list.Step())
                page.documents.push_back(
                    {std::string(rc.list.Text(0)), true, std::string(rc.list.Text(1)), rc.list.Int(2), rc.list.Int(3)});
        }
        if (showMissing) {
            // Ids of documents in `parent` that have sub-collections, found by skipping from one child's
            // sub-tree to the next: parents "<parent>/<id>/..." all lie in ["<parent>/<id>/", "<parent>/<id>0").
            const std::string prefix = parent + "/";
            // '0' is the byte right after '/', so this is the smallest string above everything
            // that starts with `prefix`.
            const std::string end = parent + "0";
            std::set<std::string> ids;
            std::string from = prefix;
            // For parent "users" with children "users/ann/notes", "users/ann/pets" and
            // "users/bob/notes", the first step finds ann and moves `from` to "users/ann0", past
            // all of ann's collections; the second finds bob; the third finds nothing. The cost is
            // one index seek per id, however many documents lie below it.
            while (true) {
                StatementScope scope(rc.nextChild);
                rc.nextChild.Bind(1, database).Bind(2, from).Bind(3, end);
                if (!rc.nextChild.Step()) break;
                std::string_view p = rc.nextChild.Text(0);
                // The bounds of the query guarantee that `p` starts with `prefix`. The id is
                // copied out before the statement runs on, because `p` points into SQLite's
                // memory.
                std::string_view rest = p.substr(prefix.size());
                std::string id(rest.substr(0, rest.find('/')));
                rc.nextChild.Run();
                from = prefix + id + "0";
                // The scan starts at the first child, so ids up to and including `after` are
                // dropped here.
                if (id > after) ids.insert(std::move(id));
            }
            rc.conn.Exec("COMMIT");
            inTransaction = false;
            std::vector<StoredDocument> merged;
            auto d = page.documents.begin();
            auto m = ids.begin();
            const std::size_t want = limit == 0 ? SIZE_MAX : limit + 1;
            while (merged.size() < want && (d != page.documents.end() || m != ids.end())) {
                // Both inputs are sorted by bytes. On equal ids the stored document wins and the
                // bare id is skipped: documents a, c with ids b, c give a, b (missing), c.
                if (m == ids.end() || (d != page.documents.end() && d->id <= *m)) {
                    if (m != ids.end() && d->id == *m) ++m;
                    merged.push_back(std::move(*d++));
                } else {
                    merged.push_back({*m++, false, "{}", 0, 0});
                }
            }
            page.documents = std::move(merged);
        }
    } catch (const SqliteError& e) {
        // Run through the C call with its result ignored, so that a second failure cannot throw
        // out of this handler.
        if (inTransaction) sqlite3_exec(rc.conn.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        lease.c.reset();
        throw Unavailable(fmt::format("The datastore cannot be read: {}", e.what()));
    }
    if (limit != 0 && page.documents.size() > limit) {
        page.documents.resize(limit);
        page.more = true;
    }
    return page;
}

WriteOutcome Store::Write(WriteOp op) {
    PrepareIndex(op, true);
    Pending p{std::move(op), {}, nullptr};
    auto result = p.done.get_future();
    {
        std::lock_guard lock(queueMutex_);
        if (stopping_) return {Unavailable("The server is shutting down."), {}};
        queue_.push_back(std::move(p));
    }
    queueCv_.notify_one();
    return result.get();
}

std::size_t Store::Pending::Bytes() const {
    if (!group) return op.fieldsText.size();
    std::size_t n = 0;
    for (const auto& o : group->ops) n += o.fieldsText.size();
    return n;
}

CommitOutcome Store::Commit(std::vector<WriteOp> ops, std::vector<ReadVersion> reads, bool independent) {
    for (auto& op : ops) PrepareIndex(op, false);
    auto g = std::make_shared<Group>();
    g->ops = std::move(ops);
    g->reads = std::move(reads);
    g->independent = independent;
    auto result = g->done.get_future();
    {
        std::lock_guard lock(queueMutex_);
        if (stopping_) return {Unavailable("The server is shutting down."), 0, {}};
        queue_.push_back(Pending{WriteOp{}, {}, g});
    }
    queueCv_.notify_one();
    return result.get();
}

void Store::WriterLoop() {
    std::vector<Pending> batch;
    while (true) {
        {
            std::unique_lock lock(queueMutex_);
            queueCv_.wait(lock, [&] { return !queue_.empty() || stopping_; });
            if (queue_.empty()) return;  // stopping, and everything queued was written
            // Bounded in count and in bytes: a batch is one stretch of the WAL.
            std::size_t n = 0, bytes = 0;
            while (n < queue_.size() && n < kMaxBatch && (n == 0 || bytes + queue_[n].Bytes() <= kMaxBatchBytes))
                bytes += queue_[n++].Bytes();
            if (n == queue_.size()) {
                batch.swap(queue_);
            } else {
                auto split = queue_.begin() + static_cast<std::ptrdiff_t>(n);
                batch.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(split));
                queue_.erase(queue_.begin(), split);
            }
        }
        RunBatch(batch);
        batch.clear();
        Checkpoint();
    }
}

void Store::RunBatch(std::vector<Pending>& batch) {
    // Each write keeps its request (Apply only reads it), so a batch that fails can be run again write
    // by write with the same data.
    std::vector<WriteOutcome> outcomes(batch.size());
    std::vector<CommitOutcome> groups(batch.size());
    Writer& w = *writer_;
    const std::int64_t lastUsBefore = lastUs_;
    std::uint64_t applied = 0;
    try {
        w.begin.Run();
        w.begin.Reset();
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (batch[i].group) {
                groups[i] = ApplyGroup(*batch[i].group, applied);
                continue;
            }
            try {
                outcomes[i] = Apply(batch[i].op, applied);
            } catch (const ApiError& e) {
                outcomes[i] = {e, {}};
            } catch (const Json::exception& e) {  // a stored document that does not parse
                outcomes[i] = {Internal(fmt::format("The stored document {} cannot be read: {}", batch[i].op.path.Name(),
                                                    e.what())),
                               {}};
            }
        }
        counts_.Commit([&] {
            w.commit.Run();
            w.commit.Reset();
        });
        commits_.fetch_add(1, std::memory_order_relaxed);
        writes_.fetch_add(applied, std::memory_order_relaxed);
    } catch (const SqliteError& e) {
        w.begin.Reset();
        w.commit.Reset();
        if (!sqlite3_get_autocommit(w.conn.Handle())) {
            w.rollback.Run();
            w.rollback.Reset();
        }
        lastUs_ = lastUsBefore;  // nothing of the batch was stored
        counts_.Discard();
        w.cids.clear();
        w.lastCid = 0;
        if (batch.size() > 1) {
            // One bad write must not fail the others: run them one transaction each.
            if (log_) log_->warn("a batch of {} writes failed ({}); retrying them one by one", batch.size(), e.what());
            for (auto& p : batch) {
                std::vector<Pending> one;
                one.push_back(std::move(p));
                RunBatch(one);
            }
            return;
        }
        if (log_) log_->error("write of {} failed: {}", batch[0].group ? "a commit" : batch[0].op.path.Name(), e.what());
        outcomes[0] = {Unavailable(fmt::format("The datastore cannot be written: {}", e.what())), {}};
        groups[0] = {outcomes[0].error, 0, {}};
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (batch[i].group) batch[i].group->done.set_value(std::move(groups[i]));
        else batch[i].done.set_value(std::move(outcomes[i]));
    }
}

CommitOutcome Store::ApplyGroup(Group& g, std::uint64_t& applied) {
    // Inside the shared transaction, one savepoint: a refused write (or a changed read) undoes the
    // writes of this commit before it and leaves the rest of the batch alone.
    Writer& w = *writer_;
    CommitOutcome out;
    const std::uint64_t appliedBefore = applied;
    const CountCache::Mark countsBefore = counts_.Position();
    w.savepoint.Run();
    w.savepoint.Reset();
    auto undo = [&] {
        counts_.Rewind(countsBefore);
        w.cids.clear();
        w.lastCid = 0;
        w.rollbackTo.Run();
        w.rollbackTo.Reset();
        w.release.Run();
        w.release.Reset();
        applied = appliedBefore;
        out.writes.clear();
    };
    for (const auto& r : g.reads) {
        StatementScope scope(w.select);
        w.select.Bind(1, r.database).Bind(2, r.parent).Bind(3, r.id);
        const std::int64_t now = w.select.Step() ? w.select.Int(2) : 0;
        w.select.Run();
        if (now != r.updateUs) {
            undo();
            out.error = ApiError(409, "ABORTED",
                                 "Aborted due to cross-transaction contention: a document this transaction read has "
                                 "changed since. Retry the transaction.");
            return out;
        }
    }
    out.commitUs = NextTime();
    for (const auto& op : g.ops) {
        // Independent writes get a savepoint each (nested under the commit's, same name: the
        // innermost is the one rolled back or released).
        const CountCache::Mark countsAtWrite = counts_.Position();
        if (g.independent) {
            w.savepoint.Run();
            w.savepoint.Reset();
        }
        WriteOutcome one;
        try {
            one = Apply(op, applied, out.commitUs);
        } catch (const ApiError& e) {
            one = {e, {}, {}};
        } catch (const Json::exception& e) {
            one = {Internal(fmt::format("The stored document {} cannot be read: {}", op.path.Name(), e.what())), {}, {}};
        }
        if (g.independent) {
            if (one.error) {
                counts_.Rewind(countsAtWrite);
                w.cids.clear();
                w.lastCid = 0;
                w.rollbackTo.Run();
                w.rollbackTo.Reset();
            }
            w.release.Run();
            w.release.Reset();
            out.writes.push_back(std::move(one));
            continue;
        }
        if (one.error) {
            undo();
            out.error = one.error;
            return out;
        }
        out.writes.push_back(std::move(one));
    }
    w.release.Run();
    w.release.Reset();
    return out;
}

// If the last time was 1000 and the clock now says 990, the result is 1001; if it says 1500, the
// result is 1500.
std::int64_t Store::NextTime() {
    // Strictly increasing, so that every change gets an updateTime of its own.
    lastUs_ = std::max(NowMicros(), lastUs_ + 1);
    return lastUs_;
}

WriteOutcome Store::Apply(const WriteOp& op, std::uint64_t& applied, std::int64_t commitUs) {
    Writer& w = *writer_;
    const std::string database = op.path.database;
    const std::string parent = op.path.ParentPath();
    const std::string& id = op.path.Id();
    const std::string name = op.path.Name();

    std::optional<StoredDocument> before;
    {
        StatementScope scope(w.select);
        w.select.Bind(1, database).Bind(2, parent).Bind(3, id);
        if (w.select.Step()) before = StoredDocument{id, true, std::string(w.select.Text(0)), w.select.Int(1), w.select.Int(2)};
        w.select.Run();
    }
    const bool existed = before.has_value();
    auto preconditions = [&](const char* missingMessage) -> std::optional<ApiError> {
        if (op.exists) {
            if (*op.exists && !existed) return NotFound(missingMessage + name);
            if (!*op.exists && existed) return AlreadyExists("Document already exists: " + name);
        }
        if (op.updateTime) {
            if (!existed) return NotFound(missingMessage + name);
            const Timestamp& t = *op.updateTime;
            bool same = t.nanos % 1000 == 0 && ToMicros(t) == before->updateUs;
            if (!same)
                return FailedPrecondition(fmt::format(
                    "The stored version ({}) of document {} does not match the required base version.",
                    FormatMicros(before->updateUs), name));
        }
        return std::nullopt;
    };

    if (op.kind == WriteOp::Kind::Delete) {
        if (!op.trusted && !rules_.Allows(Op::Delete, op.path.segments, nullptr)) return {PermissionDenied(), {}, {}};
        if (auto e = preconditions("No document to delete: ")) return {*e, {}, {}};
        if (existed) {
            StatementScope scope(w.remove);
            w.remove.Bind(1, database).Bind(2, parent).Bind(3, id);
            w.remove.Run();
            counts_.RecordDocument(database, parent, -1);
            UpdateIndex(op, &before->fields, nullptr);
            ++applied;
        }
        return {};
    }

    Json mergedFields;
    const Json* after = &op.fields;
    std::string afterText;
    if (op.updateMask) {
        mergedFields = existed ? Json::parse(before->fields) : Json::object();
        ApplyUpdateMask(mergedFields, op.fields, *op.updateMask);
        after = &mergedFields;
        afterText = ToCompact(mergedFields);
    } else if (!op.transforms.empty()) {
        mergedFields = op.fields;
        after = &mergedFields;
    } else {
        afterText = op.fieldsText;
    }
    std::vector<Json> transformResults;
    if (!op.transforms.empty()) {
        const std::int64_t requestUs = commitUs ? commitUs : lastUs_ + 1;
        for (const auto& t : op.transforms) transformResults.push_back(ApplyTransform(mergedFields, t, requestUs));
        afterText = ToCompact(mergedFields);
    }
    const Op kind = existed || (op.exists && *op.exists) || op.updateTime ? Op::Update : Op::Create;
    if (!op.trusted && !rules_.Allows(kind, op.path.segments, after)) return {PermissionDenied(), {}, {}};
    if (auto e = preconditions("No document to update: ")) return {*e, {}, {}};
    if (op.updateMask || !op.transforms.empty()) {
        try {
            CheckDocumentSize(op.path, *after);
        } catch (const ApiError& e) {
            return {e, {}, {}};
        }
    }
    if (existed && before->fields == afterText)  // nothing changes
        return {std::nullopt, std::move(*before), std::move(transformResults)};
    // Last line of defence: whatever happened to the text on its way here, never store fields that a
    // read could not serve.
    if (!IsJsonText(afterText))
        return {Internal(fmt::format("The document {} was not written: its fields did not form valid JSON.", name)), {}, {}};

    StoredDocument stored{id, true, std::move(afterText), 0, commitUs ? commitUs : NextTime()};
    stored.createUs = existed ? before->createUs : stored.updateUs;
    StatementScope scope(w.upsert);
    w.upsert.Bind(1, database).Bind(2, parent).Bind(3, id).Bind(4, stored.fields);
    w.upsert.Bind(5, stored.createUs).Bind(6, stored.updateUs);
    w.upsert.Run();
    if (!existed) counts_.RecordDocument(database, parent, +1);
    UpdateIndex(op, existed ? &before->fields : nullptr, after);
    ++applied;
    return {std::nullopt, std::move(stored), std::move(transformResults)};
}

}  // namespace vq::docstore
