#pragma once
// The glue between the run and the audio manager: the menu and run tracks follow the run manager's
// menu flag after a short delay, the ship's speed bends the music pitch during a run, every button
// present at start clicks, and a chain of collects raises the collect sound's pitch. The hooks below
// give each game event its sound for bindings made in scene data.
#include <string>

#include "platform/core/Engine.h"

class PlayerController;
class GameManager;

class GameAudioIntegration : public vq::Behaviour {
public:
    // "References" (found at start when empty)
    vq::Ref<PlayerController> playerController;
    vq::Ref<GameManager> gameManager;

    // "Music Transitions"
    float menuToGameDelay = 0.5f;
    float gameToMenuDelay = 2.0f;

    void OnCollectItem();
    void OnPlayerJump();
    void OnPlayerLand();
    void OnPowerupCollected(const std::string& powerupType);
    void OnShieldHit();
    void OnPlayerDeath(const vq::Vector3& position);
    void OnObstacleDestroyed(const vq::Vector3& position);
    void PlayButtonClick();
    void PlayButtonHover();
    void OnGamePaused();
    void OnGameResumed();

    // Diagnostics and tests.
    int GetCollectCombo() const { return static_cast<int>(collectCombo); }
    bool GetWasInMenu() const { return wasInMenu; }

protected:
    void Start() override;
    void Update() override;

private:
    vq::Routine InitialMusicCheck();
    vq::Routine TransitionToGameMusic();
    vq::Routine TransitionToMenuMusic();

    bool wasInMenu = true;
    float collectCombo = 0.0f;
    float comboResetTime = 1.0f;
    float lastCollectTime = 0.0f;
};
