// Runs the online QA scripts through the headless runner on the real scene and checks their dumps,
// the analytics file and the log.
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/game/SceneWorld.h"
#include "platform/backend/headless/HeadlessRunner.h"
#include "platform/core/Time.h"
#include "platform/services/Analytics.h"
#include "platform/services/OnlineServices.h"
#include "platform/services/ShareSheet.h"
#include "platform/services/ServiceSetup.h"

using namespace gametest;

namespace {

// Fixture for the script tests below. The analytics client, share sheet and stepped-clock flag are
// process-wide, so they are put into a known state before a test and cleared after it. Otherwise
// one test's events or shares could show up in the next.
class OnlineQa : public SceneWorld {
protected:
    void SetUp() override {
        SceneWorld::SetUp();
        vq::RegisterServiceScriptCommands();
        vq::OnlineServices::InstallModule();
        vq::ShareSheet::Reset();
        vq::AnalyticsClient::Get().Reset();
        vq::AnalyticsClient::Get().Configure(dir / "analytics.jsonl");
        // A fixed seed makes the random sequence start the same way in each test.
        vq::Random::InitState(1);
        // As the app does for a headless run, from before the scene is built.
        vq::Time::realtimeIsStepped = true;
    }
    void TearDown() override {
        // The flag is static and outlives the fixture, so leaving it set would carry stepped time
        // into later tests of the same process.
        vq::Time::realtimeIsStepped = false;
        vq::AnalyticsClient::JoinChecks();
        vq::AnalyticsClient::Get().Reset();
        vq::ShareSheet::Reset();
        SceneWorld::TearDown();
    }
    // Callers assert exitCode first, because the dumps they read next come from the script having
    // run to its end.
    vq::HeadlessResult Run(const char* script) { return PlayScript(QaScript(script)); }
};
}  // namespace

TEST_F(OnlineQa, ShareScriptEarnsTheRewardOnceThenWaits) {
    // Starting from 20 makes the reward visible: 20 + 50 gives the 70 expected after the first
    // share, and the same 70 after the second shows that it paid nothing.
    vq::Prefs::SetInt("TotalCollectibles", 20);
    vq::LogCapture cap;
    auto r = Run("online_share.qa");
    ASSERT_EQ(r.exitCode, 0) << r.error;
    auto before = ReadJson(dir / "share-before.json");
    auto rewarded = ReadJson(dir / "share-rewarded.json");
    auto prefs = ReadJson(dir / "share-rewarded-prefs.json");
    auto cooldown = ReadJson(dir / "share-cooldown.json");
    EXPECT_EQ(before["canShare"], true);
    EXPECT_EQ(before["sharesToday"], 0);
    EXPECT_EQ(rewarded["totalCollectibles"], 70);
    EXPECT_EQ(rewarded["sharesToday"], 1);
    EXPECT_EQ(rewarded["canShare"], false);
    EXPECT_EQ(prefs["values"]["TotalCollectibles"]["value"], 70);
    EXPECT_EQ(prefs["values"]["SharesToday"]["value"], 1);
    EXPECT_EQ(cooldown["totalCollectibles"], 70);
    EXPECT_EQ(cooldown["sharesToday"], 2);  // two presses, two shares
    EXPECT_FALSE(rewarded["username"].get<std::string>().empty());
    EXPECT_TRUE(cap.Contains("Copied — paste it to a friend"));
    EXPECT_TRUE(cap.Contains("Share result: Shared, target: clipboard"));
    // Only the start of the wait message is matched, so what follows the colon may vary.
    EXPECT_TRUE(cap.ContainsSubstring("Please wait 4:"));
}

