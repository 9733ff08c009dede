/*
 * Takes a session through menu, run, pause and game over, and keeps score, records and currency in
 * step with their labels and the stored preferences. Awake claims the single instance and
 * subscribes to the purse events; Start then loads the stored totals and opens the menu or goes
 * straight into a run. Update derives time, score and difficulty from the frame time until a
 * collision leads to GameOver, which stores the records and publishes the result. Restarting and
 * returning to the menu both reload the scene, and a static flag carries the choice between them
 * across the reload.
 */
#include "game/run/GameManager.h"

#include <array>
#include <cctype>

#include "game/run/CameraFollow.h"
#include "game/presentation/CollectibleUIAnimator.h"
#include "game/combos/ComboSystem.h"
#include "game/run/EngineBridge.h"
#include "game/run/ObstacleSpawner.h"
#include "game/run/PlayerController.h"
#include "game/run/RunEvents.h"
#include "game/powerups/SimplePowerupSystem.h"
#include "game/online/VelquorLeaderboard.h"
#include "game/online/AnalyticsManager.h"
#include "game/run/ChaseController.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/Mathf.h"
#include "platform/core/Scene.h"
#include "platform/core/Time.h"
#include "platform/input/Input.h"
#include "platform/storage/Prefs.h"

namespace {

// Pairs a threshold with its spelling, because an enumerator's name is not available at run time.
struct MilestoneEntry {
    ScoreMilestone value;
    const char* name;
};

// The order of the rows is the order in which milestones are announced, so a new one must go in at
// its ascending place, with the array size raised to match.
constexpr std::array<MilestoneEntry, 27> kMilestones{{
    {ScoreMilestone::None, "None"},
    {ScoreMilestone::FirstSix, "FirstSix"},
    {ScoreMilestone::BoundaryBlast, "BoundaryBlast"},
    {ScoreMilestone::PowerPlay, "PowerPlay"},
    {ScoreMilestone::QuickFire, "QuickFire"},
    {ScoreMilestone::SteadyStart, "SteadyStart"},
    {ScoreMilestone::HalfCentury, "HalfCentury"},
    {ScoreMilestone::SixtySpecial, "SixtySpecial"},
    {ScoreMilestone::SeventySlam, "SeventySlam"},
    {ScoreMilestone::EightyExpress, "EightyExpress"},
    {ScoreMilestone::NinetyNinja, "NinetyNinja"},
    {ScoreMilestone::CenturyMaker, "CenturyMaker"},
    {ScoreMilestone::OneTenTerror, "OneTenTerror"},
    {ScoreMilestone::OneTwentyThunder, "OneTwentyThunder"},
    {ScoreMilestone::OneFiftyFlash, "OneFiftyFlash"},
    {ScoreMilestone::DoubleDelight, "DoubleDelight"},
    {ScoreMilestone::TwoFiftyTitan, "TwoFiftyTitan"},
    {ScoreMilestone::TripleThreat, "TripleThreat"},
    {ScoreMilestone::ThreeFiftyDestroyer, "ThreeFiftyDestroyer"},
    {ScoreMilestone::QuadCrusher, "QuadCrusher"},
    {ScoreMilestone::FourFiftyPhenom, "FourFiftyPhenom"},
    {ScoreMilestone::LegendaryLion, "LegendaryLion"},
    {ScoreMilestone::SixHundredSavage, "SixHundredSavage"},
    {ScoreMilestone::SevenHundredSupreme, "SevenHundredSupreme"},
    {ScoreMilestone::EightHundredEmperor, "EightHundredEmperor"},
    {ScoreMilestone::NineHundredNemesis, "NineHundredNemesis"},
    {ScoreMilestone::ThousandThrone, "ThousandThrone"},
}};

std::size_t MilestoneIndex(ScoreMilestone m) {
    for (std::size_t i = 0; i < kMilestones.size(); ++i)
        if (kMilestones[i].value == m) return i;
    // A value that is not in the table counts as the first row, None, whose successor is FirstSix.
    return 0;
}

void ShowPanel(const vq::Ref<vq::SceneObject>& panel, bool show) {
    if (panel) panel->SetActive(show);
}

// The game-over panel shows whole seconds.
int WholeSeconds(float seconds) { return vq::Mathf::FloorToInt(seconds); }

}  // namespace

