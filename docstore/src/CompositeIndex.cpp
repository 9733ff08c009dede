/*
 * Turns JSON index declarations into CompositeIndex values and computes the byte keys under which
 * documents are filed in them. LoadCompositeIndexes chooses the source text and ParseIndexesFile
 * checks it entry by entry, failing on the first declaration that cannot be served. The resulting
 * list is handed to AddCompositeEntries, which joins a document's single-field keys through
 * AppendCompositePart. CompositePrefixEnd relies on the terminator that AppendCompositePart
 * writes, so the two must change together.
 */
#include "CompositeIndex.h"

#include "ApiError.h"
#include "Json.h"
#include "Path.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vq::docstore {

std::vector<CompositeIndex> ParseIndexesFile(const std::string& text) {
    // With exceptions off, malformed text parses to a discarded value, which is not an object, so
    // it fails the same check as a top-level array would.
    Json j = Json::parse(text, nullptr, false);
    if (!j.is_object()) throw std::runtime_error("the indexes file is not a JSON object");
    std::vector<CompositeIndex> out;
    auto list = j.find("indexes");
    if (list == j.end()) return out;
    if (!list->is_array()) throw std::runtime_error("\"indexes\" must be an array");
    for (std::size_t i = 0; i < list->size(); ++i) {
        const Json& ix = (*list)[i];
        const std::string at = fmt::format("indexes[{}]", i);
        // Presence is tested before each lookup because operator[] on a const object requires the
        // key to exist.
        if (!ix.is_object() || !ix.contains("collectionGroup") || !ix["collectionGroup"].is_string() ||
            !ix.contains("fields") || !ix["fields"].is_array())
            throw std::runtime_error(at + ": an index needs a collectionGroup and fields");
        CompositeIndex c;
        c.collectionGroup = ix["collectionGroup"].get<std::string>();
        try {
            ValidateResourceId(c.collectionGroup);
        } catch (const ApiError& e) {
            throw std::runtime_error(at + ": " + e.message);
        }
        // A missing queryScope counts as COLLECTION.
        const std::string scope = ix.value("queryScope", std::string("COLLECTION"));
        if (scope != "COLLECTION")
            throw std::runtime_error(at + ": queryScope " + scope + " is not served (collection-group queries run in name order only)");
        const Json& fields = ix["fields"];
        for (std::size_t k = 0; k < fields.size(); ++k) {
            const Json& f = fields[k];
            const std::string fat = fmt::format("{}.fields[{}]", at, k);
            if (!f.is_object() || !f.contains("fieldPath") || !f["fieldPath"].is_string())
                throw std::runtime_error(fat + ": a field needs a fieldPath");
            if (!f.contains("order") || !f["order"].is_string())
                throw std::runtime_error(fat + ": only ordered fields (\"order\") are served, not arrayConfig or vectorConfig");
            const std::string order = f["order"].get<std::string>();
            if (order != "ASCENDING" && order != "DESCENDING") throw std::runtime_error(fat + ": order " + order + " is unknown");
            const std::string path = f["fieldPath"].get<std::string>();
            if (path == "__name__") {
                // Skipped because the rows already end in the document id. It adds no field, so a
                // declaration of "a" and "__name__" leaves one field and fails the size check
                // below.
                if (k + 1 != fields.size() || order != "ASCENDING")
                    throw std::runtime_error(fat + ": __name__ is served last and ascending only");
                continue;
            }
            CompositeIndex::Field field;
            try {
                field.path = ParseFieldPath(path);
            } catch (const ApiError& e) {
                throw std::runtime_error(fat + ": " + e.message);
            }
            field.formatted = FormatFieldPath(field.path);
            field.descending = order == "DESCENDING";
            // Direction is left out of the comparison, so "a" ascending followed by "a" descending
            // is rejected too.
            for (const auto& seen : c.fields)
                if (seen.formatted == field.formatted) throw std::runtime_error(fat + ": " + path + " is given twice");
            c.fields.push_back(std::move(field));
        }
        if (c.fields.size() < 2) throw std::runtime_error(at + ": a composite index has two fields or more (one is the single-field index)");
        // The direction is part of the text, so "a,b" and "a desc,b" are two different indexes.
        for (std::size_t k = 0; k < c.fields.size(); ++k)
            c.text += (k ? "," : "") + c.fields[k].formatted + (c.fields[k].descending ? " desc" : "");
        // A repeated declaration is dropped without an error, since it would give each matching
        // document the same row twice. Fields "a", "b" and "a", "b", "__name__" yield the same
        // text and count as a repeat.
        bool duplicate = false;
        for (const auto& seen : out) duplicate = duplicate || (seen.collectionGroup == c.collectionGroup && seen.text == c.text);
        if (!duplicate) out.push_back(std::move(c));
    }
    return out;
}

