/*
 * Produces the current instant as UTC milliseconds and converts between UTC and local calendar
 * values. The instant comes from the system clock or from a base set by SetNow plus elapsed engine
 * time, with the Advance offset added to either. A fixed offset is plain arithmetic, while system
 * and named zones go through libc and the process-wide TZ variable, whose first value is saved and
 * later put back. All of it shares one state object without locking. Choose the zone before
 * calling SetNow with a local time, because that time is converted at once.
 */
#include "platform/device/Clock.h"

#include <chrono>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>

#include "platform/core/Time.h"

namespace vq {

namespace {

// System and Named both ask libc and differ in whether TZ was replaced; Fixed bypasses libc.
enum class ZoneMode { System, Fixed, Named };

struct ClockState {
    ZoneMode zone = ZoneMode::System;
    std::int64_t fixedOffsetMs = 0;
    std::string zoneName = "system";
    std::optional<std::string> originalTz;  // TZ before we set a named zone
    // Needed besides originalTz, which is empty both when nothing was saved and when TZ was not
    // set at all.
    bool tzSaved = false;
    bool overridden = false;
    // The instant shown when Time::realtimeAsDouble equalled baseRealtime. Both are read only
    // while overridden is true.
    std::int64_t baseUtcMs = 0;
    double baseRealtime = 0.0;
    std::int64_t advanceMs = 0;
};

ClockState& S() {
    static ClockState s;
    return s;
}

std::int64_t SystemUtcMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// With the base taken at real time 10.0, a reading of 12.5 adds 2500 ms. An overridden clock moves
// only when the engine updates that time, so calls between two updates agree unless Advance or
// SetNow intervenes.
std::int64_t UtcNowMs() {
    auto& s = S();
    std::int64_t base = s.overridden
                            ? s.baseUtcMs + static_cast<std::int64_t>(
                                                std::llround((Time::realtimeAsDouble - s.baseRealtime) * 1000.0))
                            : SystemUtcMs();
    return base + s.advanceMs;
}

// Rounds down where plain division rounds toward zero: -1 ms belongs to second -1, not second 0.
// Instants before 1970 need this.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Offset of the libc zone (TZ) at a UTC instant.
std::int64_t LibcOffsetMs(std::int64_t utcMs) {
    std::time_t t = static_cast<std::time_t>(FloorDiv(utcMs, 1000));
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return 0;
    // tm_gmtoff is in seconds east of UTC and already includes daylight saving at that instant.
    return static_cast<std::int64_t>(tm.tm_gmtoff) * 1000;
}

std::int64_t OffsetAtUtc(std::int64_t utcMs) {
    auto& s = S();
    return s.zone == ZoneMode::Fixed ? s.fixedOffsetMs : LibcOffsetMs(utcMs);
}

// Local calendar value (as ms since 1970 of local time) to a UTC instant.
std::int64_t LocalToUtcMs(std::int64_t localMs) {
    auto& s = S();
    if (s.zone == ZoneMode::Fixed) return localMs - s.fixedOffsetMs;
    // mktime resolves the zone's rules, DST gaps and overlaps included (for a repeated hour it picks
    // one of the two readings; a skipped one moves forward).
    DateTime local = DateTime::FromUnixMilliseconds(localMs, DateTimeKind::Local);
    std::tm tm{};
    tm.tm_year = local.Year() - 1900;
    tm.tm_mon = local.Month() - 1;
    tm.tm_mday = local.Day();
    tm.tm_hour = local.Hour();
    tm.tm_min = local.Minute();
    tm.tm_sec = local.Second();
    // A negative value makes mktime work out itself whether daylight saving applies.
    tm.tm_isdst = -1;
    // -1 is also a valid result, one second before the 1970 epoch, so errno has to tell failure
    // apart.
    errno = 0;
    std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1) && errno != 0) {
        // Outside what the zone database covers: use the offset of the nearest instant we know.
        return localMs - LibcOffsetMs(localMs);
    }
    // mktime works in whole seconds, so the milliseconds are added back here.
    return static_cast<std::int64_t>(t) * 1000 + local.Millisecond();
}

