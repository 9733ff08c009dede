#pragma once
// The single-field index: every field of every document (map fields at each level too) has a row
// (collection, field path, kind, value key, document id) in the table `field_index`, kept in the same
// transaction as the write. Kind 0 holds the field's value (orders, ranges, equality); kind 1 one row
// per distinct element of an array (array-contains). The value key is IndexKey (ValueOrder.h), so a
// query's order and range are a range of the table's primary key.
#include "Json.h"

#include <string>
#include <vector>

namespace vq::docstore {

struct IndexEntry {
    std::string path;  // FormatFieldPath
    int kind = 0;      // 0 value, 1 array element
    std::string key;   // IndexKey
    auto operator<=>(const IndexEntry&) const = default;
};

inline constexpr int kIndexValue = 0;
inline constexpr int kIndexElement = 1;

// Sorted, without duplicates.
std::vector<IndexEntry> IndexEntriesOf(const Json& fields);

inline constexpr const char* kCreateIndexTable =
    "CREATE TABLE IF NOT EXISTS field_index ("
    "  db TEXT NOT NULL, parent TEXT NOT NULL, path TEXT NOT NULL, kind INTEGER NOT NULL,"
    "  value BLOB NOT NULL, id TEXT NOT NULL,"
    "  PRIMARY KEY (db, parent, path, kind, value, id)"
    ") WITHOUT ROWID";
inline constexpr const char* kIndexInsert =
    "INSERT OR IGNORE INTO field_index(db, parent, path, kind, value, id) VALUES(?1, ?2, ?3, ?4, ?5, ?6)";
inline constexpr const char* kIndexDelete =
    "DELETE FROM field_index WHERE db=?1 AND parent=?2 AND path=?3 AND kind=?4 AND value=?5 AND id=?6";

}  // namespace vq::docstore
