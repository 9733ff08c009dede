/*
 * Turns numbers, bools and strings into text, singly or inside a composite string with
 * "{index,align:pattern}" items. FormatComposite scans its input once and hands each item's
 * argument and pattern to FormatOne, which sends numbers on to FormatNumber. There an empty
 * pattern gives plain integer digits or the shortest round-trip decimal, and the other patterns
 * end in FixedNumber or in zero padding. No state is kept between calls. A malformed item or an
 * unsupported number pattern throws std::invalid_argument.
 */
#include "Format.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace vq {

namespace {

// A template so that a float is printed with float precision: 0.1f gives "0.1", while the same
// value widened to double would need many more digits to read back exactly.
template <class F>
std::string Shortest(F v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    // Fixed notation is limited to values from 1e-5 up to 1e15, so even 17 significant digits with
    // sign, point and leading zeros fit in 64 chars.
    char buf[64];
    F a = std::fabs(v);
    // Fixed notation for the range people read; the shortest digits that read back to the same value.
    auto fmtKind = (a == 0 || (a >= F(1e-5) && a < F(1e15))) ? std::chars_format::fixed : std::chars_format::scientific;
    auto r = std::to_chars(buf, buf + sizeof buf, v, fmtKind);
    std::string s(buf, r.ptr);
    if (fmtKind == std::chars_format::scientific) {
        // 1e+20 -> 1E+20, as the platform's own number texts look.
        for (auto& c : s)
            if (c == 'e') c = 'E';
    }
    return s;
}

// Puts a comma after a digit when the count of digits still to come is a multiple of three: in
// "1234567" that is after 1 (6 left) and after 4 (3 left), giving "1,234,567". Expects digits
// only; a sign would be counted as a digit.
std::string Group(const std::string& digits) {
    std::string out;
    int n = static_cast<int>(digits.size());
    for (int i = 0; i < n; ++i) {
        out += digits[static_cast<std::size_t>(i)];
        int rest = n - 1 - i;
        if (rest > 0 && rest % 3 == 0) out += ',';
    }
    return out;
}

// Fixed decimals with optional thousands grouping and a minimum count of integer digits.
std::string FixedNumber(double v, int decimals, bool group, int minInt) {
    std::string s = fmt::format("{:.{}f}", std::fabs(v), decimals);
    // The sign is decided after rounding, so -0.04 with one decimal gives "0.0" and not "-0.0".
    bool negative = std::signbit(v) && s.find_first_not_of("0.") != std::string::npos;
    std::string intPart = s.substr(0, s.find('.'));
    // Keeps its leading point, so it can be appended as it is, and is empty when there are no
    // decimals.
    std::string frac = s.find('.') == std::string::npos ? "" : s.substr(s.find('.'));
    while (static_cast<int>(intPart.size()) < minInt) intPart.insert(intPart.begin(), '0');
    // A pattern without a required integer digit drops the lone zero: 0.5 under "#.0" gives ".5".
    if (minInt == 0 && intPart == "0") intPart.clear();
    // Grouping comes after the zero padding so that padded digits get commas too: 12 under "0,000"
    // becomes "0012", then "0,012".
    if (group) intPart = Group(intPart);
    return (negative ? "-" : "") + intPart + frac;
}

// isInt tells which of i and d holds the value. Integers stay in 64 bits so that the plain and D
// forms print them without rounding through double.
struct Num {
    bool isInt = false;
    std::int64_t i = 0;
    double d = 0;
};

// `original` is needed because n.d has already widened a float; the empty pattern goes back to it
// for the shortest float digits.
std::string FormatNumber(const Num& n, std::string_view pat, const FormatArg& original) {
    if (pat.empty()) {
        if (n.isInt) return std::to_string(n.i);
        if (std::holds_alternative<float>(original)) return Shortest(std::get<float>(original));
        return Shortest(n.d);
    }
    char kind = pat[0];
    // A standard pattern is one letter followed by nothing but digits, or by nothing at all.
    bool standard = (kind == 'F' || kind == 'f' || kind == 'D' || kind == 'd' || kind == 'N' || kind == 'n') &&
                    pat.find_first_not_of("0123456789", 1) == std::string_view::npos;
    if (standard) {
        // -1 means no precision was written; F and N then use 2 decimals and D adds no padding.
        int prec = -1;
        if (pat.size() > 1) prec = std::stoi(std::string(pat.substr(1)));
        double value = n.isInt ? static_cast<double>(n.i) : n.d;
        switch (kind) {
            case 'F': case 'f': return FixedNumber(value, prec < 0 ? 2 : prec, false, 1);
            case 'N': case 'n': return FixedNumber(value, prec < 0 ? 2 : prec, true, 1);
            case 'D': case 'd': {
                if (!n.isInt) throw std::invalid_argument("format D needs an integer");
                // The sign is left out of the padded digits, so -5 under "D3" gives "-005".
                std::string digits = std::to_string(n.i < 0 ? -n.i : n.i);
                while (static_cast<int>(digits.size()) < prec) digits.insert(digits.begin(), '0');
                return (n.i < 0 ? "-" : "") + digits;
            }
        }
    }
    // Custom pattern of '0', '#', ',' and '.'.
    if (pat.find_first_not_of("0#,.") == std::string_view::npos) {
        auto dot = pat.find('.');
        std::string_view ip = pat.substr(0, dot);
        std::string_view fp = dot == std::string_view::npos ? std::string_view{} : pat.substr(dot + 1);
        int minInt = 0;
        for (char c : ip)
            if (c == '0') ++minInt;
        int minFrac = 0, maxFrac = 0;
        for (char c : fp) {
            if (c == '0') ++minFrac, ++maxFrac;
            if (c == '#') ++maxFrac;
        }
        // Only the presence of a comma counts, not its place; groups are always of three digits.
        bool group = ip.find(',') != std::string_view::npos;
        double value = n.isInt ? static_cast<double>(n.i) : n.d;
        std::string s = FixedNumber(value, maxFrac, group, minInt);
        // Example: "0.0#" has minFrac 1 and maxFrac 2, so 1.5 goes from "1.50" to "1.5", and 2
        // goes from "2.00" to "2.0", where `keep` stops the trimming.
        if (maxFrac > minFrac) {
            // Optional digits: drop trailing zeros down to the required ones.
            auto p = s.find('.');
            if (p != std::string::npos) {
                std::size_t keep = p + 1 + static_cast<std::size_t>(minFrac);
                while (s.size() > keep && s.back() == '0') s.pop_back();
                if (s.back() == '.') s.pop_back();
            }
        }
        // Zero under "#" or "#.#" has lost all its digits by now, and would otherwise show as
        // nothing.
        if (s.empty() || s == "-") s += "0";
        return s;
    }
    throw std::invalid_argument("unsupported number format \"" + std::string(pat) + "\"");
}

// Bools and strings ignore the pattern; only numbers reach FormatNumber.
std::string FormatOne(const FormatArg& a, std::string_view pat) {
    return std::visit(
        [&](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                return v ? "True" : "False";
            } else if constexpr (std::is_same_v<T, std::string>) {
                return v;
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return FormatNumber(Num{true, v, 0}, pat, a);
            } else {
                return FormatNumber(Num{false, 0, static_cast<double>(v)}, pat, a);
            }
        },
        a);
}

}  // namespace

