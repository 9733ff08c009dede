// Runs qa/run_core.qa through the headless runner on the real scene and checks its dumps and log.
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/game/SceneWorld.h"
#include "game/powerups/SimplePowerupSystem.h"
#include "platform/backend/headless/HeadlessRunner.h"
#include "platform/services/ServiceSetup.h"
#include "platform/core/Format.h"

using namespace gametest;

namespace {
// The prefs dump nests each entry: `values` holds an object per key, and that object holds its own
// `value`. The json is const here, so `[]` cannot add a missing key; the key asked for must
// already be in the dump.
int PrefInt(const nlohmann::json& prefs, const char* key) { return prefs["values"][key]["value"].get<int>(); }
float PrefFloat(const nlohmann::json& prefs, const char* key) { return prefs["values"][key]["value"].get<float>(); }
}  // namespace

class QaScriptTest : public SceneWorld {};

// The script runs to its end before anything is checked. Each dump it wrote is a snapshot of one
// moment, and the log is what ties those moments together in order.
TEST_F(QaScriptTest, RunCoreScriptPlaysARunToTheEndAndBack) {
    vq::RegisterServiceScriptCommands();
    // A fresh data folder, as the script expects: its first play shows the tutorial, which it skips.
    vq::Prefs::DeleteKey("HasSeenTutorial");
    // A fixed seed makes the random picks the same each time, so the order of lines expected below
    // can be relied on.
    vq::Random::InitState(1);
    // Capturing starts before the script, since the first expected line is logged while the scene
    // starts up.
    vq::LogCapture cap;
    vq::HeadlessResult r = PlayScript(QaScript("run_core.qa"));
    // Stops here when the script failed: the dumps read next are only complete after a full run.
    ASSERT_EQ(r.exitCode, 0) << r.error;

    auto menu = ReadJson(dir / "menu-state.json");
    auto running = ReadJson(dir / "running-state.json");
    auto over = ReadJson(dir / "over-state.json");
    auto overPrefs = ReadJson(dir / "over-prefs.json");
    auto restart = ReadJson(dir / "restart-state.json");
    auto paused = ReadJson(dir / "paused-state.json");
    auto again = ReadJson(dir / "menu-again-state.json");
    auto finalPrefs = ReadJson(dir / "final-prefs.json");

    EXPECT_EQ(menu["isInMenu"], true);
    EXPECT_EQ(running["isInMenu"], false);
    // Lanes count 0 to 2, so 1 is the middle. The four swipes in the log below cancel out as well:
    // left, right, right, left is 1, 0, 1, 2, 1.
    EXPECT_EQ(running["lane"], 1);
    EXPECT_GE(running["collectibles"].get<int>(), 3);

    EXPECT_EQ(over["isGameOver"], true);
    // The records stored at game over are the run's.
    EXPECT_EQ(PrefInt(overPrefs, "HighScore"), over["score"].get<int>());
    // The stored record can match both the run's score and the shown high score only while no
    // earlier record was higher.
    EXPECT_EQ(PrefInt(overPrefs, "HighScore"), over["highScore"].get<int>());
    EXPECT_FLOAT_EQ(PrefFloat(overPrefs, "HighGameTime"), over["gameTime"].get<float>());
    EXPECT_EQ(PrefInt(overPrefs, "TotalCollectibles"), over["totalCollectibles"].get<int>());
    EXPECT_EQ(PrefInt(overPrefs, "HasSeenTutorial"), 1);
    // The lifetime total equals this run's count because it was loaded as 0, which the first
    // expected log line confirms.
    EXPECT_EQ(over["totalCollectibles"], over["collectibles"]);
    EXPECT_GT(over["gameTime"].get<float>(), 10.0f);

    EXPECT_EQ(restart["isInMenu"], false);
    EXPECT_EQ(restart["isGameOver"], false);
    // A restart keeps the lifetime total and does not add the finished run to it a second time.
    EXPECT_EQ(restart["totalCollectibles"], over["totalCollectibles"]);
    EXPECT_EQ(paused["isPaused"], true);
    EXPECT_EQ(again["isInMenu"], true);
    EXPECT_EQ(again["isPaused"], false);
    // The second run is left from the pause, so the record is still the first run's score.
    EXPECT_EQ(PrefInt(finalPrefs, "HighScore"), over["score"].get<int>());

    // The run's lines, in order.
    const std::string lines[] = {
        "Game Start - Loaded Total Collectibles: 0",
        "ObstacleSpawner disabled in menu Clear out stuff if needed",
        "StartGame - Total Collectibles should remain: 0",
        "Swipe Left detected!",
        "Swipe Right detected!",
        "Swipe Right detected!",
        "Swipe Left detected!",
        "[PatternDifficulty] Spawning pattern with difficulty: Easy",
        "[COLLISION] Is Sliding: False",
        "[COLLISION] Player in critical condition, recovering in 30",
        "[COLLISION] Player is invulnerable for 1 seconds",
        "[COLLISION] Player is no longer invulnerable",
        "[COLLISION] Is Sliding: False",
        vq::Format("Game Start - Loaded Total Collectibles: {0}", over["totalCollectibles"].get<int>()),
        vq::Format("StartGame - Total Collectibles should remain: {0}", over["totalCollectibles"].get<int>()),
        vq::Format("Game Start - Loaded Total Collectibles: {0}", over["totalCollectibles"].get<int>()),
        "ObstacleSpawner disabled in menu Clear out stuff if needed",
    };
    // The search goes on one past the last hit, so the two equal "Swipe Right" entries need two
    // separate log lines: after a hit at 7 the next search begins at 8. A missing line leaves `at`
    // where it was, and the lines after it are still checked.
    int at = 0;
    for (const std::string& l : lines) {
        int i = cap.IndexOf(l, at);
        EXPECT_GE(i, 0) << "missing in order: " << l;
        if (i >= 0) at = i + 1;
    }
    // Every critical condition but the last ended in a recovery; the fatal hit came in the last one
    // and ended its routine with the run: no recovery behind the game-over panel.
    int crit = 0, recovered = 0;
    // Each comparison adds 0 or 1. Three critical conditions must therefore give two recoveries,
    // and a single one gives none.
    for (auto& m : cap.Messages()) {
        crit += m == "[COLLISION] Player in critical condition, recovering in 30";
        recovered += m == "[COLLISION] Player recovered from critical condition";
    }
    EXPECT_GE(crit, 1);
    EXPECT_EQ(recovered, crit - 1);
}

