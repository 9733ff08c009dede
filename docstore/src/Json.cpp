#include "Json.h"

#include "ApiError.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace vq::docstore {

namespace {

// Length of the well-formed UTF-8 sequence starting at s[i], or 0 when none starts there.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = at(i);
    if (c < 0x80) return 1;
    std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((at(i + k) & 0xC0) != 0x80) return 0;
    unsigned char c1 = at(i + 1);
    if (c == 0xE0 && c1 < 0xA0) return 0;  // overlong
    if (c == 0xED && c1 > 0x9F) return 0;  // surrogate
    if (c == 0xF0 && c1 < 0x90) return 0;  // overlong
    if (c == 0xF4 && c1 > 0x8F) return 0;  // beyond U+10FFFF
    return n;
}

}  // namespace

bool IsJsonText(std::string_view s) {
    const std::size_t n = s.size();
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    auto space = [&] {
        while (i < n && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) ++i;
    };
    auto hex4 = [&](std::size_t k, unsigned& v) {
        if (k + 4 > n) return false;
        v = 0;
        for (std::size_t j = k; j < k + 4; ++j) {
            unsigned char c = at(j);
            unsigned d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 16;
            if (d == 16) return false;
            v = v * 16 + d;
        }
        return true;
    };
    auto string = [&] {  // at the opening quote
        ++i;
        while (i < n) {
            unsigned char c = at(i);
            if (c == '"') {
                ++i;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                if (++i >= n) return false;
                char e = s[i];
                if (e == 'u') {
                    unsigned v = 0;
                    if (!hex4(i + 1, v)) return false;
                    i += 5;
                    if (v >= 0xDC00 && v <= 0xDFFF) return false;  // a low surrogate alone
                    if (v >= 0xD800 && v <= 0xDBFF) {  // must be followed by its low half
                        unsigned lo = 0;
                        if (i + 1 >= n || s[i] != '\\' || s[i + 1] != 'u' || !hex4(i + 2, lo) || lo < 0xDC00 || lo > 0xDFFF)
                            return false;
                        i += 6;
                    }
                    continue;
                }
                if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't') return false;
                ++i;
                continue;
            }
            if (c < 0x80) {
                ++i;
                continue;
            }
            std::size_t len = Utf8SequenceLength(s, i);
            if (len == 0) return false;
            i += len;
        }
        return false;
    };
    auto digits = [&] {
        std::size_t start = i;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
        return i > start;
    };
    auto number = [&] {
        const std::size_t start = i;
        bool simple = true;  // an integer of at most 18 digits: no need to ask whether it overflows
        if (s[i] == '-') ++i;
        if (i >= n) return false;
        if (s[i] == '0') ++i;
        else if (!digits()) return false;
        if (i < n && s[i] == '.') {
            ++i;
            if (!digits()) return false;
        }
        if (i < n && (s[i] == 'e' || s[i] == 'E')) {
            ++i;
            if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
            if (!digits()) return false;
            simple = false;
        }
        if (simple && i - start <= 19 && s.substr(start, i - start).find('.') == std::string_view::npos) return true;
        // The parser refuses a number that does not fit a double (1e999).
        const std::string token(s.substr(start, i - start));
        return std::isfinite(std::strtod(token.c_str(), nullptr));
    };
    auto literal = [&](std::string_view word) {
        if (s.substr(i, word.size()) != word) return false;
        i += word.size();
        return true;
    };
    // Iterative, so that nesting depth costs memory, not stack: one byte per open container.
    std::string open;
    space();
    while (true) {
        // A value.
        if (i >= n) return false;
        char c = s[i];
        bool ok = true;
        if (c == '{' || c == '[') {
            open.push_back(c);
            ++i;
            space();
            if (i < n && s[i] == (c == '{' ? '}' : ']')) {
                open.pop_back();
                ++i;
            } else {
                if (c == '{') {
                    if (i >= n || s[i] != '"' || !string()) return false;
                    space();
                    if (i >= n || s[i] != ':') return false;
                    ++i;
                    space();
                }
                continue;  // the first member's value
            }
        } else if (c == '"') {
            ok = string();
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            ok = number();
        } else if (c == 't') {
            ok = literal("true");
        } else if (c == 'f') {
            ok = literal("false");
        } else if (c == 'n') {
            ok = literal("null");
        } else {
            return false;
        }
        if (!ok) return false;
        // After a value: close containers, or go on to the next member.
        while (true) {
            space();
            if (open.empty()) return i == n;
            if (i >= n) return false;
            const char top = open.back();
            if (s[i] == (top == '{' ? '}' : ']')) {
                open.pop_back();
                ++i;
                continue;
            }
            if (s[i] != ',') return false;
            ++i;
            space();
            if (top == '{') {
                if (i >= n || s[i] != '"' || !string()) return false;
                space();
                if (i >= n || s[i] != ':') return false;
                ++i;
                space();
            }
            break;
        }
    }
}

