/*
 * Builds a whole game scene, drives it frame by frame at 120 frames a second, and checks the
 * manager's flags, label texts and stored preferences. Preferences are written before Build,
 * because start-up reads them, and the callback given to Build sets fields before the first Step
 * lets the manager run. From there time passes only through Step and StepSeconds, so scores and
 * clocks can be worked out from the stepped time. The preference store and the static members of
 * the game classes are shared state that outlives a single scene. The last test stands apart and
 * checks the text cache behind the labels.
 */
#include <limits>

#include "tests/game/RunFixture.h"
#include "game/run/EngineBridge.h"
#include "game/powerups/SimplePowerupSystem.h"
#include "platform/core/Format.h"
#include "platform/tween/Tween.h"

using namespace gametest;

class GameManagerTest : public RunWorld {};

// Both records must be stored before Build, since the menu labels take their numbers from the
// store during start-up. The log capture is opened before Build as well, so that no line written
// while the scene comes up is missed.
TEST_F(GameManagerTest, StartUpShowsTheMenuWithStoredRecords) {
    vq::Prefs::SetInt("HighScore", 7);
    vq::Prefs::SetInt("TotalCollectibles", 5);
    vq::LogCapture cap;
    auto b = Build();
    Step();

    EXPECT_TRUE(cap.Contains("❌ VelquorLeaderboard.Instance is null! Make sure it exists in the scene."));
    EXPECT_TRUE(cap.Contains("[GameManager] Creating SimplePowerupSystem..."));
    EXPECT_TRUE(cap.Contains("Game Start - Loaded Total Collectibles: 5"));
    EXPECT_TRUE(cap.Contains("ObstacleSpawner disabled in menu Clear out stuff if needed"));
    // The test adds no powerup system itself, so finding the object and a live Instance shows that
    // the manager made one during start-up.
    EXPECT_NE(vq::SceneObject::Find("PowerupSystem"), nullptr);
    EXPECT_TRUE(SimplePowerupSystem::Instance);
    EXPECT_EQ(vq::Time::vSyncCount, 0);
    EXPECT_EQ(vq::Time::targetFrameRate, 120);

    EXPECT_TRUE(b.gm->isInMenu);
    EXPECT_FALSE(b.pc->enabled());
    EXPECT_FALSE(b.spawner->enabled());
    EXPECT_TRUE(b.gm->mainMenuPanel->activeSelf());
    EXPECT_FALSE(b.gm->gameUIPanel->activeSelf());
    EXPECT_FALSE(b.gm->combopanel->activeSelf());
    EXPECT_EQ(TextOf(b.gm->menuHighScoreText), "High Score: 7");
    EXPECT_EQ(TextOf(b.gm->menuCollectiblesText), "Collectibles: 5");
    // The menu uses a higher and more distant camera offset than a run does; StartGame later
    // brings it to (0, 4, -7).
    EXPECT_EQ(b.follow->offset, vq::Vector3(0, 8, -15));

    // In the menu the clock does not run and the pause keys do nothing.
    PressKey(vq::KeyCode::P);
    // A full second passes so that a clock running in the menu would show clearly. Comparing with
    // exactly zero is right because no frame may add anything.
    StepSeconds(1.0);
    EXPECT_FALSE(b.gm->isPaused);
    EXPECT_EQ(b.gm->GetGameTime(), 0.0f);
}

TEST_F(GameManagerTest, StartGameBeginsARun) {
    vq::Prefs::SetInt("TotalCollectibles", 3);
    auto b = Build();
    Step();
    // The ship is moved off centre and forward, so that the checks after StartGame can tell a
    // sideways reset from a full one.
    b.ship->transform().SetPosition({3.0f, 0.0f, 42.0f});
    vq::LogCapture cap;
    b.gm->StartGame();

    EXPECT_TRUE(cap.Contains("StartGame - Total Collectibles should remain: 3"));
    EXPECT_FALSE(b.gm->isInMenu);
    EXPECT_TRUE(b.pc->enabled());
    EXPECT_TRUE(b.spawner->enabled());
    EXPECT_FALSE(b.gm->mainMenuPanel->activeSelf());
    EXPECT_TRUE(b.gm->gameUIPanel->activeSelf());
    EXPECT_EQ(b.ship->transform().position().x, 0.0f);
    // Only x goes back to the middle lane. The distance already covered stays, so z is still 42.
    EXPECT_EQ(b.ship->transform().position().z, 42.0f);
    EXPECT_EQ(b.follow->offset, vq::Vector3(0, 4, -7));
}

