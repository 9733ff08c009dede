// The combo tracker: collect, near-miss and survival streaks, the start / increase / mixed / break
// rules, the panel, the lane rhythm, the stored records, and the collect points it drives.
#include <cmath>

#include "tests/game/RunFixture.h"
#include "game/combos/ComboSystem.h"
#include "platform/audio/AudioModule.h"
#include "platform/audio/NullMixer.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Slider.h"
#include "platform/ui/UiFactory.h"

using namespace gametest;

namespace {

// A mono clip of 800 samples at 8000 Hz, which lasts 0.1 s.
vq::AudioClipPtr Blip(const char* name) { return vq::AudioClip::FromFloat(name, 1, 8000, std::vector<float>(800, 0.1f)); }

}  // namespace

// Many tests set the game clock by hand and call the combo system directly, so streak gaps are
// exact and no frame runs between events. Where the combo window, a fade or the survival ticks
// matter, they step real frames instead.
class ComboTest : public RunWorld {
protected:
    // Plain pointers to objects of the current engine. They are valid only until the next Fresh()
    // or Make(), so a test with several cases takes a new Combo for each.
    struct Combo {
        ComboSystem* cs = nullptr;
        vq::SceneObject* panel = nullptr;
        vq::Text *count = nullptr, *multiplier = nullptr, *kind = nullptr;
        vq::Slider* bar = nullptr;
        vq::Image* fill = nullptr;
    };

    // Gives a usable engine also to a test that never calls Make().
    void SetUp() override {
        RunWorld::SetUp();
        Fresh();
    }
    // An empty engine again, for the next case of a table.
    void Fresh() {
        // The reset comes first and the modules are installed again after it, so that nothing from
        // the previous case carries over.
        vq::Engine::Get().Reset();
        vq::Input::Reset();
        vq::InstallInput();
        vq::InstallPhysics();
        vq::InstallAudio(true);
        // Fetched again after each install, since the earlier pointer belongs to the previous
        // audio set-up. It is null if the mixer is of another kind.
        mixer = dynamic_cast<vq::NullMixer*>(&vq::AudioModule::Current()->mixer());
    }

    // A run in progress (unless `run` is false: the menu shows) with a combo system and its panel.
    template <class F>
    Combo Make(F&& configure, bool run = true) {
        Fresh();
        Combo c;
        b = Build();
        auto* o = vq::SceneObject::Create("ComboSystem");
        c.cs = o->AddComponent<ComboSystem>();
        c.panel = vq::SceneObject::Create("ComboPanel");
        c.cs->comboUIPanel = c.panel;
        c.count = vq::SceneObject::Create("Count", c.panel)->AddComponent<vq::Text>();
        c.multiplier = vq::SceneObject::Create("Multiplier", c.panel)->AddComponent<vq::Text>();
        c.kind = vq::SceneObject::Create("Kind", c.panel)->AddComponent<vq::Text>();
        c.bar = vq::UiFactory::CreateSlider("Timer", c.panel);
        // The image of the slider's own fill, so a test can read the colour the system gives the
        // bar for each kind of combo.
        c.fill = c.bar->fillRect->gameObject()->GetComponent<vq::Image>();
        c.cs->comboCountText = c.count;
        c.cs->comboMultiplierText = c.multiplier;
        c.cs->comboTypeText = c.kind;
        c.cs->comboTimerBar = c.bar;
        c.cs->comboTimerFill = c.fill;
        c.cs->comboStartSound = Blip("start");
        c.cs->comboIncreaseSound = Blip("increase");
        c.cs->comboBreakSound = Blip("break");
        c.cs->nearMissSound = Blip("nearMiss");
        // Settings are changed before the first step, so the system starts with them. The run
        // begins only after that step.
        configure(*c.cs);
        Step();
        if (run) b.gm->StartGame();
        return c;
    }
    // Leaves the component's defaults alone, so the survival combo ticks in tests that use this
    // form.
    Combo Make() {
        return Make([](ComboSystem&) {});
    }
    // Switches off the timed survival ticks, which would otherwise start or replace a combo in a
    // test about collects or near misses.
    static void NoSurvival(ComboSystem& cs) { cs.enableSurvivalCombo = false; }

