/*
 * Serves the operator's console: its static pages and a JSON API over the document store. Handle
 * is the way in: it checks which local address the request arrived on, sends paths under
 * /console/api/ to Api and the others to Static, and turns what they throw into HTTP answers.
 * Paging, ranks and text search read key tables that the constructor creates and that triggers
 * keep current, over connections leased from ReadPool. Delete, ban, unban and sign-out go through
 * RequireAction, which needs a session made by SignIn, and are logged once done. Sessions are held
 * in memory under one mutex, so a restart signs everyone out.
 */
#include "Admin.h"

#include "Auth.h"
#include "BanList.h"
#include "CheckLog.h"
#include "Json.h"
#include "Metrics.h"
#include "Path.h"
#include "Sqlite.h"
#include "Store.h"
#include "Time.h"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <unordered_map>

namespace vq::docstore {

namespace fs = std::filesystem;

// Read-only connections of the console's own: its queries never take one of the store's readers
// from the game's requests.
class ReadPool {
public:
    // The mutex guards the idle list alone; a leased connection belongs to its lease and is used
    // without a lock. The pool must outlive its leases, because each lease writes back to it when
    // it ends.
    explicit ReadPool(std::string path) : path_(std::move(path)) {}
    struct Lease {
        ReadPool& pool;
        std::unique_ptr<Connection> c;
        // Up to four connections stay open for the next request. With four idle already, this one
        // is not moved away and closes with the lease, after the lock has been released. A
        // Statement must end before the lease it runs on, so callers declare the lease first.
        ~Lease() {
            std::lock_guard lock(pool.mutex_);
            if (pool.idle_.size() < 4) pool.idle_.push_back(std::move(c));
        }
        sqlite3* Handle() const { return c->Handle(); }
    };
    // Hands out the connection returned last, or opens a new one when none is idle. There is no
    // upper limit: ten requests at once hold ten connections, of which at most four are kept
    // afterwards. The Lease is built straight into the caller's variable, so its destructor runs
    // once.
    Lease Acquire() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                auto c = std::move(idle_.back());
                idle_.pop_back();
                return Lease{*this, std::move(c)};
            }
        }
        // Opened outside the lock, so that a slow open does not hold up requests that are
        // returning or taking idle connections.
        auto c = std::make_unique<Connection>(path_, false);
        // query_only makes SQLite refuse changes through this connection. A negative cache_size is
        // in KiB, so each connection may cache about 8 MB of pages.
        c->Exec("PRAGMA query_only=1; PRAGMA cache_size=-8000;");
        return Lease{*this, std::move(c)};
    }

private:
    std::string path_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Connection>> idle_;
};

namespace {

// The largest pageSize of Page, the largest limit of ListPrefix and the most paths GetMany takes
// in one request; its error text names the number too.
constexpr std::size_t kMaxPage = 300;
// The most event documents one Events request reads; past it the answer is marked truncated.
constexpr std::size_t kMaxEventsScanned = 500000;
constexpr std::size_t kMaxStaticBytes = 4u << 20;
constexpr const char* kCookie = "vq_console";

// Guards the field names that are pasted into SQL text and JSON paths, where they cannot be bound
// as parameters: letters, digits and underscores, not starting with a digit, 1 to 64 characters.
// The casts to unsigned char matter because the ctype functions are undefined for negative values.
bool IsIdentifier(std::string_view s) {
    if (s.empty() || s.size() > 64) return false;
    if (!std::isalpha(static_cast<unsigned char>(s[0])) && s[0] != '_') return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

std::string Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

// Splits at sep, trims each part and drops the empty ones: "a, ,b" at ',' gives {"a","b"}, and an
// empty text gives an empty list. Because stray separators and blanks vanish, a caller that needs
// the exact form has to compare it itself, as Database does.
std::vector<std::string> SplitList(std::string_view s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= s.size()) {
        auto end = s.find(sep, start);
        if (end == std::string_view::npos) end = s.size();
        std::string part = Trim(s.substr(start, end - start));
        if (!part.empty()) out.push_back(std::move(part));
        start = end + 1;
    }
    return out;
}

std::string RandomToken(std::size_t bytes) {
    std::string raw(bytes, '\0');
    // RAND_bytes returns 1 on success. Anything else throws, as session cookies, CSRF tokens and
    // the admin key must not be made from an unfilled buffer.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1)
        throw std::runtime_error("no random bytes for the console");
    return Base64Url(raw);
}

std::array<unsigned char, SHA256_DIGEST_LENGTH> Digest(std::string_view s) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> d{};
    SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), d.data());
    return d;
}

// Equal texts, in a time that tells nothing about where they differ (both are hashed first).
bool SameSecret(std::string_view a, std::string_view b) {
    // The digests are both 32 bytes long whatever the texts' lengths, which CRYPTO_memcmp needs,
    // since it compares one given number of bytes.
    auto da = Digest(a), db = Digest(b);
    return CRYPTO_memcmp(da.data(), db.data(), da.size()) == 0;
}

// The key: read, or made owner-only (from the first byte) and moved into place.
std::string LoadOrMakeKey(const std::string& path, const std::shared_ptr<spdlog::logger>& log) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
        std::stringstream ss;
        ss << in.rdbuf();
        // Trimmed because the file ends in a newline; SignIn trims what it receives in the same
        // way. A key under 16 characters stops the start rather than being replaced.
        std::string key = Trim(ss.str());
        if (key.size() < 16) throw std::runtime_error("the admin key file " + path + " holds no key (16 characters at least)");
        struct stat st{};
        // Any permission bit for group or others (mask 077) gives a warning only: mode 0640 is
        // logged and the key is still used.
        if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0 && log)
            log->warn("the admin key file {} can be read by other users: chmod 600 it", path);
        return key;
    }
    std::string key = RandomToken(32);
    const std::string tmp = path + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write the admin key file " + path);
    const std::string text = key + "\n";
    // A short write counts as a failure too. The fsync comes before the rename, so that the final
    // name does not come to point at a file whose bytes have not reached the disk; on failure the
    // temporary file is removed and the start is given up.
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        throw std::runtime_error("cannot write the admin key file " + path);
    }
    return key;
}

// The query's parameters by name; when a name is repeated, the later value replaces the earlier.
// GetMany and the actions build an empty one and put "database" from their JSON body into it, so
// that Database checks both sources by the same rules.
struct Params {
    std::unordered_map<std::string, std::string> values;
    explicit Params(std::string_view raw) {
        for (auto& [k, v] : ParseQuery(raw)) values[k] = v;
    }
    std::string Get(const std::string& k, std::string fallback = {}) const {
        auto it = values.find(k);
        return it == values.end() ? fallback : it->second;
    }
    // An empty value counts as missing here and in Int, while Get returns it as it stands, so
    // "prefix=" gives Get an empty prefix and not the fallback.
    std::string Required(const std::string& k) const {
        auto it = values.find(k);
        if (it == values.end() || it->second.empty()) throw InvalidArgument(fmt::format("\"{}\" is required.", k));
        return it->second;
    }
    std::int64_t Int(const std::string& k, std::int64_t fallback, std::int64_t lo, std::int64_t hi) const {
        auto it = values.find(k);
        if (it == values.end() || it->second.empty()) return fallback;
        std::int64_t v = 0;
        auto [p, ec] = std::from_chars(it->second.data(), it->second.data() + it->second.size(), v);
        // The number must take up the whole text and lie within lo and hi, both included: for 1 to
        // 300, "50" passes while "50x", "0" and "301" are refused. An out-of-range value is an
        // error and is not clamped.
        if (ec != std::errc() || p != it->second.data() + it->second.size() || v < lo || v > hi)
            throw InvalidArgument(fmt::format("\"{}\" must be a whole number from {} to {}.", k, lo, hi));
        return v;
    }
};

