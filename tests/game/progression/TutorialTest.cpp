// The first-run tutorial on the real scene: freeze, steps, the 45° rule, wrong swipes, skip.
#include <nlohmann/json.hpp>

#include "tests/game/SceneWorld.h"
#include "game/progression/TutorialManager.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

using namespace gametest;

class TutorialTest : public SceneWorld {
protected:
    void SetUp() override {
        SceneWorld::SetUp();
        // Removed after the base set-up, so that each test begins as a first play; with the value
        // 1 stored, no tutorial would show.
        vq::Prefs::DeleteKey("HasSeenTutorial");
    }
    static TutorialManager* Tutorial() { return vq::FindObjectOfType<TutorialManager>(true); }
    // Neither text helper checks what Find returns, so call them only while the tutorial card is
    // open.
    static std::string Counter() { return vq::SceneObject::Find("TutorialProgressText")->GetComponent<vq::Text>()->text; }
    static std::string Instruction() { return vq::SceneObject::Find("TutorialText")->GetComponent<vq::Text>()->text; }
    // A drag through the real input path while the game is frozen, then the success tick's half
    // second of real time.
    static void DragAndSettle(float dx, float dy) {
        SwipeBy(dx, dy);
        // The wait is a little longer than the tick; read earlier, the counter could still show
        // the old step.
        StepSeconds(0.6);
    }
};

TEST_F(TutorialTest, TheFirstPlayFreezesTheRunBehindStepOne) {
    Load();
    StepSeconds(0.5);
    Press("PlayButton");
    Step();
    auto gm = GameManager::Instance;
    EXPECT_FALSE(gm->isInMenu);  // the run has started behind the panel
    EXPECT_EQ(vq::Time::timeScale, 0.0f);
    ASSERT_NE(vq::SceneObject::Find("TutorialPanel"), nullptr);
    EXPECT_EQ(Counter(), "1/3");
    EXPECT_EQ(Instruction(), "Swipe left to move left");
    EXPECT_TRUE(vq::SceneObject::Find("TutorialImage")->GetComponent<vq::Image>()->texture);
    // Frozen: the run clock does not move.
    const float t = gm->GetGameTime();
    StepSeconds(1.0);
    EXPECT_EQ(gm->GetGameTime(), t);
}

TEST_F(TutorialTest, ThreeRightSwipesTeachTheStepsThenTimeRunsAndTheKeyIsStored) {
    Load();
    Press("PlayButton");
    Step();
    vq::LogCapture cap;
    // The slight rise of 10 doesn't matter: 200 across outweighs it, so the swipe is "left".
    DragAndSettle(-200, 10);
    EXPECT_EQ(Counter(), "2/3");
    EXPECT_EQ(vq::Time::timeScale, 0.0f);
    auto state = nlohmann::json::parse(scene::RunStateJson());
    EXPECT_TRUE(state["tutorialShowing"].get<bool>());
    // The step in the state counts from 0 and the counter on the card from 1, so 1 here and "2/3"
    // above are the same step.
    EXPECT_EQ(state["tutorialStep"].get<int>(), 1);
    // A left swipe on step 2 is wrong: the step stays.
    DragAndSettle(-200, 0);
    EXPECT_TRUE(cap.Contains("Swipe detected: left, Required: right"));
    EXPECT_TRUE(cap.Contains("Wrong swipe direction"));
    EXPECT_EQ(Counter(), "2/3");
    // Too short, by a hair: ignored.
    DragAndSettle(49.0f, 0);
    EXPECT_TRUE(cap.Contains("Swipe too short"));
    EXPECT_EQ(Counter(), "2/3");
    // Exactly the minimum counts.
    DragAndSettle(50.0f, 0);
    EXPECT_EQ(Counter(), "3/3");
    EXPECT_EQ(Instruction(), "Swipe up to jump");
    DragAndSettle(0, 220);
    EXPECT_TRUE(cap.Contains("Tutorial complete! Starting game..."));
    EXPECT_EQ(vq::SceneObject::Find("TutorialPanel"), nullptr);
    EXPECT_EQ(vq::Time::timeScale, 1.0f);
    EXPECT_EQ(StoredIntOnDisk("HasSeenTutorial"), 1);
    EXPECT_FALSE(nlohmann::json::parse(scene::RunStateJson())["tutorialShowing"].get<bool>());
}

