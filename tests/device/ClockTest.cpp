/*
 * Checks the overridable clock: its text forms, time zones, the distance to midnight and the
 * calendar types beneath it. A test sets a zone and a time, then moves on either with
 * Clock::Advance or by raising Time::realtimeAsDouble, which the overridden clock follows. As
 * nothing else changes that value here, the clock stands still between steps and results can be
 * compared exactly.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/core/Time.h"
#include "platform/device/Clock.h"

namespace vq {
namespace {

class ClockTest : public ::testing::Test {
protected:
    // The clock override and the engine's real time are both static, so they are cleared before
    // and after a test to keep one test's time out of the next.
    void SetUp() override {
        Clock::Reset();
        Time::realtimeAsDouble = 0.0;
    }
    void TearDown() override {
        Clock::Reset();
        Time::realtimeAsDouble = 0.0;
    }
    // The zone is set first because the text given to SetNow is local time in that zone. A failed
    // ASSERT here leaves only this helper; the calling test goes on.
    void Use(const char* zone, const char* now) {
        std::string error;
        ASSERT_TRUE(Clock::SetTimeZone(zone, &error)) << error;
        ASSERT_TRUE(Clock::SetNow(now, &error)) << error;
    }
};

TEST_F(ClockTest, OverriddenClockGivesTheTextForms) {
    Use("+02:00", "2025-03-07T23:59:58.250");
    EXPECT_EQ(Clock::NowText(), "2025-03-07 23:59:58");
    EXPECT_EQ(Clock::TodayText(), "2025-03-07");
    EXPECT_EQ(Clock::UtcNowIso8601(), "2025-03-07T21:59:58.250Z");
    EXPECT_EQ(Clock::TimeZoneName(), "UTC+02:00");
    EXPECT_EQ(Clock::UtcOffset().TotalSeconds(), 7200.0);
    // From 23:59:58.250 to midnight is 1.750 s. The text forms above simply drop the 250 ms.
    EXPECT_EQ(Clock::TimeToNextMidnight().TotalMilliseconds(), 1750);
    EXPECT_EQ(Clock::Today().ToGeneralString(), "2025-03-07 00:00:00");
}

TEST_F(ClockTest, MidnightFollowsTheZonesOffset) {
    // One instant, 2025-03-07 21:30:00 UTC, seen from several zones.
    struct Case {
        const char* zone;
        const char* date;
        std::int64_t secondsToMidnight;
    };
    const Case cases[] = {
        {"UTC", "2025-03-07", 2 * 3600 + 30 * 60},
        {"-05:00", "2025-03-07", 7 * 3600 + 30 * 60},
        {"+02:00", "2025-03-07", 30 * 60},
        {"+0330", "2025-03-08", 23 * 3600},       // 01:00 on the 8th
        {"UTC+05:45", "2025-03-08", 20 * 3600 + 45 * 60},  // 03:15
        {"+14", "2025-03-08", 12 * 3600 + 30 * 60},  // 11:30
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        std::string error;
        ASSERT_TRUE(Clock::SetTimeZone(c.zone, &error)) << error;
        // This overload takes the instant in UTC, so the zone changes the date and the time to
        // midnight but not the UTC text. At +0330, 21:30 becomes 01:00 on the 8th, which leaves 23
        // hours.
        Clock::SetNow(*DateTime::Parse("2025-03-07T21:30:00Z"));
        EXPECT_EQ(Clock::TodayText(), c.date);
        EXPECT_EQ(Clock::TimeToNextMidnight().TotalMilliseconds(), c.secondsToMidnight * 1000);
        EXPECT_EQ(Clock::UtcNowIso8601(), "2025-03-07T21:30:00.000Z");
    }
}

TEST_F(ClockTest, AdvancingPastMidnightStartsTheNextDay) {
    Use("-05:00", "2025-12-31T23:59:58");
    const TimeSpan left = Clock::TimeToNextMidnight();
    EXPECT_EQ(left.Hours(), 0);
    EXPECT_EQ(left.Minutes(), 0);
    EXPECT_EQ(left.Seconds(), 2);
    Clock::Advance(3);
    EXPECT_EQ(Clock::NowText(), "2026-01-01 00:00:01");
    EXPECT_EQ(Clock::UtcNowIso8601(), "2026-01-01T05:00:01.000Z");
    const TimeSpan next = Clock::TimeToNextMidnight();
    EXPECT_EQ(next.Hours(), 23);
    EXPECT_EQ(next.Minutes(), 59);
    EXPECT_EQ(next.Seconds(), 59);
    // Two hours back from 00:00:01 is 22:00:01 on the previous day, so the date has to go back as
    // well.
    Clock::Advance(-7200);  // a clock moved back
    EXPECT_EQ(Clock::TodayText(), "2025-12-31");
}

TEST_F(ClockTest, OverriddenClockRunsOnWithEngineRealTime) {
    Use("UTC", "2025-03-07T10:00:00");
    Time::realtimeAsDouble += 1.5;
    EXPECT_EQ(Clock::UtcNowIso8601(), "2025-03-07T10:00:01.500Z");
    Time::realtimeAsDouble += 3600;
    // The total is 10:00:00 plus 3601.5 s; the half second is cut off, not rounded up.
    EXPECT_EQ(Clock::NowText(), "2025-03-07 11:00:01");
}

TEST_F(ClockTest, NamedZoneHandlesDaylightSavingDays) {
    if (!std::filesystem::exists("/usr/share/zoneinfo/Europe/Berlin")) GTEST_SKIP() << "no zone database";
    // 2025-03-30: clocks go from 02:00 to 03:00, the day has 23 hours.
    Use("Europe/Berlin", "2025-03-30T00:00:00");
    EXPECT_EQ(Clock::UtcNowIso8601(), "2025-03-29T23:00:00.000Z");
    EXPECT_EQ(Clock::TimeToNextMidnight().TotalHours(), 23.0);
    // Advance counts elapsed time: four hours after 00:00 reads 05:00, because the hour from 02:00
    // to 03:00 does not exist that day.
    Clock::Advance(4 * 3600);
    EXPECT_EQ(Clock::NowText(), "2025-03-30 05:00:00");
    EXPECT_EQ(Clock::UtcOffset().TotalHours(), 2.0);
    // 2025-10-26 has 25.
    ASSERT_TRUE(Clock::SetNow("2025-10-26T00:00:00"));
    // Midnight to midnight runs from offset +2 to offset +1, which adds an hour. The new SetNow
    // also replaces the earlier four-hour advance.
    EXPECT_EQ(Clock::TimeToNextMidnight().TotalHours(), 25.0);
    EXPECT_EQ(Clock::TimeZoneName(), "Europe/Berlin");
}

TEST_F(ClockTest, BadOverridesAreRefusedWithAReason) {
    // Offsets need an hour in range and complete digits, and a zone name may not be a path that
    // leads out of the zone database.
    for (const char* zone : {"Mars/Olympus", "+25:00", "+02:0", "../../etc/passwd", "UTC+", "/etc/localtime"}) {
        std::string error;
        EXPECT_FALSE(Clock::SetTimeZone(zone, &error)) << zone;
        EXPECT_NE(error.find("unknown time zone"), std::string::npos) << zone;
    }
    // The refused texts include a month 13, 29 February in a common year, hour 24, missing seconds
    // and an explicit offset, which has no place in a local time.
    for (const char* now : {"2025-13-01T00:00:00", "2025-02-29T10:00:00", "2025-03-07T24:00:00", "07.03.2025", "2025-03-07T10:00",
                            "2025-03-07T10:00:00+02:00", ""}) {
        std::string error;
        EXPECT_FALSE(Clock::SetNow(now, &error)) << now;
        EXPECT_NE(error.find("cannot read the time"), std::string::npos) << now;
    }
}

TEST(DateTimeTest, GeneralTextReadsBackToTheSameSecond) {
    const char* texts[] = {"2025-03-07 23:59:58", "2024-02-29 00:00:00", "0001-01-01 00:00:00", "9999-12-31 23:59:59"};
    for (const char* t : texts) {
        auto d = DateTime::Parse(t);
        ASSERT_TRUE(d) << t;
        EXPECT_EQ(d->ToGeneralString(), t);
        EXPECT_EQ(DateTime::Parse(d->ToGeneralString()), d);
    }
    auto withMs = DateTime::Parse("2025-03-07T10:11:12.987");
    ASSERT_TRUE(withMs);
    // The general form has no fraction, so 12.987 s reads back as 12, not 13.
    EXPECT_EQ(DateTime::Parse(withMs->ToGeneralString())->Second(), 12);
    EXPECT_EQ(DateTime::MinValue().ToGeneralString(), "0001-01-01 00:00:00");
}

TEST(DateTimeTest, CalendarArithmetic) {
    auto d = *DateTime::FromParts(2025, 1, 1, 13, 5, 9);
    EXPECT_EQ(d.DayOfWeek(), 3);  // a Wednesday
    EXPECT_EQ(d.DayOfYear(), 1);
    EXPECT_EQ(d.AddDays(-1).ToDateString(), "2024-12-31");
    EXPECT_EQ(d.AddDays(-1).DayOfYear(), 366);
    // January and February 2025 have 31 + 28 = 59 days, so 59 days after 1 January is 1 March.
    EXPECT_EQ(d.Date().AddDays(59).ToDateString(), "2025-03-01");
    // From 13:05:09 to 20:10:18 on the next day is one day plus 07:05:09.
    const TimeSpan span = *DateTime::FromParts(2025, 1, 2, 20, 10, 18) - d;
    EXPECT_EQ(span.Days(), 1);
    EXPECT_EQ(span.Hours(), 7);
    EXPECT_EQ(span.Minutes(), 5);
    EXPECT_EQ(span.Seconds(), 9);
    EXPECT_EQ(d.ToString("yyyyMMdd'T'HHmmss fff"), "20250101T130509 000");
    EXPECT_FALSE(DateTime::FromParts(2025, 2, 29));
    EXPECT_LT(DateTime::MinValue(), d);
}

}  // namespace
}  // namespace vq