std::string Utf8Prefix(std::string_view s, std::size_t maxBytes) {
    if (s.size() <= maxBytes) return std::string(s);
    std::size_t cut = maxBytes;
    // Back to the start of the character that straddles the cut (at most three continuation bytes).
    for (int k = 0; k < 3 && cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80; ++k) --cut;
    return std::string(s.substr(0, cut)) + "...";
}

std::string ValidUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = Utf8SequenceLength(s, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(s.data() + i, n);
            i += n;
        }
    }
    return out;
}

void AppendQuoted(std::string& out, std::string_view s) {
    static const char* hex = "0123456789abcdef";
    out.push_back('"');
    std::size_t run = 0;  // start of the current run of characters that need no escape
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // Bytes from 0x80 up also take this path, so UTF-8 text is copied as it is and not
        // validated here.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        // Flushes the plain characters before this one in a single append, then restarts the run
        // after it.
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 15]);
        }
    }
    out.append(s.data() + run, s.size() - run);
    out.push_back('"');
}

// fmt writes the shortest digits that read back as the same double. The value must be finite, as
// NaN would come out as text that is not JSON; DoubleJson stores such values as strings
// beforehand.
std::string FormatDouble(double d) { return fmt::format("{}", d); }

void WriteCompact(std::string& out, const Json& v) {
    switch (v.type()) {
        case Json::value_t::object: {
            out.push_back('{');
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out.push_back(',');
                first = false;
                AppendQuoted(out, it.key());
                out.push_back(':');
                WriteCompact(out, it.value());
            }
            out.push_back('}');
            break;
        }
        case Json::value_t::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& e : v) {
                if (!first) out.push_back(',');
                first = false;
                WriteCompact(out, e);
            }
            out.push_back(']');
            break;
        }
        case Json::value_t::string: AppendQuoted(out, v.get_ref<const std::string&>()); break;
        case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
        case Json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); break;
        // Unsigned numbers have their own case because values above the int64 maximum would turn
        // negative in the signed one.
        case Json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
        case Json::value_t::number_float: out += FormatDouble(v.get<double>()); break;
        default: out += "null"; break;
    }
}

std::string ToCompact(const Json& v) {
    std::string s;
    WriteCompact(s, v);
    return s;
}

void AppendIndent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

// Expects compact, well-formed JSON, since whitespace already in `c` would be copied through.
// `level` is the depth at which the text is placed: the first line gets no indent, later ones are
// indented relative to it. At level 0, {"a":1} becomes three lines with the member indented by two
// spaces.
void AppendPretty(std::string& out, std::string_view c, int level) {
    // Characters that change the layout; everything else is copied in runs.
    static const auto special = [] {
        std::array<bool, 256> t{};
        for (unsigned char ch : std::string_view("\"{}[],:")) t[ch] = true;
        return t;
    }();
    out.reserve(out.size() + c.size() + c.size() / 2);
    const char* p = c.data();
    const char* const end = p + c.size();
    auto newline = [&](int lvl) {
        out.push_back('\n');
        out.append(static_cast<std::size_t>(lvl) * 2, ' ');
    };
    while (p < end) {
        const char* run = p;
        while (p < end && !special[static_cast<unsigned char>(*p)]) ++p;
        out.append(run, static_cast<std::size_t>(p - run));
        if (p == end) break;
        switch (*p) {
            case '"': {
                // A string: copy it whole, escapes included.
                const char* q = p + 1;
                while (q < end) {
                    const char* hit = static_cast<const char*>(std::memchr(q, '"', static_cast<std::size_t>(end - q)));
                    if (!hit) {
                        q = end;
                        break;
                    }
                    // A quote closes the string only after an even number of backslashes. In \"
                    // the single one escapes the quote and the search goes on; in \\" the pair is
                    // an escaped backslash and the string ends.
                    std::size_t backslashes = 0;
                    for (const char* b = hit - 1; b > p && *b == '\\'; --b) ++backslashes;
                    q = hit + 1;
                    if (backslashes % 2 == 0) break;
                }
                // Copying the string whole keeps braces, commas and colons inside it from being
                // laid out. p already points past it, so the step at the loop's end is skipped.
                out.append(p, static_cast<std::size_t>(q - p));
                p = q;
                continue;
            }
            case '{':
            case '[':
                // Empty containers stay on one line as {} or [] and leave the level alone.
                if (p + 1 < end && (p[1] == '}' || p[1] == ']')) {
                    out.append(p, 2);
                    p += 2;
                    continue;
                }
                out.push_back(*p);
                newline(++level);
                break;
            case '}':
            case ']':
                // The level drops before the line break, so the closing bracket lines up with the
                // line that opened it.
                newline(--level);
                out.push_back(*p);
                break;
            case ',':
                out.push_back(',');
                newline(level);
                break;
            case ':': out += ": "; break;
        }
        ++p;
    }
}