std::string Database(const Params& p) {
    std::string db = p.Required("database");
    // projects/P/databases/D, each id valid: the same unit the REST surface keeps apart.
    auto parts = SplitList(db, '/');
    // The text is put together again from its parts and compared, because SplitList drops empty
    // parts and blanks: "projects/p//databases/d" splits into four good parts but differs from the
    // rebuilt form and is refused.
    if (parts.size() != 4 || parts[0] != "projects" || parts[2] != "databases" || db != fmt::format("projects/{}/databases/{}", parts[1], parts[3]))
        throw InvalidArgument("\"database\" must be projects/{project}/databases/{database}.");
    ValidateResourceId(parts[1]);
    ValidateResourceId(parts[3]);
    return db;
}

// A collection path (odd number of valid ids).
std::string Collection(const std::string& c) {
    // Paths alternate collection and document ids, so an odd count ends at a collection: "notes"
    // has one part and "users/u1/notes" three, while "users/u1" has two and names a document.
    auto parts = SplitList(c, '/');
    if (parts.empty() || parts.size() % 2 == 0) throw InvalidArgument("\"collection\" must name a collection.");
    for (const auto& s : parts) ValidateResourceId(s);
    return c;
}

Json DocumentJson(const std::string& database, const std::string& parent, const StoredDocument& d) {
    Json j;
    j["name"] = database + "/documents/" + parent + "/" + d.id;
    j["id"] = d.id;
    // Parsed without exceptions: damaged text gives a discarded value, which is turned into an
    // error naming the document. That error ends the whole request, so one damaged document fails
    // the page that contains it.
    Json f = Json::parse(d.fields, nullptr, false);
    if (f.is_discarded()) throw Internal(fmt::format("The stored document \"{}/{}\" cannot be read: its fields are damaged.", parent, d.id));
    j["fields"] = std::move(f);
    j["createTime"] = FormatMicros(d.createUs);
    j["updateTime"] = FormatMicros(d.updateUs);
    return j;
}

// Compact JSON. The replace handler puts U+FFFD in place of invalid UTF-8, where dump would
// otherwise throw and lose the whole answer.
std::string Answer(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Days since 1970-01-01 of "yyyy-mm-dd"; nullopt when it is not one.
std::optional<int> DayNumber(std::string_view s) {
    // Looks at the first ten characters only, so a full timestamp such as "2025-06-15T10:20:30Z"
    // gives its day.
    if (s.size() < 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
    int y = 0, m = 0, d = 0;
    if (std::from_chars(s.data(), s.data() + 4, y).ec != std::errc() || std::from_chars(s.data() + 5, s.data() + 7, m).ec != std::errc() ||
        std::from_chars(s.data() + 8, s.data() + 10, d).ec != std::errc() || m < 1 || m > 12 || d < 1 || d > 31)
        return std::nullopt;
    // Counts in years that begin in March, which puts the leap day last and lets one formula give
    // the days before each month. An era is 400 years, or 146097 days. 1970-01-01 becomes year
    // 1969, era 4, year of era 369, day of year 306 and day of era 135080; 4 * 146097 + 135080 -
    // 719468 = 0.
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of DayNumber, by the same March-based years. For 0: z = 719468, era 4, day of era
// 135080, year of era 369, day of year 306, mp 10, which gives day 1, month 1 and, with the year
// moved on for January, 1970.
std::string DayText(int z) {
    z += 719468;
    const int era = (z >= 0 ? z : z - 146096) / 146097;
    const int doe = z - era * 146097;
    const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int y = yoe + era * 400;
    const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int mp = (5 * doy + 2) / 153;
    const int d = doy - (153 * mp + 2) / 5 + 1;
    const int m = mp + (mp < 10 ? 3 : -9);
    y += m <= 2;
    return fmt::format("{:04}-{:02}-{:02}", y, m, d);
}

// The current day in UTC, in DayNumber's count, so the two can be compared directly.
int Today() {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::hours>(std::chrono::system_clock::now().time_since_epoch()).count() / 24);
}

// Takes a copy because nth_element reorders it. For an even count mid is the upper middle value,
// and the largest of those before it is the lower one: {4,1,3,2} gives 3 and 2, so 2.5. An empty
// list gives 0; Events tests for that first and reports null instead.
double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    double m = *mid;
    if (v.size() % 2 == 0) m = (m + *std::max_element(v.begin(), mid)) / 2;
    return m;
}

bool IsLoopback(std::string_view a) {
    // The third form is an IPv4 loopback address as an IPv6 socket reports it.
    return a.starts_with("127.") || a == "::1" || a.starts_with("::ffff:127.");
}

// Decided by the extension, with lower case expected. Static also sends nosniff, under which a
// browser will not run a script or apply a style sheet of the wrong type, so a new kind of script
// or style file needs its line here.
const char* ContentType(const fs::path& p) {
    const std::string e = p.extension().string();
    if (e == ".html") return "text/html; charset=UTF-8";
    if (e == ".js") return "text/javascript; charset=UTF-8";
    if (e == ".css") return "text/css; charset=UTF-8";
    if (e == ".svg") return "image/svg+xml";
    if (e == ".png") return "image/png";
    if (e == ".json") return "application/json; charset=UTF-8";
    return "application/octet-stream";
}

HttpResponse JsonResponse(std::string body, int status = 200) {
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    // Answers hold live data and, for a sign-in, the CSRF token, so neither the browser nor a
    // proxy may keep them.
    r.headers.push_back({"Cache-Control", "no-store"});
    r.headers.push_back({"X-Content-Type-Options", "nosniff"});
    return r;
}

ApiError Forbidden(std::string m) { return ApiError(403, "PERMISSION_DENIED", std::move(m)); }

}  // namespace

// ------------------------------------------------------------------ ConsoleIndex

ConsoleIndex ConsoleIndex::Parse(std::string_view declaration) {
    // Reads "field[:type] [asc|desc], ..." with integer and ascending as the defaults. "highScore
    // desc, name:string" gives a negated integer field, then a text field, and the table name
    // console_keys_highScore_d_name_s. It throws std::runtime_error, which stops the start when
    // the constructor calls it and becomes a client error in IndexFor.
    ConsoleIndex ix;
    for (const std::string& part : SplitList(declaration, ',')) {
        Field f;
        std::string word = part;
        if (auto sp = part.find_first_of(" \t"); sp != std::string::npos) {
            word = Trim(std::string_view(part).substr(0, sp));
            std::string dir = Trim(std::string_view(part).substr(sp));
            if (dir == "desc" || dir == "DESC") f.descending = true;
            else if (dir != "asc" && dir != "ASC")
                throw std::runtime_error("console index \"" + std::string(declaration) + "\": \"" + dir + "\" is neither asc nor desc");
        }
        if (auto colon = word.find(':'); colon != std::string::npos) {
            const std::string type = word.substr(colon + 1);
            word = word.substr(0, colon);
            if (type == "string") f.text = true;
            else if (type != "integer")
                throw std::runtime_error("console index \"" + std::string(declaration) + "\": type \"" + type + "\" is neither integer nor string");
        }
        // The name goes into the index's SQL: nothing but an identifier is taken.
        if (!IsIdentifier(word))
            throw std::runtime_error("console index \"" + std::string(declaration) + "\": \"" + word + "\" is not a field name (letters, digits, _)");
        // Descending order is made by negating the stored value, which text does not allow.
        if (f.text && f.descending)
            throw std::runtime_error("console index \"" + std::string(declaration) + "\": text fields are indexed ascending only");
        f.name = word;
        ix.fields.push_back(std::move(f));
    }
    if (ix.fields.empty() || ix.fields.size() > 4)
        throw std::runtime_error("console index \"" + std::string(declaration) + "\": give one to four fields");
    ix.name = "console_keys";
    // The name becomes the key table's name and the stem of its triggers' names, and it alone
    // decides at the next start whether the table is already there.
    for (const auto& f : ix.fields) ix.name += "_" + f.name + (f.text ? "_s" : "") + (f.descending ? "_d" : "");
    return ix;
}

// The one spelling IndexFor compares: defaults are left out and blanks removed, so
// "highScore:integer DESC" and "highScore desc" both come out as "highScore desc". Parse must be
// able to read this text back.
std::string ConsoleIndex::Text() const {
    std::string s;
    for (const auto& f : fields) {
        if (!s.empty()) s += ",";
        s += f.name + (f.text ? ":string" : "") + (f.descending ? " desc" : "");
    }
    return s;
}