// An empty optional removes TZ, which is not the same as setting it to an empty string. tzset
// makes libc pick up the change; localtime_r need not do so itself.
void SetTzEnv(const std::optional<std::string>& value) {
    if (value) setenv("TZ", value->c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

void SaveTz() {
    auto& s = S();
    // Switching from one named zone to another must not overwrite the original value with the
    // first zone.
    if (s.tzSaved) return;
    if (const char* tz = std::getenv("TZ")) s.originalTz = std::string(tz);
    s.tzSaved = true;
}

// Leaves TZ alone if no named zone was set. Clearing the flag lets a later SaveTz capture the
// environment afresh.
void RestoreTz() {
    auto& s = S();
    if (s.tzSaved) SetTzEnv(s.originalTz);
    s.tzSaved = false;
    s.originalTz.reset();
}

// "+02:00", "-0530", "+2", "+02"; the sign is required.
bool ParseOffset(std::string_view t, std::int64_t& ms) {
    if (t.empty() || (t[0] != '+' && t[0] != '-')) return false;
    int sign = t[0] == '-' ? -1 : 1;
    t.remove_prefix(1);
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    int h = 0, m = 0;
    std::size_t i = 0;
    while (i < t.size() && i < 2 && digit(t[i])) h = h * 10 + (t[i++] - '0');
    if (i == 0) return false;
    if (i < t.size() && t[i] == ':') ++i;
    std::size_t mStart = i;
    while (i < t.size() && digit(t[i])) m = m * 10 + (t[i++] - '0');
    // Minutes are either absent or exactly two digits. "-0530" gives h = 5, m = 30 and so
    // -19800000 ms; "+530" reads as 53 hours and is refused. The output is written only on
    // success.
    if (i != t.size() || (i > mStart && i - mStart != 2) || h > 14 || m > 59) return false;
    ms = sign * (static_cast<std::int64_t>(h) * 3600 + m * 60) * 1000;
    return true;
}

std::string OffsetName(std::int64_t ms) {
    if (ms == 0) return "UTC";
    // The sign is printed separately, so the divisions work on a positive value: -19800000 becomes
    // "UTC-05:30".
    std::int64_t a = ms < 0 ? -ms : ms;
    char buf[32];
    std::snprintf(buf, sizeof buf, "UTC%c%02d:%02d", ms < 0 ? '-' : '+', static_cast<int>(a / 3600000),
                  static_cast<int>(a / 60000 % 60));
    return buf;
}

// Checked up front because libc may silently treat an unknown TZ value as UTC. Refusing a leading
// slash and ".." keeps the lookup below the zone directory.
bool KnownZoneName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find("..") != std::string_view::npos) return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_' || c == '-' || c == '+'))
            return false;
    const char* dir = std::getenv("TZDIR");
    std::filesystem::path p = std::filesystem::path(dir && *dir ? dir : "/usr/share/zoneinfo") / std::string(name);
    std::error_code ec;
    // With the error_code overload, a file system error yields false and does not throw.
    return std::filesystem::is_regular_file(p, ec);
}

void Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

}  // namespace

DateTime Clock::UtcNow() { return DateTime::FromUnixMilliseconds(UtcNowMs(), DateTimeKind::Utc); }

DateTime Clock::Now() { return ToLocal(UtcNow()); }

DateTime Clock::Today() { return Now().Date(); }

TimeSpan Clock::TimeToNextMidnight() {
    DateTime nowUtc = UtcNow();
    // Goes through the calendar and back, since a day with a clock change does not last 24 hours.
    // The single UtcNow reading keeps both ends consistent.
    DateTime nextMidnightLocal = ToLocal(nowUtc).Date().AddDays(1);
    return ToUtc(nextMidnightLocal) - nowUtc;
}