std::string ScoreMilestoneName(ScoreMilestone m) { return kMilestones[MilestoneIndex(m)].name; }

std::string ScoreMilestonePopUpText(ScoreMilestone m) {
    // "([a-z])([A-Z])" → "$1 $2": a space between a lower-case letter and the capital after it.
    const std::string name = ScoreMilestoneName(m);
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        out += name[i];
        // For "FirstSix" the test holds at the 't' before 'S' and gives "First Six". The casts are
        // needed because the character functions are undefined for negative char values.
        if (i + 1 < name.size() && std::islower(static_cast<unsigned char>(name[i])) &&
            std::isupper(static_cast<unsigned char>(name[i + 1])))
            out += ' ';
    }
    return out;
}

ScoreMilestone NextScoreMilestone(ScoreMilestone m) {
    std::size_t i = MilestoneIndex(m);
    // Returning the argument itself marks the end of the table; ShowScorePopUp relies on that to
    // stop announcing.
    return i + 1 < kMilestones.size() ? kMilestones[i + 1].value : m;
}

void GameManager::Awake() {
    // A second manager destroys its own object and returns before it takes over Instance or
    // subscribes to anything, so the first one stays in charge.
    if (Instance && Instance.Get() != this) {
        vq::Destroy(gameObject());
        return;
    }
    Instance = this;
    Current = this;
    audioSource = bridge::EnsureAudioSource(gameObject());
    obstacleSpawner = vq::FindObjectOfType<ObstacleSpawner>(true);
    // The shop and the daily rewards change the purse outside a run; the totals shown follow.
    auto& events = RunEvents::Get();
    // The menu behind the shop shows the total too: it must not keep the old figure.
    events.purchase.Subscribe(this, [this](const Purchase& p) { ShowTotalCollectibles(p.balance); });
    events.rewardClaimed.Subscribe(this, [this](const RewardClaimed& r) {
        // The event carries the new total rather than the amount won, so it is assigned, not
        // added.
        totalCollectibles = r.total;
        bridge::SetLabel(menuCollectiblesText, "Collectibles: " + std::to_string(r.total));
        bridge::SetLabel(totalCollectiblesText, "Total: " + std::to_string(r.total));
    });
}

void GameManager::Start() {
    if (VelquorLeaderboard::Instance)
        vq::Log::Info("✅ VelquorLeaderboard.Instance found!");
    else
        vq::Log::Error("❌ VelquorLeaderboard.Instance is null! Make sure it exists in the scene.");

    // Both tests must fail before one is created: an object already named PowerupSystem is kept
    // even if no instance is published yet.
    if (!SimplePowerupSystem::Instance && !vq::SceneObject::Find("PowerupSystem")) {
        vq::Log::Info("[GameManager] Creating SimplePowerupSystem...");
        auto* ps = vq::SceneObject::Create("PowerupSystem");
        ps->AddComponent<SimplePowerupSystem>();
    }

    vq::Time::vSyncCount = 0;
    vq::Time::targetFrameRate = 120;
    // The time scale is a static of the engine, not scene state, so each start sets it explicitly.
    vq::Time::timeScale = 1.0f;

    isGameOver = false;
    isPaused = false;

    highScore = vq::Prefs::GetInt("HighScore", 0);
    totalCollectibles = vq::Prefs::GetInt("TotalCollectibles", 0);
    vq::Log::Info(vq::Format("Game Start - Loaded Total Collectibles: {0}", totalCollectibles));
    vq::Log::Info(vq::Format("Game Start - Loaded High Score: {0}", highScore));

    // References set in the scene take precedence; the tag and component lookups only fill in what
    // was left empty.
    if (!player) player = vq::SceneObject::FindWithTag("Player");
    if (player && !playerController) playerController = player->GetComponent<PlayerController>();

    // The flag is cleared as soon as it is read, so it holds for one start only. It is tested
    // before isInMenu, and isInMenu is cleared with it, so a restart skips the menu whatever the
    // scene's own value says.
    if (skipMenuOnLoad) {
        skipMenuOnLoad = false;
        isInMenu = false;
        StartGame();
    } else if (isInMenu) {
        ShowMainMenu();
    } else {
        StartGame();
    }
}

