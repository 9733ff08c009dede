/*
 * Turns game data into document paths, period keys and JSON bodies, and turns the service's JSON
 * answers back into ranked rows. Nothing here builds a JSON tree: bodies are concatenated around
 * AppendJsonString, and answers are searched for quoted names. A board goes through
 * ParseLeaderboardData, which cuts the array into views and reads an entry from each, then
 * RankEntries, whose result RowsToShow takes as the player's rank. The functions share no mutable
 * state, but the views handed between the scans point into the answer text, which must outlive
 * them.
 */
#include "game/online/LeaderboardWire.h"

#include "platform/core/Codec.h"
#include <utility>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace lbwire {

// On the last part `slash` is npos, so substr takes the remainder and the loop ends. Empty parts
// keep their separators: an empty text still makes one pass and a double slash stays double.
std::string EncodePath(std::string_view relative) {
    std::string out;
    while (true) {
        auto slash = relative.find('/');
        out += vq::codec::PercentEncode(relative.substr(0, slash));
        if (slash == std::string_view::npos) break;
        out.push_back('/');
        relative.remove_prefix(slash + 1);
    }
    return out;
}

namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Zero-based day of the year; `m` must be 1 to 12 because it indexes the table. 1 March of a leap
// year gives 59 + 0 + 1 = 60.
int DayOfYear0(int y, int m, int d) {
    static const int cum[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    return cum[m - 1] + d - 1 + ((m > 2 && IsLeap(y)) ? 1 : 0);
}

// Sunday 0 .. Saturday 6 (Sakamoto).
int Weekday(int y, int m, int d) {
    static const int t[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count as months of the previous year, so that a leap day falls at the
    // end of the counted year and shifts only the dates after it.
    if (m < 3) y -= 1;
    return (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7;
}

// The % of C++ keeps the sign of the dividend, so the remainder is lifted into 0..b-1. IsoWeekday
// needs this for Sunday: 0 - 1 = -1 becomes 6, and then day 7.
int Mod(int a, int b) { return ((a % b) + b) % b; }

}  // namespace

namespace {

// Monday 1 .. Sunday 7.
int IsoWeekday(int y, int m, int d) { return Mod(Weekday(y, m, d) - 1, 7) + 1; }

// 53 when the year starts on a Thursday, or on a Wednesday in a leap year; else 52.
int IsoWeeksIn(int year) {
    const int jan1 = IsoWeekday(year, 1, 1);
    return jan1 == 4 || (jan1 == 3 && IsLeap(year)) ? 53 : 52;
}

// The ISO week-year and week of a date.
std::pair<int, int> IsoWeek(int year, int month, int day) {
    const int ordinal = DayOfYear0(year, month, day) + 1;
    // The division finds the week by its Thursday, and the result can fall just outside the year.
    // For 2024-12-30, a Monday with ordinal 365, it is (365 - 1 + 10) / 7 = 53; 2024 has 52 weeks,
    // so the date becomes week 1 of 2025.
    const int week = (ordinal - IsoWeekday(year, month, day) + 10) / 7;
    // For 2021-01-01, a Friday, the formula gives (1 - 5 + 10) / 7 = 0, so the date belongs to the
    // last week of 2020, which is week 53.
    if (week < 1) return {year - 1, IsoWeeksIn(year - 1)};
    if (week > IsoWeeksIn(year)) return {year + 1, 1};
    return {year, week};
}

}  // namespace

int WeekNumber(int year, int month, int day) { return IsoWeek(year, month, day).second; }

// The year printed is the week-year from IsoWeek, not the `year` passed in; pairing the calendar
// year with the week would give the days around New Year a wrong key.
std::string WeekKey(int year, int month, int day) {
    const auto [weekYear, week] = IsoWeek(year, month, day);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d-W%02d", weekYear, week);
    return buf;
}

// The zero padding gives four-digit years keys of equal length, so sorting them as text also sorts
// them by date.
std::string DateKey(int year, int month, int day) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    return buf;
}

std::string EventDocumentKey(std::string_view eventName, std::int64_t unixMs, int random) {
    return std::string(eventName) + "_" + std::to_string(unixMs) + "_" + std::to_string(random);
}

void AppendJsonString(std::string& out, std::string_view s) {
    static const char* hex = "0123456789abcdef";
    out.push_back('"');
    // Read as unsigned char so that bytes from 0x80 up do not turn negative and pass the `< 0x20`
    // test: the bytes of UTF-8 text are copied unchanged.
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 15]);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('"');
}