// Dumps show only the moments the script picks. The hit on the shield and the short shockwave fall
// between them, so a hook looks at the game after every frame and notes the frame numbers.
TEST_F(QaScriptTest, PowerupsScriptTakesEachKindAndTheShieldAbsorbsAHitWithItsShockwave) {
    vq::RegisterServiceScriptCommands();
    // A fresh data folder, as the README runs it: the first play shows the tutorial.
    vq::Prefs::DeleteKey("HasSeenTutorial");
    vq::Random::InitState(1);
    vq::LogCapture cap;

    // Every frame: when a shield goes down, and when the shockwave object is there.
    struct Watch {
        // The hook counts up before it looks, so the first frame is 1 and -1 can stand for "not
        // seen yet".
        long long frame = 0;
        bool shieldBefore = false;
        long long firstConsumed = -1;
        // Both flags start at the value that fails the test, so a hook that never saw the hit
        // cannot pass for one that did.
        bool criticalAtConsume = true, iframeAtConsume = false;
        long long effectSeen = -1, effectGone = -1;
    } w;
    vq::HeadlessOptions o = QaScript("powerups.qa");
    // The hook writes into `w` by reference, so `w` has to live until the script has finished.
    o.afterFrame = [&w] {
        ++w.frame;
        auto ps = SimplePowerupSystem::Instance;
        auto* handler = Handler();
        bool shield = ps && ps->HasShield();
        // Only a shield that was up last frame, is down now and left the ship invulnerable counts
        // as a hit taken. Without the invulnerability it simply ended. The check on
        // `firstConsumed` keeps the first such frame.
        if (w.shieldBefore && !shield && w.firstConsumed < 0 && handler && handler->HasIFrame()) {
            w.firstConsumed = w.frame;
            w.criticalAtConsume = handler->GetIsCriticalCondition();
            w.iframeAtConsume = handler->HasIFrame();
        }
        // Stored after the comparison above, which needs the value of the frame before.
        w.shieldBefore = shield;
        bool effect = vq::SceneObject::Find("ShieldImpactEffect") != nullptr;
        if (effect && w.effectSeen < 0) w.effectSeen = w.frame;
        // Needs `effectSeen` first; otherwise the frames before the shockwave would count as its
        // end.
        if (!effect && w.effectSeen >= 0 && w.effectGone < 0) w.effectGone = w.frame;
        return true;
    };
    vq::HeadlessResult r = PlayScript(o);
    ASSERT_EQ(r.exitCode, 0) << r.error;

    auto shieldOn = ReadJson(dir / "shield-on.json");
    auto magnetOn = ReadJson(dir / "magnet-on.json");
    auto boostOn = ReadJson(dir / "boost-on.json");
    auto boostOff = ReadJson(dir / "boost-off.json");
    auto magnetOff = ReadJson(dir / "magnet-off.json");
    auto shieldOff = ReadJson(dir / "shield-off.json");
    EXPECT_EQ(shieldOn["hasShield"], true);
    EXPECT_EQ(shieldOn["isCriticalCondition"], false);
    EXPECT_EQ(magnetOn["hasMagnet"], true);
    EXPECT_EQ(boostOn["hasSpeedBoost"], true);
    // The boost takes the speed from 10 to 15, and the dump after it shows 10 again. The magnet
    // outlasts the boost, and the shield outlasts the magnet.
    EXPECT_FLOAT_EQ(boostOn["forwardSpeed"].get<float>(), 15.0f);
    EXPECT_EQ(boostOn["hasMagnet"], true);
    EXPECT_EQ(boostOff["hasSpeedBoost"], false);
    EXPECT_FLOAT_EQ(boostOff["forwardSpeed"].get<float>(), 10.0f);
    EXPECT_EQ(boostOff["hasMagnet"], true);
    EXPECT_EQ(magnetOff["hasMagnet"], false);
    EXPECT_EQ(magnetOff["hasShield"], true);
    EXPECT_EQ(shieldOff["hasShield"], false);
    EXPECT_EQ(shieldOff["hasSpeedBoost"], false);

    // A hazard met a shield: the shield went, the ship is invulnerable, no critical condition.
    ASSERT_GE(w.firstConsumed, 0) << "no shield absorbed a hit";
    EXPECT_FALSE(w.criticalAtConsume);
    EXPECT_TRUE(w.iframeAtConsume);
    // The shockwave appears with the hit and removes itself after half a second.
    ASSERT_GE(w.effectSeen, 0);
    // The hook looks once a frame, so the shield's end and the shockwave may show up one frame
    // apart, in either order.
    EXPECT_LE(std::llabs(w.effectSeen - w.firstConsumed), 1);
    ASSERT_GE(w.effectGone, 0);
    // Half a second is 60 frames at 120 frames a second; 57 to 63 pass.
    EXPECT_NEAR(static_cast<double>(w.effectGone - w.effectSeen), 60.0, 3.0);

    EXPECT_FALSE(cap.ContainsSubstring("[POWERUP] Unknown powerup type"));
    EXPECT_FALSE(cap.Contains("[POWERUP] No powerup system found!"));
    // The first hit of the run is the shielded one: the critical condition, if it comes at all,
    // comes later.
    int firstHit = cap.IndexOf("[COLLISION] Is Sliding: False");
    ASSERT_GE(firstHit, 0);
    // Both searches start at the first hit, so lines from before it cannot answer for it. With the
    // hit at 40 and invulnerability at 42, a critical condition at 90 passes and one at 41 fails.
    int invulnerable = cap.IndexOf("[COLLISION] Player is invulnerable for 1 seconds", firstHit);
    int critical = cap.IndexOf("[COLLISION] Player in critical condition, recovering in 30", firstHit);
    EXPECT_GE(invulnerable, 0);
    EXPECT_TRUE(critical < 0 || critical > invulnerable);
}