// An index is a table of its own, (db, parent, k1.., id), kept by triggers on the documents table
// inside the writer's transactions: a page is a range of its primary key, and a rank a count over
// it that reads nothing else (SQLite 3.40 reads the table for every entry of an index on an
// expression or a virtual column). Descending integers are negated, so that the whole key ascends
// and a page continues with one row-value comparison, ties in id order. Documents without the
// first field are not kept.
std::string ConsoleIndex::Column(std::size_t i) const { return fmt::format("k{}", i + 1); }

// The SQL expression for key column i, taken from the given column ("fields", "NEW.fields" or
// "OLD.fields"). Integers are cast because the stored form holds them as JSON strings. The first
// field may yield NULL, which is how a document without it is told apart; later fields fall back
// to '' or 0, as their columns are NOT NULL. A descending highScore of 500 is stored as -500.
std::string ConsoleIndex::Generator(std::size_t i, std::string_view fieldsColumn) const {
    const Field& f = fields[i];
    std::string e = f.text ? fmt::format("json_extract({},'$.{}.stringValue')", fieldsColumn, f.name)
                           : fmt::format("CAST(json_extract({},'$.{}.integerValue') AS INTEGER)", fieldsColumn, f.name);
    if (i > 0) e = fmt::format("COALESCE({},{})", e, f.text ? "''" : "0");
    return f.descending ? "-" + e : e;
}

// ------------------------------------------------------------------ Admin

Admin::Admin(AdminOptions options, Store& store, BanList& bans, CheckLog& checks, Metrics& metrics, AdminProbes probes,
             std::shared_ptr<spdlog::logger> logger)
    : options_(std::move(options)), store_(store), bans_(bans), checks_(checks), metrics_(metrics),
      probes_(std::move(probes)), log_(std::move(logger)), started_(std::chrono::steady_clock::now()) {
    // Comes first, so that a bad key file stops the start before the database is touched.
    key_ = LoadOrMakeKey(options_.keyPath, log_);
    for (const auto& d : options_.indexes) indexes_.push_back(ConsoleIndex::Parse(d));
    if (!indexes_.empty()) {
        // Before the server answers: the writer is idle, and the busy timeout covers a checkpoint.
        Connection c(options_.dataPath, false);
        for (const auto& ix : indexes_) {
            const auto t0 = std::chrono::steady_clock::now();
            std::string cols, types, gen, genNew, genOld, match;
            // Each piece ends in ", " because the SQL places id after it. The match condition
            // recomputes the old key from OLD.fields, and with it the delete and update triggers
            // find the row to remove.
            for (std::size_t i = 0; i < ix.fields.size(); ++i) {
                cols += ix.Column(i) + ", ";
                types += ix.Column(i) + (ix.fields[i].text ? " TEXT NOT NULL, " : " INTEGER NOT NULL, ");
                gen += ix.Generator(i, "fields") + ", ";
                genNew += ix.Generator(i, "NEW.fields") + ", ";
                match += fmt::format(" AND {}={}", ix.Column(i), ix.Generator(i, "OLD.fields"));
            }
            const std::string t = ix.name;
            bool made = false;
            try {
                // Takes the write lock at once and makes table, triggers and first fill one unit.
                // Without that, a write could fall between the fill and the triggers, and an
                // interrupted fill would leave a table that the next start takes for complete.
                c.Exec("BEGIN IMMEDIATE");
                {
                    Statement exists(c.Handle(), "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1");
                    exists.Bind(1, t);
                    made = !exists.Step();
                    exists.Run();
                }
                // With a NULL first key the insert and update triggers store no row. On the delete
                // side NULL equals nothing, so removing a document that was not kept changes
                // nothing.
                const std::string present = ix.Generator(0, "NEW.fields") + " IS NOT NULL";
                // WITHOUT ROWID makes the table its own primary-key tree, so a range of keys is
                // read without a second lookup. An update deletes the old row and inserts a new
                // one, because the values are part of the key. IF NOT EXISTS keeps what an earlier
                // start made: a changed expression in Generator takes effect on an existing
                // database only under a new table name.
                const std::string ddl = fmt::format(
                    "CREATE TABLE IF NOT EXISTS {0}(db TEXT NOT NULL, parent TEXT NOT NULL, {1}id TEXT NOT NULL, "
                    "PRIMARY KEY(db, parent, {2}id)) WITHOUT ROWID;"
                    "CREATE TRIGGER IF NOT EXISTS {0}_insert AFTER INSERT ON documents WHEN {3} BEGIN "
                    "INSERT OR REPLACE INTO {0}(db, parent, {2}id) VALUES(NEW.db, NEW.parent, {4}NEW.id); END;"
                    "CREATE TRIGGER IF NOT EXISTS {0}_delete AFTER DELETE ON documents BEGIN "
                    "DELETE FROM {0} WHERE db=OLD.db AND parent=OLD.parent{5} AND id=OLD.id; END;"
                    "CREATE TRIGGER IF NOT EXISTS {0}_update AFTER UPDATE OF fields ON documents BEGIN "
                    "DELETE FROM {0} WHERE db=OLD.db AND parent=OLD.parent{5} AND id=OLD.id; "
                    "INSERT OR REPLACE INTO {0}(db, parent, {2}id) SELECT NEW.db, NEW.parent, {4}NEW.id WHERE {3}; END;",
                    t, types, cols, present, genNew, match);
                c.Exec(ddl.c_str());
                // A table that was already there is not filled again: its triggers are stored in
                // the database file and have followed the writes since, also while no console was
                // running.
                if (made) {
                    const std::string fill = fmt::format(
                        "INSERT OR REPLACE INTO {0}(db, parent, {1}id) SELECT db, parent, {2}id FROM documents WHERE {3} IS NOT NULL",
                        t, cols, gen, ix.Generator(0, "fields"));
                    c.Exec(fill.c_str());
                }
                c.Exec("COMMIT");
            } catch (const SqliteError& e) {
                // A rollback can fail as well, for instance when SQLite has already undone the
                // transaction; that error is dropped so that the first one, which names the cause,
                // is reported.
                try {
                    c.Exec("ROLLBACK");
                } catch (const SqliteError&) {
                }
                throw std::runtime_error(fmt::format("cannot make the console's index {}: {}", ix.Text(), e.what()));
            }
            const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (log_ && made) log_->info("console: index {} made in {:.1f} s", ix.Text(), secs);
        }
        // An index made over a large collection fills the WAL; it is copied back now rather than at
        // the next write.
        c.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    readers_ = std::make_unique<ReadPool>(options_.dataPath);
}

Admin::~Admin() = default;

bool Admin::IsConsolePath(std::string_view path) { return path == "/console" || path.starts_with("/console/"); }

bool Admin::Answers(const HttpRequest& req) const {
    // Loopback is answered whatever the options say. Other local addresses must be listed exactly
    // or covered by "*"; an unknown (empty) local address matches "*" alone.
    if (IsLoopback(req.localAddress)) return true;
    for (const auto& h : options_.hosts)
        if (h == "*" || (!req.localAddress.empty() && h == req.localAddress)) return true;
    return false;
}

// Turns failures into answers. An ApiError carries a text meant for the client and is passed on,
// while SQLite and other errors are logged with their detail and answered with a fixed text. The
// path must satisfy IsConsolePath, as the prefix is cut off by length: 13 characters for
// "/console/api/".
HttpResponse Admin::Handle(const HttpRequest& req) {
    std::string_view target = req.target;
    std::string_view path = target.substr(0, target.find('?'));
    std::string_view query = path.size() < target.size() ? target.substr(path.size() + 1) : std::string_view();
    try {
        if (!Answers(req))
            throw NotFound(fmt::format("The requested URL {} was not found on this server.", Utf8Prefix(path, 200)));
        if (path.starts_with("/console/api/")) return Api(req, path.substr(13), query);
        if (req.method != "GET" && req.method != "HEAD") {
            HttpResponse r = ErrorResponse(ApiError(405, "INVALID_ARGUMENT", "The console's pages are only read."));
            r.close = true;
            return r;
        }
        return Static(path);
    } catch (const ApiError& e) {
        return ErrorResponse(e);
    } catch (const SqliteError& e) {
        if (log_) log_->error("console: {}", e.what());
        return ErrorResponse(Unavailable("The database cannot be read just now."));
    } catch (const std::exception& e) {
        if (log_) log_->error("console: {}", e.what());
        return ErrorResponse(Internal("Internal error."));
    }
}

HttpResponse Admin::Static(std::string_view path) const {
    std::string rel = path == "/console" || path == "/console/" ? std::string("index.html") : std::string(path.substr(9));
    // Only plain names below the folder: no "..", no hidden files, nothing the request could steer elsewhere.
    auto parts = SplitList(rel, '/');
    bool ok = !parts.empty() && rel.size() < 200;
    for (const auto& p : parts)
        ok = ok && p[0] != '.' && std::all_of(p.begin(), p.end(), [](char c) {
                 return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
             });
    if (!ok) throw NotFound("No such page of the console.");
    const fs::path file = fs::path(options_.staticDir) / rel;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > kMaxStaticBytes) throw NotFound("No such page of the console.");
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    HttpResponse r;
    r.body = ss.str();
    r.contentType = ContentType(file);
    // The start page is not stored at all. The other files may be kept, but no-cache makes the
    // browser ask again before it uses them.
    r.headers.push_back({"Cache-Control", rel == "index.html" ? "no-store" : "no-cache"});
    r.headers.push_back({"X-Content-Type-Options", "nosniff"});
    r.headers.push_back({"X-Frame-Options", "DENY"});
    r.headers.push_back({"Referrer-Policy", "no-referrer"});
    // The page loads nothing from elsewhere and runs no inline script; the chart library sets styles.
    r.headers.push_back({"Content-Security-Policy",
                         "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
                         "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'self'"});
    return r;
}

