// Runs qa/run_core.qa through the headless runner on the real scene and checks its dumps and log.
#include <fstream>
#include <nlohmann/json.hpp>

#include "SceneWorld.h"
#include "platform/backend/headless/HeadlessRunner.h"
#include "platform/tween/ServiceSetup.h"
#include "platform/core/Format.h"

using namespace gametest;

namespace {
// With exceptions switched off, a missing or malformed file gives a discarded value instead of a
// parse error. The failure then shows at the first lookup of a key.
nlohmann::json ReadJson(const std::filesystem::path& p) {
    std::ifstream in(p);
    return nlohmann::json::parse(in, nullptr, false);
}
// A stored preference sits two levels down, as in values, HighScore, value. The key must be
// present: looking up a key in a const JSON object does not insert it, and a missing one has no
// defined result.
int PrefInt(const nlohmann::json& prefs, const char* key) { return prefs["values"][key]["value"].get<int>(); }
float PrefFloat(const nlohmann::json& prefs, const char* key) { return prefs["values"][key]["value"].get<float>(); }
}  // namespace

class QaScriptTest : public SceneWorld {};

// Runs the whole script first and then reads what it left behind. The scores are mostly checked
// against each other, dump against stored preferences, and not against fixed numbers.
TEST_F(QaScriptTest, RunCoreScriptPlaysARunToTheEndAndBack) {
    vq::RegisterServiceScriptCommands();
    // A fresh data folder, as the script expects: its first play shows the tutorial, which it skips.
    vq::Prefs::DeleteKey("HasSeenTutorial");
    // Seeded before the scene is loaded, so that random draws made during loading repeat as well.
    vq::Random::InitState(1);
    ASSERT_TRUE(vq::SceneManager::LoadSceneNow(0));
    auto previous = std::filesystem::current_path();
    // The dumps are read from dir below, and the options name no output folder, so the working
    // directory is what leads them there.
    std::filesystem::current_path(dir);
    vq::LogCapture cap;
    vq::HeadlessOptions o;
    o.fps = 120;
    o.scriptPath = std::string(VQ_GAME_QA_DIR) + "/run_core.qa";
    vq::HeadlessResult r = vq::RunHeadless(o);
    // Restored before the assertion: a failed ASSERT returns at once and would leave the tests
    // that follow in this folder.
    std::filesystem::current_path(previous);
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
    EXPECT_EQ(running["lane"], 1);
    EXPECT_GE(running["collectibles"].get<int>(), 3);

    EXPECT_EQ(over["isGameOver"], true);
    // The records stored at game over are the run's.
    EXPECT_EQ(PrefInt(overPrefs, "HighScore"), over["score"].get<int>());
    EXPECT_EQ(PrefInt(overPrefs, "HighScore"), over["highScore"].get<int>());
    EXPECT_FLOAT_EQ(PrefFloat(overPrefs, "HighGameTime"), over["gameTime"].get<float>());
    EXPECT_EQ(PrefInt(overPrefs, "TotalCollectibles"), over["totalCollectibles"].get<int>());
    EXPECT_EQ(PrefInt(overPrefs, "HasSeenTutorial"), 1);
    // The stored total was 0 when the game started, as the first log line below says, so after one
    // run it equals what that run collected.
    EXPECT_EQ(over["totalCollectibles"], over["collectibles"]);
    EXPECT_GT(over["gameTime"].get<float>(), 10.0f);

    EXPECT_EQ(restart["isInMenu"], false);
    EXPECT_EQ(restart["isGameOver"], false);
    // Restarting keeps the total; only the run's own state starts afresh.
    EXPECT_EQ(restart["totalCollectibles"], over["totalCollectibles"]);
    EXPECT_EQ(paused["isPaused"], true);
    EXPECT_EQ(again["isInMenu"], true);
    EXPECT_EQ(again["isPaused"], false);
    // The record is still that of the first run, so the short run after the restart did not
    // overwrite it.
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
        "[COLLISION] Player recovered from critical condition",
        vq::Format("Game Start - Loaded Total Collectibles: {0}", over["totalCollectibles"].get<int>()),
        vq::Format("StartGame - Total Collectibles should remain: {0}", over["totalCollectibles"].get<int>()),
        vq::Format("Game Start - Loaded Total Collectibles: {0}", over["totalCollectibles"].get<int>()),
        "ObstacleSpawner disabled in menu Clear out stuff if needed",
    };
    // Each search starts after the previous match, so a line listed twice, such as "Swipe Right
    // detected!", needs two messages. Other messages may lie between. When a line is missing, the
    // position stays put and the later lines are still checked.
    int at = 0;
    for (const std::string& l : lines) {
        int i = cap.IndexOf(l, at);
        EXPECT_GE(i, 0) << "missing in order: " << l;
        if (i >= 0) at = i + 1;
    }
    // The two hits are more than the invulnerable second apart: the critical condition line comes once,
    // the run ended in it.
    int crit = 0;
    // The comparison counts as 0 or 1. The ordered search above would not notice a second such
    // line, so they are counted here.
    for (auto& m : cap.Messages()) crit += m == "[COLLISION] Player in critical condition, recovering in 30";
    EXPECT_EQ(crit, 1);
}
