#pragma once
// The service's order of values across types: null < booleans < numbers (integers and doubles on one
// number line, NaN first) < timestamps < strings (UTF-8 byte order) < bytes < references (segment by
// segment) < geo points (latitude, then longitude) < arrays (element by element, then length) < maps
// (entry by entry in key order, then size). Values are canonical (Document.h).
//
// IndexKey encodes a value into bytes whose plain byte order (memcmp, SQLite's BLOB order) is that
// order, so a single-field index is a range of an ordinary B-tree.
#include "Json.h"

#include <cstddef>
#include <string>

namespace vq::docstore {

// 0 null, 1 boolean, 2 number, 3 timestamp, 4 string, 5 bytes, 6 reference, 7 geo point, 8 array, 9 map.
int TypeRank(const Json& value);
// <0, 0, >0. Equal numbers compare equal whatever their type (1 == 1.0); NaN equals NaN.
int CompareValues(const Json& a, const Json& b);
inline bool SameValue(const Json& a, const Json& b) { return CompareValues(a, b) == 0; }
bool IsNaNValue(const Json& value);

// As the service does, the index holds the first 1,500 bytes of a string or bytes value: values that
// share them sort as equals in the index (then by document name), and queries check the whole value.
inline constexpr std::size_t kIndexedBytes = 1500;
void AppendIndexKey(std::string& out, const Json& value);
std::string IndexKey(const Json& value);
// Keys of every value of one type sort in [TypeStartKey(rank), TypeEndKey(rank)).
std::string TypeStartKey(int rank);
std::string TypeEndKey(int rank);

}  // namespace vq::docstore