// Finds the live session a request's cookie names and returns a copy, so the caller holds no lock
// and can keep using it after another request signs the session out. No valid cookie gives
// nullopt, which for the reads is no error.
std::optional<Admin::Session> Admin::SessionOf(const HttpRequest& req) {
    const std::string* cookies = req.Header("Cookie");
    if (!cookies) return std::nullopt;
    for (const std::string& c : SplitList(*cookies, ';')) {
        auto eq = c.find('=');
        if (eq == std::string::npos || Trim(c.substr(0, eq)) != kCookie) continue;
        const std::string value = Trim(c.substr(eq + 1));
        std::lock_guard lock(sessionsMutex_);
        auto it = sessions_.find(value);
        if (it == sessions_.end()) continue;
        // The end of a session is fixed at sign-in and not moved by use. An expired one is removed
        // when its cookie turns up here, or at the next sign-in.
        if (it->second.expires < std::chrono::steady_clock::now()) {
            sessions_.erase(it);
            continue;
        }
        return it->second;
    }
    return std::nullopt;
}

// The gate before each changing request except the sign-in itself: POST, then a live session, then
// the session's CSRF token in a header, then the Origin if there is one. It returns the session,
// whose label names the operator in the log.
Admin::Session Admin::RequireAction(const HttpRequest& req) {
    if (req.method != "POST") throw ApiError(405, "INVALID_ARGUMENT", "Actions are POST requests.");
    auto s = SessionOf(req);
    if (!s) throw Forbidden("Sign in with the admin key first: the console is read-only without it.");
    // The browser adds the cookie by itself, whereas the token has to be set by script that has
    // read it from this console's answers.
    const std::string* token = req.Header("X-CSRF-Token");
    if (!token || !SameSecret(*token, s->csrf)) throw Forbidden("The request carries no valid CSRF token.");
    // A browser names the page a request comes from; a page of another site is refused even if it
    // somehow had the token.
    if (const std::string* origin = req.Header("Origin"); origin && !origin->empty()) {
        const std::string* host = req.Header("Host");
        // Origin holds the scheme and Host does not, so both schemes are compared. Host must be
        // the name the browser used: a proxy in front that rewrites it would make these requests
        // fail.
        if (!host || (*origin != "http://" + *host && *origin != "https://" + *host))
            throw Forbidden("The request comes from another site.");
    }
    return *s;
}

void Admin::LogAction(const Session& who, const HttpRequest& req, const std::string& what) {
    if (log_) log_->info("console action by {} from {}: {}", who.label, req.remoteAddress, ValidUtf8(Utf8Prefix(what, 600)));
}

HttpResponse Admin::SignIn(const HttpRequest& req) {
    if (req.method != "POST") throw ApiError(405, "INVALID_ARGUMENT", "Sign in with a POST.");
    Json body = Json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("key") || !body["key"].is_string())
        throw InvalidArgument("Sign in with {\"key\": \"the admin key\"}.");
    if (!SameSecret(Trim(body["key"].get<std::string>()), key_)) {
        if (log_) log_->warn("console: a sign-in with a wrong key from {}", req.remoteAddress);
        throw Forbidden("That is not the admin key.");
    }
    // Three random values with separate jobs: the label appears in the log and in bans, the CSRF
    // token goes to the page's script, and the cookie value is the key of the session table. The
    // cookie value is not stored in the Session, so it cannot slip out with the label.
    Session s;
    s.label = "operator-" + RandomToken(6);
    s.csrf = RandomToken(32);
    s.expires = std::chrono::steady_clock::now() + kSessionLifetime;
    const std::string cookie = RandomToken(32);
    {
        std::lock_guard lock(sessionsMutex_);
        const auto now = std::chrono::steady_clock::now();
        // Expired sessions go first, so one that is still live is dropped only when the table is
        // really full. All sessions last equally long, so the earliest expiry belongs to the
        // oldest sign-in.
        for (auto it = sessions_.begin(); it != sessions_.end();) it = it->second.expires < now ? sessions_.erase(it) : std::next(it);
        if (sessions_.size() >= kMaxSessions) {
            auto oldest = std::min_element(sessions_.begin(), sessions_.end(),
                                           [](const auto& a, const auto& b) { return a.second.expires < b.second.expires; });
            sessions_.erase(oldest);
        }
        sessions_[cookie] = s;
    }
    if (log_) log_->info("console: {} signed in from {}", s.label, req.remoteAddress);
    HttpResponse r = JsonResponse(Answer({{"signedIn", true}, {"who", s.label}, {"csrf", s.csrf}}));
    // HttpOnly keeps the cookie from scripts and SameSite=Strict keeps it off requests that other
    // sites start. Max-Age equals the server's lifetime, so both sides forget the session at about
    // the same time.
    r.headers.push_back({"Set-Cookie", fmt::format("{}={}; Path=/console; HttpOnly; SameSite=Strict; Max-Age={}", kCookie, cookie,
                                                   std::chrono::duration_cast<std::chrono::seconds>(kSessionLifetime).count())});
    return r;
}

HttpResponse Admin::SignOut(const HttpRequest& req) {
    Session who = RequireAction(req);
    {
        std::lock_guard lock(sessionsMutex_);
        // Searched by label because the copy RequireAction returns does not hold the cookie value
        // that keys the map; the random label is enough to tell sessions apart.
        for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
            if (it->second.label == who.label) {
                sessions_.erase(it);
                break;
            }
    }
    LogAction(who, req, "signed out");
    HttpResponse r = JsonResponse(Answer({{"signedIn", false}}));
    // An empty value with Max-Age=0 makes the browser delete the cookie. Path has to be the same
    // as at sign-in, or the browser would treat it as a different cookie.
    r.headers.push_back({"Set-Cookie", fmt::format("{}=; Path=/console; HttpOnly; SameSite=Strict; Max-Age=0", kCookie)});
    return r;
}