// All three texts go through AppendJsonString, which adds the surrounding quotes itself; the
// literal pieces must therefore stop right after the colon.
std::string ProfileBody(std::string_view name, std::string_view device, std::string_view stamp) {
    std::string b = R"({"fields":{"userName":{"stringValue":)";
    AppendJsonString(b, name);
    b += R"(},"deviceInfo":{"stringValue":)";
    AppendJsonString(b, device);
    b += R"(},"lastUpdated":{"stringValue":)";
    AppendJsonString(b, stamp);
    b += "}}}";
    return b;
}

// The two numbers are written without quotes. ExtractIntValue reads integerValue both bare and
// quoted, so it does not depend on the form used here.
std::string EntryBody(int collectibles, int highScore, std::string_view stamp) {
    std::string b = R"({"fields":{"collectibleCount":{"integerValue":)";
    b += std::to_string(collectibles);
    b += R"(},"highScore":{"integerValue":)";
    b += std::to_string(highScore);
    b += R"(},"timestamp":{"stringValue":)";
    AppendJsonString(b, stamp);
    b += "}}}";
    return b;
}

std::string NumberText(const EventValue& v) {
    char buf[64];
    std::to_chars_result r{};
    if (auto* i = std::get_if<int>(&v)) return std::to_string(*i);
    if (auto* l = std::get_if<std::int64_t>(&v)) return std::to_string(*l);
    // The float overload is chosen on purpose: widened to double first, 0.1f would print the long
    // digits of its nearest double instead of "0.1".
    if (auto* f = std::get_if<float>(&v)) r = std::to_chars(buf, buf + sizeof buf, *f);
    else if (auto* d = std::get_if<double>(&v)) r = std::to_chars(buf, buf + sizeof buf, *d);
    else return {};
    // to_chars writes no terminating zero, so the text ends at r.ptr.
    return std::string(buf, r.ptr);
}

// Text and booleans are handled here and the rest is left to NumberText, which returns an empty
// string for a parameter without a value.
std::string DefaultText(const EventValue& v) {
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    if (auto* b = std::get_if<bool>(&v)) return *b ? "True" : "False";
    return NumberText(v);
}

std::string EventBody(std::string_view eventName, std::string_view isoStamp, const EventParams& params) {
    std::string b = R"({"fields":{"eventName":{"stringValue":)";
    AppendJsonString(b, eventName);
    b += R"(},"timestamp":{"timestampValue":)";
    AppendJsonString(b, isoStamp);
    b += R"(},"parameters":{"mapValue":{"fields":{)";
    bool first = true;
    for (const auto& [name, value] : params) {
        std::string member;
        if (auto* s = std::get_if<std::string>(&value)) {
            member = R"({"stringValue":)";
            AppendJsonString(member, *s);
            member += "}";
        } else if (auto* bv = std::get_if<bool>(&value)) {
            member = std::string(R"({"booleanValue":)") + (*bv ? "true" : "false") + "}";
        } else if (std::holds_alternative<int>(value) || std::holds_alternative<std::int64_t>(value) ||
                   std::holds_alternative<float>(value) || std::holds_alternative<double>(value)) {
            // Integers and floating-point numbers alike go out as doubleValue, with the digits
            // inside quotes: an int 3 becomes {"doubleValue":"3"}.
            member = R"({"doubleValue":)";
            AppendJsonString(member, NumberText(value));
            member += "}";
        } else {
            continue;  // no value: left out
        }
        // The comma depends on what has been written, not on the loop index, because a skipped
        // parameter at the front would otherwise leave a leading comma.
        if (!first) b.push_back(',');
        first = false;
        AppendJsonString(b, name);
        b.push_back(':');
        b += member;
    }
    b += "}}}}}";
    return b;
}

// Unlike EventBody, this keeps a parameter without a value, which shows as "name=" with nothing
// after it.
std::string ParamsText(const EventParams& params) {
    std::string out;
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (i) out += ", ";
        out += params[i].first;
        out += '=';
        out += DefaultText(params[i].second);
    }
    return out;
}

// ---------------------------------------------------------------- scans