void GameManager::StartGame() {
    isInMenu = false;
    isGameOver = false;
    gameTime = 0.0f;
    score = 0;
    collectibles = 0;
    lastProgressLogTime = 0.0f;
    highScoreAtRunStart = vq::Prefs::GetInt("HighScore", 0);

    vq::Log::Info(vq::Format("StartGame - Total Collectibles should remain: {0}", totalCollectibles));

    ShowPanel(mainMenuPanel, false);
    ShowPanel(loseUIPanel, false);
    ShowPanel(pauseUIPanel, false);
    ShowPanel(gameUIPanel, true);

    if (playerController) {
        // Undoes the disabling done by ShowMainMenu; without it the ship would not respond after a
        // start from the menu.
        playerController->SetEnabled(true);
        auto& t = playerController->transform();
        vq::Vector3 p = t.position();
        // Only x is centred. Height and distance along the track stay as they are.
        t.SetPosition({0.0f, p.y, p.z});
    }
    if (obstacleSpawner) obstacleSpawner->SetEnabled(true);
    if (auto* cam = bridge::MainCameraObject()) {
        if (auto* follow = cam->GetComponent<CameraFollow>()) follow->offset = {0.0f, 4.0f, -7.0f};
    }

    UpdateScoreUI();
    UpdateHighScoreUI();
    UpdateCollectiblesUI();

    // Published last, when the counters, panels and labels already describe the new run.
    RunEvents::Get().runStarted.Publish({});
}

void GameManager::ShowMainMenu() {
    isGameOver = false;
    score = 0;
    collectibles = 0;
    gameTime = 0.0f;
    lastDifficultyIncrease = 0.0f;
    isInMenu = true;

    ShowPanel(mainMenuPanel, true);
    ShowPanel(loseUIPanel, false);
    ShowPanel(pauseUIPanel, false);
    ShowPanel(gameUIPanel, false);
    ShowPanel(combopanel, false);

    bridge::SetLabel(menuHighScoreText, vq::Format("High Score: {0}", highScore));
    bridge::SetLabel(menuCollectiblesText, vq::Format("Collectibles: {0}", totalCollectibles));

    if (leaderboardButton) {
        // The handler holds a Ref because the button may keep it longer than this manager lives; a
        // click after that does nothing.
        vq::Ref<GameManager> self(this);
        bridge::ReplaceClickHandlers(leaderboardButton, [self] {
            if (self) self->ShowLeaderboard();
        });
    }

    UpdateCollectiblesUI();
    RunEvents::Get().menuShown.Publish({});

    if (player) {
        player->SetActive(true);
        auto& t = player->transform();
        vq::Vector3 p = t.position();
        t.SetPosition({0.0f, p.y, p.z});
        t.SetRotation(vq::Mathf::Identity());
    }
    if (playerController) {
        // Takes back the speed gained through difficulty steps, so the next run begins at the
        // default speed.
        playerController->forwardSpeed = playerController->defaultSpeed;
        playerController->SetEnabled(false);
    }
    // With disableObstaclesInMenu off the spawner is left as it is. StartGame enables it in either
    // case.
    if (obstacleSpawner && disableObstaclesInMenu) {
        obstacleSpawner->SetEnabled(false);
        vq::Log::Info("ObstacleSpawner disabled in menu Clear out stuff if needed");
    }
    if (auto* cam = bridge::MainCameraObject()) {
        if (auto* follow = cam->GetComponent<CameraFollow>()) follow->offset = {0.0f, 8.0f, -menuCameraDistance};
    }
}