TEST_F(QaScriptTest, ArrowKeysSteerTheShipHeadlessAsOnTheDesktop) {
    vq::RegisterServiceScriptCommands();
    vq::Random::InitState(1);
    vq::HeadlessResult r = PlayScript(QaScript("keys.qa"));
    ASSERT_EQ(r.exitCode, 0) << r.error;
    // From the middle lane 1, one key left gives lane 0. The second dump, after two keys right,
    // shows lane 2.
    EXPECT_EQ(ReadJson(dir / "keys-left.json")["lane"], 0);
    EXPECT_EQ(ReadJson(dir / "keys-right-right.json")["lane"], 2);
    EXPECT_EQ(ReadJson(dir / "keys-jump.json")["isJumping"], true);
}

TEST_F(QaScriptTest, TheTutorialsDeveloperVerbsStepAndResetIt) {
    vq::RegisterServiceScriptCommands();
    vq::Prefs::DeleteKey("HasSeenTutorial");
    const auto script = dir / "tutorial.qa";
    // The stream is a temporary: it closes at the end of the statement, so the whole script is on
    // disk before the runner opens it. A fresh profile's daily reward opens by itself after about
    // a second, hence the wait and the click that closes it before PLAY.
    std::ofstream(script) << "wait 1.5\nclick DailyRewardCloseButton\nclick PlayButton\nwait 0.2\n"
                             "command ForceNextStep\nwait 0.6\ndump state step2.json\n"
                             "command ForceNextStep\nwait 0.6\ncommand ForceNextStep\nwait 0.6\n"
                             "dump state done.json\ncommand ResetTutorial\ndump prefs reset.json\nquit\n";
    vq::LogCapture cap;
    vq::HeadlessOptions o;
    o.fps = 120;
    o.scriptPath = script.string();
    vq::HeadlessResult r = PlayScript(o);
    ASSERT_EQ(r.exitCode, 0) << r.error;
    // Steps count from 0, so one forced step shows 1. The third forced step goes past the last one
    // and ends the tutorial.
    EXPECT_EQ(ReadJson(dir / "step2.json")["tutorialStep"], 1);
    EXPECT_EQ(ReadJson(dir / "done.json")["tutorialShowing"], false);
    EXPECT_TRUE(cap.Contains("Tutorial complete! Starting game..."));
    EXPECT_TRUE(cap.Contains("Tutorial reset"));
    // The reset removes the key instead of storing a 0, so the dump has no entry for it.
    EXPECT_FALSE(ReadJson(dir / "reset.json")["values"].contains("HasSeenTutorial"));

    // They are developer tools, like the other maintenance commands.
    scene::SetDevTools(false);
    // Opening the file again empties it, which leaves this command as the whole script.
    std::ofstream(script) << "command ResetTutorial\n";
    vq::HeadlessOptions o2;
    o2.scriptPath = script.string();
    vq::HeadlessResult refused = vq::RunHeadless(o2);
    // The run must fail, and with an error that names the `--dev` switch, so that the user learns
    // how to enable the command.
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.error.find("--dev"), std::string::npos) << refused.error;
}
