#pragma once
// Composite indexes, declared as the hosted service declares them (firestore.indexes.json, given with
// --indexes): each an ordered list of fields with directions, over the collections of one id.
//
// Their rows live in `field_index` beside the single-field rows: kind 2, `path` the index's canonical
// text ("collectibleCount desc,highScore desc"), `value` the composite key, `id` the document. A
// document has a row in an index of its collection when it has every field of it. The key is each
// field's IndexKey escaped (0x00 -> 00 FF, then the terminator 00 01) so that the parts are prefix-
// free and a concatenation sorts part by part; a descending field's part has every byte inverted,
// which reverses its order. One ascending range of (value, id) is then the declared order with the
// document name ascending, and the same range read backwards its reverse; equalities on the leading
// fields are a key prefix. The writer keeps the rows with the single-field ones (same diff, same
// transaction), and their counts come from the same order-statistics structures (CountCache.h).
#include "Document.h"
#include "Index.h"

#include <string>
#include <string_view>
#include <vector>

namespace vq::docstore {

inline constexpr int kIndexComposite = 2;

struct CompositeIndex {
    struct Field {
        FieldPath path;
        std::string formatted;  // FormatFieldPath
        bool descending = false;
    };
    std::string collectionGroup;  // the collection id it covers
    std::vector<Field> fields;     // the declared fields before __name__ (which is ascending)
    std::string text;              // canonical: "a desc,b"; the rows' path
};

// The "indexes" of a firestore.indexes.json text ("fieldOverrides" are the single-field index's,
// which is always kept whole here). Throws std::runtime_error naming what cannot be served: a
// collection-group scope, array or vector fields, __name__ other than last and ascending, fewer than
// two fields.
std::vector<CompositeIndex> ParseIndexesFile(const std::string& text);
// The indexes of the file at `path` (when given), else of `text` (none when both are empty). Throws
// std::runtime_error naming the file.
std::vector<CompositeIndex> LoadCompositeIndexes(const std::string& path, const std::string& text);

// One part of a composite key: the escaped (and, descending, inverted) IndexKey.
void AppendCompositePart(std::string& out, std::string_view indexKey, bool descending);
// The smallest key above every key that starts with `prefix` (a concatenation of whole parts).
std::string CompositePrefixEnd(std::string prefix);
// Adds to `entries` (a document's single-field rows, sorted) the rows of the indexes of collection
// id `collectionId`, and sorts them again.
void AddCompositeEntries(const std::vector<CompositeIndex>& indexes, std::string_view collectionId,
                         std::vector<IndexEntry>& entries);
// The last segment of a collection path.
std::string_view CollectionIdOf(std::string_view parent);

}  // namespace vq::docstore
