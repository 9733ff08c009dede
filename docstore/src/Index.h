#pragma once
// The single-field index: every field of every document (map fields at each level too) has a row
// (collection number, field path, kind, value key, document id) in the table `field_index`, kept in
// the same transaction as the write. Collections are numbered in `collections` (db, parent) -> cid,
// so that a row holds a small integer instead of two paths: rows a third of the size, and a count of
// a range reads a third of the pages. Kind 0 holds the field's value (orders, ranges, equality); kind 1 one row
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

inline constexpr const char* kCreateIndexTables =
    "CREATE TABLE IF NOT EXISTS collections ("
    "  cid INTEGER PRIMARY KEY, db TEXT NOT NULL, parent TEXT NOT NULL, UNIQUE (db, parent));"
    "CREATE TABLE IF NOT EXISTS field_index ("
    "  cid INTEGER NOT NULL, path TEXT NOT NULL, kind INTEGER NOT NULL, value BLOB NOT NULL, id TEXT NOT NULL,"
    "  PRIMARY KEY (cid, path, kind, value, id)"
    ") WITHOUT ROWID";
inline constexpr const char* kCollectionSelect = "SELECT cid FROM collections WHERE db=?1 AND parent=?2";
inline constexpr const char* kCollectionInsert = "INSERT INTO collections(db, parent) VALUES(?1, ?2)";
inline constexpr const char* kIndexInsert =
    "INSERT OR IGNORE INTO field_index(cid, path, kind, value, id) VALUES(?1, ?2, ?3, ?4, ?5)";
inline constexpr const char* kIndexUpdate =
    "UPDATE field_index SET value=?6 WHERE cid=?1 AND path=?2 AND kind=?3 AND value=?4 AND id=?5";
inline constexpr const char* kIndexDelete =
    "DELETE FROM field_index WHERE cid=?1 AND path=?2 AND kind=?3 AND value=?4 AND id=?5";

}  // namespace vq::docstore
