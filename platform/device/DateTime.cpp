/*
 * Represents a date and time as one signed count of milliseconds from 1970-01-01 00:00, plus a
 * kind saying whether it is UTC or local. Calendar fields are worked out from the count on each
 * call by splitting it into a day number and a time of day. FromParts goes the other way and
 * checks ranges, and Parse relies on it after checking the text's shape. No zone shift happens
 * here: the kind affects only labelling and the "Z" suffix.
 */
#include "platform/device/DateTime.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace vq {

namespace chr = std::chrono;

namespace {
// Holds for local values too, since they count calendar time, in which each day has 24 hours.
constexpr std::int64_t kMsPerDay = 86400000;

// Rounds down so that times before 1970 fall on the right day: -1 ms is day -1, 31 December 1969.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

chr::year_month_day Ymd(std::int64_t ms) {
    return chr::year_month_day(chr::sys_days(chr::days(FloorDiv(ms, kMsPerDay))));
}
// The result lies in 0 to 86399999 even for negative input; -1 gives 86399999, the last
// millisecond of the day.
std::int64_t MsOfDay(std::int64_t ms) { return ms - FloorDiv(ms, kMsPerDay) * kMsPerDay; }

// The width is a minimum: 7 at width 2 gives "07", and longer numbers are not cut.
void Append(std::string& out, int value, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, value);
    out += buf;
}

// Reads exactly `n` digits at `pos`.
bool Digits(std::string_view t, std::size_t& pos, int n, int& out) {
    // On failure neither `pos` nor `out` is changed.
    if (pos + static_cast<std::size_t>(n) > t.size()) return false;
    int v = 0;
    for (int i = 0; i < n; ++i) {
        char c = t[pos + static_cast<std::size_t>(i)];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    pos += static_cast<std::size_t>(n);
    out = v;
    return true;
}
}  // namespace

// Rounds to the nearest millisecond: 0.0006 s becomes 1 ms, where a plain cast would give 0.
TimeSpan TimeSpan::FromSeconds(double s) { return TimeSpan(static_cast<std::int64_t>(std::llround(s * 1000.0))); }

std::optional<DateTime> DateTime::FromParts(int year, int month, int day, int hour, int minute, int second,
                                            int millisecond, DateTimeKind kind) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59 || millisecond < 0 || millisecond > 999)
        return std::nullopt;
    chr::year_month_day ymd{chr::year(year), chr::month(static_cast<unsigned>(month)),
                            chr::day(static_cast<unsigned>(day))};
    // Catches days the month lacks: 29 February passes in 2024 but not in 2023.
    if (!ymd.ok()) return std::nullopt;
    std::int64_t days = chr::sys_days(ymd).time_since_epoch().count();
    // 1970-01-02 03:04:05.006 is 1 day, 11045 seconds and 6 ms, so 97445006.
    return DateTime(days * kMsPerDay + ((hour * 60 + minute) * 60 + second) * 1000LL + millisecond, kind);
}

DateTime DateTime::FromUnixMilliseconds(std::int64_t ms, DateTimeKind kind) { return DateTime(ms, kind); }

int DateTime::Year() const { return static_cast<int>(Ymd(ms_).year()); }
int DateTime::Month() const { return static_cast<int>(static_cast<unsigned>(Ymd(ms_).month())); }
int DateTime::Day() const { return static_cast<int>(static_cast<unsigned>(Ymd(ms_).day())); }
int DateTime::Hour() const { return static_cast<int>(MsOfDay(ms_) / 3600000); }
int DateTime::Minute() const { return static_cast<int>(MsOfDay(ms_) / 60000 % 60); }
int DateTime::Second() const { return static_cast<int>(MsOfDay(ms_) / 1000 % 60); }
int DateTime::Millisecond() const { return static_cast<int>(MsOfDay(ms_) % 1000); }
// Sunday is 0 and Saturday 6; day 0, 1 January 1970, gives 4 for Thursday.
int DateTime::DayOfWeek() const {
    return static_cast<int>(chr::weekday(chr::sys_days(chr::days(FloorDiv(ms_, kMsPerDay)))).c_encoding());
}
int DateTime::DayOfYear() const {
    auto ymd = Ymd(ms_);
    auto jan1 = chr::sys_days(chr::year_month_day(ymd.year(), chr::January, chr::day(1)));
    // Counted from 1, so 1 February is 31 + 1 = 32.
    return static_cast<int>((chr::sys_days(ymd) - jan1).count()) + 1;
}
DateTime DateTime::Date() const { return DateTime(FloorDiv(ms_, kMsPerDay) * kMsPerDay, kind_); }
TimeSpan DateTime::TimeOfDay() const { return TimeSpan::FromMilliseconds(MsOfDay(ms_)); }