    // An asteroid at `offset` from the ship.
    vq::SceneObject* Asteroid(vq::Vector3 offset) {
        auto* a = vq::SceneObject::Create("Asteroid");
        a->tag = "Asteroid";
        // The offset is taken from where the ship is now. The asteroid does not follow the ship,
        // so the check should come before many frames pass.
        a->transform().SetPosition(b.ship->transform().position() + offset);
        return a;
    }
    // One near miss with a fresh asteroid, at game clock `t`.
    void NearMissAt(ComboSystem& cs, float t) {
        // Only the clock is moved and no frame is run. A new asteroid is needed each time because
        // one counts only once, and 1.5 to the side lies inside the shell from 1 to 2.
        vq::Time::time = t;
        Asteroid({1.5f, 0.0f, 0.0f});
        cs.CheckNearMisses();
    }
    // Streak gaps are measured on the game clock, so setting it before the call fixes the gap
    // exactly.
    void CollectAt(ComboSystem& cs, float t) {
        vq::Time::time = t;
        cs.OnCollectibleCollected();
    }

    // Filled by Make(), or by the test itself; the asteroid helpers read the ship from it and so
    // need it built first.
    Built b;
    vq::NullMixer* mixer = nullptr;
};

TEST_F(ComboTest, CollectChainStartsAtThreeRisesAtFourAndALateCollectOnlyRestartsTheStreak) {
    Combo c = Make(NoSurvival);
    CollectAt(*c.cs, 10.0f);
    // A gap of 0.9 s continues the streak, but two collects are not enough for a combo; the third
    // at 11.8 starts it.
    CollectAt(*c.cs, 10.9f);
    EXPECT_FALSE(c.cs->IsComboActive());
    EXPECT_FALSE(c.panel->activeSelf());
    CollectAt(*c.cs, 11.8f);
    EXPECT_TRUE(c.cs->IsComboActive());
    EXPECT_EQ(c.cs->GetActiveComboType(), ComboSystem::ComboType::Collectible);
    EXPECT_FLOAT_EQ(c.cs->GetScoreMultiplier(), 1.5f);
    EXPECT_TRUE(c.panel->activeSelf());
    EXPECT_EQ(c.count->text, "COMBO x3");
    EXPECT_EQ(c.multiplier->text, "Score x1.5");
    EXPECT_EQ(c.kind->text, "COLLECTION COMBO!");
    EXPECT_FLOAT_EQ(c.bar->value(), 1.0f);
    EXPECT_EQ(c.fill->color, c.cs->collectibleComboColor);

    // The fourth collect raises the multiplier by another 0.5, from 1.5 to 2.0.
    CollectAt(*c.cs, 12.7f);
    EXPECT_FLOAT_EQ(c.cs->GetScoreMultiplier(), 2.0f);
    EXPECT_EQ(c.multiplier->text, "Score x2.0");
    EXPECT_EQ(c.count->text, "COMBO x4");

    CollectAt(*c.cs, 13.7f);  // 1.0 s after the last: not "less than 1 s"
    // Only the streak goes back to 1. The running combo keeps its type and multiplier until its
    // own window ends.
    EXPECT_EQ(c.cs->GetCollectibleStreak(), 1);
    EXPECT_TRUE(c.cs->IsComboActive());
    EXPECT_FLOAT_EQ(c.cs->GetScoreMultiplier(), 2.0f);
    EXPECT_EQ(c.cs->GetActiveComboType(), ComboSystem::ComboType::Collectible);
}

