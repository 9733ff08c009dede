/*
 * Checks how the services are installed from their options, how a failed install reports itself,
 * and what the script commands for the clock and the preferences do. InstallServices is expected
 * to point the data folder at the given directory, load the preferences from there, set the clock,
 * add the engine modules and hook the save into onQuit. Engine, Prefs, Clock and DataFolder are
 * state shared by the whole process, so the fixture resets them around each test.
 */
#include <gtest/gtest.h>

#include "../storage/TempDir.h"
#include "platform/core/Engine.h"
#include "platform/core/Time.h"
#include "platform/device/Clock.h"
#include "platform/net/NetModule.h"
#include "platform/storage/DataFolder.h"
#include "platform/storage/Prefs.h"
#include "platform/services/ServiceSetup.h"
#include "platform/tween/Tween.h"

namespace vq {
namespace {

class ServiceSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Get().Reset();
        Prefs::ResetForTests();
        Clock::Reset();
    }
    void TearDown() override {
        Engine::Get().Reset();
        Prefs::ResetForTests();
        Clock::Reset();
        DataFolder::SetOverride({});
    }
    test::TempDir dir;
};

TEST_F(ServiceSetupTest, InstallAppliesOverridesLoadsTheStoreAndSavesOnQuit) {
    DataFolder::SetOverride(dir.path());
    Prefs::SetInt("HighScore", 12);
    ASSERT_TRUE(Prefs::Save());
    // Memory and folder are cleared after the save, so the 12 read below can only come from the
    // file that InstallServices finds through dataDir.
    Prefs::ResetForTests();
    DataFolder::SetOverride({});

    bool previousRan = false;
    // Set before the install, because the install must chain an existing quit handler and not
    // replace it.
    Engine::Get().onQuit = [&] { previousRan = true; };
    ServiceOptions o;
    o.dataDir = dir.path().string();
    o.now = "2025-03-07T23:59:58";
    o.timeZone = "+05:30";
    std::string error;
    ASSERT_TRUE(InstallServices(o, &error)) << error;
    EXPECT_EQ(DataFolder::Path(), dir.path());
    EXPECT_EQ(Prefs::GetInt("HighScore"), 12);
    EXPECT_EQ(Clock::NowText(), "2025-03-07 23:59:58");
    // The given time is local: 23:59:58 at +05:30 is 18:29:58 in UTC on the same day.
    EXPECT_EQ(Clock::UtcNowIso8601(), "2025-03-07T18:29:58.000Z");
    EXPECT_NE(Engine::Get().GetModule<NetModule>(), nullptr);
    EXPECT_NE(Engine::Get().GetModule<TweenModule>(), nullptr);

    Prefs::SetInt("HighScore", 40);
    Engine::Get().onQuit();
    EXPECT_TRUE(previousRan);
    // Memory is dropped again, so the 40 has to come from the file written by onQuit.
    Prefs::ResetForTests();
    ASSERT_TRUE(Prefs::Load(dir / "prefs.json"));
    EXPECT_EQ(Prefs::GetInt("HighScore"), 40);
}

TEST_F(ServiceSetupTest, BadClockOverridesAreReportedAndChangeNothing) {
    // The first pair has a readable time with an unknown zone, the second a time that cannot be
    // parsed.
    for (auto [now, tz] : {std::pair{"2025-03-07T23:59:58", "Nowhere/Town"}, std::pair{"yesterday", ""}}) {
        ServiceOptions o;
        o.dataDir = dir.path().string();
        o.now = now;
        o.timeZone = tz;
        std::string error;
        EXPECT_FALSE(InstallServices(o, &error));
        EXPECT_FALSE(error.empty());
        // No tween module after the failure, so the clock options are checked before that module
        // is added.
        EXPECT_EQ(Engine::Get().GetModule<TweenModule>(), nullptr);
    }
}

TEST_F(ServiceSetupTest, ClockCommandAdvancesOrSetsTheClock) {
    ASSERT_TRUE(Clock::SetTimeZone("UTC"));
    ASSERT_TRUE(Clock::SetNow("2025-03-07T23:59:00"));
    auto advance = MakeClockCommand({"+90.5"});
    EXPECT_TRUE(advance(0));
    // 23:59:00 plus 90.5 seconds passes midnight and lands on 00:00:30.500 of the next day.
    EXPECT_EQ(Clock::UtcNowIso8601(), "2025-03-08T00:00:30.500Z");
    auto set = MakeClockCommand({"2025-04-01T08:00:00"});
    EXPECT_TRUE(set(0));
    EXPECT_EQ(Clock::NowText(), "2025-04-01 08:00:00");
    // Bad arguments must throw while the command is made, before an action exists to run. The list
    // covers no argument, two arguments, a non-number, a number too large for a double, a word,
    // and 31 April, a day the calendar does not have.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{}, {"+1", "+2"}, {"+abc"}, {"+1e999"}, {"tomorrow"}, {"2025-04-31T08:00:00"}}) {
        EXPECT_THROW(MakeClockCommand(bad), ScriptError) << (bad.empty() ? "(none)" : bad[0]);
    }
}

TEST_F(ServiceSetupTest, ScriptCommandsAreRegistered) {
    DataFolder::SetOverride(dir.path());
    RegisterServiceScriptCommands();
    ASSERT_NE(ScriptCommands::Find("clock"), nullptr);
    const ScriptDumper* dump = ScriptCommands::FindDump("prefs");
    ASSERT_NE(dump, nullptr);
    Prefs::SetString("SavedUsername", "BowlerAce4821");
    // The dump is matched as text, so its indentation is part of what the test fixes.
    EXPECT_NE((*dump)().find("\"SavedUsername\": {\n            \"type\": \"string\",\n            \"value\": \"BowlerAce4821\""),
              std::string::npos);
}

}  // namespace
}  // namespace vq