TEST_F(GameManagerTest, ScoreFollowsRunTimeTimesTheMultiplier) {
    struct Case {
        float multiplier;
        int expectedScore;
    };
    for (Case c : {Case{0.0f, 0}, Case{1.0f, 3}, Case{2.5f, 8}}) {
        SCOPED_TRACE(c.multiplier);
        // Several scenes are built within one test, so each case starts from a reset engine. Input
        // and physics are installed again before Build, as the new scene has to find them in
        // place.
        vq::Engine::Get().Reset();
        vq::InstallInput();
        vq::InstallPhysics();
        auto b = Build([&](Built& x) {
            x.gm->scoreMultiplier = c.multiplier;
            x.gm->isInMenu = false;
        });
        StepSeconds(3.5);
        EXPECT_EQ(b.gm->score, c.expectedScore);
        EXPECT_EQ(TextOf(b.gm->scoreText), "Runs: " + std::to_string(c.expectedScore));
        EXPECT_EQ(TextOf(b.gm->gameTimeText), "Time: 3s");
    }
}

TEST_F(GameManagerTest, MilestonePopUpNeedsAScoreAboveTheThreshold) {
    // With a multiplier of 10 the score gains one point every 0.1 s, about 12 frames, so the loops
    // below can stop on the first frame that shows a given score.
    auto b = Build([](Built& x) {
        x.gm->scoreMultiplier = 10.0f;
        x.gm->isInMenu = false;
    });
    // Score 6 is reached at 0.6 s: not above FirstSix yet.
    while (b.gm->score < 6) Step();
    EXPECT_EQ(TextOf(b.gm->scorePopUpText), "");
    EXPECT_EQ(b.gm->GetNextScoreMileStone(), ScoreMilestone::FirstSix);
    while (b.gm->score < 7) Step();
    EXPECT_EQ(TextOf(b.gm->scorePopUpText), "First Six");
    // The next milestone moves on in the same frame that shows the pop-up, which keeps First Six
    // from being announced again while the score stays above it.
    EXPECT_EQ(b.gm->GetNextScoreMileStone(), ScoreMilestone::BoundaryBlast);
}

TEST_F(GameManagerTest, MilestonesJumpedOverShowOnePerFrameAndTheLastOnlyOnce) {
    EXPECT_EQ(ScoreMilestonePopUpText(ScoreMilestone::ThreeFiftyDestroyer), "Three Fifty Destroyer");
    EXPECT_EQ(ScoreMilestonePopUpText(ScoreMilestone::OneTwentyThunder), "One Twenty Thunder");
    // The last milestone is its own successor. The chain therefore has no end marker, and
    // something other than the next value has to stop the last pop-up from repeating.
    EXPECT_EQ(NextScoreMilestone(ScoreMilestone::ThousandThrone), ScoreMilestone::ThousandThrone);

    auto b = Build([](Built& x) {
        x.gm->scoreMultiplier = 100000.0f;
        x.gm->isInMenu = false;
    });
    Step();  // the score is far past every milestone from the first frame
    EXPECT_EQ(TextOf(b.gm->scorePopUpText), "First Six");
    // One more frame gives exactly one more milestone, although the score has passed them all.
    // Each pop-up thus gets its own frame instead of being skipped.
    Step();
    EXPECT_EQ(TextOf(b.gm->scorePopUpText), "Boundary Blast");
    // Thirty frames are more than the remaining milestones need, so the label has come to rest on
    // the last one.
    Step(30);
    EXPECT_EQ(TextOf(b.gm->scorePopUpText), "Thousand Throne");
    // Once announced, the last milestone does not restart its pop-up on every later frame.
    b.gm->scorePopUpText->text = "";
    Step(10);
    // The label was emptied by hand, so a repeated announcement within these ten frames would fill
    // it again and be seen.
    EXPECT_EQ(TextOf(b.gm->scorePopUpText), "");
}

