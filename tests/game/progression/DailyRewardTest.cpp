// Daily rewards: the day rule over dates, the streak table, the countdown, the panel and its pulse.
#include "tests/game/RunFixture.h"
#include "game/progression/DailyRewardsManager.h"
#include "platform/device/Clock.h"
#include "platform/ui/Button.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

using namespace gametest;

namespace {

// Runs the daily reward manager through whole app launches at chosen dates and checks stored keys,
// labels, tile colours and scales. Launch carries the store into a fresh engine, sets the clock,
// builds the run manager and panel, then steps one frame. Values a test puts in the store before
// Launch are therefore what the manager reads when it wakes. Launch refills the fixture's
// pointers, so one copied before a second Launch must not be used after it.
class DailyRewardTest : public RunWorld {
protected:
    DailyRewardsManager* rewards = nullptr;
    Built run;
    vq::SceneObject* panel = nullptr;
    vq::Button* claim = nullptr;
    vq::Text* timer = nullptr;

    void TearDown() override {
        // The clock override is set through static calls, so a date left in place would carry into
        // the next test.
        vq::Clock::Reset();
        RunWorld::TearDown();
    }

    // The Image holds the colour that DayColour reads, and the child Text is what GetLabel finds
    // for ClaimCaption.
    vq::Button* ButtonWithLabel(const std::string& n, vq::SceneObject* parent) {
        auto* o = vq::SceneObject::Create(n, parent);
        o->AddComponent<vq::Image>();
        auto* b = o->AddComponent<vq::Button>();
        vq::SceneObject::Create("Text", o)->AddComponent<vq::Text>();
        return b;
    }

    // One launch of the app at `now`: the store as the last launch left it, the run manager and the
    // reward panel, one frame run.
    void Launch(const char* now) {
        // Saving comes first because the reset below empties the store. Keys a test set before
        // Launch reach the manager only through this write and the load that follows.
        vq::Prefs::Save();
        vq::Engine::Get().Reset();
        vq::Prefs::ResetForTests();
        vq::Prefs::Load(dir / "prefs.json");
        // The date must stand before anything is built, since the manager applies its day rule on
        // waking. ASSERT_TRUE needs a void function, which is why Launch hands its results over in
        // members.
        ASSERT_TRUE(vq::Clock::SetNow(now));
        run = Build();
        auto* o = vq::SceneObject::Create("DailyRewards");
        // Kept inactive while the fields are filled, so the manager does not wake with null
        // buttons and texts.
        o->SetActive(false);
        rewards = o->AddComponent<DailyRewardsManager>();
        panel = vq::SceneObject::Create("DailyRewardPanel", o);
        rewards->dailyRewardsPanel = panel;
        // Tiles are indexed 0 to 6 but named Day1 to Day7, so index 2 is the third day.
        for (int i = 0; i < 7; ++i) {
            auto* day = ButtonWithLabel("Day" + std::to_string(i + 1), panel);
            rewards->dayButtons[static_cast<std::size_t>(i)] = day;
            rewards->rewardTexts[static_cast<std::size_t>(i)] =
                vq::SceneObject::Create("Amount", day->gameObject())->AddComponent<vq::Text>();
            rewards->claimedMarks[static_cast<std::size_t>(i)] = vq::SceneObject::Create("Mark", day->gameObject());
        }
        rewards->claimButton = claim = ButtonWithLabel("Claim", panel);
        rewards->closeButton = ButtonWithLabel("Close", panel);
        rewards->timerText = timer = vq::SceneObject::Create("Timer", panel)->AddComponent<vq::Text>();
        // Hidden before the manager wakes, so a panel found open later was opened by the manager
        // and not by this setup.
        panel->SetActive(false);
        // Activation wakes the manager with its fields in place. The one frame after it lets the
        // first refresh write the labels the tests read straight after Launch.
        o->SetActive(true);
        Step();
    }
    vq::Color DayColour(int i) const {
        return rewards->dayButtons[static_cast<std::size_t>(i)]->GetComponent<vq::Image>()->color;
    }
    // Reads the mark's own flag, so the answer holds even while the panel around it is hidden.
    bool Marked(int i) const { return rewards->claimedMarks[static_cast<std::size_t>(i)]->activeSelf(); }
    std::string ClaimCaption() const { return claim->GetLabel()->text; }
    // Compares exactly, with no tolerance: tiles are held against the manager's own colour fields.
    static bool Same(const vq::Color& a, const vq::Color& b) {
        return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
    }
};

}  // namespace