// Picks the handler by the name after /console/api/. The order matters: actions come before the
// GET test because they are POST requests and check that themselves, and "get" is the one read
// that may be a POST. Reads below do not ask for a session, so a new action must call
// RequireAction here before its handler.
HttpResponse Admin::Api(const HttpRequest& req, std::string_view name, std::string_view query) {
    const bool get = req.method == "GET" || req.method == "HEAD";
    if (name == "signin") return SignIn(req);
    if (name == "signout") return SignOut(req);
    // Lets a reloaded page learn whether it is still signed in and get its CSRF token back, which
    // it cannot take from the HttpOnly cookie.
    if (name == "session") {
        auto s = SessionOf(req);
        Json j = {{"signedIn", s.has_value()}};
        if (s) {
            j["who"] = s->label;
            j["csrf"] = s->csrf;  // to this page's script only: other sites can neither send the cookie nor read this
        }
        return JsonResponse(Answer(j));
    }
    if (name == "delete") {
        Session who = RequireAction(req);
        return JsonResponse(Delete(who, req));
    }
    if (name == "ban") {
        Session who = RequireAction(req);
        return JsonResponse(BanDevice(who, req));
    }
    if (name == "unban") {
        Session who = RequireAction(req);
        return JsonResponse(Unban(who, req));
    }
    // Sent as a POST because its list of paths may be too long for a URL. It changes nothing and
    // needs no session; a GET of this name falls through to the 404 at the end.
    if (name == "get" && req.method == "POST") return JsonResponse(GetMany(req.body));
    if (!get) throw ApiError(405, "INVALID_ARGUMENT", "This part of the console's API is only read (GET).");
    if (name == "page") return JsonResponse(Page(query));
    if (name == "rank") return JsonResponse(Rank(query));
    if (name == "search") return JsonResponse(Search(query));
    if (name == "list") return JsonResponse(ListPrefix(query));
    if (name == "parents") return JsonResponse(Parents(query));
    if (name == "databases") return JsonResponse(Databases());
    if (name == "events") return JsonResponse(Events(query));
    if (name == "health") return JsonResponse(Health());
    if (name == "checks") return JsonResponse(Checks(query));
    if (name == "bans") return JsonResponse(Bans(query));
    if (name == "indexes") {
        Json list = Json::array();
        for (const auto& ix : indexes_) list.push_back(ix.Text());
        return JsonResponse(Answer({{"indexes", list}}));
    }
    throw NotFound("No such part of the console's API.");
}

// Brings the wanted order into its standard spelling and looks for a declared index with the same
// one. There is no fallback to a scan: an undeclared order is refused with the option that would
// add it. The reference points into indexes_, which the constructor fills.
const ConsoleIndex& Admin::IndexFor(const std::string& order) const {
    std::string wanted;
    try {
        wanted = ConsoleIndex::Parse(order).Text();
    } catch (const std::runtime_error& e) {
        throw InvalidArgument(e.what());
    }
    for (const auto& ix : indexes_)
        if (ix.Text() == wanted) return ix;
    throw FailedPrecondition(fmt::format("No index keeps the order \"{}\": start the server with --console-index \"{}\".",
                                         Utf8Prefix(order, 100), wanted));
}

namespace {

// A page's continuation: the rank of its last row and that row's key.
std::string PageToken(std::int64_t rank, const Json& key) {
    Json t = Json::array({rank});
    for (const auto& k : key) t.push_back(k);
    return Base64Url(t.dump());
}

// Binds the key's values to consecutive parameters from `first` on, integers as integers and the
// rest as text. A value of another JSON type would throw, which is why Page checks a token's types
// before it gets here.
void BindKey(Statement& s, int first, const Json& key) {
    int i = first;
    for (const auto& k : key) {
        if (k.is_number_integer()) s.Bind(i++, k.get<std::int64_t>());
        else s.Bind(i++, k.get<std::string>());
    }
}

}  // namespace

// Returns one page of a collection in a declared order. The page is a range of the key table
// joined to the documents, starting just after the key in the token, so a late page costs no more
// than the first and rows added or removed elsewhere do not make it repeat or skip any.
std::string Admin::Page(std::string_view query) {
    Params p(query);
    const std::string db = Database(p);
    const std::string collection = Collection(p.Required("collection"));
    const ConsoleIndex& ix = IndexFor(p.Required("order"));
    const auto limit = p.Int("pageSize", 50, 1, kMaxPage);
    std::int64_t rank = 0;
    Json after;  // the key of the last row shown: values..., id
    if (std::string token = p.Get("pageToken"); !token.empty()) {
        auto raw = FromBase64Url(token);
        Json t = raw ? Json::parse(*raw, nullptr, false) : Json();
        // The token comes back from the client, so its shape is checked against this index: the
        // rank, one value per field, then the id. One field makes three entries. A token of an
        // order with other field counts or types is refused.
        if (!t.is_array() || t.size() != ix.fields.size() + 2 || !t[0].is_number_integer()) throw InvalidArgument("The page token is invalid.");
        rank = t[0].get<std::int64_t>();
        for (std::size_t i = 0; i < ix.fields.size(); ++i)
            if (ix.fields[i].text ? !t[i + 1].is_string() : !t[i + 1].is_number_integer()) throw InvalidArgument("The page token is invalid.");
        if (!t.back().is_string()) throw InvalidArgument("The page token is invalid.");
        after = Json(t.begin() + 1, t.end());
    }
    std::string keyCols, values;
    for (std::size_t i = 0; i < ix.fields.size(); ++i) {
        keyCols += "k." + ix.Column(i) + ", ";
        values += fmt::format("?{}, ", i + 3);
    }
    // The list of key columns ends in a comma, and the literal 0 closes it. Results are read by
    // position: 0 id, 1 fields, 2 and 3 the times, and the key columns from 4 on.
    std::string sql = fmt::format(
        "SELECT k.id, d.fields, d.create_us, d.update_us, {}0 FROM {} k JOIN documents d ON d.db=k.db AND d.parent=k.parent "
        "AND d.id=k.id WHERE k.db=?1 AND k.parent=?2",
        keyCols, ix.name);
    // The row-value comparison goes left to right, as the primary key does. With one field it
    // reads (k1, id) > (?3, ?4), so after (-500,"b") come the other 500s with a higher id, then
    // lower scores.
    if (!after.is_null()) sql += fmt::format(" AND ({}k.id) > ({}?{})", keyCols, values, ix.fields.size() + 3);
    // One row more than asked for is fetched. It is not returned; its presence shows that another
    // page exists.
    sql += fmt::format(" ORDER BY {}k.id LIMIT {}", keyCols, limit + 1);
    auto lease = readers_->Acquire();
    Statement s(lease.Handle(), sql.c_str());
    StatementScope scope(s);
    s.Bind(1, db).Bind(2, collection);
    if (!after.is_null()) BindKey(s, 3, after);
    Json docs = Json::array();
    Json lastKey;
    bool more = false;
    while (s.Step()) {
        if (static_cast<std::int64_t>(docs.size()) == limit) {
            more = true;
            break;
        }
        StoredDocument d{std::string(s.Text(0)), true, std::string(s.Text(1)), s.Int(2), s.Int(3)};
        Json doc = DocumentJson(db, collection, d);
        // Numbered on from the token's rank and not counted anew: after a token with rank 50 the
        // first row here is 51. Rank gives a document's present place.
        doc["rank"] = rank + static_cast<std::int64_t>(docs.size()) + 1;
        lastKey = Json::array();
        for (std::size_t i = 0; i < ix.fields.size(); ++i) {
            if (ix.fields[i].text) lastKey.push_back(std::string(s.Text(static_cast<int>(4 + i))));
            else lastKey.push_back(s.Int(static_cast<int>(4 + i)));
        }
        lastKey.push_back(d.id);
        docs.push_back(std::move(doc));
    }
    s.Run();
    Json out = {{"documents", docs}, {"order", ix.Text()}};
    if (more) out["nextPageToken"] = PageToken(rank + static_cast<std::int64_t>(docs.size()), lastKey);
    return Answer(out);
}

