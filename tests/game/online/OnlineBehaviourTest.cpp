// The share button, the analytics manager and the push behaviour on the real scene (no document
// service is configured here: the leaderboard's requests fail fast and are only logged).
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/game/SceneWorld.h"
#include "game/online/VelquorLeaderboard.h"
#include "game/online/ShareWithRewards.h"
#include "game/online/AnalyticsManager.h"
#include "platform/services/Analytics.h"
#include "platform/services/OnlineServices.h"
#include "platform/services/ShareSheet.h"
#include "platform/device/Clock.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Text.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Font.h"
#include "game/online/LeaderboardWire.h"

using namespace gametest;

namespace {

class OnlineScene : public SceneWorld {
protected:
    void SetUp() override {
        SceneWorld::SetUp();
        vq::OnlineServices::InstallModule();
        vq::ShareSheet::Reset();
        vq::AnalyticsClient::Get().Reset();
        vq::AnalyticsClient::Get().Configure(dir / "analytics.jsonl");
    }
    void TearDown() override {
        vq::AnalyticsClient::JoinChecks();
        vq::AnalyticsClient::Get().Reset();
        vq::ShareSheet::Reset();
        SceneWorld::TearDown();
    }
    static ShareWithRewards* Share() { return vq::FindObjectOfType<ShareWithRewards>(true); }
    static std::string Popup() {
        auto* s = vq::SceneObject::Find("ShareRewardText");
        return s ? s->GetComponent<vq::Text>()->text : "";
    }
};

}  // namespace

TEST_F(OnlineScene, FirstShareEarnsTheRewardThenTheCooldownAndTheLimitSayWhy) {
    vq::Prefs::SetInt("HighScore", 4200);
    vq::Prefs::SetInt("TotalCollectibles", 100);
    vq::Clock::SetNow("2026-06-01T10:00:00");  // the cooldown runs on the wall clock, which then follows the steps
    Load();
    auto* share = Share();
    ASSERT_NE(share, nullptr);
    EXPECT_TRUE(share->CanShare());  // first launch: "LastShareTime" absent
    vq::LogCapture cap;
    Press("ShareButton");
    EXPECT_EQ(vq::ShareSheet::LastCopiedText(),
              "I just scored 4200! Can you beat my high score? "
              "https://play.google.com/store/apps/details?id=com.velquor.game");
    EXPECT_EQ(Popup(), "+50 Collectibles!");
    EXPECT_TRUE(share->IsAnimating());
    Step();
    EXPECT_TRUE(cap.Contains("Share result: Shared, target: clipboard"));
    // Recorded on opening; the Shared report came while the reward ran, so it was not counted again.
    EXPECT_EQ(share->SharesToday(), 1);
    // The counter grows toward the new total during the flight, and ends there.
    std::vector<int> shown;
    auto* counter = GameManager::Instance->collectiblesText.Get();
    for (int i = 0; i < 120 * 4 && share->IsAnimating(); ++i) {
        Step();
        if (counter && !counter->text.empty() && std::isdigit(static_cast<unsigned char>(counter->text[0])))
            shown.push_back(std::stoi(counter->text));
    }
    ASSERT_FALSE(shown.empty());
    EXPECT_GT(shown.front(), 100);
    EXPECT_EQ(shown.back(), 150);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_FALSE(share->IsAnimating());
    EXPECT_EQ(GameManager::Instance->totalCollectibles, 150);
    EXPECT_EQ(vq::Prefs::GetInt("TotalCollectibles"), 150);
    EXPECT_FALSE(share->CanShare());
    EXPECT_EQ(vq::SceneObject::Find("ShareCooldownOverlay")->activeSelf(), true);
    auto* countdown = vq::SceneObject::Find("ShareCooldownText")->GetComponent<vq::Text>();
    EXPECT_EQ(countdown->text.rfind("Next share in: 04:5", 0), 0u) << countdown->text;

    // A share during the cooldown still opens the sheet; the pop-up says why there is no reward.
    Press("ShareButton");
    EXPECT_EQ(Popup().rfind("Please wait 4:5", 0), 0u) << Popup();
    EXPECT_EQ(GameManager::Instance->totalCollectibles, 150);
    Step(2);
    EXPECT_EQ(share->SharesToday(), 2);  // counted on opening only, not again on the Shared report
    Press("ShareButton");
    Step(2);
    EXPECT_EQ(share->SharesToday(), 3);

    // After the cooldown the text shows the day's count; at the limit the refusal names it.
    StepSeconds(301.0);
    EXPECT_EQ(countdown->text, "Shares today: 3/3");
    Press("ShareButton");
    EXPECT_EQ(Popup(), "Daily share limit reached! Come back tomorrow.");
    EXPECT_EQ(GameManager::Instance->totalCollectibles, 150);
    vq::Clock::Reset();
}

