/*
 * Translates game events into calls on the audio manager. Start finds the player and game manager
 * if they were not assigned and gives the buttons a click sound; Update watches for the switch
 * between menu and run, starts the delayed track change, feeds the ship's speed to the music pitch
 * and lets the pickup combo lapse. The other methods are hooks that play one effect or act on the
 * music. The audio manager is fetched from Instance at each use and never stored.
 */
#include "game/audio/GameAudioIntegration.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "game/audio/AudioManager.h"
#include "game/run/GameManager.h"
#include "game/run/PlayerController.h"
#include "platform/core/Time.h"
#include "platform/ui/Button.h"

void GameAudioIntegration::Start() {
    if (!playerController) {
        if (auto* player = vq::SceneObject::FindWithTag("Player")) playerController = player->GetComponent<PlayerController>();
    }
    if (!gameManager) gameManager = GameManager::Instance;
    vq::Ref<GameAudioIntegration> self(this);
    // Runs once, so a button created after this point gets no click sound from here.
    for (vq::Button* b : vq::FindObjectsOfType<vq::Button>(true))
        b->onClick.AddListener([self] {
            if (self) self->PlayButtonClick();
        });
    StartRoutine(InitialMusicCheck());
}

vq::Routine GameAudioIntegration::InitialMusicCheck() {
    co_await vq::WaitSeconds(0.1f);
    // Fetched after the wait, not before, because the manager may have gone or been replaced
    // meanwhile. If the manager's own start has already begun the run track, PlayMusic ignores
    // this request.
    auto audio = AudioManager::Instance;
    if (gameManager && !gameManager->isInMenu && audio && audio->gameMusic) audio->PlayMusic(audio->gameMusic, true);
}

void GameAudioIntegration::Update() {
    auto audio = AudioManager::Instance;
    if (!gameManager || !audio) return;
    // wasInMenu holds the state last acted on, so each change starts one transition and not one
    // per frame.
    if (wasInMenu && !gameManager->isInMenu) {
        StartRoutine(TransitionToGameMusic());
        wasInMenu = false;
    } else if (!wasInMenu && gameManager->isInMenu) {
        StartRoutine(TransitionToMenuMusic());
        wasInMenu = true;
    }
    // The pitch follows the speed only during a run; PlayMusic and FadeMusic restore the normal
    // pitch when the menu track starts.
    if (playerController && !gameManager->isInMenu) audio->UpdateMusicSpeed(playerController->forwardSpeed);
    // The combo lapses once the time since the last pickup exceeds comboResetTime; each pickup
    // restarts that wait.
    if (vq::Time::time - lastCollectTime > comboResetTime) collectCombo = 0.0f;
}

// Waits first and then asks for a fade, so the old track plays on unchanged during
// menuToGameDelay.
vq::Routine GameAudioIntegration::TransitionToGameMusic() {
    co_await vq::WaitSeconds(menuToGameDelay);
    if (auto audio = AudioManager::Instance; audio && audio->gameMusic) audio->PlayMusic(audio->gameMusic, true);
}

vq::Routine GameAudioIntegration::TransitionToMenuMusic() {
    co_await vq::WaitSeconds(gameToMenuDelay);
    if (auto audio = AudioManager::Instance; audio && audio->menuMusic) audio->PlayMusic(audio->menuMusic, true);
}

// A hook fired while no manager exists (a scene without audio, a click during a reload) is skipped
// rather than trusted to find one.
void GameAudioIntegration::OnCollectItem() {
    // Counted before the sound, so the first pickup of a chain passes 1 and plays at pitch 1.1.
    // The count goes up even when no manager is there to play it.
    collectCombo += 1.0f;
    lastCollectTime = vq::Time::time;
    if (auto audio = AudioManager::Instance) audio->PlayCollectSequence(static_cast<int>(std::floor(collectCombo)));
}

void GameAudioIntegration::OnPlayerJump() {
    if (auto audio = AudioManager::Instance) audio->PlaySound("jump", 1.0f);
}

void GameAudioIntegration::OnPlayerLand() {
    if (auto audio = AudioManager::Instance) audio->PlaySound("land", 0.5f);
}

// Each power-up plays the common sound; the speed kinds also muffle the music. The type is
// compared in lower case, so "SpeedBoost" matches "speedboost".
void GameAudioIntegration::OnPowerupCollected(const std::string& powerupType) {
    auto audio = AudioManager::Instance;
    if (!audio) return;
    audio->PlaySound("powerup", 1.0f);
    std::string lower = powerupType;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "speed" || lower == "speedboost") audio->PlaySpeedBoostEffect();
}

void GameAudioIntegration::OnShieldHit() {
    if (auto audio = AudioManager::Instance) audio->PlaySound("shieldHit", 1.0f);
}

void GameAudioIntegration::OnPlayerDeath(const vq::Vector3& position) {
    auto audio = AudioManager::Instance;
    if (!audio) return;
    // The explosion plays on an object of its own at the given position, so fading out the music
    // source does not cut it short.
    audio->PlaySoundAtPosition(audio->explosionSound, position, 1.0f);
    audio->StopMusic(true);
}

void GameAudioIntegration::OnObstacleDestroyed(const vq::Vector3& position) {
    auto audio = AudioManager::Instance;
    if (!audio) return;
    audio->PlaySoundAtPosition(audio->explosionSound, position, 0.5f);
}

void GameAudioIntegration::PlayButtonClick() {
    auto audio = AudioManager::Instance;
    if (!audio) return;
    audio->PlayUISound(audio->clickSound, 1.0f);
}

void GameAudioIntegration::PlayButtonHover() {
    auto audio = AudioManager::Instance;
    if (!audio) return;
    audio->PlayUISound(audio->hoverSound, 0.5f);
}

// Pauses the music source only; effects already sounding and interface clicks go on during the
// pause.
void GameAudioIntegration::OnGamePaused() {
    if (auto audio = AudioManager::Instance) audio->PauseMusic();
}

void GameAudioIntegration::OnGameResumed() {
    if (auto audio = AudioManager::Instance) audio->ResumeMusic();
}