// A document's place in a declared order. There are three answers: found false when it does not
// exist, a null rank when it lacks the order's first field and so has no key row, and otherwise
// one more than the number of keys below its own.
std::string Admin::Rank(std::string_view query) {
    Params p(query);
    const std::string db = Database(p);
    const std::string collection = Collection(p.Required("collection"));
    const ConsoleIndex& ix = IndexFor(p.Required("order"));
    const std::string id = p.Required("id");
    ValidateResourceId(id);
    std::string keyCols, values;
    for (std::size_t i = 0; i < ix.fields.size(); ++i) {
        keyCols += ix.Column(i) + ", ";
        values += fmt::format("?{}, ", i + 3);
    }
    auto lease = readers_->Acquire();
    Json key = Json::array();
    Json doc;
    {
        const std::string sql = fmt::format(
            "SELECT d.id, d.fields, d.create_us, d.update_us, {}k.id IS NOT NULL FROM documents d LEFT JOIN {} k ON k.db=d.db "
            "AND k.parent=d.parent AND k.id=d.id WHERE d.db=?1 AND d.parent=?2 AND d.id=?3",
            [&] {
                std::string c;
                for (std::size_t i = 0; i < ix.fields.size(); ++i) c += "k." + ix.Column(i) + ", ";
                return c;
            }(),
            ix.name);
        Statement s(lease.Handle(), sql.c_str());
        StatementScope scope(s);
        s.Bind(1, db).Bind(2, collection).Bind(3, id);
        if (!s.Step()) return Answer({{"found", false}});
        StoredDocument d{std::string(s.Text(0)), true, std::string(s.Text(1)), s.Int(2), s.Int(3)};
        doc = DocumentJson(db, collection, d);
        // The column after the key columns tells whether the LEFT JOIN found a key row.
        if (s.Int(static_cast<int>(4 + ix.fields.size())) == 0) {
            s.Run();
            return Answer({{"found", true}, {"document", doc}, {"rank", nullptr}});  // not in this order
        }
        for (std::size_t i = 0; i < ix.fields.size(); ++i) {
            if (ix.fields[i].text) key.push_back(std::string(s.Text(static_cast<int>(4 + i))));
            else key.push_back(s.Int(static_cast<int>(4 + i)));
        }
        key.push_back(d.id);
        s.Run();
    }
    // Those ahead of it: a count over the key table, below the key.
    const std::string sql = fmt::format("SELECT count(*) FROM {} WHERE db=?1 AND parent=?2 AND ({}id) < ({}?{})", ix.name, keyCols,
                                        values, ix.fields.size() + 3);
    Statement c(lease.Handle(), sql.c_str());
    StatementScope scope(c);
    c.Bind(1, db).Bind(2, collection);
    BindKey(c, 3, key);
    c.Step();
    // With keys (-700,"x"), (-500,"a") and (-500,"b"), the last has two ahead and rank 3. Ties are
    // split by id, so equal scores get different ranks, matching the numbers Page gives.
    const std::int64_t ahead = c.Int(0);
    c.Run();
    doc["rank"] = ahead + 1;
    return Answer({{"found", true}, {"document", doc}, {"rank", ahead + 1}});
}

// Finds documents whose text field starts with a prefix, case-sensitively, through an index whose
// first field is that text. An empty prefix lists from the start. There is no continuation token;
// the limit is at most 100.
std::string Admin::Search(std::string_view query) {
    Params p(query);
    const std::string db = Database(p);
    const std::string collection = Collection(p.Required("collection"));
    const std::string field = p.Required("field");
    const std::string prefix = p.Get("prefix");
    const auto limit = p.Int("limit", 20, 1, 100);
    const ConsoleIndex* ix = nullptr;
    // Only the first field will do, as the key table is sorted by k1 first. If several indexes
    // start with the field, the last one declared is used.
    for (const auto& i : indexes_)
        if (i.fields[0].text && i.fields[0].name == field) ix = &i;
    if (!ix)
        throw FailedPrecondition(fmt::format("No index keeps the text field \"{0}\": start the server with --console-index \"{0}:string\".",
                                             Utf8Prefix(field, 64)));
    const std::string sql = fmt::format(
        "SELECT k.id, d.fields, d.create_us, d.update_us FROM {} k JOIN documents d ON d.db=k.db AND d.parent=k.parent AND "
        "d.id=k.id WHERE k.db=?1 AND k.parent=?2 AND k.k1 >= ?3 AND k.k1 < ?4 ORDER BY k.k1, k.id LIMIT ?5",
        ix->name);
    auto lease = readers_->Acquire();
    Statement s(lease.Handle(), sql.c_str());
    StatementScope scope(s);
    // The byte 0xFF does not occur in UTF-8, so prefix + 0xFF sorts above every text that begins
    // with the prefix: "ab" covers "ab" and "abz" but not "ac".
    s.Bind(1, db).Bind(2, collection).Bind(3, prefix).Bind(4, prefix + "\xff").Bind(5, limit);
    Json docs = Json::array();
    while (s.Step()) docs.push_back(DocumentJson(db, collection, {std::string(s.Text(0)), true, std::string(s.Text(1)), s.Int(2), s.Int(3)}));
    return Answer({{"documents", docs}});
}

// Lists documents whose id starts with a prefix, by the same kind of bounds as Search but on the
// documents table itself, so no console index has to be declared.
std::string Admin::ListPrefix(std::string_view query) {
    Params p(query);
    const std::string db = Database(p);
    const std::string collection = Collection(p.Required("collection"));
    const std::string prefix = p.Get("prefix");
    const auto limit = p.Int("limit", 50, 1, kMaxPage);
    auto lease = readers_->Acquire();
    Statement s(lease.Handle(),
                "SELECT id, fields, create_us, update_us FROM documents WHERE db=?1 AND parent=?2 AND id>=?3 AND id<?4 ORDER BY id LIMIT ?5");
    StatementScope scope(s);
    s.Bind(1, db).Bind(2, collection).Bind(3, prefix).Bind(4, prefix + "\xff").Bind(5, limit);
    Json docs = Json::array();
    while (s.Step()) docs.push_back(DocumentJson(db, collection, {std::string(s.Text(0)), true, std::string(s.Text(1)), s.Int(2), s.Int(3)}));
    return Answer({{"documents", docs}});
}

// Lists the distinct collection paths that begin with a prefix, up to the limit, without reading
// the documents in them.
std::string Admin::Parents(std::string_view query) {
    Params p(query);
    const std::string db = Database(p);
    const std::string prefix = p.Required("prefix");
    const auto limit = p.Int("limit", 100, 1, 500);
    auto lease = readers_->Acquire();
    // One index step per collection: from each collection path to the next one after it (the path
    // with a NUL appended is the least text above it).
    Statement s(lease.Handle(), "SELECT parent FROM documents WHERE db=?1 AND parent>=?2 AND parent<?3 ORDER BY parent LIMIT 1");
    Json out = Json::array();
    std::string from = prefix;
    while (static_cast<std::int64_t>(out.size()) < limit) {
        StatementScope scope(s);
        s.Bind(1, db).Bind(2, from).Bind(3, prefix + "\xff");
        if (!s.Step()) break;
        std::string parent(s.Text(0));
        s.Run();
        // The next step starts just above the path found: after "users/u1/notes" all its documents
        // are passed over at once, and the next path, if any, is found. This also makes the loop
        // end, since the start rises each time.
        from = parent + std::string(1, '\0');
        out.push_back(parent);
    }
    return Answer({{"collections", out}});
}

// Steps from one database name to the next, as Parents does with paths. Names that do not start
// with "projects/" are passed over and do not count towards the 50.
std::string Admin::Databases() {
    auto lease = readers_->Acquire();
    Statement s(lease.Handle(), "SELECT db FROM documents WHERE db>?1 ORDER BY db LIMIT 1");
    Json out = Json::array();
    std::string from;
    while (out.size() < 50) {
        StatementScope scope(s);
        s.Bind(1, from);
        if (!s.Step()) break;
        from = std::string(s.Text(0));
        s.Run();
        if (from.starts_with("projects/")) out.push_back(from);
    }
    return Answer({{"databases", out}});
}

