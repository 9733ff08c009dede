#pragma once
// The run: menu, running, paused and over; score, high score, run time, difficulty steps and the
// currency total. One per scene, published as GameManager::Instance. Everything else reads the three
// state flags; only this class writes them.
#include <string>

#include "game/run/EngineBridge.h"
#include "game/run/RunPhase.h"
#include "platform/audio/AudioClip.h"
#include "platform/core/Engine.h"

namespace vq {
class Text;
class Button;
class AudioSource;
}  // namespace vq

class PlayerController;
class ObstacleSpawner;

// Score thresholds of the milestone pop-up, walked in ascending order.
enum class ScoreMilestone : int {
    None = 0,
    FirstSix = 6,
    BoundaryBlast = 10,
    PowerPlay = 20,
    QuickFire = 30,
    SteadyStart = 40,
    HalfCentury = 50,
    SixtySpecial = 60,
    SeventySlam = 70,
    EightyExpress = 80,
    NinetyNinja = 90,
    CenturyMaker = 100,
    OneTenTerror = 110,
    OneTwentyThunder = 120,
    OneFiftyFlash = 150,
    DoubleDelight = 200,
    TwoFiftyTitan = 250,
    TripleThreat = 300,
    ThreeFiftyDestroyer = 350,
    QuadCrusher = 400,
    FourFiftyPhenom = 450,
    LegendaryLion = 500,
    SixHundredSavage = 600,
    SevenHundredSupreme = 700,
    EightHundredEmperor = 800,
    NineHundredNemesis = 900,
    ThousandThrone = 1000,
};

// The enumeration member's name ("FirstSix").
std::string ScoreMilestoneName(ScoreMilestone m);
// The pop-up text: the name with a space between a lower-case letter and the capital after it.
std::string ScoreMilestonePopUpText(ScoreMilestone m);
// The following milestone; the last one stays where it is.
ScoreMilestone NextScoreMilestone(ScoreMilestone m);

class GameManager : public RunPhase {
public:
    static inline vq::Ref<GameManager> Instance;
    // Survives scene reloads for the life of the process: the next start goes straight into a run.
    static inline bool skipMenuOnLoad = false;

    // The "Game State" flags (isGameOver, isPaused, isInMenu) come from RunPhase.

    // "Player Reference"
    vq::Ref<vq::SceneObject> player;
    vq::Ref<PlayerController> playerController;

    // "UI Panels"
    vq::Ref<vq::SceneObject> mainMenuPanel, loseUIPanel, pauseUIPanel, gameUIPanel, combopanel;

    // "Score System"
    int score = 0;
    int highScore = 0;
    int collectibles = 0;
    int totalCollectibles = 0;
    vq::Ref<vq::Text> scoreText, highScoreText, collectiblesText, totalCollectiblesText, gameTimeText;
    vq::Ref<vq::Text> finalScoreText, finalHighScoreText, finalCollectiblesText, finalGameTimeText,
        finalHighGameTimeText;

    // "Effects"
    vq::ObjectTemplate explosionPrefab;
    vq::AudioClipPtr explosionSound;
    vq::AudioClipPtr collectSound;

    // "Game Settings"
    float scoreMultiplier = 0.0f;
    float difficultyIncreaseInterval = 30.0f;

    // "Main Menu"
    vq::Ref<vq::Text> menuHighScoreText, menuCollectiblesText;
    float menuCameraDistance = 15.0f;
    bool disableObstaclesInMenu = true;

    // "Ship Selection": the behaviour of the ship shop screen; opening the shop activates its object.
    vq::Ref<vq::Behaviour> shipSelectionUI;

    // "Leaderboard"
    vq::Ref<vq::Button> leaderboardButton;

    // The milestone pop-up label (serialised).
    vq::Ref<vq::Text> scorePopUpText;

    void StartGame();
    void CollectItem(vq::SceneObject* collectible);
    void AddCollectibles(int amount);
    // Another screen changed the stored total (a purchase, a reward): hold and show the new figure.
    void ShowTotalCollectibles(int total);
    void OnPlayerCollision(vq::SceneObject* obstacle);
    void GameOver();
    void RestartGame();
    void ResumeGame();
    void MainMenu();
    void QuitGame();
    void ShowLeaderboard();
    void OpenShop();

    // Read-only views for diagnostics, dumps and tests.
    float GetGameTime() const { return gameTime; }
    float GetLastDifficultyIncrease() const { return lastDifficultyIncrease; }
    ScoreMilestone GetNextScoreMileStone() const { return nextScoreMileStone; }
    vq::Ref<ObstacleSpawner> GetObstacleSpawner() const { return obstacleSpawner; }
    vq::Ref<vq::AudioSource> GetAudioSource() const { return audioSource; }
    // The points the last collectible was worth (what the counter animation was given).
    int GetLastCollectPoints() const { return lastCollectPoints; }

protected:
    void Awake() override;
    void Start() override;
    void Update() override;
    // Leaving the window (focus lost, minimised, app in the background) pauses a running run with
    // the pause panel, as a player expects; coming back leaves it paused until they resume.
    void OnApplicationFocus(bool hasFocus) override;
    void OnApplicationPause(bool pauseStatus) override;

private:
    bridge::NumberText<int> timeLabel_, scoreLabel_;
    void ShowMainMenu();
    void UpdateScoreUI();
    void UpdateHighScoreUI();
    void UpdateCollectiblesUI();
    void IncreaseDifficulty();
    void LogProgress();
    void TogglePause();
    void ShowScorePopUp();
    void AnimateScorePopUp();
    vq::Routine DestroyAfterUnscaledTime(vq::Ref<vq::SceneObject> obj, float delay);

    vq::Ref<vq::AudioSource> audioSource;
    float gameTime = 0.0f;
    float lastDifficultyIncrease = 0.0f;
    vq::Ref<ObstacleSpawner> obstacleSpawner;
    bool wasInMenu = false;
    float lastProgressLogTime = 0.0f;
    static constexpr float progressLogInterval = 10.0f;
    ScoreMilestone nextScoreMileStone = ScoreMilestone::FirstSix;
    // Set once the last milestone has shown its pop-up: nothing further to announce in this run.
    bool milestonesExhausted = false;
    // The stored "HighScore" as it was when the run began; the game-over event compares with it.
    int highScoreAtRunStart = 0;
    int lastCollectPoints = 0;
};