TEST_F(DailyRewardTest, FirstLaunchOffersDayOneAndOpensThePanelAfterASecond) {
    Launch("2026-05-10T12:00:00");
    EXPECT_TRUE(rewards->CanClaimToday());
    EXPECT_EQ(rewards->GetCurrentStreak(), 0);
    EXPECT_EQ(timer->text, "Reward Available!");
    EXPECT_EQ(ClaimCaption(), "CLAIM");
    EXPECT_TRUE(claim->interactable);
    EXPECT_EQ(rewards->rewardTexts[0]->text, "50");
    EXPECT_EQ(rewards->rewardTexts[6]->text, "500");
    EXPECT_TRUE(Same(DayColour(0), rewards->availableColor));
    EXPECT_TRUE(Same(DayColour(1), rewards->normalColor));
    EXPECT_FALSE(Marked(0));
    EXPECT_FALSE(panel->activeSelf());
    // The two waits bracket the opening delay: still closed after 0.9 seconds, open after 1.1.
    StepSeconds(0.9);
    EXPECT_FALSE(panel->activeSelf());
    StepSeconds(0.2);
    EXPECT_TRUE(panel->activeSelf());
    // Launch puts no CanvasGroup on the panel, so finding one shows that the opening code adds it
    // for the fade.
    auto* group = panel->GetComponent<vq::CanvasGroup>();
    ASSERT_NE(group, nullptr);
    EXPECT_LT(group->alpha, 1.0f);
    StepSeconds(0.4);
    EXPECT_EQ(group->alpha, 1.0f);
    // The stored mark is midnight of the date and not the noon of the launch, so launches on one
    // date compare equal.
    EXPECT_EQ(vq::Prefs::GetString("DailyReward_LastShown"), "2026-05-10 00:00:00");
}