namespace {
// string_view::find stops at every occurrence of the needle's first character, and the answers
// are full of quotes; the needles here are quoted names, so look for the letter after the quote.
std::size_t Find(std::string_view hay, std::string_view needle, std::size_t from = 0) {
    if (needle.size() < 2 || needle[0] != '"') return hay.find(needle, from);
    const char* base = hay.data();
    const char* end = base + hay.size();
    // `p` stands on the character after a possible opening quote. Starting at from + 1 keeps p[-1]
    // inside the text and lets a match begin exactly at `from`; the min stops the start from
    // passing the end.
    const char* p = base + std::min(from + 1, hay.size());
    const std::size_t rest = needle.size() - 1;
    while (p < end) {
        p = static_cast<const char*>(std::memchr(p, needle[1], static_cast<std::size_t>(end - p)));
        if (!p) return std::string_view::npos;
        // The remaining length is tested before memcmp, which would otherwise read past the end
        // when the text stops in the middle of a name.
        if (p[-1] == '"' && static_cast<std::size_t>(end - p) >= rest && std::memcmp(p, needle.data() + 1, rest) == 0)
            return static_cast<std::size_t>(p - 1 - base);
        ++p;
    }
    return std::string_view::npos;
}
}  // namespace

// Returns views into `a`, without copying. In [{"x":{"y":1}},{}] the second opening brace raises
// the depth to 2 and its partner lowers it to 1, so the next closing brace ends the first
// document; {} is the second. A document whose closing brace is missing is not returned.
std::vector<std::string_view> ExtractDocuments(std::string_view a) {
    std::vector<std::string_view> docs;
    // A rough guess of one document per 256 bytes; it affects only how often the vector grows.
    docs.reserve(a.size() / 256 + 1);
    const char* base = a.data();
    const char* end = base + a.size();
    const char* nextOpen = static_cast<const char*>(std::memchr(base, '{', a.size()));
    const char* nextClose = static_cast<const char*>(std::memchr(base, '}', a.size()));
    int depth = 0;
    const char* start = nullptr;
    // Only the braces matter: memchr jumps over everything between them.
    while (nextOpen || nextClose) {
        const char* p;
        // Takes whichever brace comes first in the text. Only the pointer just used is searched
        // forward again, so each of the two searches passes over the text once.
        bool open = nextOpen && (!nextClose || nextOpen < nextClose);
        if (open) {
            p = nextOpen;
            if (depth == 0) start = p;
            ++depth;
            nextOpen = static_cast<const char*>(std::memchr(p + 1, '{', static_cast<std::size_t>(end - p - 1)));
        } else {
            p = nextClose;
            if (start && depth == 1) {
                docs.emplace_back(start, static_cast<std::size_t>(p - start + 1));
                depth = 0;
            } else {
                --depth;
            }
            nextClose = static_cast<const char*>(std::memchr(p + 1, '}', static_cast<std::size_t>(end - p - 1)));
        }
    }
    return docs;
}

std::string ExtractUID(std::string_view doc) {
    auto n = Find(doc, "\"name\":");
    if (n == std::string_view::npos) return {};
    // The 7 is the length of the key with its quotes and colon, so the next quote opens the value.
    auto q1 = doc.find('"', n + 7);
    if (q1 == std::string_view::npos) return {};
    auto q2 = doc.find('"', q1 + 1);
    if (q2 == std::string_view::npos) return {};
    std::string_view value = doc.substr(q1 + 1, q2 - q1 - 1);
    // A value ending in a slash yields an empty id, which ParseDocument rejects just like a
    // missing name.
    auto slash = value.rfind('/');
    return std::string(slash == std::string_view::npos ? value : value.substr(slash + 1));
}

int ExtractIntValue(std::string_view doc, std::string_view fieldName) {
    // The quoted name on the stack: this runs twice per row of a board of thousands.
    char small[64];
    std::string large;
    std::string_view quoted;
    // Names of up to 62 characters fit with their two quotes; longer ones go through `large`,
    // which must stay alive as long as `quoted` points into it.
    if (fieldName.size() + 2 <= sizeof small) {
        small[0] = '"';
        std::memcpy(small + 1, fieldName.data(), fieldName.size());
        small[fieldName.size() + 1] = '"';
        quoted = std::string_view(small, fieldName.size() + 2);
    } else {
        large = "\"" + std::string(fieldName) + "\"";
        quoted = large;
    }
    auto f = Find(doc, quoted);
    if (f == std::string_view::npos) return 0;
    auto iv = Find(doc, "\"integerValue\":", f);
    if (iv == std::string_view::npos) return 0;
    // The 15 is the length of the key with its quotes and colon. The value runs to the next comma
    // or closing brace, so {"integerValue":"42"} first gives "42" with its quotes, which are
    // trimmed before the conversion.
    std::size_t start = iv + 15;
    std::size_t stop = start;
    while (stop < doc.size() && doc[stop] != ',' && doc[stop] != '}') ++stop;
    std::string_view v = doc.substr(start, stop - start);
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!v.empty() && isSpace(v.front())) v.remove_prefix(1);
    while (!v.empty() && isSpace(v.back())) v.remove_suffix(1);
    while (!v.empty() && v.front() == '"') v.remove_prefix(1);
    while (!v.empty() && v.back() == '"') v.remove_suffix(1);
    // from_chars accepts a minus sign but no plus sign.
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    int n = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // The whole text must be consumed: 4.5 stops at the point and counts as 0, as does a number
    // beyond the range of int.
    return ec == std::errc() && p == v.data() + v.size() && !v.empty() ? n : 0;
}