std::vector<CompositeIndex> LoadCompositeIndexes(const std::string& path, const std::string& text) {
    if (path.empty() && text.empty()) return {};
    std::string body = text;
    // A path wins over the text, even when both are given.
    if (!path.empty()) {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read the indexes file " + path);
        std::stringstream ss;
        ss << in.rdbuf();
        body = ss.str();
    }
    try {
        return ParseIndexesFile(body);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error((path.empty() ? std::string("the indexes") : path) + ": " + e.what());
    }
}

// Ascending, the key 61 00 62 becomes 61 00 FF 62 00 01; descending, it becomes 9E FF 00 9D FF FE.
// The flip covers the escape and the terminator as well, otherwise a key and its extension would
// not swap order.
void AppendCompositePart(std::string& out, std::string_view key, bool descending) {
    const unsigned char flip = descending ? 0xFF : 0x00;
    auto put = [&](unsigned char b) { out.push_back(static_cast<char>(b ^ flip)); };
    for (char ch : key) {
        const auto b = static_cast<unsigned char>(ch);
        put(b);
        // The FF keeps a zero inside the key above the terminator: 61 ends as 61 00 01 and sorts
        // before 61 00, which is written 61 00 FF 00 01.
        if (b == 0x00) put(0xFF);
    }
    put(0x00);
    put(0x01);
}

// Ascending, 61 00 01 gives 61 00 02. An empty prefix comes back empty and therefore bounds
// nothing.
std::string CompositePrefixEnd(std::string prefix) {
    // Every part ends in 01 (ascending) or FE (descending): its last byte can always be raised.
    if (!prefix.empty()) prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
    return prefix;
}

// "users/u1/posts" gives "posts", and a path without a slash is returned whole. The result is a
// view into the argument and must not outlive it.
std::string_view CollectionIdOf(std::string_view parent) {
    const std::size_t slash = parent.rfind('/');
    return slash == std::string_view::npos ? parent : parent.substr(slash + 1);
}

void AddCompositeEntries(const std::vector<CompositeIndex>& indexes, std::string_view collectionId,
                         std::vector<IndexEntry>& entries) {
    bool added = false;
    // Searches stay within the first `single` entries: rows appended below are not in sorted
    // position, and a binary search across them could miss.
    const std::size_t single = entries.size();
    for (const CompositeIndex& ix : indexes) {
        if (ix.collectionGroup != collectionId) continue;
        std::string key;
        bool complete = true;
        for (const auto& f : ix.fields) {
            // The iterators are taken afresh for each field because push_back below may reallocate
            // the vector.
            auto it = std::lower_bound(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(single), f.formatted,
                                       [](const IndexEntry& e, const std::string& p) { return e.path < p; });
            // One absent field, or one whose entry is not of kind kIndexValue, leaves the document
            // out of this index.
            if (it == entries.begin() + static_cast<std::ptrdiff_t>(single) || it->path != f.formatted || it->kind != kIndexValue) {
                complete = false;
                break;
            }
            AppendCompositePart(key, it->key, f.descending);
        }
        if (!complete) continue;
        entries.push_back({ix.text, kIndexComposite, std::move(key)});
        added = true;
    }
    // Restores the sorted order the caller handed in; without additions it still holds.
    if (added) std::sort(entries.begin(), entries.end());
}

}  // namespace vq::docstore