// A near miss needs a distance strictly between 1 and 2, and the asteroid must not be too far
// ahead: 0.4 ahead still counts, 0.5 does not. Behind the ship only the distance matters in these
// cases.
TEST_F(ComboTest, NearMissCountsOnlyStrictlyInsideTheShellAndOncePerAsteroid) {
    struct Case {
        const char* what;
        vq::Vector3 offset;
        bool counts;
    };
    // The sideways part that gives a distance of 1.5 with 1 behind: the square root of 1.25, about
    // 1.118.
    const float side = std::sqrt(1.5f * 1.5f - 1.0f);
    const Case cases[] = {
        {"1.0 away (the inner bound)", {1.0f, 0.0f, 0.0f}, false},
        {"2.0 away (the outer bound)", {2.0f, 0.0f, 0.0f}, false},
        {"1.5 away, 1 behind", {side, 0.0f, -1.0f}, true},
        {"1.5 away, overhead", {0.0f, 1.5f, 0.0f}, true},
        {"1.97 away, 1.9 behind", {0.5f, 0.0f, -1.9f}, true},
        {"1.5 away but 0.5 ahead", {std::sqrt(1.5f * 1.5f - 0.25f), 0.0f, 0.5f}, false},
        {"1.5 away, 0.4 ahead", {std::sqrt(1.5f * 1.5f - 0.16f), 0.0f, 0.4f}, true},
        {"far away", {8.0f, 0.0f, 0.0f}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Combo c = Make(NoSurvival);
        vq::SceneObject* a = Asteroid(k.offset);
        c.cs->CheckNearMisses();
        EXPECT_EQ(c.cs->GetNearMissCount(), k.counts ? 1 : 0);
        // The tracker is the mark that an asteroid was counted. It must be absent on one that was
        // not, or a later real pass would be lost.
        EXPECT_EQ(a->GetComponent<NearMissTracker>() != nullptr, k.counts);
        c.cs->CheckNearMisses();
        EXPECT_EQ(c.cs->GetNearMissCount(), k.counts ? 1 : 0) << "an asteroid counts once";
    }
}

TEST_F(ComboTest, NearMissCheckSkipsInactiveAndDyingAsteroidsAndOtherTags) {
    Combo c = Make(NoSurvival);
    Asteroid({1.5f, 0, 0})->SetActive(false);
    // At a distance that would count, so only its tag keeps it out. The inactive asteroid above is
    // likewise at 1.5.
    vq::SceneObject* block = Asteroid({0, 1.5f, 0});
    block->tag = "Obstacle";
    c.cs->CheckNearMisses();
    EXPECT_EQ(c.cs->GetNearMissCount(), 0);
    // Played within a frame: the per-frame check sees the one live asteroid beside the ship.
    Asteroid({-1.5f, 0, 0});
    Step();
    EXPECT_EQ(c.cs->GetNearMissCount(), 1);
}

TEST_F(ComboTest, FiveNearMissesStartACombo_TheSixthRaisesItOrMakesItMixed) {
    for (bool collectedFirst : {false, true}) {
        SCOPED_TRACE(collectedFirst ? "with a collect streak" : "near misses only");
        Combo c = Make(NoSurvival);
        // Near misses at 20, 21.5, 23 and 24.5; the fifth follows at 26. Every gap is 1.5 s, below
        // the 2 s limit.
        for (int i = 0; i < 4; ++i) NearMissAt(*c.cs, 20.0f + 1.5f * static_cast<float>(i));
        EXPECT_FALSE(c.cs->IsComboActive());
        NearMissAt(*c.cs, 26.0f);
        EXPECT_EQ(c.cs->GetActiveComboType(), ComboSystem::ComboType::NearMiss);
        EXPECT_FLOAT_EQ(c.cs->GetScoreMultiplier(), 1.5f);
        EXPECT_EQ(c.kind->text, "NEAR MISS COMBO!");
        EXPECT_EQ(c.fill->color, c.cs->nearMissComboColor);
        // A single collect is too few for a collect combo, but a live collect streak is enough for
        // the next near miss to turn the combo mixed.
        if (collectedFirst) CollectAt(*c.cs, 26.5f);
        NearMissAt(*c.cs, 27.0f);
        if (collectedFirst) {
            EXPECT_EQ(c.cs->GetActiveComboType(), ComboSystem::ComboType::Mixed);
            EXPECT_FLOAT_EQ(c.cs->GetScoreMultiplier(), 2.5f);
            EXPECT_EQ(c.fill->color, vq::Color(1, 0, 1, 1));
            EXPECT_EQ(c.kind->text, "MIXED COMBO!");
            // A mixed combo is not raised any further.
            NearMissAt(*c.cs, 27.5f);
            EXPECT_FLOAT_EQ(c.cs->GetScoreMultiplier(), 2.5f);
        } else {
            EXPECT_EQ(c.cs->GetActiveComboType(), ComboSystem::ComboType::NearMiss);
            // The sixth near miss adds 0.5 to the starting 1.5.
            EXPECT_FLOAT_EQ(c.cs->GetScoreMultiplier(), 2.0f);
        }
        // A gap of 2 s or more starts the streak afresh.
        NearMissAt(*c.cs, 29.5f);
        // In the mixed case the last near miss was at 27.5, so the gap is exactly 2 s and the
        // limit itself already breaks the streak. In the other case the gap is 2.5 s.
        EXPECT_EQ(c.cs->GetNearMissStreak(), 1);
    }
}

TEST_F(ComboTest, SurvivalTicksStartAndRaiseASurvivalCombo) {
    Combo c = Make();
    // Ticks come every 2 s: none by 1.9 s, the first by 2.05 s with 1 + 0.1 × 1, and the second 2
    // s later with 1.2.
    StepSeconds(1.9);
    EXPECT_FALSE(c.cs->IsComboActive());
    StepSeconds(0.15);
    EXPECT_EQ(c.cs->GetActiveComboType(), ComboSystem::ComboType::Survival);
    EXPECT_NEAR(c.cs->GetScoreMultiplier(), 1.1f, 1e-5f);
    EXPECT_EQ(c.kind->text, "SURVIVAL COMBO!");
    EXPECT_EQ(c.fill->color, c.cs->survivalComboColor);
    StepSeconds(2.0);
    EXPECT_NEAR(c.cs->GetScoreMultiplier(), 1.2f, 1e-5f);
    EXPECT_EQ(c.count->text, "COMBO x2");
    EXPECT_EQ(c.multiplier->text, "Score x1.2");
    EXPECT_EQ(c.cs->GetTotalCombosAchieved(), 1) << "a tick raises the running survival combo";

    // A collect streak of three replaces it; the next tick brings survival back at 1 + 0.1 × count.
    float t = vq::Time::time;
    // Three collects within 0.2 s, made by moving the clock by hand, so no survival tick can fall
    // between them.
    c.cs->OnCollectibleCollected();
    vq::Time::time = t + 0.1f;
    c.cs->OnCollectibleCollected();
    vq::Time::time = t + 0.2f;
    c.cs->OnCollectibleCollected();
    EXPECT_EQ(c.cs->GetActiveComboType(), ComboSystem::ComboType::Collectible);
    EXPECT_FLOAT_EQ(c.cs->GetScoreMultiplier(), 1.5f);
    StepSeconds(2.0);
    EXPECT_EQ(c.cs->GetActiveComboType(), ComboSystem::ComboType::Survival);
    // The tick count went on through the collect combo: this is the third tick, so the multiplier
    // is 1 + 0.1 × 3, lower than the 1.5 it replaces.
    EXPECT_NEAR(c.cs->GetScoreMultiplier(), 1.3f, 1e-5f);
    EXPECT_EQ(c.cs->GetSurvivalCount(), 3);
}

TEST_F(ComboTest, PausedOverAndMenuFramesStopTheClocks) {
    Combo c = Make();
    b.gm->isPaused = true;
    // Five seconds would hold two survival ticks if the clock ran.
    StepSeconds(5.0);
    EXPECT_FALSE(c.cs->IsComboActive());
    b.gm->isPaused = false;
    b.gm->isGameOver = true;
    StepSeconds(5.0);
    EXPECT_FALSE(c.cs->IsComboActive());
    b.gm->isGameOver = false;
    Asteroid({1.5f, 0, 0});
    Step();
    // With both flags cleared the per-frame check works again, so the quiet before came from the
    // flags.
    EXPECT_EQ(c.cs->GetNearMissCount(), 1);
}

TEST_F(ComboTest, TheWindowRunsOutFadesThePanelAndPlaysTheBreakSound) {
    Combo c = Make(NoSurvival);
    // Each collect moves the clock on from its present value, so the frames stepped afterwards
    // continue from the last collect.
    for (int i = 0; i < 3; ++i) CollectAt(*c.cs, vq::Time::time + 0.2f);
    ASSERT_TRUE(c.cs->IsComboActive());
    StepSeconds(2.9);
    EXPECT_TRUE(c.cs->IsComboActive());
    // After 2.9 s of the 3 s window 0.1 s is left, so the bar stands at about 0.033.
    EXPECT_NEAR(c.bar->value(), 0.1f / 3.0f, 0.02f);
    // Taken just before the window ends, so the one extra voice can only come from the break.
    const std::size_t voices = mixer->VoiceCount();
    StepSeconds(0.15);
    EXPECT_FALSE(c.cs->IsComboActive());
    EXPECT_FLOAT_EQ(c.cs->GetScoreMultiplier(), 1.0f);
    EXPECT_EQ(c.cs->GetCollectibleStreak(), 0);
    EXPECT_EQ(mixer->VoiceCount(), voices + 1) << "the break sound";
    auto* group = c.panel->GetComponent<vq::CanvasGroup>();
    ASSERT_NE(group, nullptr);
    // About 0.3 s after the break the fade is under way: the panel is still active and partly
    // transparent.
    StepSeconds(0.25);
    EXPECT_TRUE(c.panel->activeSelf());
    EXPECT_GT(group->alpha, 0.2f);
    EXPECT_LT(group->alpha, 0.8f);
    StepSeconds(0.35);
    EXPECT_FALSE(c.panel->activeSelf());
    // The alpha goes back to 1 once the panel is hidden, so the next combo does not open on an
    // invisible panel.
    EXPECT_FLOAT_EQ(group->alpha, 1.0f);
}

TEST_F(ComboTest, ANewComboDuringTheFadeKeepsItsPanel) {
    Combo c = Make(NoSurvival);
    for (int i = 0; i < 3; ++i) CollectAt(*c.cs, vq::Time::time + 0.2f);
    // The 3 s window and about 0.1 s of the fade, so the new combo starts while the panel is still
    // fading.
    StepSeconds(3.1);
    ASSERT_FALSE(c.cs->IsComboActive());
    for (int i = 0; i < 3; ++i) CollectAt(*c.cs, vq::Time::time + 0.2f);
    ASSERT_TRUE(c.cs->IsComboActive());
    // Longer than the fade but shorter than the new window: an old fade left running would have
    // hidden the panel by now.
    StepSeconds(1.0);
    EXPECT_TRUE(c.panel->activeSelf());
    EXPECT_FLOAT_EQ(c.panel->GetComponent<vq::CanvasGroup>()->alpha, 1.0f);
}

// Three lane changes give two gaps, and both must lie close to their mean. A difference of 0.15 s
// still passes and one of 0.35 s does not.
TEST_F(ComboTest, LaneRhythmFlashesPerfectTiming) {
    struct Case {
        float times[3];
        bool flashes;
    };
    const Case cases[] = {
        {{0.0f, 0.5f, 1.0f}, true},
        {{0.0f, 0.5f, 1.3f}, true},   // gaps 0.5 and 0.8 lie 0.15 from their mean
        {{0.0f, 0.3f, 1.3f}, false},  // gaps 0.3 and 1.0 lie 0.35 from theirs
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.times[0] << ", " << k.times[1] << ", " << k.times[2]);
        Combo c = Make(NoSurvival);
        // Blanked so that any text found later was written by the flash, and so that the text it
        // has to put back is known.
        c.kind->text = "";
        const float base = 40.0f;
        for (float t : k.times) {
            vq::Time::time = base + t;
            c.cs->OnLaneChange(vq::Time::time);
        }
        EXPECT_EQ(c.kind->text, k.flashes ? "PERFECT TIMING!" : "");
        if (k.flashes) {
            StepSeconds(0.6);
            EXPECT_EQ(c.kind->text, "") << "the flash puts the text back";
        }
    }
    // A change more than 5 s after the previous one starts the count afresh.
    Combo c = Make(NoSurvival);
    c.kind->text = "";
    // The pause from 50.5 to 56 is 5.5 s, so the count starts again at 56 and 56.5 is only the
    // second change. The one at 57 completes two gaps of 0.5 s.
    for (float t : {50.0f, 50.5f, 56.0f, 56.5f}) {
        vq::Time::time = t;
        c.cs->OnLaneChange(t);
    }
    EXPECT_EQ(c.kind->text, "");
    vq::Time::time = 57.0f;
    c.cs->OnLaneChange(57.0f);
    EXPECT_EQ(c.kind->text, "PERFECT TIMING!");
}