std::string FormatComposite(std::string_view f, const std::vector<FormatArg>& args) {
    std::string out;
    out.reserve(f.size() + 16);
    for (std::size_t i = 0; i < f.size(); ++i) {
        char c = f[i];
        if (c == '{') {
            if (i + 1 < f.size() && f[i + 1] == '{') {
                out += '{';
                ++i;
                continue;
            }
            auto close = f.find('}', i);
            if (close == std::string_view::npos) throw std::invalid_argument("unclosed '{' in format");
            std::string_view item = f.substr(i + 1, close - i - 1);
            std::string_view pat;
            // The pattern is split off before the alignment because it may hold a comma itself, as
            // in "{0:#,0}".
            if (auto colon = item.find(':'); colon != std::string_view::npos) {
                pat = item.substr(colon + 1);
                item = item.substr(0, colon);
            }
            int align = 0;
            if (auto comma = item.find(','); comma != std::string_view::npos) {
                align = std::stoi(std::string(item.substr(comma + 1)));
                item = item.substr(0, comma);
            }
            std::size_t index = 0;
            auto [p, ec] = std::from_chars(item.data(), item.data() + item.size(), index);
            // The index must fill the whole item, so "{}", "{ 0}" and "{0x}" throw, as does an
            // index past the last argument.
            if (ec != std::errc() || p != item.data() + item.size() || index >= args.size())
                throw std::invalid_argument("bad format item {" + std::string(item) + "}");
            std::string s = FormatOne(args[index], pat);
            std::size_t width = static_cast<std::size_t>(align < 0 ? -align : align);
            if (s.size() < width) {
                // A positive width pads on the left and a negative one on the right: 42 under
                // "{0,5}" gets three spaces in front. Longer text is not cut.
                if (align > 0)
                    s.insert(0, width - s.size(), ' ');
                else
                    s.append(width - s.size(), ' ');
            }
            out += s;
            i = close;
        } else if (c == '}') {
            // "}}" gives one brace, and a single '}' outside an item is copied as well.
            if (i + 1 < f.size() && f[i + 1] == '}') ++i;
            out += '}';
        } else {
            out += c;
        }
    }
    return out;
}

std::string ToText(float v) { return Shortest(v); }
std::string ToText(double v) { return Shortest(v); }

}  // namespace vq