// Each row is a new launch on the store the previous row left, so the order of the rows matters.
// Calendar dates decide, not elapsed hours: 22:00 on 1 May is refused, while two hours later, just
// after midnight, day 2 can be claimed.
TEST_F(DailyRewardTest, TheDayRuleOverDates) {
    struct Step {
        const char* now;
        bool claimableAtStart;
        int claimsDay;  // the table day the claim pays (1..7), 0: no claim possible
        int amount;
    };
    // Consecutive days climb the table; day 7 is followed by day 1; a missed day starts again.
    const Step steps[] = {
        {"2026-05-01T08:00:00", true, 1, 50},  {"2026-05-01T22:00:00", false, 0, 0},
        {"2026-05-02T00:00:01", true, 2, 75},  {"2026-05-03T23:59:00", true, 3, 100},
        {"2026-05-04T12:00:00", true, 4, 125}, {"2026-05-05T12:00:00", true, 5, 150},
        {"2026-05-06T12:00:00", true, 6, 200}, {"2026-05-07T12:00:00", true, 7, 500},
        {"2026-05-08T12:00:00", true, 1, 50},  {"2026-05-09T12:00:00", true, 2, 75},
        {"2026-05-11T12:00:00", true, 1, 50},  // 10 May missed
        {"2026-05-10T12:00:00", true, 1, 50},  // the clock went back a day: the claim lies ahead
    };
    // Runs across all launches because the store is kept. The first seven claims bring it to 1200
    // and the last row to 1425.
    int total = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.now);
        Launch(s.now);
        EXPECT_EQ(rewards->CanClaimToday(), s.claimableAtStart);
        // Also called when nothing can be claimed, to show that the method itself refuses and does
        // not rely on a disabled button.
        rewards->ClaimReward();
        if (s.claimsDay == 0) {
            EXPECT_EQ(vq::Prefs::GetInt("TotalCollectibles"), total);
            continue;
        }
        total += s.amount;
        EXPECT_EQ(rewards->GetCurrentStreak(), s.claimsDay);
        EXPECT_EQ(vq::Prefs::GetInt("TotalCollectibles"), total);
        // The run manager's own total and both of its labels must follow the claim at once,
        // without a reload or another frame.
        EXPECT_EQ(run.gm->totalCollectibles, total);
        EXPECT_EQ(TextOf(run.gm->menuCollectiblesText), "Collectibles: " + std::to_string(total));
        EXPECT_EQ(TextOf(run.gm->totalCollectiblesText), "Total: " + std::to_string(total));
        EXPECT_FALSE(rewards->CanClaimToday());
        EXPECT_EQ(vq::Prefs::GetInt("DailyReward_Streak"), s.claimsDay);
        // Stored in the one fixed form, read back to the second.
        const std::string stored = vq::Prefs::GetString("DailyReward_LastClaim");
        // The first ten characters are the date. After the row where the clock went back, the
        // stored claim moves back to 10 May as well.
        EXPECT_EQ(stored.substr(0, 10), std::string(s.now).substr(0, 10));
        auto back = vq::DateTime::Parse(stored);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(DailyRewardsManager::DateText(*back), stored);
        // A second claim the same day does nothing.
        rewards->ClaimReward();
        EXPECT_EQ(vq::Prefs::GetInt("TotalCollectibles"), total);
    }
}

// A streak of 2 claimed yesterday means tiles 0 and 1 are done and tile 2 is on offer, so the
// claim pays the third amount, 100.
TEST_F(DailyRewardTest, ClaimShowsTheStreakOnTheTilesAndLogs) {
    vq::Prefs::SetString("DailyReward_LastClaim", "2026-05-02 09:00:00");
    vq::Prefs::SetInt("DailyReward_Streak", 2);
    Launch("2026-05-03T10:00:00");
    EXPECT_TRUE(Same(DayColour(0), rewards->claimedColor));
    EXPECT_TRUE(Same(DayColour(1), rewards->claimedColor));
    EXPECT_TRUE(Marked(0));
    EXPECT_TRUE(Marked(1));
    EXPECT_TRUE(Same(DayColour(2), rewards->availableColor));
    EXPECT_FALSE(Marked(2));
    // Starts after Launch, so only messages from the claim are captured.
    vq::LogCapture cap;
    rewards->ClaimReward();
    EXPECT_TRUE(cap.Contains("Daily Reward Claimed! Day 3, Amount: 100"));
    EXPECT_TRUE(cap.Contains("Total Collectibles now: 100"));
    EXPECT_TRUE(Same(DayColour(2), rewards->claimedColor));
    EXPECT_TRUE(Marked(2));
    EXPECT_EQ(ClaimCaption(), "CLAIMED");
    EXPECT_FALSE(claim->interactable);
    // The pop-up rises and goes.
    vq::SceneObject* popup = vq::SceneObject::Find("RewardPopup");
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->GetComponent<vq::Text>()->text, "+100 Collectibles!");
    StepSeconds(1.6);
    EXPECT_EQ(vq::SceneObject::Find("RewardPopup"), nullptr);
}

// Two days lie between claim and launch, so the streak counts as 0 in memory while the store still
// holds 4. The tiles must follow the value in memory.
TEST_F(DailyRewardTest, AMissedDayShowsTheEarlierDaysAsNotClaimed) {
    vq::Prefs::SetString("DailyReward_LastClaim", "2026-05-01 09:00:00");
    vq::Prefs::SetInt("DailyReward_Streak", 4);
    Launch("2026-05-03T10:00:00");
    EXPECT_EQ(rewards->GetCurrentStreak(), 0);
    EXPECT_EQ(vq::Prefs::GetInt("DailyReward_Streak"), 4);  // stored only by the next claim
    for (int i = 0; i < 7; ++i) EXPECT_FALSE(Marked(i)) << i;
    EXPECT_TRUE(Same(DayColour(0), rewards->availableColor));
}