DateTime Clock::ToLocal(const DateTime& utc) {
    std::int64_t ms = utc.UnixMilliseconds();
    return DateTime::FromUnixMilliseconds(ms + OffsetAtUtc(ms), DateTimeKind::Local);
}

DateTime Clock::ToUtc(const DateTime& local) {
    return DateTime::FromUnixMilliseconds(LocalToUtcMs(local.UnixMilliseconds()), DateTimeKind::Utc);
}

TimeSpan Clock::UtcOffset() { return UtcOffsetAt(UtcNow()); }

TimeSpan Clock::UtcOffsetAt(const DateTime& utc) {
    return TimeSpan::FromMilliseconds(OffsetAtUtc(utc.UnixMilliseconds()));
}

std::string Clock::TimeZoneName() { return S().zoneName; }

// Tries the system zone, then UTC words and offsets, then zone names. On failure the previous zone
// stays in force.
bool Clock::SetTimeZone(std::string_view zone, std::string* error) {
    auto& s = S();
    if (zone.empty() || zone == "system") {
        RestoreTz();
        s.zone = ZoneMode::System;
        s.zoneName = "system";
        return true;
    }
    std::int64_t offset = 0;
    std::string_view rest = zone;
    bool isUtcWord = false;
    // Only `rest` loses the prefix. "UTC+02:00" goes on as "+02:00", while a zone name that merely
    // starts with one of these words is still looked up whole below.
    for (std::string_view w : {std::string_view("UTC"), std::string_view("GMT"), std::string_view("Z")})
        if (rest.substr(0, w.size()) == w) {
            rest.remove_prefix(w.size());
            isUtcWord = true;
            break;
        }
    if ((isUtcWord && rest.empty()) || ParseOffset(rest, offset)) {
        RestoreTz();
        s.zone = ZoneMode::Fixed;
        s.fixedOffsetMs = isUtcWord && rest.empty() ? 0 : offset;
        s.zoneName = OffsetName(s.fixedOffsetMs);
        return true;
    }
    if (!KnownZoneName(zone)) {
        Fail(error, "unknown time zone \"" + std::string(zone) +
                        "\" (use UTC, an offset such as +02:00, or a zone name such as Europe/Berlin)");
        return false;
    }
    // Must come before SetTzEnv, which replaces the value being saved.
    SaveTz();
    SetTzEnv(std::string(zone));
    s.zone = ZoneMode::Named;
    s.zoneName = std::string(zone);
    return true;
}

bool Clock::SetNow(std::string_view text, std::string* error) {
    // Local is just the default kind; a trailing "Z" in the text makes the result UTC.
    auto when = DateTime::Parse(text, DateTimeKind::Local);
    if (!when) {
        Fail(error, "cannot read the time \"" + std::string(text) + "\" (expected YYYY-MM-DDTHH:MM:SS)");
        return false;
    }
    SetNow(*when);
    return true;
}

void Clock::SetNow(const DateTime& when) {
    auto& s = S();
    // Converted in the zone active now. A later zone change keeps the instant and alters only its
    // local reading.
    DateTime utc = when.kind() == DateTimeKind::Utc ? when : ToUtc(when);
    s.overridden = true;
    s.baseUtcMs = utc.UnixMilliseconds();
    s.baseRealtime = Time::realtimeAsDouble;
    // Earlier Advance calls are dropped so that the clock starts exactly at `when`.
    s.advanceMs = 0;
}

// Calls add up and negative values move back; 1.5 adds 1500 ms.
void Clock::Advance(double seconds) { S().advanceMs += static_cast<std::int64_t>(std::llround(seconds * 1000.0)); }

void Clock::Reset() {
    auto& s = S();
    RestoreTz();
    s.zone = ZoneMode::System;
    s.zoneName = "system";
    s.fixedOffsetMs = 0;
    s.overridden = false;
    s.advanceMs = 0;
}

}  // namespace vq

