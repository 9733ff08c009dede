#pragma once
// Calendar dates and times of day (millisecond resolution) and spans between them.
//
// A DateTime carries no zone of its own; its kind says whether it is a local or a UTC reading. The
// clock service (Clock.h) produces them and converts between the two. Arithmetic and comparison
// look at the calendar value only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vq {

class TimeSpan {
public:
    constexpr TimeSpan() = default;
    static constexpr TimeSpan FromMilliseconds(std::int64_t ms) { return TimeSpan(ms); }
    static TimeSpan FromSeconds(double s);
    static TimeSpan FromDays(double d) { return FromSeconds(d * 86400.0); }

    constexpr std::int64_t TotalMilliseconds() const { return ms_; }
    double TotalSeconds() const { return static_cast<double>(ms_) / 1000.0; }
    double TotalMinutes() const { return TotalSeconds() / 60.0; }
    double TotalHours() const { return TotalSeconds() / 3600.0; }
    double TotalDays() const { return TotalSeconds() / 86400.0; }
    // Components, truncated toward zero: 1 d 7 h 5 min 9 s has Days 1, Hours 7, Minutes 5, Seconds 9.
    int Days() const { return static_cast<int>(ms_ / 86400000); }
    int Hours() const { return static_cast<int>(ms_ / 3600000 % 24); }
    int Minutes() const { return static_cast<int>(ms_ / 60000 % 60); }
    int Seconds() const { return static_cast<int>(ms_ / 1000 % 60); }
    int Milliseconds() const { return static_cast<int>(ms_ % 1000); }

    constexpr TimeSpan operator+(TimeSpan o) const { return TimeSpan(ms_ + o.ms_); }
    constexpr TimeSpan operator-(TimeSpan o) const { return TimeSpan(ms_ - o.ms_); }
    constexpr TimeSpan operator-() const { return TimeSpan(-ms_); }
    constexpr auto operator<=>(const TimeSpan&) const = default;

private:
    constexpr explicit TimeSpan(std::int64_t ms) : ms_(ms) {}
    std::int64_t ms_ = 0;
};

enum class DateTimeKind { Local, Utc };

class DateTime {
public:
    // The minimum value, 0001-01-01 00:00:00, stands for "never".
    DateTime() = default;
    // Out-of-range parts (month 13, 31 February, hour 24 ...) give nullopt.
    static std::optional<DateTime> FromParts(int year, int month, int day, int hour = 0, int minute = 0,
                                             int second = 0, int millisecond = 0,
                                             DateTimeKind kind = DateTimeKind::Local);
    static DateTime MinValue() { return DateTime(); }
    // Milliseconds since 1970-01-01 00:00:00 of the same kind.
    static DateTime FromUnixMilliseconds(std::int64_t ms, DateTimeKind kind);
    std::int64_t UnixMilliseconds() const { return ms_; }
    DateTimeKind kind() const { return kind_; }
    DateTime WithKind(DateTimeKind k) const { return DateTime(ms_, k); }

    int Year() const;
    int Month() const;        // 1..12
    int Day() const;          // 1..31
    int Hour() const;         // 0..23
    int Minute() const;
    int Second() const;
    int Millisecond() const;
    int DayOfWeek() const;    // Sunday 0 .. Saturday 6
    int DayOfYear() const;    // 1 January is 1
    DateTime Date() const;    // the same day at 00:00:00.000
    TimeSpan TimeOfDay() const;

    DateTime AddDays(double days) const { return *this + TimeSpan::FromDays(days); }
    DateTime AddSeconds(double s) const { return *this + TimeSpan::FromSeconds(s); }
    DateTime AddMilliseconds(std::int64_t ms) const { return DateTime(ms_ + ms, kind_); }
    DateTime operator+(TimeSpan t) const { return DateTime(ms_ + t.TotalMilliseconds(), kind_); }
    DateTime operator-(TimeSpan t) const { return DateTime(ms_ - t.TotalMilliseconds(), kind_); }
    TimeSpan operator-(const DateTime& o) const { return TimeSpan::FromMilliseconds(ms_ - o.ms_); }
    bool operator==(const DateTime& o) const { return ms_ == o.ms_; }
    auto operator<=>(const DateTime& o) const { return ms_ <=> o.ms_; }

    // Custom text: yyyy MM dd HH mm ss fff are replaced; text in single quotes and every other
    // character is copied. ToString("yyyy-MM-dd") gives "2025-03-07".
    std::string ToString(std::string_view pattern) const;
    // "yyyy-MM-dd".
    std::string ToDateString() const { return ToString("yyyy-MM-dd"); }
    // The general date-time text "yyyy-MM-dd HH:mm:ss": the same text for the same value every time,
    // and Parse() reads it back to the same second.
    std::string ToGeneralString() const { return ToString("yyyy-MM-dd HH:mm:ss"); }
    // "yyyy-MM-ddTHH:mm:ss.fff" followed by "Z" for a UTC value.
    std::string ToIso8601() const;

    // Reads "yyyy-MM-dd", "yyyy-MM-dd HH:mm:ss" or "yyyy-MM-ddTHH:mm:ss", with optional fractional
    // seconds and an optional "Z" (which makes the value UTC; otherwise it has `kind`).
    static std::optional<DateTime> Parse(std::string_view text, DateTimeKind kind = DateTimeKind::Local);

private:
    DateTime(std::int64_t ms, DateTimeKind k) : ms_(ms), kind_(k) {}
    static constexpr std::int64_t kMinMs = -62135596800000;  // 0001-01-01T00:00:00
    std::int64_t ms_ = kMinMs;
    DateTimeKind kind_ = DateTimeKind::Local;
};

}  // namespace vq