// The date is not in the stored form and is treated as no date at all. Read as 1 May it would mean
// a missed day and pay 50; instead the streak of 3 stands and day 4 pays 125.
TEST_F(DailyRewardTest, AnUnreadableClaimDateCountsAsNeverButTheStreakStands) {
    vq::Prefs::SetString("DailyReward_LastClaim", "05/01/2026 9:00:00 AM");
    vq::Prefs::SetInt("DailyReward_Streak", 3);
    Launch("2026-05-03T10:00:00");
    EXPECT_TRUE(rewards->CanClaimToday());
    EXPECT_EQ(rewards->GetCurrentStreak(), 3);
    rewards->ClaimReward();
    EXPECT_EQ(vq::Prefs::GetInt("TotalCollectibles"), 125);
}

TEST_F(DailyRewardTest, TheCountdownRunsToMidnightAndTheClaimStaysBlockedUntilTheRuleRunsAgain) {
    Launch("2026-05-10T23:59:58");
    rewards->ClaimReward();
    // The clock moves on with the stepped frames, so just over a second after 23:59:58 the label
    // has one second left to show.
    StepSeconds(1.05);
    EXPECT_EQ(timer->text, "Next reward in: 00:00:01");
    // Past midnight with the app open: the countdown goes on to the following midnight.
    StepSeconds(2.0);
    // The first 18 characters are the fixed text plus the hours. Minutes and seconds are left out,
    // as they depend on the exact frame.
    EXPECT_EQ(timer->text.substr(0, 18), "Next reward in: 23");
    // CanClaimToday gives the result of the last check and does not look at the date again.
    // IsRewardAvailable runs the rule anew, after which day 2 adds 75 to the 50.
    EXPECT_FALSE(rewards->CanClaimToday());
    rewards->ClaimReward();
    EXPECT_EQ(vq::Prefs::GetInt("TotalCollectibles"), 50);
    EXPECT_TRUE(rewards->IsRewardAvailable());
    rewards->ClaimReward();
    EXPECT_EQ(vq::Prefs::GetInt("TotalCollectibles"), 125);
}

// The claim comes from the store here, so the label must be right from the launch itself, with no
// claim made in this run.
TEST_F(DailyRewardTest, TheCountdownReadsTwoSecondsBeforeMidnight) {
    vq::Prefs::SetString("DailyReward_LastClaim", "2026-05-10 08:00:00");
    vq::Prefs::SetInt("DailyReward_Streak", 1);
    Launch("2026-05-10T23:59:58");
    EXPECT_EQ(timer->text, "Next reward in: 00:00:02");
    EXPECT_EQ(ClaimCaption(), "CLAIMED");
}

// Two conditions are needed: a gift is waiting, and the panel has not yet opened itself on this
// date. The second launch has its gift unclaimed and still stays closed.
TEST_F(DailyRewardTest, ThePanelOpensByItselfOncePerDateAndOnlyWithAGiftWaiting) {
    Launch("2026-05-10T09:00:00");
    StepSeconds(1.1);
    EXPECT_TRUE(panel->activeSelf());
    // The same date again: not again.
    Launch("2026-05-10T15:00:00");
    StepSeconds(1.5);
    EXPECT_FALSE(panel->activeSelf());
    // Claimed today, next launch the same day: no gift waiting.
    rewards->ClaimReward();
    Launch("2026-05-10T20:00:00");
    StepSeconds(1.5);
    EXPECT_FALSE(panel->activeSelf());
    // A new day with a gift waiting.
    Launch("2026-05-11T07:00:00");
    StepSeconds(1.1);
    EXPECT_TRUE(panel->activeSelf());
    // The close button hides it.
    rewards->closeButton->Press();
    EXPECT_FALSE(panel->activeSelf());
}

