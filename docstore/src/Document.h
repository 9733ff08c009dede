#pragma once
// Documents: validation of what a client sends, the canonical stored form, sizes, field paths and
// masks. Canonical fields are a Json object: field name -> one typed value, e.g.
// {"n":{"integerValue":"42"},"m":{"mapValue":{"fields":{...}}},"e":{"arrayValue":{}}}.
#include "Json.h"
#include "Path.h"
#include "platform/core/Codec.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vq::docstore {

inline constexpr std::size_t kMaxDocumentBytes = 1048576;    // 1 MiB, the service's document limit
inline constexpr std::size_t kMaxValueBytes = 1048576 - 89;  // a string or bytes value
inline constexpr std::size_t kMaxRequestBytes = 10485760;    // 10 MiB
inline constexpr int kMaxNesting = 20;                       // maps and arrays

// Base64 of bytesValue fields (the engine's codec): written in the standard alphabet with padding,
// read in either alphabet with padding optional. DecodeBase64 returns false when malformed.
inline bool DecodeBase64(std::string_view in, std::string& out) {
    auto bytes = codec::FromBase64(in);
    if (!bytes) return false;
    out = std::move(*bytes);
    return true;
}
inline std::string EncodeBase64(std::string_view in) { return codec::Base64(in); }

// Parses and validates a PATCH body (a Document) into canonical fields. Throws INVALID_ARGUMENT.
Json ParseDocumentBody(std::string_view body);

// The service's storage size of a document: name, field names and values, plus 32 bytes.
std::size_t DocumentSize(const ResourcePath& path, const Json& fields);
// Throws INVALID_ARGUMENT "Document '...' cannot be written because its size ..." when too big.
void CheckDocumentSize(const ResourcePath& path, const Json& fields);

// A field path: "a.b", "`odd name`.c". Throws INVALID_ARGUMENT when malformed.
using FieldPath = std::vector<std::string>;
FieldPath ParseFieldPath(std::string_view text);
// Throws INVALID_ARGUMENT for names that are empty, too long or of the form __x__.
void ValidateFieldName(std::string_view name);

// Sets every masked path present in `incoming`, deletes the masked paths it lacks.
void ApplyUpdateMask(Json& target, const Json& incoming, const std::vector<FieldPath>& mask);
// Only the masked paths of `fields`.
Json ApplyReadMask(const Json& fields, const std::vector<FieldPath>& mask);

// The value at `path` (through maps), or null.
const Json* LookupField(const Json& fields, const FieldPath& path);
// Sets the value at `path`, making the maps on the way (a non-map on the way is replaced).
void SetField(Json& fields, const FieldPath& path, const Json& value);
void EraseField(Json& fields, const FieldPath& path);
// "a.b", "`odd name`.c": the text ParseFieldPath reads back.
std::string FormatFieldPath(const FieldPath& path);

// Validates a Document's `fields` member (already parsed) or one Value into canonical form; `at`
// names its position in error messages. Throw INVALID_ARGUMENT.
Json CanonicalFields(const OrderedJson& fields, const std::string& at);
Json CanonicalValue(const OrderedJson& value, const std::string& at);

}  // namespace vq::docstore
