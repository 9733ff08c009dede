#pragma once
// JSON text in the service's forms. Values are kept as compact canonical text (our own writer: sorted
// keys, shortest doubles, no spaces) and re-indented on the way out into the two-space, ": " layout
// the real service answers with.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace vq::docstore {

using Json = nlohmann::json;                 // canonical values: object keys sorted (UTF-8 byte order)
using OrderedJson = nlohmann::ordered_json;  // request bodies: input order kept for error positions

// Appends `s` as a JSON string literal (quotes, reverse solidus and control characters escaped).
void AppendQuoted(std::string& out, std::string_view s);
// At most `maxBytes` of `s`, cut on a character boundary, with "..." when something was cut. For texts
// echoed inside error messages.
std::string Utf8Prefix(std::string_view s, std::size_t maxBytes);
// `s` with every byte that is not part of a well-formed UTF-8 sequence replaced by U+FFFD, so that it
// can be quoted into JSON as it is.
std::string ValidUtf8(std::string_view s);
// Whether `text` is one JSON value (RFC 8259, UTF-8), as nlohmann::json::accept decides, but several
// times faster: every document a read serves is checked with it.
bool IsJsonText(std::string_view text);
// Shortest text that reads back as the same double ("3", "0.5", "1e+21").
std::string FormatDouble(double d);
// Compact canonical text of a value.
void WriteCompact(std::string& out, const Json& v);
std::string ToCompact(const Json& v);
// Appends compact JSON text (as produced by WriteCompact) re-indented: the first character is written
// in place, inner lines are indented by two spaces per level starting at `level` + 1.
void AppendPretty(std::string& out, std::string_view compact, int level);
void AppendIndent(std::string& out, int level);

// Caps of a request body, checked while it is parsed: members of one object (a document holds at most
// 20,000 fields on the real service) and values of the whole body (so that what a 10 MiB body grows
// into stays near its own size).
inline constexpr std::size_t kMaxRequestMembers = 20000;
inline constexpr std::size_t kMaxRequestValues = 200000;

// Parses a request body in time linear in its size. Rejects malformed text, invalid UTF-8, duplicate
// members, nesting deeper than `maxDepth` JSON levels and bodies past the caps above with
// INVALID_ARGUMENT in the service's "Invalid JSON payload received." form.
OrderedJson ParseRequestJson(std::string_view text, int maxDepth);

}  // namespace vq::docstore