TEST_F(GameManagerTest, EachPauseKeyTogglesThePause) {
    auto b = Build([](Built& x) { x.gm->isInMenu = false; });
    Step();
    // Every key is pressed twice, once to pause and once to resume, so each round hands a running
    // game to the next key.
    for (vq::KeyCode k : {vq::KeyCode::P, vq::KeyCode::Escape, vq::KeyCode::GamepadStart}) {
        SCOPED_TRACE(static_cast<int>(k));
        PressKey(k);
        EXPECT_TRUE(b.gm->isPaused);
        EXPECT_EQ(vq::Time::timeScale, 0.0f);
        EXPECT_TRUE(b.gm->pauseUIPanel->activeSelf());
        // The time is taken after the pause has begun. With a time scale of 0 the half second
        // below adds nothing, so the two readings must match exactly rather than nearly.
        const float t = b.gm->GetGameTime();
        StepSeconds(0.5);
        EXPECT_EQ(b.gm->GetGameTime(), t);
        PressKey(k);
        EXPECT_FALSE(b.gm->isPaused);
        EXPECT_EQ(vq::Time::timeScale, 1.0f);
        EXPECT_FALSE(b.gm->pauseUIPanel->activeSelf());
        // The clock needs frames after the resume before it can pass the time held during the
        // pause.
        Step(2);
        EXPECT_GT(b.gm->GetGameTime(), t);
    }
    // The resume button's path too.
    PressKey(vq::KeyCode::Escape);
    b.gm->ResumeGame();
    EXPECT_FALSE(b.gm->isPaused);
    EXPECT_EQ(vq::Time::timeScale, 1.0f);
    // A finished run takes no pause.
    b.gm->GameOver();
    PressKey(vq::KeyCode::Escape);
    EXPECT_FALSE(b.gm->isPaused);
}

// A step adds 0.5 to the forward speed and then limits the result to 10..20. So 10 becomes 10.5,
// 19.8 would be 20.3 and stops at 20, 23 comes down to 20, and 4 would be 4.5 and is lifted to 10.
TEST_F(GameManagerTest, DifficultyStepRaisesSpeedWithinItsBounds) {
    struct Case {
        float before, after;
    };
    for (Case c : {Case{10.0f, 10.5f}, Case{19.8f, 20.0f}, Case{20.0f, 20.0f}, Case{23.0f, 20.0f}, Case{4.0f, 10.0f}}) {
        SCOPED_TRACE(c.before);
        vq::Engine::Get().Reset();
        vq::InstallInput();
        vq::InstallPhysics();
        auto b = Build([](Built& x) {
            x.gm->isInMenu = false;
            x.gm->difficultyIncreaseInterval = 1.0f;
        });
        // The first frame lets start-up finish before the speed is overwritten, so the value under
        // test is the one the difficulty step finds.
        Step();
        b.pc->forwardSpeed = c.before;
        vq::LogCapture cap;
        while (b.spawner->GetCurrentDifficultyIndex() == 0 && b.gm->GetGameTime() < 2.0f) Step();
        // The waiting loop also ends at 2 s of game time, so a step that never comes fails here
        // instead of hanging the test. An index of 1 shows that a single step was taken.
        EXPECT_EQ(b.spawner->GetCurrentDifficultyIndex(), 1);
        EXPECT_FLOAT_EQ(b.pc->forwardSpeed, c.after);
        EXPECT_TRUE(cap.Contains("Playing Powerup sound for difficulty increase"));
        // The line is logged with the speed after limiting, and also when the limit leaves the
        // speed as it was, as in the case that starts at 20.
        EXPECT_TRUE(cap.Contains(vq::Format("Player speed increased to: {0}", c.after)));
        // The step fires on the first frame past the interval; the next one counts from there.
        EXPECT_GT(b.gm->GetLastDifficultyIncrease(), 1.0f);
        // The first frame past 1 s can be at most one frame late, about 0.0083 s. The bound of one
        // and a half frames, 0.0125 s, leaves room for rounding in the summed time.
        EXPECT_LT(b.gm->GetLastDifficultyIncrease(), 1.0f + 1.5f / 120.0f);
    }
}

