/*
 * Runs short scripts through the real parser, runner and engine and checks the exact frame at
 * which they end. RunToEnd ticks the runner before each engine frame, so the returned count is the
 * number of ticks that asked for another frame. The engine, the input state and the command table
 * are reached through static calls, so the tests reset the engine and register the built-in
 * commands for 120 frames a second before they parse a script.
 */
#include <gtest/gtest.h>

#include "platform/core/Engine.h"
#include "platform/core/Time.h"
#include "platform/input/Input.h"
#include "platform/script/Script.h"

using namespace vq;

namespace {
// Counts the frames the runner lets pass and what each command saw.
int RunToEnd(ScriptRunner& r, int maxFrames = 100000) {
    int frames = 0;
    // Tick comes first, so a script that is done at its first tick counts zero frames. The limit
    // ends the loop for a script that never finishes.
    while (r.Tick() && frames < maxFrames) {
        Input::BeginFrame();
        Engine::Get().Frame(1.0 / 120);
        ++frames;
    }
    return frames;
}
}  // namespace

TEST(Script, WaitAndFramesAdvanceExactly) {
    Engine::Get().Reset();
    ScriptCommands::RegisterBuiltins(120);
    ScriptRunner r(ParseScript("# header\nwait 0.5\n\nframes 7\nwait 0\n", "t.qa"), "t.qa");
    // 0.5 seconds at 120 frames a second is 60 frames, plus 7 from the second command. The wait of
    // 0 adds none: 60 + 0 + 7 = 67.
    EXPECT_EQ(RunToEnd(r), 67);
    EXPECT_TRUE(r.finished());
    EXPECT_FALSE(r.failed());
}

TEST(Script, QuitEndsTheRunAndLaterLinesDoNotRun) {
    Engine::Get().Reset();
    ScriptCommands::RegisterBuiltins(120);
    int ran = 0;
    ScriptCommands::Register("mark", [&ran](const std::vector<std::string>&) -> ScriptAction {
        return [&ran](int) {
            ++ran;
            return true;
        };
    });
    ScriptRunner r(ParseScript("mark\nframes 2\nquit\nmark\n", "t.qa"), "t.qa");
    // Both frames come from "frames 2". The mark and quit commands finish inside a tick and cost
    // no frame.
    EXPECT_EQ(RunToEnd(r), 2);
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(Engine::Get().quitRequested());
    Engine::Get().Reset();
}

TEST(Script, FailingActionStopsWithItsLine) {
    Engine::Get().Reset();
    ScriptCommands::RegisterBuiltins(120);
    ScriptCommands::Register("explode", [](const std::vector<std::string>&) -> ScriptAction {
        return [](int i) -> bool {
            if (i == 3) throw ScriptError("no button named 'Play'");
            return false;
        };
    });
    ScriptRunner r(ParseScript("frames 1\n\nexplode\n", "t.qa"), "t.qa");
    // One frame for "frames 1", then three while the action returns false for i = 0, 1 and 2. The
    // throw at i == 3 ends the run inside that tick, so 4.
    EXPECT_EQ(RunToEnd(r), 4);
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.error(), "t.qa:3: explode: no button named 'Play'");
}

TEST(Script, KeyCommandPressesThenReleases) {
    Engine::Get().Reset();
    Input::Reset();
    ScriptCommands::RegisterBuiltins(120);
    ScriptRunner r(ParseScript("key P\n", "t.qa"), "t.qa");
    std::vector<bool> down;
    while (r.Tick()) {
        Input::BeginFrame();
        down.push_back(Input::GetKey(KeyCode::P));
        Engine::Get().Frame(1.0 / 120);
    }
    EXPECT_EQ(down, (std::vector<bool>{true, false}));
}

TEST(Script, WaitPassesWhileTheGameIsPaused) {
    Engine::Get().Reset();
    ScriptCommands::RegisterBuiltins(120);
    Time::timeScale = 0;
    ScriptRunner r(ParseScript("wait 0.5\n", "t.qa"), "t.qa");
    // The count is the same 60 frames as unpaused, although timeScale is 0. The limit of 1000
    // keeps a wait that never ends from running on for long.
    EXPECT_EQ(RunToEnd(r, 1000), 60);
    EXPECT_TRUE(r.finished());
    Engine::Get().Reset();
}