// Walks the pattern in runs of one repeated character. Known runs become numbers, quoted text is
// copied without its quotes, and the rest passes through unchanged.
std::string DateTime::ToString(std::string_view p) const {
    std::string out;
    out.reserve(p.size() + 8);
    auto run = [&](std::size_t i, char c) {
        std::size_t n = 0;
        while (i + n < p.size() && p[i + n] == c) ++n;
        return n;
    };
    for (std::size_t i = 0; i < p.size();) {
        char c = p[i];
        if (c == '\'') {
            std::size_t end = p.find('\'', i + 1);
            // An unclosed quote takes the rest of the pattern as literal text; `i` then lies past
            // the end and the loop stops.
            if (end == std::string_view::npos) end = p.size();
            out.append(p.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        std::size_t n = run(i, c);
        // The run length must match exactly, so "yy" or a single "d" is copied as text.
        if (c == 'y' && n == 4) Append(out, Year(), 4);
        else if (c == 'M' && n == 2) Append(out, Month(), 2);
        else if (c == 'd' && n == 2) Append(out, Day(), 2);
        else if (c == 'H' && n == 2) Append(out, Hour(), 2);
        else if (c == 'm' && n == 2) Append(out, Minute(), 2);
        else if (c == 's' && n == 2) Append(out, Second(), 2);
        else if (c == 'f' && n == 3) Append(out, Millisecond(), 3);
        else out.append(p.substr(i, n));
        i += n;
    }
    return out;
}

// A local value gets no suffix and so does not show its offset. Parse reads both forms back.
std::string DateTime::ToIso8601() const {
    return ToString("yyyy-MM-dd'T'HH:mm:ss.fff") + (kind_ == DateTimeKind::Utc ? "Z" : "");
}

std::optional<DateTime> DateTime::Parse(std::string_view t, DateTimeKind kind) {
    std::size_t pos = 0;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    // Each position is checked against the length before the character is read, so short text
    // fails here without reading past the end.
    if (!Digits(t, pos, 4, y) || pos >= t.size() || t[pos++] != '-' || !Digits(t, pos, 2, mo) || pos >= t.size() ||
        t[pos++] != '-' || !Digits(t, pos, 2, d))
        return std::nullopt;
    // The time is optional; a date alone means 00:00:00. Once a separator is present, hours,
    // minutes and seconds are all required.
    if (pos < t.size() && (t[pos] == ' ' || t[pos] == 'T')) {
        ++pos;
        if (!Digits(t, pos, 2, h) || pos >= t.size() || t[pos++] != ':' || !Digits(t, pos, 2, mi) ||
            pos >= t.size() || t[pos++] != ':' || !Digits(t, pos, 2, s))
            return std::nullopt;
        if (pos < t.size() && t[pos] == '.') {
            ++pos;
            // The first digit counts hundreds of milliseconds, so ".5" gives 500. After three
            // digits the scale is 0 and further ones are dropped: ".1239" gives 123.
            int scale = 100, digits = 0;
            while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
                ms += (t[pos] - '0') * scale;
                scale /= 10;
                ++pos;
                ++digits;
            }
            if (digits == 0) return std::nullopt;
        }
    }
    if (pos < t.size() && t[pos] == 'Z') {
        // Overrides the kind the caller passed in.
        kind = DateTimeKind::Utc;
        ++pos;
    }
    // Leftover text fails the parse, including offsets such as "+02:00".
    if (pos != t.size()) return std::nullopt;
    // Only the digit layout has been checked so far; a month of 13 is turned down here.
    return FromParts(y, mo, d, h, mi, s, ms, kind);
}

}  // namespace vq
