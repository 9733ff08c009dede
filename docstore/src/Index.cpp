/*
 * Flattens a document's fields into index rows by a depth-first walk, then sorts the rows and
 * drops repeats, so equal fields give equal lists.
 */
#include "Index.h"

#include "Document.h"
#include "ValueOrder.h"

#include <algorithm>

namespace vq::docstore {
namespace {

void Collect(const Json& fields, FieldPath& prefix, std::vector<IndexEntry>& out) {
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        prefix.push_back(it.key());
        const std::string path = FormatFieldPath(prefix);
        const Json& v = it.value();
        out.push_back({path, kIndexValue, IndexKey(v)});
        // The first member's key names the value's type, so a value must be a non-empty object.
        // Maps inside arrays are not descended into.
        const auto& kind = v.begin().key();
        if (kind == "arrayValue") {
            if (auto vs = v.begin().value().find("values"); vs != v.begin().value().end())
                for (const auto& e : *vs) out.push_back({path, kIndexElement, IndexKey(e)});
        } else if (kind == "mapValue") {
            if (auto fs = v.begin().value().find("fields"); fs != v.begin().value().end()) Collect(*fs, prefix, out);
        }
        prefix.pop_back();
    }
}

}  // namespace

std::vector<IndexEntry> IndexEntriesOf(const Json& fields) {
    std::vector<IndexEntry> out;
    FieldPath prefix;
    Collect(fields, prefix, out);
    std::sort(out.begin(), out.end());
    // unique drops only adjacent repeats, hence the sort: the array [1, 1] leaves one element row.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace vq::docstore