TEST_F(OnlineScene, TheShareRewardIsKeptWhenTheGameEndsWhileItsCoinsFly) {
    // The share is counted (and its cooldown begun) the moment it is made; its reward must be kept
    // from that moment too, whatever ends the coins' flight to the counter: the window closed (the
    // store saved as the quit saves it), or PLAY pressed, which hides the menu and stops its routines.
    for (const bool play : {false, true}) {
        SCOPED_TRACE(play ? "run started" : "game quit");
        vq::Prefs::DeleteAll();
        vq::Prefs::SetInt("TotalCollectibles", 100);
        vq::Prefs::SetInt("HasSeenTutorial", 1);
        vq::Clock::SetNow("2026-06-01T10:00:00");
        Load();
        Press("ShareButton");
        Step(3);
        ASSERT_TRUE(Share()->IsAnimating());
        ASSERT_EQ(Share()->SharesToday(), 1);
        if (play) {
            Press("PlayButton");
            StepSeconds(3.0);
            EXPECT_EQ(GameManager::Instance->totalCollectibles, 150);
        }
        vq::Prefs::Save();
        EXPECT_EQ(StoredIntOnDisk("TotalCollectibles"), 150);
        EXPECT_EQ(StoredIntOnDisk("SharesToday"), 1);
        vq::Engine::Get().Reset();
        vq::InstallInput();
        vq::InstallPhysics();
        vq::InstallUi();
        vq::Engine::Get().AddModule<vq::TweenModule>();
        vq::ScriptCommands::RegisterBuiltins(120);
        RegisterGameScene();
        vq::OnlineServices::InstallModule();
    }
    vq::Clock::Reset();
}

TEST_F(OnlineScene, TheCooldownIsWallClockTimeAndOutlastsARelaunch) {
    struct Case {
        double relaunchAfter;  // seconds of wall-clock time between the share and the next launch
        const char* countdown;
    };
    const Case cases[] = {{3600.0, "Shares today: 1/3"}, {60.0, "Next share in: 03:59"}, {299.5, "Next share in: 00:00"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relaunchAfter);
        vq::Prefs::DeleteKey("LastShareUtc");
        vq::Prefs::DeleteKey("SharesToday");
        vq::Clock::SetNow("2026-06-01T10:00:00");
        Load();
        StepSeconds(30.0);  // the game clock runs on: the stored time must not be a game-clock reading
        Press("ShareButton");
        StepSeconds(3.0);
        ASSERT_EQ(Share()->SharesToday(), 1);
        vq::Prefs::Save();
        // A new launch: a fresh engine whose game clock starts at zero, the store read from its file.
        vq::Engine::Get().Reset();
        vq::InstallInput();
        vq::InstallPhysics();
        vq::InstallUi();
        vq::Engine::Get().AddModule<vq::TweenModule>();
        vq::ScriptCommands::RegisterBuiltins(120);
        RegisterGameScene();
        vq::OnlineServices::InstallModule();
        vq::Prefs::ResetForTests();
        vq::Prefs::Load(dir / "prefs.json");
        // The share was made 30 s after a 10:00 start.
        vq::Clock::SetNow("2026-06-01T10:00:30");
        vq::Clock::Advance(c.relaunchAfter);
        Load();
        Step();
        EXPECT_EQ(Share()->SharesToday(), 1);
        EXPECT_EQ(vq::SceneObject::Find("ShareCooldownText")->GetComponent<vq::Text>()->text, c.countdown);
        EXPECT_EQ(Share()->CanShare(), c.relaunchAfter >= 300.0);
    }
    vq::Clock::Reset();
}

TEST_F(OnlineScene, AnalyticsEventsReachTheFileInOrder) {
    Load();
    vq::AnalyticsClient::JoinChecks();
    auto analytics = AnalyticsManager::Instance;
    ASSERT_TRUE(analytics);
    EXPECT_TRUE(analytics->firebaseInitialized());
    analytics->LogGameOver(45, 7, 12.5f, 45, 30);
    analytics->LogShopInteraction("open", "");
    analytics->LogEventWithDict("daily_reward_claimed", {{"day", 3}, {"amount", 150}, {"total_collectibles", 900}});
    vq::LogCapture cap;
    analytics->LogEventWithDict("bad", {{"x", std::monostate{}}});
    EXPECT_TRUE(cap.ContainsSubstring("❌ Error logging Firebase event 'bad': "));
    std::vector<nlohmann::ordered_json> lines;
    std::ifstream in(dir / "analytics.jsonl");
    for (std::string l; std::getline(in, l);) lines.push_back(nlohmann::ordered_json::parse(l));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0]["name"], "app_open");
    EXPECT_EQ(lines[1]["name"], "game_over");
    EXPECT_EQ(lines[1]["params"].dump(),
              R"({"score":45,"collectibles":7,"survival_time":12.5,"high_score":45,"is_new_high_score":1})");
    EXPECT_EQ(lines[2]["name"], "post_score");
    EXPECT_EQ(lines[3]["params"].dump(), R"({"action":"open"})");
    EXPECT_EQ(lines[4]["params"].dump(), R"({"day":3,"amount":150,"total_collectibles":900})");
}

