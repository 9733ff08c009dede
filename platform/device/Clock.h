#pragma once
// The one wall clock of the game: local time, UTC, the time zone and day arithmetic.
//
// It reads the system clock and zone unless overridden: SetTimeZone (--tz) picks a zone, SetNow
// (--now) sets the current instant, after which the clock runs on with the engine's real time
// (Time::realtimeAsDouble), so a headless run with a start clock is reproducible. Advance moves the
// clock forward (or back) in either mode; tests and the "clock" script command use it.
//
// Main thread only.
#include <string>
#include <string_view>

#include "platform/device/DateTime.h"

namespace vq {

class Clock {
public:
    static DateTime UtcNow();
    static DateTime Now();    // local
    static DateTime Today();  // the local date at 00:00
    // From now to the next local midnight (positive, at most a day plus a DST shift).
    static TimeSpan TimeToNextMidnight();
    static std::string TodayText() { return Today().ToDateString(); }        // "yyyy-MM-dd"
    static std::string NowText() { return Now().ToGeneralString(); }         // "yyyy-MM-dd HH:mm:ss"
    static std::string UtcNowIso8601() { return UtcNow().ToIso8601(); }      // "...T...:ss.fffZ"

    // Conversions in the clock's zone (the value's kind is ignored; the result has the other kind).
    static DateTime ToLocal(const DateTime& utc);
    static DateTime ToUtc(const DateTime& local);
    // Local minus UTC at the given UTC instant (now when omitted).
    static TimeSpan UtcOffset();
    static TimeSpan UtcOffsetAt(const DateTime& utc);
    // "UTC", "UTC+02:00", an IANA name such as "Europe/Berlin", or "system".
    static std::string TimeZoneName();

    // Accepts "UTC"/"Z"/"GMT", fixed offsets "+02:00", "-0530", "+2", "UTC+02:00", or an IANA zone name
    // known to this system; "" or "system" restores the system zone. False (and *error) otherwise.
    static bool SetTimeZone(std::string_view zone, std::string* error = nullptr);
    // Sets the current instant: "YYYY-MM-DDTHH:MM:SS" (or with a space, fractional seconds, or a date
    // only) is local time in the current zone; a trailing "Z" makes it UTC.
    static bool SetNow(std::string_view text, std::string* error = nullptr);
    static void SetNow(const DateTime& when);  // local or UTC by its kind
    static void Advance(double seconds);
    // Back to the system clock and zone, no offset.
    static void Reset();
};

}  // namespace vq