// Fetches up to 300 documents by path in one request. The answers keep the order of the request,
// and a document that does not exist is marked missing instead of being left out, so the n-th
// answer belongs to the n-th path. One malformed path refuses the whole request.
std::string Admin::GetMany(std::string_view body) {
    Json j = Json::parse(body, nullptr, false);
    if (!j.is_object() || !j.contains("database") || !j["database"].is_string() || !j.contains("paths") || !j["paths"].is_array() ||
        j["paths"].size() > kMaxPage)
        throw InvalidArgument("Give {\"database\": ..., \"paths\": [up to 300 document paths]}.");
    Params dbp("");
    dbp.values["database"] = j["database"].get<std::string>();
    const std::string database = Database(dbp);
    Json docs = Json::array();
    for (const auto& pj : j["paths"]) {
        if (!pj.is_string()) throw InvalidArgument("Every path is a text.");
        auto parts = SplitList(pj.get<std::string>(), '/');
        if (parts.empty() || parts.size() % 2 != 0) throw InvalidArgument("Every path names a document.");
        for (const auto& s : parts) ValidateResourceId(s);
        const std::string id = parts.back();
        parts.pop_back();
        std::string parent;
        for (const auto& s : parts) parent += (parent.empty() ? "" : "/") + s;
        // Read through the Store, not over a connection leased from readers_.
        auto d = store_.Get(database, parent, id);
        if (d && d->exists) docs.push_back(DocumentJson(database, parent, *d));
        else docs.push_back({{"name", database + "/documents/" + pj.get<std::string>()}, {"missing", true}});
    }
    return Answer({{"documents", docs}});
}

// Computes usage figures from a collection of event documents in one pass: sessions, runs and
// median length per day, retention by first day, and the share of runs that reached each
// threshold. The field and event names come from the query, so other event layouts can be read.
// Nothing is kept between requests, and each one reads up to kMaxEventsScanned documents.
std::string Admin::Events(std::string_view query) {
    Params p(query);
    const std::string db = Database(p);
    const std::string collection = Collection(p.Get("collection", "analytics"));
    // An empty name passes: for "length" and "milestone" it means the figure is not wanted.
    auto ident = [&](const char* k, const char* fallback) {
        std::string v = p.Get(k, fallback);
        if (!v.empty() && !IsIdentifier(v)) throw InvalidArgument(fmt::format("\"{}\" must be a field name (letters, digits, _).", k));
        return v;
    };
    // Field names go into the query's JSON paths: identifiers only.
    const std::string nameField = ident("nameField", "eventName");
    const std::string timeField = ident("timeField", "timestamp");
    const std::string paramsField = ident("paramsField", "parameters");
    const std::string lengthParam = ident("length", "");
    const std::string milestoneParam = ident("milestone", "");
    const std::vector<std::string> sessionNames = SplitList(p.Get("sessions"), ',');
    const std::string runName = p.Get("runs");
    std::vector<std::int64_t> thresholds;
    for (const auto& t : SplitList(p.Get("thresholds"), ',')) {
        std::int64_t v = 0;
        auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        if (ec != std::errc() || ptr != t.data() + t.size()) throw InvalidArgument("\"thresholds\" are whole numbers.");
        thresholds.push_back(v);
    }
    if (thresholds.size() > 64) throw InvalidArgument("At most 64 thresholds.");
    std::sort(thresholds.begin(), thresholds.end());
    const int days = static_cast<int>(p.Int("days", 30, 1, 366));
    const int today = Today();
    // Both ends are included: 30 days means today and the 29 before it.
    const int firstDay = today - days + 1;

    // Numbers may be stored as doubleValue or as integerValue, so both are tried. A parameter that
    // was not asked for becomes the literal NULL, which keeps the column positions read below the
    // same.
    auto number = [&](const std::string& param) {
        if (param.empty()) return std::string("NULL");
        return fmt::format("COALESCE(json_extract(fields,'$.{0}.mapValue.fields.{1}.doubleValue'),"
                           "json_extract(fields,'$.{0}.mapValue.fields.{1}.integerValue'))",
                           paramsField, param);
    };
    const std::string sql = fmt::format(
        "SELECT id, json_extract(fields,'$.{}.stringValue'), json_extract(fields,'$.{}.timestampValue'), create_us, {}, {} "
        "FROM documents WHERE db=?1 AND parent=?2 LIMIT ?3",
        nameField, timeField, number(lengthParam), number(milestoneParam));

    struct DayStats {
        std::uint64_t sessions = 0, runs = 0;
        std::vector<double> lengths;
    };
    std::map<int, DayStats> perDay;
    std::unordered_map<std::string, std::set<int>> activeDays;  // user → days with any event
    std::vector<double> lengths;
    std::vector<double> milestoneValues;
    std::size_t scanned = 0;
    bool truncated = false;
    {
        auto lease = readers_->Acquire();
        Statement s(lease.Handle(), sql.c_str());
        StatementScope scope(s);
        // One row over the cap is requested, so that reading it proves there was more. There is no
        // ORDER BY, so which documents a truncated answer covers is up to SQLite.
        s.Bind(1, db).Bind(2, collection).Bind(3, static_cast<std::int64_t>(kMaxEventsScanned + 1));
        while (s.Step()) {
            if (++scanned > kMaxEventsScanned) {
                truncated = true;
                --scanned;
                break;
            }
            std::string_view id = s.Text(0);
            // The user is the id up to its first underscore: "u1_17" belongs to "u1". An id
            // without one is taken whole.
            const std::string user(id.substr(0, id.find('_')));
            std::optional<int> day = DayNumber(s.Text(2));
            // Without a readable event time the document's creation day stands in: 86,400,000,000
            // microseconds make a day.
            if (!day) day = static_cast<int>(s.Int(3) / 86'400'000'000LL);
            // Recorded before the window is applied. Otherwise a user who first came earlier and
            // returned within the window would be taken for new and land in the wrong cohort.
            activeDays[user].insert(*day);
            if (*day < firstDay || *day > today) continue;
            const std::string_view name = s.Text(1);
            DayStats& ds = perDay[*day];
            if (std::find(sessionNames.begin(), sessionNames.end(), name) != sessionNames.end()) ++ds.sessions;
            if (!runName.empty() && name == runName) {
                ++ds.runs;
                // A run without a finite length still counts as a run but stays out of the
                // medians.
                if (std::string_view l = s.Text(4); !l.empty()) {
                    const double v = std::strtod(std::string(l).c_str(), nullptr);
                    if (std::isfinite(v)) {
                        ds.lengths.push_back(v);
                        lengths.push_back(v);
                    }
                }
                std::string_view m = s.Text(5);
                // A run without the milestone value counts as 0, so that it stays in the total the
                // shares are taken from.
                milestoneValues.push_back(m.empty() ? 0.0 : std::strtod(std::string(m).c_str(), nullptr));
            }
        }
        s.Run();
    }
    Json dayRows = Json::array();
    // Days without events get a row of zeros too, so the list has exactly `days` rows and a chart
    // has no gaps.
    for (int d = firstDay; d <= today; ++d) {
        auto it = perDay.find(d);
        Json row = {{"day", DayText(d)}, {"sessions", 0}, {"runs", 0}, {"medianLength", nullptr}};
        if (it != perDay.end()) {
            row["sessions"] = it->second.sessions;
            row["runs"] = it->second.runs;
            if (!it->second.lengths.empty()) row["medianLength"] = Median(it->second.lengths);
        }
        dayRows.push_back(std::move(row));
    }
    // Cohorts by first day: of those who first came that day, the share back one and seven days later
    // (null while that day has not come yet).
    std::map<int, std::array<std::uint64_t, 3>> cohorts;
    // The sets are sorted, so the first element is the user's first day. A user seen on days 100,
    // 101 and 107 adds one to each of the three counts of cohort 100; one seen on 100 and 102 adds
    // to the first only.
    for (const auto& [user, set] : activeDays) {
        const int first = *set.begin();
        if (first < firstDay || first > today) continue;
        auto& c = cohorts[first];
        ++c[0];
        if (set.count(first + 1)) ++c[1];
        if (set.count(first + 7)) ++c[2];
    }
    Json retention = Json::array();
    for (const auto& [first, c] : cohorts) {
        Json row = {{"day", DayText(first)}, {"users", c[0]}};
        // The divisor is at least 1, since a cohort exists only once a user has been counted into
        // it. When the later day is today, the share is of a day still going on and may rise.
        row["day1"] = first + 1 <= today ? Json(static_cast<double>(c[1]) / static_cast<double>(c[0])) : Json();
        row["day7"] = first + 7 <= today ? Json(static_cast<double>(c[2]) / static_cast<double>(c[0])) : Json();
        retention.push_back(std::move(row));
    }
    Json milestones = Json::array();
    for (std::int64_t t : thresholds) {
        // Each threshold counts the runs at or above it, so the shares fall as thresholds rise:
        // values 0, 10 and 25 give 2 of 3 for threshold 10 and 1 of 3 for 20.
        const auto reached = std::count_if(milestoneValues.begin(), milestoneValues.end(), [&](double v) { return v >= static_cast<double>(t); });
        milestones.push_back({{"threshold", t},
                              {"runs", reached},
                              {"share", milestoneValues.empty() ? 0.0 : static_cast<double>(reached) / static_cast<double>(milestoneValues.size())}});
    }
    std::uint64_t runs = 0, sessions = 0;
    for (const auto& [d, ds] : perDay) {
        runs += ds.runs;
        sessions += ds.sessions;
    }
    // Runs, sessions and medianLength cover the window of days, while users counts everyone among
    // the scanned documents, whatever the day.
    return Answer({{"days", dayRows},
                   {"retention", retention},
                   {"milestones", milestones},
                   {"runs", runs},
                   {"sessions", sessions},
                   {"users", activeDays.size()},
                   {"medianLength", lengths.empty() ? Json() : Json(Median(lengths))},
                   {"scanned", scanned},
                   {"truncated", truncated}});
}

// A snapshot for the operator: the last 60 seconds of request metrics, file sizes, connections and
// the uptime since this object was made.
std::string Admin::Health() {
    Metrics::Summary m = metrics_.Summarize(60);
    Json seconds = Json::array();
    for (const auto& s : m.seconds) {
        Json by = Json::object();
        for (const auto& [status, n] : s.byStatus) by[std::to_string(status)] = n;
        seconds.push_back({{"t", s.unixSecond}, {"byStatus", by}});
    }
    std::error_code ec;
    // A file that is missing or cannot be examined counts as 0 bytes; the -wal file is not there
    // at all times.
    auto size = [&](const std::string& f) -> std::int64_t {
        auto n = fs::file_size(f, ec);
        return ec ? 0 : static_cast<std::int64_t>(n);
    };
    Json verifier = nullptr;
    if (probes_.verifier) {
        auto q = probes_.verifier();
        // The probe gives running, waiting and concurrency in that order. A concurrency of 0 is
        // reported as null, the same as having no probe.
        if (q[2] > 0) verifier = {{"running", q[0]}, {"waiting", q[1]}, {"concurrency", q[2]}};
    }
    return Answer({{"seconds", seconds},
                   {"latencyMs", {{"p50", m.p50}, {"p90", m.p90}, {"p99", m.p99}, {"max", m.max}}},
                   {"requests", m.requests},
                   {"connections", probes_.connections ? probes_.connections() : 0},
                   {"databaseBytes", size(options_.dataPath)},
                   {"walBytes", size(options_.dataPath + "-wal")},
                   {"verifier", verifier},
                   {"uptimeSeconds", std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_).count()}});
}