void GameManager::Update() {
    if (isInMenu) {
        // wasInMenu still holds the previous frame's state here, so the ship is moved to x 0 and y
        // 0 once on entering the menu, not every frame. Its z is kept.
        if (!wasInMenu && player) {
            auto& t = player->transform();
            t.SetPosition({0.0f, 0.0f, t.position().z});
        }
        wasInMenu = true;
        return;
    }
    wasInMenu = false;
    if (isGameOver) return;
    // Escape, P and a pad's Start toggle the pause: the key that paused also resumes.
    const bool pauseKey = vq::Input::GetKeyDown(vq::KeyCode::Escape) || vq::Input::GetKeyDown(vq::KeyCode::P) ||
                          vq::Input::GetKeyDown(vq::KeyCode::GamepadStart);
    // Leaving here keeps time, score and difficulty untouched during a pause; the pause key is the
    // only input still read.
    if (isPaused) {
        if (pauseKey) TogglePause();
        return;
    }

    gameTime += vq::Time::deltaTime;
    bridge::SetLabel(gameTimeText, timeLabel_.Of("Time: {0}s", WholeSeconds(gameTime)));

    // The score is recomputed from the run time rather than accumulated, so frame rounding cannot
    // build up. With a multiplier of 2, 12.7 s gives 25.4 and a score of 25. Collected items do
    // not enter into it.
    score = vq::Mathf::FloorToInt(gameTime * scoreMultiplier);
    UpdateScoreUI();

    // Raises the live figure and its label only; GameOver writes the stored record.
    if (score > highScore) {
        highScore = score;
        UpdateHighScoreUI();
    }

    // The interval restarts from the actual time of the log, not from a multiple of ten: after one
    // at 10.02 s the next comes in the first frame past 20.02 s.
    if (gameTime - lastProgressLogTime > progressLogInterval) {
        LogProgress();
        lastProgressLogTime = gameTime;
    }

    if (gameTime - lastDifficultyIncrease > difficultyIncreaseInterval) {
        vq::Log::Info("Playing Powerup sound for difficulty increase");
        RunEvents::Get().difficultyUp.Publish({});
        IncreaseDifficulty();
        lastDifficultyIncrease = gameTime;
    }

    // Handled at the end, so the frame in which the key goes down still counts towards time and
    // score. The paused branch above returns early, which keeps one press from toggling twice in a
    // frame.
    if (pauseKey) TogglePause();
}

void GameManager::UpdateScoreUI() {
    bridge::SetLabel(scoreText, scoreLabel_.Of("Runs: {0}", score));
    // The comparison is strict, so the milestone at 6 appears when the score reaches 7. One
    // milestone is announced per call; if the score jumps over several, the following frames work
    // through them, each pop-up replacing the one before.
    if (!milestonesExhausted && score > static_cast<int>(nextScoreMileStone)) {
        ShowScorePopUp();
        AnimateScorePopUp();
    }
}

void GameManager::ShowScorePopUp() {
    // The label takes the current milestone before the pointer moves on; AnimateScorePopUp must
    // come after this, as it only animates the text it finds.
    bridge::SetLabel(scorePopUpText, ScoreMilestonePopUpText(nextScoreMileStone));
    ScoreMilestone next = NextScoreMilestone(nextScoreMileStone);
    // The last milestone has nothing after it: announce it once, then stay quiet for the run.
    if (next == nextScoreMileStone) milestonesExhausted = true;
    nextScoreMileStone = next;
}

void GameManager::AnimateScorePopUp() {
    if (scorePopUpText) bridge::AnimateScorePopUp(scorePopUpText);
}

void GameManager::UpdateHighScoreUI() {
    if (highScoreText)
        bridge::SetLabel(highScoreText, vq::Format("High Score: {0}", highScore));
    else
        vq::Log::Warning("High Score Text UI not assigned!");
}

void GameManager::LogProgress() {
    auto analytics = AnalyticsManager::Instance;
    if (analytics && playerController)
        analytics->LogLevelProgress(vq::Mathf::RoundToInt(playerController->forwardSpeed), collectibles);
}

void GameManager::IncreaseDifficulty() {
    if (playerController) {
        auto powerups = SimplePowerupSystem::Instance;
        // While a boost is active forwardSpeed includes it, so the boost is taken off before the
        // step is added. At a speed of 17 with a boost of 5 the base is 12, and 12.5 goes to the
        // power-up system instead of being written to forwardSpeed.
        if (powerups && powerups->IsSpeedBoosted()) {
            float unboosted = playerController->forwardSpeed - powerups->speedBoostAmount;
            powerups->UpdateBaseSpeed(unboosted + 0.5f);
        } else {
            // The step stops at 20: from 19.8 the sum of 20.3 is cut to 20. The lower bound also
            // lifts a speed that has fallen below the default.
            playerController->forwardSpeed =
                vq::Mathf::Clamp(playerController->forwardSpeed + 0.5f, playerController->defaultSpeed, 20.0f);
            vq::Log::Info(vq::Format("Player speed increased to: {0}", playerController->forwardSpeed));
        }
    }
    if (obstacleSpawner) obstacleSpawner->IncreaseDifficulty();
}

