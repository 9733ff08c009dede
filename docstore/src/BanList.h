#pragma once
// Identities barred from writing: a device (the owner a rule names for a document) the operator has
// banned gets 403 and the operator's reason for every write to a document it owns. Kept in memory
// for the check on every write, and durably in the store, in a database of the server's own that no
// address of the REST surface can name.
#include "ApiError.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

namespace vq::docstore {

class Store;
class Rules;
struct ResourcePath;

struct Ban {
    std::string database;  // projects/P/databases/D
    std::string identity;  // the device id
    std::string reason;
    std::string by;        // who banned it (the console session's label)
    std::int64_t unixMillis = 0;
};

class BanList {
public:
    // Reads the bans kept in `store`. Throws std::runtime_error when they cannot be read.
    BanList(Store& store, const Rules& rules);

    // Throws 403 PERMISSION_DENIED with the reason when the owner of `path` is banned.
    void CheckWrite(const ResourcePath& path) const;
    // Durable before they return; throw ApiError when the store refuses.
    void Add(Ban ban);
    bool Remove(const std::string& database, const std::string& identity);  // false: was not banned
    std::vector<Ban> List(const std::string& database) const;
    std::optional<Ban> Find(const std::string& database, const std::string& identity) const;

    static constexpr const char* kDatabase = "__server__";
    static constexpr const char* kCollection = "bans";

private:
    Store& store_;
    const Rules& rules_;
    mutable std::shared_mutex mutex_;
    std::map<std::pair<std::string, std::string>, Ban> bans_;
};

}  // namespace vq::docstore
