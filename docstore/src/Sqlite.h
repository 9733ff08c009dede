#pragma once
// A thin layer over the SQLite C interface: a connection, prepared statements that are always stepped
// to completion and reset (a statement left mid-way pins the WAL and blocks checkpoints).
#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vq::docstore {

struct SqliteError : std::runtime_error {
    int code;
    SqliteError(int c, const std::string& m) : std::runtime_error(m), code(c) {}
};

class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& o) noexcept : stmt_(o.stmt_), db_(o.db_), done_(o.done_) { o.stmt_ = nullptr; }
    Statement& operator=(Statement&& o) noexcept;

    Statement& Bind(int index, std::string_view text);
    Statement& Bind(int index, std::int64_t value);
    Statement& BindBlob(int index, std::string_view bytes);
    // Next row: true while there is one; false once SQLITE_DONE is reached. Throws on error.
    bool Step();
    // Steps until SQLITE_DONE (for statements without rows or whose rows are not needed).
    void Run();
    void Reset();  // also clears bindings

    std::string_view Text(int column) const;
    std::int64_t Int(int column) const;
    std::string_view Blob(int column) const;

private:
    sqlite3_stmt* stmt_ = nullptr;
    sqlite3* db_ = nullptr;
    bool done_ = false;  // SQLITE_DONE reached: stepping again would re-run the statement
};

// Resets a statement when leaving a scope, whatever happened.
class StatementScope {
public:
    explicit StatementScope(Statement& s) : s_(s) {}
    ~StatementScope() { s_.Reset(); }
    StatementScope(const StatementScope&) = delete;
    StatementScope& operator=(const StatementScope&) = delete;

private:
    Statement& s_;
};

class Connection {
public:
    Connection(const std::string& path, bool create);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* Handle() const { return db_; }
    void Exec(const char* sql);
    // Runs a pragma that answers one text value (journal_mode).
    std::string QueryText(const char* sql);
    std::int64_t QueryInt(const char* sql);

private:
    sqlite3* db_ = nullptr;
};

[[noreturn]] void ThrowSqlite(sqlite3* db, int rc, const char* what);

}  // namespace vq::docstore