// Only a missing id rejects a document. Missing numbers stay 0 and the row is kept; `rank` also
// stays 0 here.
std::optional<LeaderboardEntry> ParseDocument(std::string_view doc) {
    LeaderboardEntry e;
    e.uid = ExtractUID(doc);
    if (e.uid.empty()) return std::nullopt;
    e.collectibles = ExtractIntValue(doc, "collectibleCount");
    e.highScore = ExtractIntValue(doc, "highScore");
    return e;
}

ParseResult ParseLeaderboardData(std::string_view text) {
    ParseResult r;
    // A cheap first test that separates an answer with no board from one whose board has no usable
    // rows; the latter returns empty entries with noDocuments still false.
    if (text.empty() || text.find("documents") == std::string_view::npos) {
        r.noDocuments = true;
        return r;
    }
    auto d = text.find("\"documents\":");
    if (d == std::string_view::npos) return r;
    auto open = text.find('[', d);
    // The last bracket of the whole text is taken, so an array nested inside a document cannot cut
    // the list short.
    auto close = text.rfind(']');
    if (open == std::string_view::npos || close == std::string_view::npos) return r;
    if (close < open) {
        r.error = "the documents array has no end";
        return r;
    }
    auto docs = ExtractDocuments(text.substr(open, close - open + 1));
    r.entries.reserve(docs.size());
    for (std::string_view doc : docs) {
        // A document without an id is skipped and the rest of the board is still read.
        if (auto e = ParseDocument(doc)) r.entries.push_back(std::move(*e));
    }
    return r;
}

namespace {
std::optional<std::string_view> QuotedAfter(std::string_view text, std::size_t from) {
    auto q1 = text.find('"', from);
    if (q1 == std::string_view::npos) return std::nullopt;
    auto q2 = text.find('"', q1 + 1);
    if (q2 == std::string_view::npos) return std::nullopt;
    return text.substr(q1 + 1, q2 - q1 - 1);
}
}  // namespace