TEST_F(ComboTest, RecordsAreStoredOnlyWhenBeatenAndCombosStartedAreCounted) {
    // Stored before Make(), because the system has to find the old records when it starts.
    vq::Prefs::SetInt("HighestCombo", 4);
    vq::Prefs::SetInt("TotalCombos", 7);
    Combo c = Make(NoSurvival);
    EXPECT_EQ(c.cs->GetHighestCombo(), 4);
    for (int i = 0; i < 4; ++i) CollectAt(*c.cs, 60.0f + 0.5f * static_cast<float>(i));  // start, raise to 4
    EXPECT_EQ(vq::Prefs::GetInt("TotalCombos"), 8);
    EXPECT_EQ(vq::Prefs::GetInt("HighestCombo"), 4) << "4 does not beat 4";
    // The fifth collect, 0.5 s after the fourth, lifts the combo to 5, the first value above the
    // stored 4.
    CollectAt(*c.cs, 62.0f);
    EXPECT_EQ(c.cs->GetHighestCombo(), 5);
    EXPECT_EQ(vq::Prefs::GetInt("HighestCombo"), 5);
}

TEST_F(ComboTest, ResetBreaksTheComboAndForgetsTheLaneChanges) {
    Combo c = Make(NoSurvival);
    for (int i = 0; i < 3; ++i) CollectAt(*c.cs, 70.0f + 0.2f * static_cast<float>(i));
    // Changes at 71 and 71.5 followed by one at 72 would be a perfect rhythm. The reset in between
    // must prevent the flash.
    vq::Time::time = 71.0f;
    c.cs->OnLaneChange(71.0f);
    vq::Time::time = 71.5f;
    c.cs->OnLaneChange(71.5f);
    c.cs->ResetCombos();
    EXPECT_FALSE(c.cs->IsComboActive());
    EXPECT_FLOAT_EQ(c.cs->GetScoreMultiplier(), 1.0f);
    EXPECT_EQ(c.cs->GetCurrentCombo(), 0);
    c.kind->text = "";
    vq::Time::time = 72.0f;
    c.cs->OnLaneChange(72.0f);
    EXPECT_EQ(c.kind->text, "") << "the two earlier changes were forgotten";
}

