/*
 * Orders values in two ways that have to agree: CompareValues compares two values directly, and
 * AppendIndexKey writes one value as bytes to be compared byte by byte. Both take the type from
 * TypeRank first and look at the content only within one type, and both call themselves for the
 * contents of arrays and maps. A change to the order of a type therefore has to be made in both,
 * and keys stored under an old encoding would not sort correctly among new ones.
 */
#include "ValueOrder.h"

#include "Document.h"
#include "Time.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vq::docstore {
namespace {

// Type tags of the index encoding; 0x00 ends an array or a map, so it is below every tag.
constexpr unsigned char kTags[] = {0x05, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90};

// The first key of a value names its type, so `v` must be an object with a member.
const std::string& KindOf(const Json& v) { return v.begin().key(); }

// Infinities and NaN are held as text; text other than the two infinities reads as NaN.
double DoublePayload(const Json& p) {
    if (p.is_string()) {
        const auto& s = p.get_ref<const std::string&>();
        if (s == "Infinity") return std::numeric_limits<double>::infinity();
        if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
        return std::numeric_limits<double>::quiet_NaN();
    }
    return p.get<double>();
}

// `i` counts only when isInt is set. `d` is filled in for both kinds, but is rounded for integers
// a double can't hold.
struct Number {
    bool isInt = false;
    std::int64_t i = 0;
    double d = 0;
};

Number NumberOf(const Json& v) {
    Number n;
    const auto& kind = KindOf(v);
    const Json& p = v.begin().value();
    if (kind == "integerValue") {
        n.isInt = true;
        n.i = std::stoll(p.get_ref<const std::string&>());
        n.d = static_cast<double>(n.i);
    } else {
        n.d = DoublePayload(p);
    }
    return n;
}

int Sign(long double x) { return x < 0 ? -1 : x > 0 ? 1 : 0; }

int CompareNumbers(const Number& a, const Number& b) {
    if (a.isInt && b.isInt) return a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
    const bool an = !a.isInt && std::isnan(a.d), bn = !b.isInt && std::isnan(b.d);
    // NaN equals NaN and sorts below every other number, -Infinity included.
    if (an || bn) return an && bn ? 0 : an ? -1 : 1;
    // long double holds every int64 exactly: integers and doubles compare on one number line.
    const long double x = a.isInt ? static_cast<long double>(a.i) : a.d;
    const long double y = b.isInt ? static_cast<long double>(b.i) : b.d;
    // Two equal infinities subtract to NaN, for which both tests in Sign are false, so they come
    // out as equal.
    return Sign(x - y);
}

// Times are compared in whole microseconds, so fractions .123456 and .1234567 are equal. Text that
// does not parse counts as the epoch.
std::int64_t MicrosOf(const Json& v) {
    auto t = ParseTimestamp(v.begin().value().get_ref<const std::string&>());
    return t ? ToMicros(*t) : 0;
}

// string_view compares chars as unsigned bytes, so UTF-8 bytes from 0x80 up sort after ASCII.
int CompareBytes(std::string_view a, std::string_view b) {
    int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

std::string_view ReferencePath(const Json& v) { return v.begin().value().get_ref<const std::string&>(); }

int CompareReferences(std::string_view a, std::string_view b) {
    // Segment by segment: "a/b" < "a-c" although '/' > '-' in bytes.
    while (true) {
        const std::size_t ea = a.find('/'), eb = b.find('/');
        const std::string_view sa = a.substr(0, ea), sb = b.substr(0, eb);
        if (int c = CompareBytes(sa, sb)) return c;
        const bool aEnd = ea == std::string_view::npos, bEnd = eb == std::string_view::npos;
        // All segments so far are equal, so the path that ends first sorts first: "a" before
        // "a/b".
        if (aEnd || bEnd) return aEnd && bEnd ? 0 : aEnd ? -1 : 1;
        a.remove_prefix(ea + 1);
        b.remove_prefix(eb + 1);
    }
}

// A missing coordinate counts as 0.
double GeoMember(const Json& v, const char* member) {
    const Json& g = v.begin().value();
    auto it = g.find(member);
    return it == g.end() ? 0.0 : it->get<double>();
}

// Null when the member is missing, which callers treat as an empty array or map.
const Json* Members(const Json& v, const char* member) {
    const Json& body = v.begin().value();
    auto it = body.find(member);
    return it == body.end() ? nullptr : &*it;
}

void AppendOrderedDouble(std::string& out, double d) {
    if (d == 0) d = 0;  // -0 is 0
    std::uint64_t bits = std::bit_cast<std::uint64_t>(d);
    // Positive doubles already sort by their bits and only need the sign bit set to land above the
    // negatives. Negative ones sort backwards, so all their bits are inverted: 1.0 becomes
    // 0xBFF0000000000000, and -1.0 becomes 0x400FFFFFFFFFFFFF, which is lower.
    bits = (bits >> 63) ? ~bits : bits ^ (std::uint64_t{1} << 63);
    // The highest byte goes first, so that a byte comparison meets the most significant part
    // first.
    for (int s = 56; s >= 0; s -= 8) out.push_back(static_cast<char>((bits >> s) & 0xFF));
}

void AppendOrderedInt(std::string& out, std::int64_t v) {
    // Flipping the sign bit moves negatives below zero in unsigned order: -1 becomes
    // 0x7FFFFFFFFFFFFFFF and 0 becomes 0x8000000000000000.
    const std::uint64_t bits = static_cast<std::uint64_t>(v) ^ (std::uint64_t{1} << 63);
    for (int s = 56; s >= 0; s -= 8) out.push_back(static_cast<char>((bits >> s) & 0xFF));
}

// Bytes with 0x00 escaped as 0x00 0xFF, ended by 0x00 0x01: a prefix sorts first, order is kept.
void AppendEscaped(std::string& out, std::string_view s) {
    // "a" is written as 61 00 01 and "a" followed by a NUL as 61 00 FF 00 01, so the shorter one
    // sorts first.
    for (char c : s) {
        out.push_back(c);
        if (c == '\0') out.push_back('\xFF');
    }
    out.push_back('\0');
    out.push_back('\x01');
}

}  // namespace

int TypeRank(const Json& v) {
    const auto& k = KindOf(v);
    // The first letter tells the canonical type names apart, except for the two that start with
    // 'b'. A name that matches no case ranks as a map.
    switch (k[0]) {
        case 'n': return 0;
        case 'b': return k[1] == 'o' ? 1 : 5;  // booleanValue, bytesValue
        case 'i':
        case 'd': return 2;
        case 't': return 3;
        case 's': return 4;
        case 'r': return 6;
        case 'g': return 7;
        case 'a': return 8;
        default: return 9;
    }
}

bool IsNaNValue(const Json& v) {
    return KindOf(v) == "doubleValue" && std::isnan(DoublePayload(v.begin().value()));
}

int CompareValues(const Json& a, const Json& b) {
    const int ra = TypeRank(a), rb = TypeRank(b);
    // Below this line both values have the same rank, so each case can read both payloads in the
    // same way.
    if (ra != rb) return ra < rb ? -1 : 1;
    const Json& pa = a.begin().value();
    const Json& pb = b.begin().value();
    switch (ra) {
        case 0: return 0;
        case 1: return pa.get<bool>() == pb.get<bool>() ? 0 : pa.get<bool>() ? 1 : -1;
        case 2: return CompareNumbers(NumberOf(a), NumberOf(b));
        case 3: {
            const auto x = MicrosOf(a), y = MicrosOf(b);
            return x < y ? -1 : x > y ? 1 : 0;
        }
        case 4: return CompareBytes(pa.get_ref<const std::string&>(), pb.get_ref<const std::string&>());
        case 5: {
            // Base64 text does not sort like the bytes it encodes: byte 0xFF starts with '/',
            // which is below the 'A' that byte 0x00 starts with. Both sides are therefore decoded
            // first.
            std::string x, y;
            DecodeBase64(pa.get_ref<const std::string&>(), x);
            DecodeBase64(pb.get_ref<const std::string&>(), y);
            return CompareBytes(x, y);
        }
        case 6: return CompareReferences(ReferencePath(a), ReferencePath(b));
        case 7: {
            Number la{false, 0, GeoMember(a, "latitude")}, lb{false, 0, GeoMember(b, "latitude")};
            // Longitude counts only when the latitudes are equal.
            if (int c = CompareNumbers(la, lb)) return c;
            return CompareNumbers({false, 0, GeoMember(a, "longitude")}, {false, 0, GeoMember(b, "longitude")});
        }
        case 8: {
            const Json* xa = Members(a, "values");
            const Json* xb = Members(b, "values");
            const std::size_t na = xa ? xa->size() : 0, nb = xb ? xb->size() : 0;
            // The first unequal pair decides; the lengths count only when one array is the start
            // of the other.
            for (std::size_t i = 0; i < na && i < nb; ++i)
                if (int c = CompareValues((*xa)[i], (*xb)[i])) return c;
            return na < nb ? -1 : na > nb ? 1 : 0;
        }
        default: {
            const Json* fa = Members(a, "fields");
            const Json* fb = Members(b, "fields");
            // Without "fields" the iterator is only a placeholder: the end test below checks the
            // pointer first and never compares it.
            auto ia = fa ? fa->begin() : Json::const_iterator();
            auto ib = fb ? fb->begin() : Json::const_iterator();
            while (true) {
                const bool endA = !fa || ia == fa->end(), endB = !fb || ib == fb->end();
                if (endA || endB) return endA && endB ? 0 : endA ? -1 : 1;
                // The key is compared before its value, so {a: 2} sorts before {b: 1}. This needs
                // both maps to be walked in key order.
                if (int c = CompareBytes(ia.key(), ib.key())) return c;
                if (int c = CompareValues(ia.value(), ib.value())) return c;
                ++ia;
                ++ib;
            }
        }
    }
}

// Appends to `out` instead of replacing it, so nested values write their keys into the same
// buffer.
void AppendIndexKey(std::string& out, const Json& v) {
    const int rank = TypeRank(v);
    out.push_back(static_cast<char>(kTags[rank]));
    const Json& p = v.begin().value();
    switch (rank) {
        case 0: return;
        case 1: out.push_back(p.get<bool>() ? '\x01' : '\x00'); return;
        case 2: {
            const Number n = NumberOf(v);
            if (!n.isInt && std::isnan(n.d)) {
                // NaN gets 0x00 here and other numbers 0x01, which puts NaN below -Infinity.
                out.push_back('\x00');
                return;
            }
            out.push_back('\x01');
            AppendOrderedDouble(out, n.d);
            // An integer beyond 2^53 rounds to the nearest double; the exact rest (|rest| <= 1024, half
            // the spacing of doubles below 2^63) orders the integers that share it, and a double
            // there, whose rest is 0. Two bytes, biased: index rows stay short.
            std::int64_t rest = 0;
            // The largest integers round up to 2^63, which does not fit an int64, so the cast is
            // avoided there. For the int64 maximum the rest is 0 - 1 = -1.
            if (n.isInt)
                rest = n.d >= 9223372036854775808.0 ? n.i - std::numeric_limits<std::int64_t>::max() - 1
                                                    : n.i - static_cast<std::int64_t>(n.d);
            // 9007199254740993 rounds to 9007199254740992 and leaves a rest of 1, stored as
            // 0x8001. The double 9007199254740992.0 has rest 0, stored as 0x8000, and sorts just
            // before it.
            const auto biased = static_cast<std::uint16_t>(rest + 32768);
            out.push_back(static_cast<char>(biased >> 8));
            out.push_back(static_cast<char>(biased & 0xFF));
            return;
        }
        case 3: AppendOrderedInt(out, MicrosOf(v)); return;
        // The limit is applied before escaping, so it counts bytes of the value, and the key can
        // be longer. The cut may fall inside a UTF-8 character.
        case 4: AppendEscaped(out, std::string_view(p.get_ref<const std::string&>()).substr(0, kIndexedBytes)); return;
        case 5: {
            std::string raw;
            DecodeBase64(p.get_ref<const std::string&>(), raw);
            AppendEscaped(out, std::string_view(raw).substr(0, kIndexedBytes));
            return;
        }
        case 6: {
            std::string_view r = ReferencePath(v);
            while (true) {
                const std::size_t e = r.find('/');
                AppendEscaped(out, r.substr(0, e));
                if (e == std::string_view::npos) break;
                r.remove_prefix(e + 1);
            }
            // 00 00 is below whatever another segment could start with, even an empty one (00 01)
            // or one beginning with a NUL (00 FF), so a path sorts before the paths beneath it.
            out.push_back('\0');
            out.push_back('\0');
            return;
        }
        case 7:
            // Both coordinates take a fixed eight bytes, so no end mark is needed between or after
            // them.
            AppendOrderedDouble(out, GeoMember(v, "latitude"));
            AppendOrderedDouble(out, GeoMember(v, "longitude"));
            return;
        case 8:
            // [null] becomes 80 05 00 and [null, null] becomes 80 05 05 00: the end byte meets a
            // tag, and the shorter array sorts first.
            if (const Json* xs = Members(v, "values"))
                for (const auto& e : *xs) AppendIndexKey(out, e);
            out.push_back('\0');
            return;
        default:
            // Each entry is its escaped key followed by its value's key, so {a: null} becomes 90
            // 61 00 01 05 00.
            if (const Json* fs = Members(v, "fields"))
                for (auto it = fs->begin(); it != fs->end(); ++it) {
                    AppendEscaped(out, it.key());
                    AppendIndexKey(out, it.value());
                }
            out.push_back('\0');
            return;
    }
}

std::string IndexKey(const Json& v) {
    std::string out;
    AppendIndexKey(out, v);
    return out;
}

// `rank` indexes the tag table directly and must be 0 to 9, as TypeRank returns.
std::string TypeStartKey(int rank) { return std::string(1, static_cast<char>(kTags[rank])); }
// The tags lie more than one apart, so tag + 1 is above every key of this type and below the next
// type's: strings fill the range from 0x40 up to 0x41.
std::string TypeEndKey(int rank) { return std::string(1, static_cast<char>(kTags[rank] + 1)); }

}  // namespace vq::docstore