TEST_F(OnlineScene, TabSwitchRecoloursAndQueuesTheEvent) {
    Load();
    auto lb = VelquorLeaderboard::Instance;
    ASSERT_TRUE(lb);
    vq::LogCapture cap;
    Press("LeaderboardButton");
    EXPECT_TRUE(lb->leaderboardPanel->activeInHierarchy());
    Press("WeeklyTab");
    EXPECT_EQ(lb->currentLeaderboardType, LeaderboardType::Weekly);
    EXPECT_EQ(lb->weeklyIndicator->color, lb->selectedTabColor);
    EXPECT_EQ(lb->allTimeIndicator->color, lb->unselectedTabColor);
    EXPECT_TRUE(cap.Contains("✅ Firebase Event queued: leaderboard_tab_switch"));
    EXPECT_TRUE(cap.ContainsSubstring("📊 Firebase Event: leaderboard_tab_switch | Parameters: user_id="));
    lb->enableAnalytics = false;
    Press("DailyTab");
    EXPECT_TRUE(cap.Contains("❌ Firebase Event NOT logged (disabled): leaderboard_tab_switch"));

    // An empty name falls back to the stored one with the warning; blanks count as empty.
    std::string stored = vq::Prefs::GetString("SavedUsername");
    ASSERT_FALSE(stored.empty());
    lb->usernameInput->SetText("   ");
    lb->SubmitPlayerInfo();
    EXPECT_TRUE(cap.Contains("⚠ Username input was empty, using saved username."));
    EXPECT_EQ(lb->username, stored);
}

// The player's own row, pinned far below the top 100, carries a rank of up to seven digits: it
// stays on one line at its size, clear of the name, which keeps its right edge; a short rank gives
// the template's columns back (the rows are rebound from load to load).
TEST_F(OnlineScene, ALongRankWidensItsColumnIntoTheNamesOnOneLine) {
    Load();
    auto lb = VelquorLeaderboard::Instance;
    ASSERT_TRUE(lb);
    vq::SceneObject* row = vq::Instantiate(lb->leaderboardEntryPrefab, &vq::SceneObject::Find("Canvas")->transform());
    vq::Text *rank = nullptr, *name = nullptr;
    for (vq::Text* t : row->GetComponentsInChildren<vq::Text>(true)) {
        if (t->gameObject()->name == "Rank") rank = t;
        if (t->gameObject()->name == "Name") name = t;
    }
    ASSERT_TRUE(rank && name);
    rank->horizontalOverflow = vq::HorizontalWrapMode::Overflow;  // as the panel sets its rows
    auto* rankRect = vq::RectTransform::Of(rank->gameObject());
    auto* nameRect = vq::RectTransform::Of(name->gameObject());
    const vq::Vector2 rankSize = rankRect->sizeDelta, namePos = nameRect->anchoredPosition, nameSize = nameRect->sizeDelta;
    Step();
    const float nameRight = nameRect->rect().width + nameRect->anchoredPosition.x;
    for (const char* r : {"1000000", "99901", "1000", "12"}) {
        SCOPED_TRACE(r);
        rank->text = r;
        name->text = "MiddlePilot";
        VelquorLeaderboard::FitRankColumn(*rank, *name, rankSize, namePos, nameSize);
        Step();
        EXPECT_EQ(rank->layout().glyphs.size(), std::string(r).size());
        EXPECT_LE(rank->preferredWidth(), rankRect->rect().width + 0.5f);
        EXPECT_LE(rank->preferredHeight(), rankRect->rect().height * 1.25f) << "the rank wraps";
        EXPECT_GE(rank->layout().fontSize, rank->fontSize);
        EXPECT_LE(rankRect->anchoredPosition.x + rankRect->rect().width, nameRect->anchoredPosition.x);
        EXPECT_NEAR(nameRect->rect().width + nameRect->anchoredPosition.x, nameRight, 0.5f);
        EXPECT_EQ(name->layout().glyphs.size(), std::string("MiddlePilot").size()) << "the name is cut";
    }
    EXPECT_EQ(rankRect->sizeDelta, rankSize);
    EXPECT_EQ(nameRect->anchoredPosition, namePos);
}

TEST_F(OnlineScene, EveryGeneratedNameFitsTheBoardsNameColumnWhole) {
    Load();
    auto lb = VelquorLeaderboard::Instance;
    ASSERT_TRUE(lb);
    vq::SceneObject* row = vq::Instantiate(lb->leaderboardEntryPrefab, &vq::SceneObject::Find("Canvas")->transform());
    ASSERT_NE(row, nullptr);
    vq::Text* name = nullptr;
    for (vq::Text* t : row->GetComponentsInChildren<vq::Text>(true))
        if (t->gameObject()->name == "Name") name = t;
    ASSERT_NE(name, nullptr);
    Step();
    for (int first = 0; first < 8; ++first)
        for (int second = 0; second < 8; ++second) {
            // The widest digits the generator can give.
            for (int number : {9998, 8888, 4444}) {
                const std::string n = lbwire::GenerateName(first, second, number);
                name->text = n;
                const vq::TextLayout& l = name->layout();
                EXPECT_EQ(l.glyphs.size(), n.size()) << n << " is cut";
                EXPECT_LE(l.preferredWidth, vq::RectTransform::Of(name->gameObject())->rect().width + 0.5f) << n;
            }
        }
}