namespace {

// Writes one to four bytes by the size of the code point. U+20AC takes three: 0xE0 | 2, 0x80 | 2
// and 0x80 | 0x2C, that is E2 82 AC. Surrogates must be paired or refused beforehand, as
// JsonStringAfter does.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Four hex digits at `p`, or -1.
long Hex4(std::string_view t, std::size_t p) {
    if (p + 4 > t.size()) return -1;
    long v = 0;
    for (std::size_t i = p; i < p + 4; ++i) {
        const char c = t[i];
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

// The JSON string whose opening quote is the first '"' at or after `from`, its escapes undone;
// nothing when it is unterminated or holds a broken escape.
std::optional<std::string> JsonStringAfter(std::string_view t, std::size_t from) {
    std::size_t p = t.find('"', from);
    if (p == std::string_view::npos) return std::nullopt;
    std::string out;
    for (++p; p < t.size(); ++p) {
        const char c = t[p];
        if (c == '"') return out;
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (++p >= t.size()) return std::nullopt;
        switch (t[p]) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                long cp = Hex4(t, p + 1);
                if (cp < 0) return std::nullopt;
                // Leaves `p` on the last hex digit; the loop's own ++p then steps to the next
                // character.
                p += 4;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    // A high surrogate must be followed by its low half.
                    if (p + 2 >= t.size() || t[p + 1] != '\\' || t[p + 2] != 'u') return std::nullopt;
                    const long low = Hex4(t, p + 3);
                    // A failed Hex4 returns -1, which is below 0xDC00, so broken digits are
                    // refused here too.
                    if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    p += 6;
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    return std::nullopt;
                }
                AppendUtf8(out, static_cast<char32_t>(cp));
                break;
            }
            default: return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

// The name comes back with its escapes undone by JsonStringAfter, ready to show. A name that is
// absent, empty or badly escaped gives nullopt, so the caller has one case to handle.
std::optional<std::string> ExtractUserName(std::string_view answer) {
    auto u = answer.find("\"userName\"");
    if (u == std::string_view::npos) return std::nullopt;
    auto s = answer.find("\"stringValue\":", u);
    if (s == std::string_view::npos) return std::nullopt;
    auto name = JsonStringAfter(answer, s + 14);
    if (!name || name->empty()) return std::nullopt;
    return name;
}

std::string ExtractNextPageToken(std::string_view answer) {
    // The token follows the documents array: look after its last "]" first, which spares reading a
    // page of megabytes on the main thread; then anywhere before the documents.
    constexpr std::string_view kKey = "\"nextPageToken\":";
    std::size_t t = std::string_view::npos;
    auto close = answer.rfind(']');
    if (close != std::string_view::npos) t = answer.find(kKey, close);
    if (t == std::string_view::npos) {
        auto docs = answer.find("\"documents\"");
        // Cut before the documents so that a page without a token is not read through. `head`
        // starts where `answer` starts, so a position found in it is valid in both.
        std::string_view head = docs == std::string_view::npos ? answer : answer.substr(0, docs);
        t = head.find(kKey);
    }
    if (t == std::string_view::npos) return {};
    // Reads the token as it stands, without undoing escapes. A missing closing quote gives an
    // empty string, the same as no token.
    auto v = QuotedAfter(answer, t + kKey.size());
    return v ? std::string(*v) : std::string();
}

int RankEntries(std::vector<LeaderboardEntry>& entries, std::string_view uid) {
    // Sorted as small keys (the two numbers and the answer's position, which makes it stable), then
    // the entries moved once into that order.
    struct Key {
        int collectibles, highScore;
        std::uint32_t index;
    };
    std::vector<Key> keys(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        keys[i] = {entries[i].collectibles, entries[i].highScore, static_cast<std::uint32_t>(i)};
    // Comparing the index last leaves no two keys equal, so std::sort, which is not stable itself,
    // keeps tied entries in the answer's order. (5, 10), (7, 1), (5, 12) becomes (7, 1), (5, 12),
    // (5, 10).
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.collectibles != b.collectibles) return a.collectibles > b.collectibles;
        if (a.highScore != b.highScore) return a.highScore > b.highScore;
        return a.index < b.index;
    });
    std::vector<LeaderboardEntry> sorted;
    sorted.reserve(entries.size());
    // Each index occurs in one key, so no entry is moved from twice; `entries` holds emptied
    // strings until it is replaced just below.
    for (const Key& k : keys) sorted.push_back(std::move(entries[k.index]));
    entries = std::move(sorted);
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].uid == uid) return static_cast<int>(i + 1);
    return 0;
}

// `playerRank` must come from RankEntries on the same list, since it is used as an index. Rank 137
// adds a copy of ranked[136] as row 101; rank 0, for a player not on the board, adds nothing.
std::vector<LeaderboardEntry> RowsToShow(const std::vector<LeaderboardEntry>& ranked, int playerRank) {
    std::vector<LeaderboardEntry> rows(ranked.begin(), ranked.begin() + std::min<std::size_t>(100, ranked.size()));
    if (playerRank > 100) {
        LeaderboardEntry own = ranked[static_cast<std::size_t>(playerRank - 1)];
        own.rank = playerRank;
        rows.push_back(std::move(own));
    }
    return rows;
}

// The mask keeps the indexes within the eight words, so 8 wraps round to 0.
std::string GenerateName(int first, int second, int number) {
    return std::string(kFirstWords[first & 7]) + kSecondWords[second & 7] + std::to_string(number);
}

std::string RunDocumentPath(std::string_view uid, std::string_view record) {
    return "runs/" + std::string(uid) + "_" + std::to_string(vq::codec::Fnv1a64(record));
}

// Standard base64 contains neither quotes nor backslashes, so the text can stand between the
// quotes without AppendJsonString.
std::string RunUploadBody(std::string_view record) {
    return "{\"fields\":{\"record\":{\"bytesValue\":\"" + vq::codec::Base64(record) + "\"}}}";
}

}  // namespace lbwire