TEST_F(TutorialTest, ADiagonalSwipeIsAlwaysVerticalAndOnlyLeftPassesStepOne) {
    struct Case {
        vq::Vector2 d;
        const char* direction;
    };
    // A swipe is horizontal only if |x| is larger than |y|, so 101 against 100 is "right" but 100
    // against 100 is "up". In the vertical case a positive y means "up" and anything else "down",
    // which is also what a zero drag gives.
    const Case cases[] = {{{100, 100}, "up"},    {{-100, 100}, "up"},   {{100, -100}, "down"},
                          {{-100, -100}, "down"}, {{101, 100}, "right"}, {{-101, -100}, "left"},
                          {{0, -60}, "down"},     {{0, 0}, "down"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        EXPECT_EQ(TutorialManager::SwipeDirectionOf(c.d), c.direction);
    }
    Load();
    Press("PlayButton");
    Step();
    DragAndSettle(-120, 120);  // 45°: "up", not left
    EXPECT_EQ(Counter(), "1/3");
    DragAndSettle(-121, 120);
    EXPECT_EQ(Counter(), "2/3");
}

TEST_F(TutorialTest, SkipOnStepOneStoresTheKeyAndUnfreezesAndLaterPlaysShowNothing) {
    Load();
    Press("PlayButton");
    Step();
    ASSERT_EQ(vq::Time::timeScale, 0.0f);
    Press("SkipButton");
    Step();
    EXPECT_EQ(vq::Time::timeScale, 1.0f);
    EXPECT_EQ(vq::SceneObject::Find("TutorialPanel"), nullptr);
    EXPECT_EQ(StoredIntOnDisk("HasSeenTutorial"), 1);
    // Back to the menu and play again: no tutorial, the run goes at once.
    GameManager::Instance->MainMenu();
    Step(2);
    // Created only now, so the steps shown in the first play don't count against the check for
    // "Showing step".
    vq::LogCapture cap;
    Press("PlayButton");
    Step();
    EXPECT_EQ(vq::SceneObject::Find("TutorialPanel"), nullptr);
    EXPECT_EQ(vq::Time::timeScale, 1.0f);
    // The line is logged though no step was shown, so it tells that the run may start, not that
    // the steps were done.
    EXPECT_TRUE(cap.Contains("Tutorial complete! Starting game..."));
    EXPECT_FALSE(cap.Contains("Showing step"));
}

TEST_F(TutorialTest, OnlyTheValueOneCountsAsSeenAndResetForgetsIt) {
    // Any stored value but 1 has to count as unseen. The 2 also gives the reset below a key to
    // remove: it must be gone, not set to 0.
    vq::Prefs::SetInt("HasSeenTutorial", 2);
    Load();
    Press("PlayButton");
    Step();
    EXPECT_NE(vq::SceneObject::Find("TutorialPanel"), nullptr);
    auto* t = Tutorial();
    t->ForceNextStep();  // the tick shows for half a second of real time
    StepSeconds(0.6);
    EXPECT_EQ(t->currentStep(), 1);
    vq::LogCapture cap;
    t->ResetTutorial();
    EXPECT_TRUE(cap.Contains("Tutorial reset"));
    EXPECT_FALSE(vq::Prefs::HasKey("HasSeenTutorial"));
}

TEST_F(TutorialTest, TheTaughtSwipesAlsoMoveTheShipOnceTimeRuns) {
    Load();
    Press("PlayButton");
    Step();
    // The tutorial must not use up the swipe: the controller gets it too, and this one left move
    // ends in lane 0 after time has run for a second.
    DragAndSettle(-200, 0);  // step 1: the ship's controller reads the same swipe
    Press("SkipButton");
    StepSeconds(1.0);
    EXPECT_EQ(PlayerController::Instance->GetCurrentLane(), 0);
}

TEST_F(TutorialTest, PausingAndResumingDuringTheTutorialLeavesTheRunFrozen) {
    Load();
    Press("PlayButton");
    Step();
    auto gm = GameManager::Instance;
    PressKey(vq::KeyCode::Escape);
    EXPECT_TRUE(gm->isPaused);
    Press("ResumeButton");
    Step();
    EXPECT_FALSE(gm->isPaused);
    // Resuming ends the pause but must not set the time scale back to 1, because the open card
    // still needs the run to stand still.
    EXPECT_EQ(vq::Time::timeScale, 0.0f);
    const float t = gm->GetGameTime();
    StepSeconds(1.0);
    EXPECT_EQ(gm->GetGameTime(), t);
    Press("SkipButton");
    StepSeconds(1.0);
    EXPECT_GT(gm->GetGameTime(), t);
}

TEST_F(TutorialTest, ArrowKeysAndPadPressesCountAsTheTaughtSwipes) {
    Load();
    Press("PlayButton");
    Step();
    vq::LogCapture cap;
    // A wrong press first: the step stays; then the right one moves it on.
    PressKey(vq::KeyCode::RightArrow);
    StepSeconds(0.6);
    EXPECT_TRUE(cap.Contains("Swipe detected: right, Required: left"));
    EXPECT_EQ(Counter(), "1/3");
    PressKey(vq::KeyCode::LeftArrow);
    StepSeconds(0.6);
    EXPECT_EQ(Counter(), "2/3");
    PressKey(vq::KeyCode::RightArrow);
    StepSeconds(0.6);
    EXPECT_EQ(Counter(), "3/3");
    // A pad's d-pad arrives as a direction press.
    vq::Input::FeedDirection(vq::SwipeDirection::Up);
    Step();
    StepSeconds(0.6);
    EXPECT_TRUE(cap.Contains("Tutorial complete! Starting game..."));
    EXPECT_EQ(vq::Time::timeScale, 1.0f);
}

TEST_F(TutorialTest, APauseHoldsWhateverTheTutorialDoesAndItsPanelIsOnTop) {
    struct Case {
        const char* name;
        bool skip;  // skip, or finish with the three swipes
    };
    for (const Case c : {Case{"skip", true}, Case{"finish", false}}) {
        SCOPED_TRACE(c.name);
        // The round before stored the key, so without this the second round would show no
        // tutorial.
        vq::Prefs::DeleteKey("HasSeenTutorial");
        Load();
        Press("PlayButton");
        Step();
        auto gm = GameManager::Instance;
        PressKey(vq::KeyCode::Escape);
        ASSERT_TRUE(gm->isPaused);
        // The pause panel is drawn after (over) the tutorial card.
        auto* pause = vq::SceneObject::Find("ResumeButton");
        auto* card = vq::SceneObject::Find("TutorialPanel");
        ASSERT_TRUE(pause && card);
        // Sibling indexes can be compared only under one parent, so this climbs from the button to
        // the ancestor that lies beside the card. If there is none, the climb ends at the root and
        // the assert below fails. The higher index is drawn later, and so on top.
        const vq::Transform* pauseRoot = &pause->transform();
        while (pauseRoot->parent() && pauseRoot->parent() != card->transform().parent()) pauseRoot = pauseRoot->parent();
        ASSERT_EQ(pauseRoot->parent(), card->transform().parent());
        EXPECT_GT(pauseRoot->GetSiblingIndex(), card->transform().GetSiblingIndex());
        if (c.skip) {
            Press("SkipButton");
        } else {
            Tutorial()->ForceNextStep();
            StepSeconds(0.6);
            Tutorial()->ForceNextStep();
            StepSeconds(0.6);
            // The last step isn't waited for here: its tick runs out within the two seconds below,
            // while the game is still paused.
            Tutorial()->ForceNextStep();
        }
        // The ship's place along the run has to stay exactly the same through the pause, even
        // though the end of the tutorial would otherwise let time run, and may grow only after
        // Resume.
        const float z = PlayerController::Instance->transform().position().z;
        StepSeconds(2.0);
        EXPECT_TRUE(gm->isPaused);
        EXPECT_EQ(vq::Time::timeScale, 0.0f);
        EXPECT_EQ(PlayerController::Instance->transform().position().z, z);
        Press("ResumeButton");
        StepSeconds(0.5);
        EXPECT_FALSE(gm->isPaused);
        EXPECT_GT(PlayerController::Instance->transform().position().z, z);
        // Leaves this run, so that the next round loads and starts its own from the menu.
        GameManager::Instance->MainMenu();
        Step(2);
    }
}
