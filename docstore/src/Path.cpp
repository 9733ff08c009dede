/*
 * Turns raw request paths, query strings and reference names into checked pieces, and builds names
 * back from them. Request input is split at its separators while still encoded and then decoded
 * piece by piece, and UTF-8 is checked before an id is quoted in an error. ParseResourcePath
 * leaves a path of another shape to its caller as nullopt and throws for a bad id within the right
 * shape, while IsValidDocumentName answers false for either.
 */
#include "Path.h"

#include "ApiError.h"
#include "platform/core/Codec.h"

#include <fmt/format.h>

namespace vq::docstore {
namespace {


// Keeps empty parts, so "a//b" gives three parts and an empty string gives one; the callers rely
// on this to notice empty segments. The parts are views into `s`, which has to outlive them.
std::vector<std::string_view> Split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t p = s.find(sep, start);
        parts.push_back(s.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
        if (p == std::string_view::npos) break;
        start = p + 1;
    }
    return parts;
}

// Cuts to at most 100 bytes plus the dots, stepping back over continuation bytes: if byte 100 is
// the second byte of a two-byte character, the cut moves to 99 and drops that character whole.
std::string Shorten(std::string_view s) {
    if (s.size() <= 100) return std::string(s);
    std::size_t cut = 100;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;  // keep UTF-8 whole
    return std::string(s.substr(0, cut)) + "...";
}

// A project or database id: non-empty, at most 100 bytes, no control characters.
bool ValidScopeId(std::string_view id) {
    if (id.empty() || id.size() > 100) return false;
    for (char c : id)
        if (static_cast<unsigned char>(c) < 0x20 || c == '/') return false;
    return true;
}

}  // namespace

std::string ResourcePath::Relative() const {
    std::string r;
    for (const auto& s : segments) {
        if (!r.empty()) r.push_back('/');
        r += s;
    }
    return r;
}

std::string ResourcePath::Name() const {
    std::string n = database + "/documents";
    for (const auto& s : segments) {
        n.push_back('/');
        n += s;
    }
    return n;
}

std::string ResourcePath::ParentPath() const {
    std::string r;
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        if (!r.empty()) r.push_back('/');
        r += segments[i];
    }
    return r;
}

std::string PercentDecode(std::string_view in, bool plusIsSpace) {
    auto out = codec::PercentDecode(in, plusIsSpace);
    if (!out) throw InvalidArgument("Invalid percent-encoding in the request URL.");
    return std::move(*out);
}

bool IsValidUtf8(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t cp;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // The bit patterns alone admit more than one spelling of a character: C0 80 decodes to 0
        // in two bytes and is refused as overlong. Surrogates and values above 10FFFF are not
        // characters that UTF-8 may carry.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

std::size_t CodePointCount(std::string_view s) {
    std::size_t count = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

void ValidateResourceId(std::string_view id) {
    if (id.empty()) throw InvalidArgument("Resource name has an empty segment.");
    if (!IsValidUtf8(id)) throw InvalidArgument("Resource name is not valid UTF-8.");
    if (id.size() > 1500)
        throw InvalidArgument(fmt::format("Resource id \"{}\" is too long: ids are at most 1,500 bytes.", Shorten(id)));
    if (id.find('/') != std::string_view::npos)
        throw InvalidArgument(fmt::format("Resource id \"{}\" is invalid because it contains \"/\".", Shorten(id)));
    // A NUL (%00) or another control character would be cut or misread by whatever later handles the
    // id as text: C strings, logs, terminals.
    for (unsigned char c : id)
        if (c < 0x20 || c == 0x7F)
            throw InvalidArgument(fmt::format("Resource id \"{}\" is invalid because it contains a control character.",
                                              Shorten(id)));
    // The length test keeps "__" and "___" usable, where the leading and trailing pairs would
    // overlap; "____" is the shortest id the underscore rule refuses.
    if (id == "." || id == ".." || (id.size() >= 4 && id.starts_with("__") && id.ends_with("__")))
        throw InvalidArgument(fmt::format("Resource id \"{}\" is invalid because it is reserved.", Shorten(id)));
}

std::optional<ResourcePath> ParseResourcePath(std::string_view rawPath) {
    auto raw = Split(rawPath, '/');
    // "", "v1", "projects", P, "databases", D, "documents", ...
    if (raw.size() < 7 || !raw[0].empty() || raw[1] != "v1" || raw[2] != "projects" || raw[4] != "databases")
        return std::nullopt;
    std::string project = PercentDecode(raw[3], false);
    std::string database = PercentDecode(raw[5], false);
    // The fixed words before this one are compared undecoded. This one is decoded first, so an
    // escaped letter in it still matches.
    if (PercentDecode(raw[6], false) != "documents") return std::nullopt;
    if (!IsValidUtf8(project) || !IsValidUtf8(database))
        throw InvalidArgument("Resource name is not valid UTF-8.");
    if (!ValidScopeId(project)) throw InvalidArgument(fmt::format("Invalid project id \"{}\".", Shorten(project)));
    if (!ValidScopeId(database)) throw InvalidArgument(fmt::format("Invalid database id \"{}\".", Shorten(database)));
    ResourcePath p;
    p.database = "projects/" + project + "/databases/" + database;
    // A lone trailing '/' after "documents" addresses the root ("documents/").
    std::size_t count = raw.size();
    // Just this one empty segment is forgiven: "/v1/projects/P/databases/D/documents/rooms/" has
    // nine parts, and its empty last one makes ValidateResourceId throw.
    if (count == 8 && raw[7].empty()) count = 7;
    for (std::size_t i = 7; i < count; ++i) {
        std::string seg = PercentDecode(raw[i], false);
        ValidateResourceId(seg);
        p.segments.push_back(std::move(seg));
    }
    return p;
}

bool IsValidDocumentName(std::string_view name) {
    auto parts = Split(name, '/');
    if (parts.size() < 7 || parts[0] != "projects" || parts[2] != "databases" || parts[4] != "documents" ||
        !ValidScopeId(parts[1]) || !ValidScopeId(parts[3]))
        return false;
    // Five parts precede the ids, so "projects/P/databases/D/documents/rooms/r1" has 7 and leaves
    // 2, a document; 8 parts would name a collection.
    if ((parts.size() - 5) % 2 != 0) return false;
    try {
        for (std::size_t i = 5; i < parts.size(); ++i) ValidateResourceId(parts[i]);
    } catch (const ApiError&) {
        return false;
    }
    return true;
}

// Items are cut at '&' and at the first '=' before decoding, so "a=b%26c=d" is one parameter "a"
// with the value "b&c=d". A name without '=' gets an empty value, and empty items are passed over.
QueryParams ParseQuery(std::string_view raw) {
    QueryParams params;
    if (raw.empty()) return params;
    for (auto item : Split(raw, '&')) {
        if (item.empty()) continue;
        auto eq = item.find('=');
        std::string key = PercentDecode(item.substr(0, eq), true);
        std::string value = eq == std::string_view::npos ? std::string() : PercentDecode(item.substr(eq + 1), true);
        if (!IsValidUtf8(key) || !IsValidUtf8(value))
            throw InvalidArgument("Invalid JSON payload received. Invalid UTF-8 in a query parameter.");
        params.emplace_back(std::move(key), std::move(value));
    }
    return params;
}

}  // namespace vq::docstore