namespace {

// Builds a request body's value in one pass. nlohmann's own builder inserts each member through the
// ordered map's lookup, a walk of the members so far: a body of n members cost n² / 2 comparisons
// (200,000 members took minutes). Here members are appended to the object's list, duplicates are found
// in a hash set per open object, and the caps stop a body before its values outgrow the body itself.
class LinearBuilder final : public nlohmann::json_sax<OrderedJson> {
public:
    LinearBuilder(int maxDepth, std::size_t maxMembers, std::size_t maxValues)
        : maxDepth_(maxDepth), maxMembers_(maxMembers), maxValues_(maxValues) {}

    OrderedJson root;

    bool null() override { return Put(OrderedJson(nullptr)); }
    bool boolean(bool v) override { return Put(OrderedJson(v)); }
    bool number_integer(number_integer_t v) override { return Put(OrderedJson(v)); }
    bool number_unsigned(number_unsigned_t v) override { return Put(OrderedJson(v)); }
    bool number_float(number_float_t v, const string_t&) override { return Put(OrderedJson(v)); }
    bool string(string_t& v) override { return Put(OrderedJson(std::move(v))); }
    bool binary(binary_t&) override { return Put(OrderedJson(nullptr)); }  // not produced by a JSON text
    bool start_object(std::size_t) override { return Open(OrderedJson::object()); }
    bool start_array(std::size_t) override { return Open(OrderedJson::array()); }
    bool end_object() override { return Close(); }
    bool end_array() override { return Close(); }
    bool key(string_t& k) override {
        Frame& f = stack_.back();
        if (!f.names.insert(k).second)
            throw InvalidArgument(
                fmt::format("Invalid JSON payload received. Duplicate name \"{}\".", Utf8Prefix(k, 200)));
        if (f.names.size() > maxMembers_)
            throw InvalidArgument(fmt::format(
                "Invalid JSON payload received. An object holds more than {} members.", maxMembers_));
        // Appended, never looked up: the set above has already ruled out a second member of that name.
        auto& members = static_cast<OrderedJson::object_t::Container&>(*f.value->get_ptr<OrderedJson::object_t*>());
        members.emplace_back(std::move(k), OrderedJson());
        f.pending = &members.back().second;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        std::string what = e.what();
        if (what.find("UTF-8") != std::string::npos || what.find("surrogate") != std::string::npos)
            throw InvalidArgument("Invalid JSON payload received. Invalid UTF-8 string.");
        if (what.find("unexpected end of input") != std::string::npos)
            throw InvalidArgument("Invalid JSON payload received. Unexpected end of string.");
        throw InvalidArgument("Invalid JSON payload received. Unexpected token.");
    }

private:
    struct Frame {
        OrderedJson* value;
        OrderedJson* pending = nullptr;  // objects: the member whose value comes next
        std::unordered_set<std::string> names;
    };

    void Count() {
        if (++values_ > maxValues_)
            throw InvalidArgument(
                fmt::format("Invalid JSON payload received. The body holds more than {} values.", maxValues_));
    }
    // Where the next value goes: the root, the pending member of an object, or the end of an array.
    // A container's members live in its parent's storage, which does not move while the container
    // is open (only the innermost open container grows).
    OrderedJson* Slot() {
        if (stack_.empty()) return &root;
        Frame& f = stack_.back();
        if (f.value->is_object()) return f.pending;
        auto& items = *f.value->get_ptr<OrderedJson::array_t*>();
        items.emplace_back();
        return &items.back();
    }
    bool Put(OrderedJson&& v) {
        Count();
        *Slot() = std::move(v);
        return true;
    }
    bool Open(OrderedJson&& v) {
        Count();
        if (static_cast<int>(stack_.size()) >= maxDepth_)
            throw InvalidArgument("Invalid JSON payload received. Nesting too deep.");
        OrderedJson* slot = Slot();
        *slot = std::move(v);
        stack_.push_back(Frame{slot, nullptr, {}});
        return true;
    }
    bool Close() {
        stack_.pop_back();
        return true;
    }

    int maxDepth_;
    std::size_t maxMembers_, maxValues_;
    std::size_t values_ = 0;
    std::vector<Frame> stack_;
};

}  // namespace

OrderedJson ParseRequestJson(std::string_view text, int maxDepth) {
    // nlohmann's parser takes a NUL byte for the end of the text and would accept whatever follows it
    // ("{}\0garbage"). In JSON a NUL can only be an (invalid) unescaped control character.
    if (text.find('\0') != std::string_view::npos)
        throw InvalidArgument("Invalid JSON payload received. Unexpected token.");
    LinearBuilder builder(maxDepth, kMaxRequestMembers, kMaxRequestValues);
    try {
        OrderedJson::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                               /*strict=*/true, /*ignore_comments=*/false);
    } catch (const OrderedJson::exception&) {
        throw InvalidArgument("Invalid JSON payload received. Unexpected token.");
    }
    return std::move(builder.root);
}

}  // namespace vq::docstore