TEST_F(GameManagerTest, CollectiblesAreCountedAndStoredAtOnce) {
    vq::Prefs::SetInt("TotalCollectibles", 1000);
    auto b = Build([](Built& x) { x.gm->isInMenu = false; });
    Step();
    auto* coin = vq::SceneObject::Create("Coin");
    // This reference does not keep the coin alive. It turns empty once the object is destroyed,
    // which is how the test sees that the coin was removed.
    vq::Ref<vq::SceneObject> coinRef(coin);
    b.gm->CollectItem(coin);
    // A null item must count nothing: after both calls the run count is 1 and the total 1001, not
    // 2 and 1002.
    b.gm->CollectItem(nullptr);
    EXPECT_EQ(b.gm->collectibles, 1);
    EXPECT_EQ(b.gm->totalCollectibles, 1001);
    EXPECT_EQ(TextOf(b.gm->collectiblesText), "Balls: 1");
    EXPECT_EQ(TextOf(b.gm->totalCollectiblesText), "Total: 1001");
    // The coin is checked one frame after it was collected, so its removal may wait for the frame
    // to run.
    Step();
    EXPECT_FALSE(coinRef);
    EXPECT_EQ(StoredIntOnDisk("TotalCollectibles"), 1001);

    // A direct addition raises only the stored total: 1001 + 249 = 1250, while the run count stays
    // at 1. The menu label is refreshed too, although the game is not in the menu.
    b.gm->AddCollectibles(249);
    EXPECT_EQ(b.gm->collectibles, 1);
    EXPECT_EQ(TextOf(b.gm->totalCollectiblesText), "Total: 1250");
    EXPECT_EQ(TextOf(b.gm->menuCollectiblesText), "Collectibles: 1250");
    // No frame has run since the addition, so the total must have reached the disk within the call
    // itself.
    EXPECT_EQ(StoredIntOnDisk("TotalCollectibles"), 1250);
}

// The two records are judged separately. A run of 3.2 s at multiplier 1 scores 3 and beats the
// stored 2, but its time is far below the stored 100 s, so only the high score changes.
TEST_F(GameManagerTest, GameOverRunsOnceAndKeepsTheRecords) {
    vq::Prefs::SetInt("HighScore", 2);
    vq::Prefs::SetFloat("HighGameTime", 100.0f);
    auto b = Build([](Built& x) {
        x.gm->isInMenu = false;
        x.gm->scoreMultiplier = 1.0f;
    });
    StepSeconds(3.2);
    vq::LogCapture cap;
    // The run is ended three times, twice by a hit and once directly, and must look as if it had
    // ended once. A null collision object is accepted and ends the run all the same.
    b.gm->OnPlayerCollision(nullptr);
    b.gm->OnPlayerCollision(nullptr);
    b.gm->GameOver();
    EXPECT_TRUE(b.gm->isGameOver);
    EXPECT_FALSE(b.pc->enabled());
    // The camera lets go of the ship when the run ends, so its player reference is empty from here
    // on.
    EXPECT_FALSE(CameraFollow::Instance->player);
    EXPECT_TRUE(b.gm->loseUIPanel->activeSelf());
    EXPECT_EQ(StoredIntOnDisk("HighScore"), 3);
    EXPECT_FLOAT_EQ(vq::Prefs::GetFloat("HighGameTime"), 100.0f);
    EXPECT_EQ(TextOf(b.gm->finalScoreText), "Runs: 3");
    EXPECT_EQ(TextOf(b.gm->finalHighScoreText), "High Score: 3");
    EXPECT_EQ(TextOf(b.gm->finalCollectiblesText), "Ball Collected: 0");
    EXPECT_EQ(TextOf(b.gm->finalGameTimeText), "Survived: 3s");
    EXPECT_EQ(TextOf(b.gm->finalHighGameTimeText), "Max Survived: 100s");

    // The clock stops; a later hit changes nothing.
    float t = b.gm->GetGameTime();
    StepSeconds(0.5);
    b.gm->OnPlayerCollision(nullptr);
    EXPECT_EQ(b.gm->GetGameTime(), t);
}

