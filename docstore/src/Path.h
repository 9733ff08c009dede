#pragma once
// Addresses: "/v1/projects/{project}/databases/{database}/documents/{path}". The raw request path is
// split at '/' first and each segment percent-decoded afterwards, so "%2F" never acts as a separator
// (it decodes into the id, where '/' is not allowed).
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vq::docstore {

struct ResourcePath {
    std::string database;               // "projects/P/databases/D": the unit data is kept apart by
    std::vector<std::string> segments;  // decoded segments after "documents"

    bool IsDocument() const { return !segments.empty() && segments.size() % 2 == 0; }
    bool IsCollection() const { return segments.size() % 2 == 1; }
    std::string Relative() const;  // "rooms/r1/messages/m7"
    std::string Name() const;      // database + "/documents/" + Relative()
    std::string ParentPath() const;  // relative path of the collection (document) or of its parent document
    const std::string& Id() const { return segments.back(); }
};

// nullopt when the path is not an address of this form (the caller answers 404); throws
// INVALID_ARGUMENT for bad escapes, invalid UTF-8 and invalid ids.
std::optional<ResourcePath> ParseResourcePath(std::string_view rawPath);

// Throws INVALID_ARGUMENT when `in` holds a malformed escape.
std::string PercentDecode(std::string_view in, bool plusIsSpace);
bool IsValidUtf8(std::string_view s);
// Number of Unicode code points in valid UTF-8.
std::size_t CodePointCount(std::string_view s);

// Throws INVALID_ARGUMENT unless `id` is a valid document or collection id.
void ValidateResourceId(std::string_view id);
// True for "projects/P/databases/D/documents/<even number of valid ids>" (referenceValue).
bool IsValidDocumentName(std::string_view name);

// Query parameters in order, names and values decoded ('+' is a space); repeated names kept.
using QueryParams = std::vector<std::pair<std::string, std::string>>;
QueryParams ParseQuery(std::string_view raw);

}  // namespace vq::docstore