void GameManager::TogglePause() {
    isPaused = !isPaused;
    if (isPaused) bridge::HideScorePopUp(scorePopUpText);
    // Everything that runs on scaled time stops at zero. Update goes on being called, which is how
    // the key can end the pause.
    vq::Time::timeScale = isPaused ? 0.0f : 1.0f;
    ShowPanel(pauseUIPanel, isPaused);
    // Over everything else of the canvas (the tutorial card included), so RESUME is never covered.
    if (isPaused && pauseUIPanel) pauseUIPanel->transform().SetAsLastSibling();
}

void GameManager::OnApplicationFocus(bool hasFocus) {
    // TogglePause flips the state, so the isPaused test is essential: losing focus and going to
    // the background can both be reported for one departure, and the second would otherwise resume
    // the run.
    if (!hasFocus && !isInMenu && !isGameOver && !isPaused) TogglePause();
}

void GameManager::OnApplicationPause(bool pauseStatus) {
    if (pauseStatus && !isInMenu && !isGameOver && !isPaused) TogglePause();
}

void GameManager::ResumeGame() {
    // Sets the running state outright instead of toggling, so a repeated call cannot pause the
    // game.
    isPaused = false;
    vq::Time::timeScale = 1.0f;
    ShowPanel(pauseUIPanel, false);
}

void GameManager::CollectItem(vq::SceneObject* collectible) {
    if (!collectible) return;
    // Read before the object is handed over for destruction; the event and the counter animation
    // below both need the position.
    vq::Vector3 worldPosition = collectible->transform().position();
    vq::Destroy(collectible);

    if (collectSound && audioSource) bridge::PlayOneShot(audioSource, collectSound, 1.0f);

    collectibles += 1;
    totalCollectibles += 1;

    // Sent before the combo multiplier is read, so whatever a listener changes in the combo during
    // delivery already counts for this item.
    RunEvents::Get().collectibleTaken.Publish({worldPosition});
    auto combos = ComboSystem::Instance;
    // A multiplier of 1.5 gives 150 points, and without a combo system an item is worth 100. The
    // points go to the counter animation and the diagnostic view, not into score.
    int points = combos ? vq::Mathf::RoundToInt(combos->GetScoreMultiplier() * 100.0f) : 100;
    lastCollectPoints = points;

    // Saved with each item, so the total does not depend on the run reaching GameOver.
    vq::Prefs::SetInt("TotalCollectibles", totalCollectibles);
    vq::Prefs::Save();

    UpdateCollectiblesUI();

    if (auto anim = CollectibleUIAnimator::Instance) anim->AnimateCollectible(worldPosition, points);
}

void GameManager::AddCollectibles(int amount) {
    // Changes the purse alone; the count of items collected in this run stays as it is.
    totalCollectibles += amount;
    vq::Prefs::SetInt("TotalCollectibles", totalCollectibles);
    vq::Prefs::Save();
    UpdateCollectiblesUI();
}

void GameManager::ShowTotalCollectibles(int total) {
    // Held as well as shown, because the next CollectItem adds to this field and stores the
    // result; an old figure here would overwrite the purchase.
    totalCollectibles = total;
    UpdateCollectiblesUI();
}

void GameManager::UpdateCollectiblesUI() {
    bridge::SetLabel(collectiblesText, vq::Format("Balls: {0}", collectibles));
    bridge::SetLabel(totalCollectiblesText, vq::Format("Total: {0}", totalCollectibles));
    bridge::SetLabel(menuCollectiblesText, vq::Format("Collectibles: {0}", totalCollectibles));
}

void GameManager::OnPlayerCollision(vq::SceneObject* /*obstacle*/) {
    // Contacts in the menu or after the end of the run are ignored, and the obstacle itself plays
    // no part.
    if (!isGameOver && !isInMenu) GameOver();
}