TEST_F(GameManagerTest, AnEqualScoreNeitherRewritesNorSavesTheStore) {
    vq::Prefs::SetInt("HighScore", 3);
    // The time record is set out of reach for a run of 3.2 s. Otherwise a new best time could save
    // the store and hide what the equal score does.
    vq::Prefs::SetFloat("HighGameTime", 100.0f);
    vq::Prefs::Save();
    auto b = Build([](Built& x) {
        x.gm->isInMenu = false;
        x.gm->scoreMultiplier = 1.0f;
    });
    StepSeconds(3.2);
    // An unsaved marker shows whether the game-over sequence saved the store.
    vq::Prefs::SetInt("Marker", 1);
    b.gm->GameOver();
    EXPECT_EQ(b.gm->score, 3);
    // The marker exists only in memory, so a save during GameOver would have carried it to disk.
    // Here -1 is what the helper gives for a key that is not on disk.
    EXPECT_EQ(StoredIntOnDisk("Marker"), -1);
    EXPECT_EQ(vq::Prefs::GetInt("HighScore"), 3);
}

TEST_F(GameManagerTest, HitsInTheMenuAreIgnored) {
    auto b = Build();
    Step();
    b.gm->OnPlayerCollision(nullptr);
    EXPECT_FALSE(b.gm->isGameOver);
    EXPECT_TRUE(b.gm->isInMenu);
}

TEST_F(GameManagerTest, RestartGoesStraightIntoARunAndMenuReturnsToTheMenu) {
    // The scene is registered with a builder, so every load makes a fresh set of objects. Build's
    // result is dropped here, and the test has to reach the current objects through the static
    // Instance members after each load.
    vq::SceneManager::Register(0, "Game", [this] { Build(); });
    vq::SceneManager::LoadSceneNow(0);
    Step();
    ASSERT_TRUE(GameManager::Instance);
    EXPECT_TRUE(GameManager::Instance->isInMenu);

    GameManager::Instance->StartGame();
    Step();
    GameManager::Instance->RestartGame();
    // The flag is static so that it survives the change of scene. It is still set right after the
    // call, and the new manager clears it during start-up, so it serves one load only.
    EXPECT_TRUE(GameManager::skipMenuOnLoad);
    Step(2);
    ASSERT_TRUE(GameManager::Instance);
    EXPECT_FALSE(GameManager::Instance->isInMenu);
    EXPECT_FALSE(GameManager::skipMenuOnLoad);
    EXPECT_TRUE(PlayerController::Instance->enabled());

    // A reload without the restart button shows the menu again.
    vq::SceneManager::ReloadActiveScene();
    Step(2);
    EXPECT_TRUE(GameManager::Instance->isInMenu);

    GameManager::Instance->StartGame();
    GameManager::Instance->MainMenu();
    // MainMenu leaves the skip flag unset, so once these frames have carried out the load the new
    // scene opens in the menu with the controller off.
    Step(2);
    EXPECT_TRUE(GameManager::Instance->isInMenu);
    EXPECT_FALSE(PlayerController::Instance->enabled());
}

TEST_F(GameManagerTest, ADifficultyStepDuringABoostRaisesTheUnboostedSpeed) {
    auto b = Build([](Built& x) {
        x.gm->isInMenu = false;
        x.gm->difficultyIncreaseInterval = 1.0f;
    });
    // The powerup system is put into the scene before the first frame, so that start-up finds this
    // one. The assertion below confirms that it is the instance in use.
    auto* boost = vq::SceneObject::Create("PowerupSystem")->AddComponent<SimplePowerupSystem>();
    Step();
    ASSERT_EQ(SimplePowerupSystem::Instance.Get(), boost);
    boost->ActivatePowerup("speed");
    ASSERT_TRUE(boost->IsSpeedBoosted());
    // The speed is set to a known base of 12 plus the boost. The step must take the boost off,
    // raise 12 to 12.5 within the limits, and put the boost back on.
    b.pc->forwardSpeed = 12.0f + boost->speedBoostAmount;
    vq::LogCapture cap;
    while (b.spawner->GetCurrentDifficultyIndex() == 0 && b.gm->GetGameTime() < 2.0f) Step();
    EXPECT_FLOAT_EQ(b.pc->forwardSpeed, 12.5f + boost->speedBoostAmount);
    // While a boost is active the step does not log the new speed, unlike the plain case.
    EXPECT_FALSE(cap.ContainsSubstring("Player speed increased to"));
    EXPECT_EQ(b.spawner->GetCurrentDifficultyIndex(), 1);
}