// Built without Make(), so there is neither a run manager nor a panel, text or sound on the
// system, and collects must work with all of them unset.
TEST_F(ComboTest, WithoutARunManagerOnlyCollectsDriveCombos) {
    auto* o = vq::SceneObject::Create("ComboSystem");
    auto* cs = o->AddComponent<ComboSystem>();
    cs->enableSurvivalCombo = true;
    Step();
    // Longer than one 2 s tick, so a running survival clock would show.
    StepSeconds(3.0);
    EXPECT_FALSE(cs->IsComboActive()) << "no survival ticks";
    for (int i = 0; i < 4; ++i) {
        vq::Time::time = 80.0f + 0.5f * static_cast<float>(i);
        cs->OnCollectibleCollected();
    }
    EXPECT_FLOAT_EQ(cs->GetScoreMultiplier(), 2.0f);
}

TEST_F(ComboTest, ASecondSystemRemovesItself) {
    Combo c = Make();
    auto* second = vq::SceneObject::Create("ComboSystem2");
    // The reference turns false once the object is destroyed, which the plain pointer could not
    // show.
    vq::Ref<vq::SceneObject> ref(second);
    second->AddComponent<ComboSystem>();
    Step();
    EXPECT_FALSE(ref);
    EXPECT_EQ(ComboSystem::Instance.Get(), c.cs);
}

TEST_F(ComboTest, CollectPointsFollowTheMultiplier) {
    struct Case {
        bool withCombos;
        float step;  // multiplier added when the collect combo starts
        int points;
    };
    // An item is worth 100 points. A multiplier of 1.125 makes 112.5, which is stored as 112, and
    // 1.5 makes 150.
    const Case cases[] = {{false, 0.5f, 100}, {true, 0.125f, 112}, {true, 0.5f, 150}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.withCombos << " " << k.step);
        if (k.withCombos) {
            Make([&](ComboSystem& cs) {
                cs.enableSurvivalCombo = false;
                cs.collectibleComboMultiplier = k.step;
            });
        } else {
            // The same run as in Make() but with no combo system, so the points stay at the plain
            // 100.
            Fresh();
            b = Build();
            Step();
            b.gm->StartGame();
        }
        // No time passes between the three collects, so they form one streak.
        for (int i = 0; i < 3; ++i) {
            auto* gem = vq::SceneObject::Create("Collectible");
            gem->tag = "Collectible";
            b.gm->CollectItem(gem);
        }
        // The third item starts the combo and is already scored with it, so the combo system must
        // be told before the points are worked out.
        EXPECT_EQ(b.gm->GetLastCollectPoints(), k.points);
    }
}