std::string Admin::Checks(std::string_view query) {
    Params p(query);
    const auto n = p.Int("n", 100, 1, 1000);
    Json out = Json::array();
    const std::vector<WriteCheckRecord> all = checks_.Recent();  // oldest first
    // Walked backwards, so the answer has the newest first and the limit n cuts off the oldest.
    for (auto it = all.rbegin(); it != all.rend() && static_cast<std::int64_t>(out.size()) < n; ++it) {
        const WriteCheckRecord& r = *it;
        out.push_back({{"unixMillis", r.atMicros / 1000},
                       {"collection", r.collection},
                       {"documentId", r.documentId},
                       {"owner", r.owner},
                       {"accepted", r.accepted},
                       {"reason", r.reason},
                       {"wallSeconds", r.wallSeconds},
                       {"cpuSeconds", r.cpuSeconds}});
    }
    return Answer({{"checks", out}});
}

std::string Admin::Bans(std::string_view query) {
    Params p(query);
    const std::string db = Database(p);
    Json out = Json::array();
    for (const Ban& b : bans_.List(db))
        out.push_back({{"identity", b.identity}, {"reason", b.reason}, {"by", b.by}, {"unixMillis", b.unixMillis}});
    return Answer({{"bans", out}});
}

namespace {

Json ActionBody(const HttpRequest& req) {
    Json j = Json::parse(req.body, nullptr, false);
    if (!j.is_object()) throw InvalidArgument("An action's body is a JSON object.");
    return j;
}

// A required text of an action's body; missing, of another type and empty are refused alike.
std::string TextMember(const Json& j, const char* k) {
    if (!j.contains(k) || !j[k].is_string() || j[k].get<std::string>().empty())
        throw InvalidArgument(fmt::format("\"{}\" is required.", k));
    return j[k].get<std::string>();
}

}  // namespace

// Deletes one document for a signed-in operator. The log line is written after the store has
// accepted the delete, so a failed one throws and leaves no "deleted" entry.
std::string Admin::Delete(const Session& who, const HttpRequest& req) {
    Json j = ActionBody(req);
    Params dbp("");
    dbp.values["database"] = TextMember(j, "database");
    const std::string db = Database(dbp);
    const std::string path = TextMember(j, "path");
    auto parts = SplitList(path, '/');
    if (parts.empty() || parts.size() % 2 != 0) throw InvalidArgument("\"path\" names a document.");
    for (const auto& s : parts) ValidateResourceId(s);
    WriteOp op;
    op.kind = WriteOp::Kind::Delete;
    op.trusted = true;  // the operator's own delete: the client rules (which allow none) are not asked
    op.path.database = db;
    op.path.segments = parts;
    if (auto e = store_.Write(std::move(op)).error) throw *e;
    LogAction(who, req, fmt::format("deleted {}/documents/{}", db, path));
    return Answer({{"deleted", db + "/documents/" + path}});
}

std::string Admin::BanDevice(const Session& who, const HttpRequest& req) {
    Json j = ActionBody(req);
    Params dbp("");
    dbp.values["database"] = TextMember(j, "database");
    Ban b;
    b.database = Database(dbp);
    b.identity = TextMember(j, "identity");
    ValidateResourceId(b.identity);
    b.reason = TextMember(j, "reason");
    // Counted in code points, not bytes, so 300 accented letters fit; the UTF-8 check comes first
    // because counting needs valid text.
    if (!IsValidUtf8(b.reason) || CodePointCount(b.reason) > 300) throw InvalidArgument("A reason is UTF-8 text of at most 300 characters.");
    b.by = who.label;
    b.unixMillis = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Put together before the ban is moved into the list, after which b's texts can no longer be
    // relied on. It is logged only once Add has returned.
    const std::string what = fmt::format("banned device {} in {}: {}", b.identity, b.database, b.reason);
    bans_.Add(std::move(b));
    LogAction(who, req, what);
    return Answer({{"banned", true}});
}

std::string Admin::Unban(const Session& who, const HttpRequest& req) {
    Json j = ActionBody(req);
    Params dbp("");
    dbp.values["database"] = TextMember(j, "database");
    const std::string db = Database(dbp);
    const std::string identity = TextMember(j, "identity");
    ValidateResourceId(identity);
    // Lifting a ban that does not exist is not an error: the answer says unbanned false, and the
    // log line notes it.
    const bool was = bans_.Remove(db, identity);
    LogAction(who, req, fmt::format("unbanned device {} in {}{}", identity, db, was ? "" : " (it was not banned)"));
    return Answer({{"unbanned", was}});
}

}  // namespace vq::docstore