void GameManager::GameOver() {
    // Several obstacles can be hit in quick succession. The flag is set before anything else
    // happens, so the explosion, the records and the gameEnded event come once per run.
    if (isGameOver) return;
    isGameOver = true;
    vq::Time::timeScale = 1.0f;

    if (explosionPrefab && player) {
        vq::SceneObject* copy =
            vq::Instantiate(explosionPrefab, player->transform().position(), vq::Mathf::Identity());
        if (copy) {
            // The particles and the removal after 3 s both go by real time, so the explosion plays
            // out in full and is cleared away whatever the time scale becomes.
            bridge::UseUnscaledTimeForParticles(copy);
            StartRoutine(DestroyAfterUnscaledTime(vq::Ref<vq::SceneObject>(copy), 3.0f));
        }
    }

    if (explosionSound && audioSource) bridge::PlayOneShot(audioSource, explosionSound, 1.0f);

    if (player) {
        // The camera loses its target here, before the ship's closing animation starts.
        if (auto cam = CameraFollow::Instance) cam->player = nullptr;
        if (auto* pc = player->GetComponent<PlayerController>()) {
            pc->StartCaughtAnimation();
            pc->SetEnabled(false);
        }
        if (auto chaser = ChaseController::Instance) chaser->StartSpanking();
    }

    // Compared with the stored value, not with highScore: Update has already raised highScore to
    // at least this score, so a test against it would never succeed.
    if (score > vq::Prefs::GetInt("HighScore", 0)) {
        vq::Prefs::SetInt("HighScore", score);
        vq::Prefs::Save();
    }
    // The longest time is a record of its own, kept whether or not the score was one.
    if (gameTime > vq::Prefs::GetFloat("HighGameTime", 0.0f)) {
        vq::Prefs::SetFloat("HighGameTime", gameTime);
        vq::Prefs::Save();
    }

    // The previous record is the one from before this run: the live highScore has already been
    // raised to this run's score by the per-frame loop, and is the record the fact reports.
    RunEvents::Get().gameEnded.Publish({score, collectibles, gameTime, highScore, highScoreAtRunStart});

    if (loseUIPanel) {
        loseUIPanel->SetActive(true);
        bridge::SetLabel(finalScoreText, vq::Format("Runs: {0}", score));
        bridge::SetLabel(finalHighScoreText, vq::Format("High Score: {0}", highScore));
        bridge::SetLabel(finalCollectiblesText, vq::Format("Ball Collected: {0}", collectibles));
        bridge::SetLabel(finalGameTimeText, vq::Format("Survived: {0}s", WholeSeconds(gameTime)));
        // Read back after the store above, so a new longest time shows at once. Fractions are cut
        // off: 59.9 s appears as 59s.
        bridge::SetLabel(finalHighGameTimeText,
                         vq::Format("Max Survived: {0}s", WholeSeconds(vq::Prefs::GetFloat("HighGameTime", 0.0f))));
    }
}

// The reference is taken by value so that it lives in the coroutine across the wait. The object
// may be gone by then, hence the test before it is destroyed.
vq::Routine GameManager::DestroyAfterUnscaledTime(vq::Ref<vq::SceneObject> obj, float delay) {
    co_await vq::WaitRealtime(delay);
    if (obj) vq::Destroy(obj);
}

void GameManager::RestartGame() {
    // The restart may be chosen from the pause panel, where the time scale is zero.
    vq::Time::timeScale = 1.0f;
    if (auto powerups = SimplePowerupSystem::Instance) powerups->CleanupPowerups();
    skipMenuOnLoad = true;
    if (auto combos = ComboSystem::Instance) combos->ResetCombos();
    vq::SceneManager::ReloadActiveScene();
}

void GameManager::MainMenu() {
    vq::Time::timeScale = 1.0f;
    if (auto powerups = SimplePowerupSystem::Instance) powerups->CleanupPowerups();
    if (auto combos = ComboSystem::Instance) combos->ResetCombos();
    // Cleared explicitly, so that the next Start decides by isInMenu and does not go straight into
    // a run.
    skipMenuOnLoad = false;
    vq::SceneManager::ReloadActiveScene();
}

void GameManager::QuitGame() { bridge::QuitApplication(); }

void GameManager::ShowLeaderboard() {
    // Reached from the menu button through the handler bound in ShowMainMenu; without a
    // leaderboard the click only leaves a warning in the log.
    if (auto board = VelquorLeaderboard::Instance)
        board->ShowLeaderboard();
    else
        vq::Log::Warning("Leaderboard instance not found!");
}

void GameManager::OpenShop() {
    // Only the shop's object is switched on. The menu panel stays active behind it, which is why
    // purchases must refresh the total shown there.
    if (shipSelectionUI) shipSelectionUI->gameObject()->SetActive(true);
}