TEST_F(OnlineQa, AnalyticsScriptWritesTheEventsInOrder) {
    vq::Prefs::DeleteKey("HasSeenTutorial");  // a first play, as the script expects: it skips the tutorial
    auto r = Run("online_analytics.qa");
    ASSERT_EQ(r.exitCode, 0) << r.error;
    auto over = ReadJson(dir / "analytics-over.json");
    ASSERT_EQ(over["isGameOver"], true);
    // ordered_json keeps keys in file order. Plain nlohmann::json would sort them, and the key
    // order checks below would fail.
    std::vector<nlohmann::ordered_json> events;
    std::ifstream in(dir / "analytics.jsonl");
    // One JSON object per line. A malformed line makes parse throw, which fails the test.
    for (std::string l; std::getline(in, l);) events.push_back(nlohmann::ordered_json::parse(l));
    std::vector<std::string> names;
    for (auto& e : events) names.push_back(e["name"]);
    // Five is the least that holds the two opening events, one level_progress and the two closing
    // ones. It also keeps the fixed indexes below in range.
    ASSERT_GE(names.size(), 5u);
    EXPECT_EQ(names[0], "app_open");
    EXPECT_EQ(names[1], "game_start");
    EXPECT_EQ(names[names.size() - 2], "game_over");
    EXPECT_EQ(names.back(), "post_score");
    // Covers what lies between the first two and last two events: with 6 names, indexes 2 and 3.
    // Adding to i avoids subtracting from an unsigned size.
    for (std::size_t i = 2; i + 2 < names.size(); ++i) EXPECT_EQ(names[i], "level_progress");
    auto start = events[1]["params"];
    std::vector<std::string> keys;
    for (auto it = start.begin(); it != start.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"user_id", "username", "timestamp"}));
    auto go = events[events.size() - 2]["params"];
    keys.clear();
    for (auto it = go.begin(); it != go.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"score", "collectibles", "survival_time", "high_score", "is_new_high_score"}));
    EXPECT_EQ(go["score"], over["score"]);
    EXPECT_EQ(go["high_score"], over["highScore"]);  // the record after the run
    // The value must be the number 1, since a JSON true does not compare equal to it.
    EXPECT_EQ(go["is_new_high_score"], 1);
    EXPECT_EQ(events[2]["params"].begin().key(), "speed");
    EXPECT_EQ(events.back()["params"]["score"], over["score"]);
    EXPECT_EQ(events[1]["userProperties"]["username"], start["username"]);
}

TEST_F(OnlineQa, PushScriptLogsSenderTitleAndBody) {
    vq::LogCapture cap;
    auto r = Run("online_push.qa");
    ASSERT_EQ(r.exitCode, 0) << r.error;
    EXPECT_TRUE(cap.Contains("✅ Firebase initialized"));
    EXPECT_TRUE(cap.Contains("Received a push registration token"));
    int from = cap.IndexOf("📨 Message from: campaign");
    // A negative index means the line was not logged. Stopping here keeps the searches below from
    // starting at a bad position.
    ASSERT_GE(from, 0);
    EXPECT_EQ(cap.IndexOf("📌 Title: Welcome", from), from + 1);
    EXPECT_EQ(cap.IndexOf("📝 Body: Come back for today's reward", from), from + 2);
    int silent = cap.IndexOf("📨 Message from: silent-sync");
    ASSERT_GE(silent, 0);
    // The search starts at the silent message, so the campaign's title, logged earlier, does not
    // count.
    EXPECT_LT(cap.IndexOf("📌 Title: ", silent), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "inbox" / "qa-0001.json"));
}

TEST_F(OnlineQa, RewardAndTaskClaimsSendTheirEvents) {
    auto r = Run("online_claims.qa");
    ASSERT_EQ(r.exitCode, 0) << r.error;
    std::ifstream in(dir / "analytics.jsonl");
    std::vector<nlohmann::ordered_json> events;
    for (std::string l; std::getline(in, l);) events.push_back(nlohmann::ordered_json::parse(l));
    // These point into events, so the vector must not grow after they are set. If an event occurs
    // twice, the last one is kept.
    const nlohmann::ordered_json* reward = nullptr;
    const nlohmann::ordered_json* task = nullptr;
    for (const auto& e : events) {
        if (e["name"] == "daily_reward_claimed") reward = &e;
        if (e["name"] == "task_completion") task = &e;
    }
    ASSERT_NE(reward, nullptr);
    std::vector<std::string> keys;
    for (auto it = (*reward)["params"].begin(); it != (*reward)["params"].end(); ++it) keys.push_back(it.key());
    // Comparing whole vectors checks the order and also that no other parameter is sent.
    EXPECT_EQ(keys, (std::vector<std::string>{"day", "amount", "total_collectibles"}));
    EXPECT_EQ((*reward)["params"]["day"], 1);
    // A null pointer means the script's claim wrote no such event, so the test stops before
    // dereferencing it.
    ASSERT_NE(task, nullptr);
    EXPECT_EQ((*task)["params"]["goal_type"], "Login");
    EXPECT_EQ((*task)["params"]["task_difficulty"], "Engagement");
}
