/*
 * Turns SQLite's C calls into objects that free their handles and throw SqliteError when an open,
 * prepare, bind or step fails. A statement is bound (parameters count from 1), stepped, read by
 * column (from 0) and reset before it is bound again. The views from Text and Blob point into
 * SQLite's memory, so they must be copied before the next Step or Reset.
 */
#include "Sqlite.h"

#include <fmt/format.h>

namespace vq::docstore {

// The message is the connection's latest error, so call this before anything else uses `db`.
void ThrowSqlite(sqlite3* db, int rc, const char* what) {
    throw SqliteError(rc, fmt::format("{}: {} ({})", what, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc), rc));
}

Statement::Statement(sqlite3* db, const char* sql) : db_(db) {
    int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
    if (rc != SQLITE_OK) ThrowSqlite(db, rc, "prepare");
}

Statement::~Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

Statement& Statement::operator=(Statement&& o) noexcept {
    if (this != &o) {
        if (stmt_) sqlite3_finalize(stmt_);
        stmt_ = o.stmt_;
        db_ = o.db_;
        done_ = o.done_;
        o.stmt_ = nullptr;
    }
    return *this;
}

Statement& Statement::Bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may go away before
    // Step.
    int rc = sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) ThrowSqlite(db_, rc, "bind");
    return *this;
}

Statement& Statement::Bind(int index, std::int64_t value) {
    int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK) ThrowSqlite(db_, rc, "bind");
    return *this;
}

Statement& Statement::BindBlob(int index, std::string_view bytes) {
    // An empty blob, not NULL (a null pointer binds NULL, which compares with nothing).
    int rc = bytes.empty() ? sqlite3_bind_zeroblob(stmt_, index, 0)
                           : sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) ThrowSqlite(db_, rc, "bind");
    return *this;
}

std::string_view Statement::Blob(int column) const {
    // Fetched before the length, which then describes this form of the value. NULL and an empty
    // blob both come back as an empty view.
    const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    int n = sqlite3_column_bytes(stmt_, column);
    return p ? std::string_view(p, static_cast<std::size_t>(n)) : std::string_view();
}

bool Statement::Step() {
    if (done_) return false;
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) {
        done_ = true;
        return false;
    }
    // Set before throwing, so that a later Step or Run returns at once instead of re-running the
    // failed statement; Reset makes it usable again.
    done_ = true;
    ThrowSqlite(db_, rc, "step");
}

void Statement::Run() {
    while (Step()) {
    }
}

void Statement::Reset() {
    // The result repeats an error Step has already thrown, so it is ignored.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    done_ = false;
}

std::string_view Statement::Text(int column) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    int n = sqlite3_column_bytes(stmt_, column);
    return p ? std::string_view(p, static_cast<std::size_t>(n)) : std::string_view();
}

std::int64_t Statement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }

Connection::Connection(const std::string& path, bool create) {
    // NOMUTEX: two threads must not use one connection at the same time.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = fmt::format("cannot open {}: {}", path, db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
        // A failed open can still leave a handle, and the destructor does not run when a
        // constructor throws. The message is built first because it reads from that handle.
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw SqliteError(rc, msg);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, 5000);
}

Connection::~Connection() {
    // Closing waits for statements not yet finalized.
    if (db_) sqlite3_close_v2(db_);
}

void Connection::Exec(const char* sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = fmt::format("{}: {}", sql, err ? err : sqlite3_errstr(rc));
        sqlite3_free(err);
        throw SqliteError(rc, msg);
    }
}

std::string Connection::QueryText(const char* sql) {
    Statement s(db_, sql);
    std::string out;
    if (s.Step()) out = std::string(s.Text(0));
    // Runs after the copy, since stepping on invalidates the view.
    s.Run();
    return out;
}

std::int64_t Connection::QueryInt(const char* sql) {
    Statement s(db_, sql);
    // Stays 0 when there is no row.
    std::int64_t out = 0;
    if (s.Step()) out = s.Int(0);
    s.Run();
    return out;
}

}  // namespace vq::docstore
