#pragma once
// A read-only connection of the store's pool, with its prepared statements. Queries prepare theirs
// once per connection (Prepared) and reuse them.
#include "Sqlite.h"

#include <map>
#include <string>

namespace vq::docstore {

struct ReadConnection {
    Connection conn;
    Statement select, list, nextChild;
    std::map<std::string, Statement, std::less<>> cached;

    explicit ReadConnection(const std::string& path);
    Statement& Prepared(const std::string& sql) {
        auto it = cached.find(sql);
        if (it == cached.end()) it = cached.emplace(sql, Statement(conn.Handle(), sql.c_str())).first;
        return it->second;
    }
};

}  // namespace vq::docstore
