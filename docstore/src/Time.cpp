/*
 * Converts between microseconds since the epoch and RFC 3339 text with integer arithmetic only, so
 * neither time zone settings nor locale play a part. FormatBase splits a count into days and
 * seconds of the day and has CivilFromDays find the date; the two public formatters differ only in
 * the fraction they append. ParseTimestamp checks fixed columns, then fraction and offset, and
 * goes back through DaysFromCivil. The two calendar functions are inverses and start the year in
 * March, which puts the leap day last.
 */
#include "Time.h"

#include <fmt/format.h>

namespace vq::docstore {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Rounds down for negative years too: year -1 gives era -1, not 0. An era is 400 years or
    // 146097 days.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // March becomes month 0 and January month 10. For 1970-01-01 the year is 1969, so era is 4,
    // yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 = 0.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365. Day 0 gives doe 135080 and (135080 - 92 + 3
    // - 0) / 365 = 369, thus 1969 counted from March and 1970 after the January correction.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Fills from the right with leading zeros and moves `p` past the field: 7 in width 2 gives "07".
// `v` must not be negative, and digits beyond the width are dropped.
void Put(char*& p, std::int64_t v, int width) {
    for (int i = width - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    p += width;
}

// "yyyy-mm-ddThh:mm:ss" into `p` (19 characters); returns the microseconds within the second.
std::int64_t FormatBase(std::int64_t micros, char* p) {
    std::int64_t secs = micros / 1000000;
    std::int64_t fraction = micros % 1000000;
    // Division truncates toward zero, so times before 1970 need a borrow: -1 becomes second -1
    // with fraction 999999, that is 1969-12-31T23:59:59.999999.
    if (fraction < 0) {
        fraction += 1000000;
        --secs;
    }
    std::int64_t days = secs / 86400;
    std::int64_t rem = secs % 86400;
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    std::int64_t y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    Put(p, y, 4);
    *p++ = '-';
    Put(p, m, 2);
    *p++ = '-';
    Put(p, d, 2);
    *p++ = 'T';
    Put(p, rem / 3600, 2);
    *p++ = ':';
    Put(p, rem / 60 % 60, 2);
    *p++ = ':';
    Put(p, rem % 60, 2);
    return fraction;
}

// Accepts digits only, with no sign or space, and fails when the text is too short, so callers
// need no length check of their own for the field.
bool Digits(std::string_view s, std::size_t pos, std::size_t count, int& value) {
    if (pos + count > s.size()) return false;
    value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

std::string FormatMicros(std::int64_t micros) {
    char buf[32];
    // FormatBase advances its own copy of the pointer, so the fraction starts at the fixed offset
    // 19. The full text has 27 characters.
    char* p = buf + 19;
    std::int64_t fraction = FormatBase(micros, buf);
    *p++ = '.';
    Put(p, fraction, 6);
    *p++ = 'Z';
    return std::string(buf, static_cast<std::size_t>(p - buf));
}

std::string FormatTimestampValue(std::int64_t micros) {
    char buf[32];
    char* p = buf + 19;
    std::int64_t fraction = FormatBase(micros, buf);
    // 120000 gives ".120", 123456 gives ".123456" and 0 gives no fraction at all.
    if (fraction % 1000 == 0 && fraction != 0) {
        *p++ = '.';
        Put(p, fraction / 1000, 3);
    } else if (fraction != 0) {
        *p++ = '.';
        Put(p, fraction, 6);
    }
    *p++ = 'Z';
    return std::string(buf, static_cast<std::size_t>(p - buf));
}

std::optional<Timestamp> ParseTimestamp(std::string_view s) {
    int year, month, day, hour, minute, second;
    // The length test stands before the first index into `s`; 20 characters are the 19 of date and
    // time plus a "Z".
    if (!Digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !Digits(s, 5, 2, month) || s[7] != '-' ||
        !Digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') || !Digits(s, 11, 2, hour) || s[13] != ':' ||
        !Digits(s, 14, 2, minute) || s[16] != ':' || !Digits(s, 17, 2, second))
        return std::nullopt;
    // February allows 29 here; the leap year test below takes it back for common years.
    static const int monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > monthDays[month - 1] || hour > 23 ||
        minute > 59 || second > 59)
        return std::nullopt;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap) return std::nullopt;
    std::size_t pos = 19;
    std::int32_t nanos = 0;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        std::size_t digits = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            if (++digits > 9) return std::nullopt;
            nanos = nanos * 10 + (s[pos] - '0');
            ++pos;
        }
        if (digits == 0) return std::nullopt;
        // Scales to nanoseconds: ".5" becomes 500000000.
        for (std::size_t i = digits; i < 9; ++i) nanos *= 10;
    }
    std::int64_t offset = 0;
    if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
        ++pos;
    } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        int oh, om;
        if (!Digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !Digits(s, pos + 4, 2, om) ||
            oh > 23 || om > 59)
            return std::nullopt;
        // The offset is subtracted later: 12:00:00+02:00 gives 7200 and so 10:00:00Z.
        offset = (oh * 3600 + om * 60) * (s[pos] == '+' ? 1 : -1);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != s.size()) return std::nullopt;
    Timestamp t;
    t.seconds = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                hour * 3600 + minute * 60 + second - offset;
    t.nanos = nanos;
    // After the offset is applied the instant must still lie within 0001-01-01 .. 9999-12-31 (UTC).
    static const std::int64_t minSeconds = DaysFromCivil(1, 1, 1) * 86400;
    static const std::int64_t maxSeconds = DaysFromCivil(10000, 1, 1) * 86400;
    // 9999-12-31T23:30:00-01:00 has a valid date but falls in year 10000 in UTC, so it is refused.
    if (t.seconds < minSeconds || t.seconds >= maxSeconds) return std::nullopt;
    return t;
}

}  // namespace vq::docstore