TEST_F(DailyRewardTest, OnePulseAtATimeOnTheClaimableDay) {
    Launch("2026-05-10T09:00:00");
    StepSeconds(1.1);  // past the panel's own opening
    vq::Button* day1 = rewards->dayButtons[0].Get();
    // Several refreshes (each show refreshes the panel) must not stack pulses.
    for (int i = 0; i < 4; ++i) {
        rewards->ShowPanel();
        // An interval of 0.13 seconds makes the refreshes land at different points of the pulse,
        // where a second one running alongside would show as a jump.
        StepSeconds(0.13);
    }
    EXPECT_EQ(rewards->PulsingDay(), 0);
    // The limits start outside the possible range, so the first sample replaces both.
    float lo = 10.0f, hi = 0.0f, previous = day1->transform().localScale().x;
    float biggestStep = 0.0f;
    for (int i = 0; i < 240; ++i) {
        Step();
        const float s = day1->transform().localScale().x;
        lo = std::min(lo, s);
        hi = std::max(hi, s);
        biggestStep = std::max(biggestStep, std::abs(s - previous));
        previous = s;
    }
    // The scale swings between 1 and 1.1, with a little slack for rounding. The check above 1.09
    // makes sure that a peak was really sampled.
    EXPECT_GE(lo, 0.999f);
    EXPECT_LE(hi, 1.1001f);
    EXPECT_GT(hi, 1.09f);
    // One pulse moves the scale by 0.1 per half second: about 0.0017 per frame, never a jump.
    EXPECT_LT(biggestStep, 0.004f);
    // Claiming ends the pulse (nothing is claimable): the claimed tile pops and settles at 1.
    rewards->ClaimReward();
    // The pop starts large and is still above 1.4 a frame later, so it shrinks over time instead
    // of snapping back.
    EXPECT_GT(day1->transform().localScale().x, 1.45f);
    Step();
    EXPECT_GT(day1->transform().localScale().x, 1.4f);
    StepSeconds(0.5);
    EXPECT_FLOAT_EQ(day1->transform().localScale().x, 1.0f);
    // No tile is pulsing when the value is -1; 0 is a real answer, the first tile.
    EXPECT_EQ(rewards->PulsingDay(), -1);
}

// The claim was yesterday, so the missed-day rule plays no part. A stored streak from 0 to 6 leads
// to the next table day; 7 has no next day and restarts just as 40 or a negative value does.
TEST_F(DailyRewardTest, AStoredStreakOutsideTheTableRestartsAtDayOneAndSaysSo) {
    struct Case {
        int stored;
        bool restarts;  // logged as a restart
    };
    const Case cases[] = {{-1, true}, {-2147483647, true}, {7, true}, {40, true}, {0, false}, {6, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // The store outlives each launch, so the total is cleared to let the check for a payment
        // speak for this case alone.
        vq::Prefs::SetInt("TotalCollectibles", 0);
        vq::Prefs::SetString("DailyReward_LastClaim", "2026-05-02 09:00:00");
        vq::Prefs::SetInt("DailyReward_Streak", c.stored);
        Launch("2026-05-03T10:00:00");
        ASSERT_TRUE(rewards->CanClaimToday());
        vq::LogCapture cap;
        rewards->ClaimReward();
        // A stored 6 gives day 7, a stored 40 gives day 1. A stored 0 also gives day 1, but as the
        // normal next step and without the log line.
        const int day = c.restarts ? 1 : c.stored + 1;
        EXPECT_EQ(rewards->GetCurrentStreak(), day);
        EXPECT_EQ(vq::Prefs::GetInt("DailyReward_Streak"), day);
        EXPECT_GT(vq::Prefs::GetInt("TotalCollectibles"), 0);
        EXPECT_FALSE(rewards->CanClaimToday());
        EXPECT_EQ(cap.ContainsSubstring("it starts again at day 1"), c.restarts);
    }
}