TEST_F(GameManagerTest, TheMilestonePopUpGrowsInHoldsAndFadesOut) {
    // Growth and fade are run by tweens, which need this module to advance. The earlier pop-up
    // tests look only at the text and do without it.
    vq::Engine::Get().AddModule<vq::TweenModule>();
    auto b = Build([](Built& x) {
        x.gm->scoreMultiplier = 10.0f;
        x.gm->isInMenu = false;
    });
    b.gm->scorePopUpText->color.a = 0.0f;
    while (b.gm->score < 7) Step();
    auto* label = b.gm->scorePopUpText.Get();
    // On the frame that shows the text the label has zero scale, so it grows from nothing instead
    // of flashing up at full size.
    EXPECT_EQ(label->gameObject()->transform().localScale(), vq::Vector3(0, 0, 0));
    // Milestones 10 and 20 follow within 1.3 s at this pace; stop the score there.
    b.gm->scoreMultiplier = 0.0f;
    // Counted from the pop-up, the checks fall at 0.55, 1.25, 1.75 and 2.15 s: grown, still held,
    // part way through the fade, and gone. The margins between them are wide compared with a
    // frame.
    StepSeconds(0.55);
    EXPECT_EQ(label->gameObject()->transform().localScale(), vq::Vector3(1, 1, 1));
    EXPECT_FLOAT_EQ(label->color.a, 1.0f);
    // Held for a second after the growth, then faded out over half a second.
    StepSeconds(0.7);
    EXPECT_FLOAT_EQ(label->color.a, 1.0f);
    StepSeconds(0.5);
    EXPECT_GT(label->color.a, 0.0f);
    EXPECT_LT(label->color.a, 1.0f);
    StepSeconds(0.4);
    EXPECT_FLOAT_EQ(label->color.a, 0.0f);
}

// Labels set every frame keep their text until the number changes; the text is always the one the
// number formats to, at once (0 and -0, a new format, NaN included).
TEST(NumberTextTest, TextIsTheFormattedNumberWheneverTheNumberOrFormatChanges) {
    bridge::NumberText<int> count;
    EXPECT_EQ(count.Of("Runs: {0}", 0), "Runs: 0");
    EXPECT_EQ(count.Of("Runs: {0}", 0), "Runs: 0");
    EXPECT_EQ(count.Of("Runs: {0}", 1), "Runs: 1");
    // The number is the same as in the call before and only the format differs, so a cache that
    // compared numbers alone would wrongly return "Runs: 1".
    EXPECT_EQ(count.Of("Time: {0}s", 1), "Time: 1s");
    bridge::NumberText<float> multiplier;
    // 0 and -0 compare as equal but may format differently, so the cache has to tell them apart by
    // more than the == operator. The repeated 1.5 takes the path where nothing changed.
    for (float v : {1.5f, 1.5f, 2.0f, 0.0f, -0.0f, 0.0f})
        EXPECT_EQ(multiplier.Of("Score x{0:F1}", v), vq::Format("Score x{0:F1}", v)) << v;
    // NaN is not equal even to itself, so it is tried as a stored value too. The call with 3
    // afterwards shows that the cache recovers from it.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(multiplier.Of("Score x{0:F1}", nan), vq::Format("Score x{0:F1}", nan));
    EXPECT_EQ(multiplier.Of("Score x{0:F1}", 3.0f), "Score x3.0");
}
