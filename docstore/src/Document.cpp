/*
 * Turns typed JSON values from clients into one canonical stored form, and measures, reads and
 * edits fields in that form. CanonMapFields and CanonValue call each other down the tree, throwing
 * at the first bad value and passing along its position, nesting level and property name.
 * ValueSize, Lookup, SetAt and EraseAt take canonical JSON for granted, so client input has to go
 * through ParseDocumentBody, CanonicalFields or CanonicalValue first. Field paths are walked
 * through nested mapValue/fields pairs, never into arrays. Nothing is kept between calls.
 */
#include "Document.h"

#include "ApiError.h"
#include "Time.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace vq::docstore {
namespace {

// One nested map takes three JSON levels (the value, its mapValue, its fields), hence the factor.
// With kMaxNesting at 20 this gives 3 * 40 = 120, so a document one level too deep still parses
// and is then refused by CanonValue, which can name the position.
constexpr int kMaxJsonDepth = 3 * (kMaxNesting + 20);  // generous: the typed-value check gives the real error

enum class Kind { Null, Boolean, Integer, Double, Timestamp, String, Bytes, Reference, GeoPoint, Array, Map, Unknown };

// Takes both the camelCase and the snake_case spelling of a type name. CanonValue writes only the
// camelCase one, so the code that works on stored fields has a single spelling to look for.
Kind KindOf(std::string_view key) {
    if (key == "nullValue" || key == "null_value") return Kind::Null;
    if (key == "booleanValue" || key == "boolean_value") return Kind::Boolean;
    if (key == "integerValue" || key == "integer_value") return Kind::Integer;
    if (key == "doubleValue" || key == "double_value") return Kind::Double;
    if (key == "timestampValue" || key == "timestamp_value") return Kind::Timestamp;
    if (key == "stringValue" || key == "string_value") return Kind::String;
    if (key == "bytesValue" || key == "bytes_value") return Kind::Bytes;
    if (key == "referenceValue" || key == "reference_value") return Kind::Reference;
    if (key == "geoPointValue" || key == "geo_point_value") return Kind::GeoPoint;
    if (key == "arrayValue" || key == "array_value") return Kind::Array;
    if (key == "mapValue" || key == "map_value") return Kind::Map;
    return Kind::Unknown;
}

// The replace handler substitutes bytes that are not valid UTF-8. The default handler would throw
// from dump() in the middle of building an error message.
std::string Show(const OrderedJson& v) {
    std::string s = v.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
    return Utf8Prefix(s, 100);
}

// Does not return, so callers may use the payload as the checked type right after a failed check
// would have thrown.
[[noreturn]] void BadValue(const std::string& at, const char* type, const OrderedJson& v) {
    throw InvalidArgument(fmt::format("Invalid value at '{}' ({}), {}", at, type, Show(v)));
}

[[noreturn]] void UnknownName(const std::string& key, const std::string& at) {
    throw InvalidArgument(
        fmt::format("Invalid JSON payload received. Unknown name \"{}\" at '{}': Cannot find field.", key, at));
}

// Strict decimal int64: optional '-', digits only.
bool ParseInt64(std::string_view s, std::int64_t& out) {
    if (s.empty()) return false;
    // Overflow comes back in ec, and the test on p refuses trailing text: "12x" stops at the x,
    // and "9223372036854775808" is out of range.
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

bool ParseDoubleText(std::string_view s, double& out) {
    if (s.empty()) return false;
    // Looks past a minus sign, so "-inf" is judged by its 'i' and refused, while a lone "-" is
    // judged by itself and refused too.
    char c0 = s[0] == '-' && s.size() > 1 ? s[1] : s[0];
    if (!((c0 >= '0' && c0 <= '9') || c0 == '.')) return false;  // no "inf", "nan", "+1", " 1"
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // Text beyond the range of a double, such as "1e999", fails here instead of becoming infinity.
    return ec == std::errc() && p == s.data() + s.size() && std::isfinite(out);
}

// JSON has no number for NaN or the infinities, so they are stored as the same three strings that
// NumberOf accepts.
Json DoubleJson(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    return d;
}

// Reads a JSON number or numeric string as a double (doubles, latitudes, longitudes).
bool NumberOf(const OrderedJson& v, double& out) {
    if (v.is_number()) {
        out = v.get<double>();
        return true;
    }
    if (!v.is_string()) return false;
    const auto& s = v.get_ref<const std::string&>();
    if (s == "NaN") out = std::numeric_limits<double>::quiet_NaN();
    else if (s == "Infinity") out = std::numeric_limits<double>::infinity();
    else if (s == "-Infinity") out = -std::numeric_limits<double>::infinity();
    else return ParseDoubleText(s, out);
    return true;
}

// Computes the size without decoding, which holds only for padded base64 as CanonValue stores it:
// "QUI=" is 4 / 4 * 3 - 1 = 2 bytes, and an empty string is 0.
std::size_t Base64DecodedSize(const std::string& b64) {
    std::size_t pad = 0;
    while (pad < b64.size() && b64[b64.size() - 1 - pad] == '=') ++pad;
    return b64.size() / 4 * 3 - pad;
}

[[noreturn]] void TooLong(const std::string& property) {
    throw InvalidArgument(
        fmt::format("The value of property \"{}\" is longer than {} bytes.", property, kMaxValueBytes));
}

// `at` is the position shown in errors, `enclosing` the number of maps and arrays already around
// the value, and `property` the dotted field name used when a value is too long.
Json CanonValue(const OrderedJson& v, const std::string& at, int enclosing, const std::string& property);

// `level` is handed on unchanged, because CanonValue has already counted the map that holds these
// fields; it is 0 for a document's top-level fields.
Json CanonMapFields(const OrderedJson& fields, const std::string& at, int level, const std::string& property) {
    Json out = Json::object();
    std::size_t index = 0;
    for (auto it = fields.begin(); it != fields.end(); ++it, ++index) {
        ValidateFieldName(it.key());
        // Positions use the field's index, not its name: the second field of a document is at
        // "document.fields[1].value". The name goes into childProperty instead, as "a.b" for b
        // inside a.
        std::string childAt = fmt::format("{}[{}].value", at, index);
        std::string childProperty = property.empty() ? it.key() : property + "." + it.key();
        out[it.key()] = CanonValue(it.value(), childAt, level, childProperty);
    }
    return out;
}

// Checks that the object holds exactly one known type, then rebuilds it from the checked payload,
// so nothing the client sent beside it is carried over. Different spellings of a value end up
// alike: an integer 42, 42.0 or "42" is stored as {"integerValue":"42"}.
Json CanonValue(const OrderedJson& v, const std::string& at, int enclosing, const std::string& property) {
    if (!v.is_object()) BadValue(at, "type.googleapis.com/google.firestore.v1.Value", v);
    const OrderedJson* payload = nullptr;
    Kind kind = Kind::Unknown;
    for (auto it = v.begin(); it != v.end(); ++it) {
        Kind k = KindOf(it.key());
        if (k == Kind::Unknown) UnknownName(it.key(), at);
        // An unknown key is refused before this test, so a second key that gets here is a valid
        // type name and the value is ambiguous.
        if (payload)
            throw InvalidArgument(fmt::format(
                "Invalid JSON payload received. Oneof field 'value_type' is already set. Cannot set '{}' at '{}'.",
                it.key(), at));
        payload = &it.value();
        kind = k;
    }
    if (!payload)
        throw InvalidArgument(fmt::format("Invalid value at '{}': a value must have exactly one type set.", at));
    const OrderedJson& p = *payload;
    switch (kind) {
        case Kind::Null:
            // Protobuf's JSON form lets an enum be given by name or by number, so "NULL_VALUE" and
            // 0 count as null too.
            if (!(p.is_null() || (p.is_string() && p.get_ref<const std::string&>() == "NULL_VALUE") ||
                  (p.is_number_integer() && p.get<std::int64_t>() == 0)))
                BadValue(at + ".null_value", "type.googleapis.com/google.protobuf.NullValue", p);
            return Json{{"nullValue", nullptr}};
        case Kind::Boolean:
            if (!p.is_boolean()) BadValue(at + ".boolean_value", "TYPE_BOOL", p);
            return Json{{"booleanValue", p.get<bool>()}};
        case Kind::Integer: {
            std::int64_t n = 0;
            bool ok = false;
            if (p.is_string()) {
                ok = ParseInt64(p.get_ref<const std::string&>(), n);
            } else if (p.is_number_integer() && !p.is_number_unsigned()) {
                n = p.get<std::int64_t>();
                ok = true;
            } else if (p.is_number_unsigned()) {
                // The parser gives non-negative integers as unsigned, so the range has to be
                // checked before the result is used: 9223372036854775808 is one past the largest
                // int64 and is refused.
                auto u = p.get<std::uint64_t>();
                ok = u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
                n = static_cast<std::int64_t>(u);
            } else if (p.is_number_float()) {
                double d = p.get<double>();
                // The upper bound is exclusive because the largest int64 has no exact double and
                // would round up to 2^63, which does not fit. Whole numbers such as 1e3 pass and
                // become "1000"; 1.5 does not.
                ok = std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0;
                if (ok) n = static_cast<std::int64_t>(d);
            }
            if (!ok) BadValue(at + ".integer_value", "TYPE_INT64", p);
            // Stored as text, since many JSON readers hold numbers as doubles and would lose
            // digits beyond 2^53.
            return Json{{"integerValue", std::to_string(n)}};
        }
        case Kind::Double: {
            double d = 0;
            if (!NumberOf(p, d)) BadValue(at + ".double_value", "TYPE_DOUBLE", p);
            return Json{{"doubleValue", DoubleJson(d)}};
        }
        case Kind::Timestamp: {
            auto t = p.is_string() ? ParseTimestamp(p.get_ref<const std::string&>()) : std::nullopt;
            if (!t) BadValue(at + ".timestamp_value", "type.googleapis.com/google.protobuf.Timestamp", p);
            // The parsed time is formatted again, so the stored text is the formatter's and not
            // the client's own spelling.
            return Json{{"timestampValue", FormatTimestampValue(ToMicros(*t))}};
        }
        case Kind::String:
            if (!p.is_string()) BadValue(at + ".string_value", "TYPE_STRING", p);
            // size() counts bytes, not characters, so the limit of 1048487 is reached sooner by
            // text outside ASCII.
            if (p.get_ref<const std::string&>().size() > kMaxValueBytes) TooLong(property);
            return Json{{"stringValue", p}};
        case Kind::Bytes: {
            std::string raw;
            if (!p.is_string() || !DecodeBase64(p.get_ref<const std::string&>(), raw))
                BadValue(at + ".bytes_value", "TYPE_BYTES", p);
            // The limit applies to the decoded bytes. Encoding them again gives the one padded
            // form that Base64DecodedSize depends on, whichever alphabet the client used.
            if (raw.size() > kMaxValueBytes) TooLong(property);
            return Json{{"bytesValue", EncodeBase64(raw)}};
        }
        case Kind::Reference:
            if (!p.is_string()) BadValue(at + ".reference_value", "TYPE_STRING", p);
            if (!IsValidDocumentName(p.get_ref<const std::string&>()))
                throw InvalidArgument(fmt::format("Invalid value at '{}.reference_value': {} is not a document name.",
                                                  at, Show(p)));
            return Json{{"referenceValue", p}};
        case Kind::GeoPoint: {
            std::string gat = at + ".geo_point_value";
            if (!p.is_object()) BadValue(gat, "type.googleapis.com/google.type.LatLng", p);
            // A coordinate the client leaves out stays 0, so an empty geo point is valid and means
            // 0, 0.
            double lat = 0, lng = 0;
            for (auto it = p.begin(); it != p.end(); ++it) {
                double* target = it.key() == "latitude" ? &lat : it.key() == "longitude" ? &lng : nullptr;
                if (!target) UnknownName(it.key(), gat);
                if (!NumberOf(it.value(), *target)) BadValue(gat + "." + it.key(), "TYPE_DOUBLE", it.value());
            }
            // Written as negated range tests so that NaN, which NumberOf accepts, fails them as
            // well; `lat < -90 || lat > 90` would let it through.
            if (!(lat >= -90 && lat <= 90) || !(lng >= -180 && lng <= 180))
                throw InvalidArgument(fmt::format(
                    "Invalid value at '{}': latitude must be in [-90, 90] and longitude in [-180, 180].", gat));
            Json g = Json::object();
            // A zero coordinate is left out, as protobuf's JSON form does with default values, so
            // a given 0 and a missing one are stored alike.
            if (lat != 0) g["latitude"] = lat;
            if (lng != 0) g["longitude"] = lng;
            return Json{{"geoPointValue", g}};
        }
        case Kind::Array:
        case Kind::Map: {
            const bool isArray = kind == Kind::Array;
            std::string vat = at + (isArray ? ".array_value" : ".map_value");
            const char* member = isArray ? "values" : "fields";
            if (!p.is_object())
                BadValue(vat, isArray ? "type.googleapis.com/google.firestore.v1.ArrayValue"
                                      : "type.googleapis.com/google.firestore.v1.MapValue",
                         p);
            // A map directly in a document is level 1. Level 20 is accepted and level 21 throws
            // before its contents are visited, which also bounds the recursion.
            const int level = enclosing + 1;
            if (level > kMaxNesting)
                throw InvalidArgument(fmt::format(
                    "Invalid value at '{}': maps and arrays may nest at most {} levels deep.", vat, kMaxNesting));
            const OrderedJson* inner = nullptr;
            for (auto it = p.begin(); it != p.end(); ++it) {
                if (it.key() != member) UnknownName(it.key(), vat);
                inner = &it.value();
            }
            Json body = Json::object();
            // A missing or null member means an empty array or map, and the body stays {}.
            if (inner && !inner->is_null()) {
                if (isArray) {
                    if (!inner->is_array()) BadValue(vat + ".values", "type.googleapis.com/google.firestore.v1.Value", *inner);
                    Json values = Json::array();
                    for (std::size_t i = 0; i < inner->size(); ++i) {
                        const auto& e = (*inner)[i];
                        std::string eat = fmt::format("{}.values[{}]", vat, i);
                        // The element is made canonical first, so the check below needs to look
                        // for only one spelling of the array type. Elements share the array's
                        // property name. An array inside a map inside an array is allowed.
                        Json c = CanonValue(e, eat, level, property);
                        if (c.contains("arrayValue"))
                            throw InvalidArgument(fmt::format(
                                "Invalid value at '{}': an array cannot directly contain another array.", eat));
                        values.push_back(std::move(c));
                    }
                    // An empty list is stored as no member at all, the same form as a missing one,
                    // so equal arrays have equal JSON.
                    if (!values.empty()) body["values"] = std::move(values);
                } else {
                    if (!inner->is_object())
                        BadValue(vat + ".fields", "type.googleapis.com/google.firestore.v1.MapValue.FieldsEntry", *inner);
                    Json fields = CanonMapFields(*inner, vat + ".fields", level, property);
                    if (!fields.empty()) body["fields"] = std::move(fields);
                }
            }
            return Json{{isArray ? "arrayValue" : "mapValue", std::move(body)}};
        }
        case Kind::Unknown: break;
    }
    throw Internal("unreachable value kind");
}

// 16 bytes for the name plus each segment's length and one more: the segments "users" and "al"
// give 16 + 6 + 3 = 25.
std::size_t NameSize(const std::vector<std::string_view>& segments) {
    std::size_t n = 16;
    for (auto s : segments) n += s.size() + 1;
    return n;
}

// Reads only the first member, which is enough because a canonical value has exactly one. Arrays
// and maps add nothing for themselves: an empty one is 0 bytes, and a map holding n as an integer
// is 1 + 1 + 8 = 10.
std::size_t ValueSize(const Json& v) {
    auto it = v.begin();
    const std::string& k = it.key();
    const Json& p = it.value();
    if (k == "stringValue") return p.get_ref<const std::string&>().size() + 1;
    if (k == "integerValue" || k == "doubleValue" || k == "timestampValue") return 8;
    if (k == "booleanValue" || k == "nullValue") return 1;
    if (k == "geoPointValue") return 16;
    if (k == "bytesValue") return Base64DecodedSize(p.get_ref<const std::string&>());
    if (k == "referenceValue") {
        // projects/P/databases/D/documents/<segments>: the size of the name the reference holds.
        std::string_view name = p.get_ref<const std::string&>();
        std::vector<std::string_view> segs;
        std::size_t docs = name.find("/documents/");
        // 11 is the length of "/documents/". Only the segments after it count, so the project and
        // database names do not add to the size.
        std::string_view rest = docs == std::string_view::npos ? std::string_view() : name.substr(docs + 11);
        while (!rest.empty()) {
            std::size_t e = rest.find('/');
            segs.push_back(rest.substr(0, e));
            rest = e == std::string_view::npos ? std::string_view() : rest.substr(e + 1);
        }
        return NameSize(segs);
    }
    std::size_t n = 0;
    if (k == "arrayValue") {
        if (auto vs = p.find("values"); vs != p.end())
            for (const auto& e : *vs) n += ValueSize(e);
    } else if (k == "mapValue") {
        if (auto fs = p.find("fields"); fs != p.end())
            for (auto f = fs->begin(); f != fs->end(); ++f) n += f.key().size() + 1 + ValueSize(f.value());
    }
    return n;
}

// Returns a pointer into `fields`, good only until that JSON is changed. It is null when a step is
// missing or is not a map, when a map on the way is empty, and for an empty path.
const Json* Lookup(const Json& fields, const FieldPath& path) {
    const Json* cur = &fields;
    for (std::size_t i = 0; i < path.size(); ++i) {
        auto it = cur->find(path[i]);
        if (it == cur->end()) return nullptr;
        if (i + 1 == path.size()) return &*it;
        auto mv = it->find("mapValue");
        if (mv == it->end()) return nullptr;
        auto fs = mv->find("fields");
        if (fs == mv->end()) return nullptr;
        cur = &*fs;
    }
    return nullptr;
}

// The path must have at least one segment, as ParseFieldPath ensures. `value` must not refer into
// `fields`, since a node on the way may be replaced before the value is copied.
void SetAt(Json& fields, const FieldPath& path, const Json& value) {
    Json* cur = &fields;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        Json& v = (*cur)[path[i]];
        // operator[] makes a null for a missing key, so this test covers both a missing field and
        // one of another type. Setting a.b where a is the integer 1 turns a into a map holding
        // only b.
        if (!v.is_object() || !v.contains("mapValue")) v = Json{{"mapValue", Json::object()}};
        Json& mv = v["mapValue"];
        if (!mv.contains("fields")) mv["fields"] = Json::object();
        cur = &mv["fields"];
    }
    (*cur)[path.back()] = value;
}

// Goes down one segment per call, with `i` as the current one; the path must not be empty. A
// missing step or a non-map on the way leaves everything as it was.
void EraseAt(Json& fields, const FieldPath& path, std::size_t i) {
    auto it = fields.find(path[i]);
    if (it == fields.end()) return;
    if (i + 1 == path.size()) {
        fields.erase(it);
        return;
    }
    auto mv = it->find("mapValue");
    if (mv == it->end()) return;
    auto fs = mv->find("fields");
    if (fs == mv->end()) return;
    // Done before the empty check, so each map on the way is tidied after its child. Erasing a.b
    // where b was the only field leaves a as an empty map; a itself is not removed.
    EraseAt(*fs, path, i + 1);
    if (fs->empty()) mv->erase("fields");  // an empty map is {"mapValue": {}}
}

// Puts a comma where the digits still to come are a multiple of three: for 1048577 that is before
// the second and fifth digits, giving 1,048,577.
std::string GroupThousands(std::size_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

// The names a field path can hold without backquotes: ASCII letters, digits and underscore, not
// starting with a digit. ParseFieldPath and FormatFieldPath share this test, so what one leaves
// unquoted the other accepts.
bool IsSimpleName(std::string_view s) {
    if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

}  // namespace

void ValidateFieldName(std::string_view name) {
    if (name.empty()) throw InvalidArgument("Field names must not be empty.");
    if (name.size() > 1500) throw InvalidArgument("Field names are at most 1,500 bytes.");
    // The length test keeps the two ends from overlapping: "__" and "___" are allowed, "____" is
    // reserved.
    if (name.size() >= 4 && name.starts_with("__") && name.ends_with("__"))
        throw InvalidArgument(fmt::format("Field name \"{}\" is reserved: names of the form __.*__ are not allowed.",
                                          Utf8Prefix(name, 100)));
}

// Only `fields` shapes the result. The other known members are checked for type and dropped, and
// any other name throws, so a misspelled member is not silently lost.
Json ParseDocumentBody(std::string_view body) {
    std::size_t first = body.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return Json::object();  // an empty body is an empty document
    OrderedJson doc = ParseRequestJson(body, kMaxJsonDepth);
    if (!doc.is_object())
        throw InvalidArgument("Invalid JSON payload received. Unknown name \"\": Root element must be a message.");
    Json fields = Json::object();
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const std::string& key = it.key();
        const OrderedJson& v = it.value();
        if (key == "fields") {
            if (v.is_null()) continue;
            if (!v.is_object())
                BadValue("document.fields", "type.googleapis.com/google.firestore.v1.Document.FieldsEntry", v);
            fields = CanonMapFields(v, "document.fields", 0, "");
        } else if (key == "name") {
            // The address in the URL names the document; a name in the body is not used.
            if (!v.is_string() && !v.is_null()) BadValue("document.name", "TYPE_STRING", v);
        } else if (key == "createTime" || key == "updateTime" || key == "create_time" || key == "update_time") {
            // Output only: accepted (clients echo documents back) and ignored.
            if (!v.is_null() && !(v.is_string() && ParseTimestamp(v.get_ref<const std::string&>())))
                BadValue("document." + key, "type.googleapis.com/google.protobuf.Timestamp", v);
        } else {
            UnknownName(key, "document");
        }
    }
    return fields;
}

// For the segments "users" and "al" with n as the integer 42 this is 25 for the name, 32 fixed,
// and 2 + 8 for the field: 67 bytes.
std::size_t DocumentSize(const ResourcePath& path, const Json& fields) {
    std::vector<std::string_view> segs(path.segments.begin(), path.segments.end());
    std::size_t n = NameSize(segs) + 32;
    for (auto it = fields.begin(); it != fields.end(); ++it) n += it.key().size() + 1 + ValueSize(it.value());
    return n;
}

void CheckDocumentSize(const ResourcePath& path, const Json& fields) {
    std::size_t size = DocumentSize(path, fields);
    // A document of exactly 1,048,576 bytes is still accepted.
    if (size > kMaxDocumentBytes)
        throw InvalidArgument(fmt::format(
            "Document '{}' cannot be written because its size ({} bytes) exceeds the maximum allowed size of "
            "1,048,576 bytes.",
            path.Name(), GroupThousands(size)));
}

// Reads one segment per turn, with `i` at its first character. Dots inside backquotes belong to
// the name, so "`a.b`.c" gives the two segments a.b and c. The result has at least one segment,
// which SetAt and EraseAt rely on.
FieldPath ParseFieldPath(std::string_view text) {
    auto bad = [&]() { return InvalidArgument(fmt::format("Invalid field path \"{}\".", Utf8Prefix(text, 200))); };
    FieldPath path;
    std::size_t i = 0;
    if (text.empty()) throw bad();
    while (true) {
        std::string seg;
        if (i < text.size() && text[i] == '`') {
            ++i;
            bool closed = false;
            while (i < text.size()) {
                char c = text[i++];
                if (c == '\\') {
                    if (i >= text.size()) throw bad();
                    // A backslash takes the next character as it stands, which is how a backquote
                    // or a backslash gets into a name.
                    seg.push_back(text[i++]);
                } else if (c == '`') {
                    closed = true;
                    break;
                } else {
                    seg.push_back(c);
                }
            }
            if (!closed || seg.empty()) throw bad();
        } else {
            std::size_t end = text.find('.', i);
            if (end == std::string_view::npos) end = text.size();
            seg = std::string(text.substr(i, end - i));
            // This also refuses an empty segment, as in "a..b" or ".a".
            if (!IsSimpleName(seg)) throw bad();
            i = end;
        }
        ValidateFieldName(seg);
        path.push_back(std::move(seg));
        if (i == text.size()) break;
        // After a segment only a dot with something behind it may follow, so "a." and "`a`b" both
        // throw.
        if (text[i] != '.' || i + 1 == text.size()) throw bad();
        ++i;
    }
    return path;
}

// Paths are applied in order, and fields outside the mask keep their values. With a.b in the mask
// and no a.b in `incoming`, only b is removed from a.
void ApplyUpdateMask(Json& target, const Json& incoming, const std::vector<FieldPath>& mask) {
    for (const auto& path : mask) {
        if (const Json* v = Lookup(incoming, path)) SetAt(target, path, *v);
        else EraseAt(target, path, 0);
    }
}

// Paths under one map are merged: a.b and a.c give one a with both fields. Paths that `fields`
// lacks are skipped without an error.
Json ApplyReadMask(const Json& fields, const std::vector<FieldPath>& mask) {
    Json out = Json::object();
    for (const auto& path : mask)
        if (const Json* v = Lookup(fields, path)) SetAt(out, path, *v);
    return out;
}

const Json* LookupField(const Json& fields, const FieldPath& path) { return Lookup(fields, path); }
void SetField(Json& fields, const FieldPath& path, const Json& value) { SetAt(fields, path, value); }
void EraseField(Json& fields, const FieldPath& path) { EraseAt(fields, path, 0); }

// Quotes each segment that is not a simple name and escapes backquotes and backslashes in it: the
// segments "a.b" and "c" become `a.b`.c. An empty path gives an empty string.
std::string FormatFieldPath(const FieldPath& path) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i) out.push_back('.');
        if (IsSimpleName(path[i])) {
            out += path[i];
            continue;
        }
        out.push_back('`');
        for (char c : path[i]) {
            if (c == '`' || c == '\\') out.push_back('\\');
            out.push_back(c);
        }
        out.push_back('`');
    }
    return out;
}

Json CanonicalFields(const OrderedJson& fields, const std::string& at) {
    if (fields.is_null()) return Json::object();
    if (!fields.is_object()) BadValue(at, "type.googleapis.com/google.firestore.v1.Document.FieldsEntry", fields);
    return CanonMapFields(fields, at, 0, "");
}

// Starts with nothing enclosing the value, so a map given here may nest as deep as one in a
// document's field.
Json CanonicalValue(const OrderedJson& value, const std::string& at) { return CanonValue(value, at, 0, ""); }

}  // namespace vq::docstore
