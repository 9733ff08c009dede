#pragma once
// The text codecs every layer shares: percent-encoding (URL parts and queries), base64 (the standard
// alphabet with padding, and the URL alphabet without it) and FNV-1a 64.
//
// Header-only and on the standard library alone, so that the document server, which builds on its
// own and links no engine library, uses this same copy.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vq::codec {

// Every byte but RFC 3986's unreserved characters (letters, digits, - _ . ~) as %XX, upper-case hex:
// one path segment or one query value.
inline std::string PercentEncode(std::string_view part) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(part.size());
    for (unsigned char c : part) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
                           c == '_' || c == '.' || c == '~';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

inline int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX back to its byte (either case of hex); with `plusIsSpace` (a form-encoded query) '+' is a space.
// Nothing when a '%' is not followed by two hex digits.
inline std::optional<std::string> PercentDecode(std::string_view in, bool plusIsSpace = false) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '%') {
            if (i + 2 >= in.size()) return std::nullopt;
            const int hi = HexDigitValue(in[i + 1]);
            const int lo = HexDigitValue(in[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

namespace detail {

inline std::string Base64With(std::string_view in, const char* table, bool pad) {
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(in[k])); };
    std::size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const std::uint32_t n = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        out += {table[n >> 18], table[(n >> 12) & 63], table[(n >> 6) & 63], table[n & 63]};
    }
    if (i + 1 == in.size()) {
        const std::uint32_t n = at(i) << 16;
        out += {table[n >> 18], table[(n >> 12) & 63]};
        if (pad) out += "==";
    } else if (i + 2 == in.size()) {
        const std::uint32_t n = at(i) << 16 | at(i + 1) << 8;
        out += {table[n >> 18], table[(n >> 12) & 63], table[(n >> 6) & 63]};
        if (pad) out += '=';
    }
    return out;
}

}  // namespace detail

// The standard alphabet (+ /), padded with '=' to a multiple of four: JSON bytes values.
inline std::string Base64(std::string_view in) {
    return detail::Base64With(in, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", true);
}

// The URL alphabet (- _) without padding: tokens and page tokens that travel in URLs.
inline std::string Base64Url(std::string_view in) {
    return detail::Base64With(in, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", false);
}

// Which texts a decoder takes: `Any` is either alphabet with padding optional (what clients of a
// JSON bytes value send); `Url` is the URL alphabet alone, unpadded, as Base64Url writes it.
enum class Base64Accepts { Any, Url };

// The bytes of a base64 text; nothing when a character is outside the alphabet or the length cannot
// be base64's.
inline std::optional<std::string> FromBase64(std::string_view in, Base64Accepts accepts = Base64Accepts::Any) {
    if (accepts == Base64Accepts::Any)
        while (in.ends_with('=')) in.remove_suffix(1);
    if (in.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(in.size() * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    const bool any = accepts == Base64Accepts::Any;
    for (char c : in) {
        const int v = (c >= 'A' && c <= 'Z')   ? c - 'A'
                      : (c >= 'a' && c <= 'z') ? c - 'a' + 26
                      : (c >= '0' && c <= '9') ? c - '0' + 52
                      : c == '-'               ? 62
                      : c == '_'               ? 63
                      : any && c == '+'        ? 62
                      : any && c == '/'        ? 63
                                               : -1;
        if (v < 0) return std::nullopt;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

// FNV-1a's 64-bit offset basis and prime.
inline constexpr std::uint64_t kFnv1a64Basis = 14695981039346656037ULL;
inline constexpr std::uint64_t kFnv1a64Prime = 1099511628211ULL;

// FNV-1a 64 of `text` from `basis` (FNV's own unless a stored format pinned another).
constexpr std::uint64_t Fnv1a64(std::string_view text, std::uint64_t basis = kFnv1a64Basis) {
    std::uint64_t h = basis;
    for (char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= kFnv1a64Prime;
    }
    return h;
}

}  // namespace vq::codec
