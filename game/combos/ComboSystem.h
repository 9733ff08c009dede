#pragma once
// The combo tracker: chains of collectibles, near misses with asteroids and plain survival, each
// with a rising score multiplier that the run manager applies to the collect points. Published as
// ComboSystem::Instance; the scene places it with its panel, clips and particle template.
//
// A combo lasts `comboTimeWindow` seconds past its last qualifying event. With survival ticks on
// (the default) the tick every two seconds keeps a survival combo running; a collectible or
// near-miss combo started in between lasts until the next tick, which takes over again.
#include <deque>

#include "game/run/EngineBridge.h"
#include "platform/audio/AudioClip.h"
#include "platform/core/Engine.h"
#include "platform/core/MathTypes.h"

namespace vq {
class AudioSource;
class CanvasGroup;
class Image;
class Slider;
class Text;
}  // namespace vq

class RunPhase;
class PlayerController;

// Marks an asteroid whose near miss has been counted: each asteroid counts once.
class NearMissTracker : public vq::Behaviour {};

class ComboSystem : public vq::Behaviour {
public:
    enum class ComboType : int { None = 0, Collectible = 1, NearMiss = 2, Speed = 3, Survival = 4, Mixed = 5 };
    static const char* ComboTypeName(ComboType t);

    static inline vq::Ref<ComboSystem> Instance;

    // "Combo Settings"
    float comboTimeWindow = 3.0f;
    int collectibleComboStart = 3;
    float nearMissDistance = 2.0f;
    int nearMissComboStart = 5;

    // "Survival Combo Settings"
    bool enableSurvivalCombo = true;
    float survivalComboInterval = 2.0f;
    float survivalComboMultiplier = 0.1f;

    // "Score Multipliers"
    float collectibleComboMultiplier = 0.5f;

    // "UI References"
    vq::Ref<vq::SceneObject> comboUIPanel;
    vq::Ref<vq::Text> comboCountText;
    vq::Ref<vq::Text> comboMultiplierText;
    vq::Ref<vq::Text> comboTypeText;
    vq::Ref<vq::Slider> comboTimerBar;
    vq::Ref<vq::Image> comboTimerFill;

    // "Visual Effects"
    vq::Color collectibleComboColor{1.0f, 0.92156863f, 0.015686275f, 1.0f};
    vq::Color nearMissComboColor{0.0f, 1.0f, 1.0f, 1.0f};
    vq::Color survivalComboColor{1.0f, 0.5f, 0.0f, 1.0f};
    vq::ObjectTemplate comboParticlePrefab;

    // "Audio"
    vq::AudioClipPtr comboStartSound, comboIncreaseSound, comboBreakSound, nearMissSound;

    void OnCollectibleCollected();
    void OnLaneChange(float laneChangeTime);
    void ResetCombos();
    float GetScoreMultiplier() const { return currentMultiplier; }
    bool IsComboActive() const { return isComboActive; }
    int GetCurrentCombo() const { return currentCollectibleCombo + currentNearMissCombo + currentSurvivalCombo; }
    int GetHighestCombo() const { return highestCombo; }

    // Read-only views for diagnostics, dumps and tests.
    ComboType GetActiveComboType() const { return activeComboType; }
    float GetComboTimer() const { return comboTimer; }
    int GetCollectibleStreak() const { return currentCollectibleCombo; }
    int GetNearMissStreak() const { return currentNearMissCombo; }
    int GetSurvivalCount() const { return currentSurvivalCombo; }
    int GetTotalCombosAchieved() const { return totalCombosAchieved; }
    // Near misses counted since this system was created (the streak above restarts on every break).
    int GetNearMissCount() const { return nearMissCount; }
    vq::Ref<vq::AudioSource> GetAudioSource() const { return audioSource; }

    // One pass of the near-miss check over the objects tagged "Asteroid" (part of every frame).
    void CheckNearMisses();

protected:
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    bridge::NumberText<int> countLabel_;
    bridge::NumberText<float> multiplierLabel_;
    void RegisterNearMiss();
    void UpdateSurvivalCombo();
    void StartCombo(ComboType type);
    void IncreaseCombo();
    void BreakCombo();
    void UpdateComboUI();
    void UpdateComboColor();
    void Play(const vq::AudioClipPtr& clip, float volume);
    vq::Routine FlashText(std::string text, float duration);
    vq::Routine FadeOutComboUI();

    int currentCollectibleCombo = 0;
    int currentNearMissCombo = 0;
    int currentSurvivalCombo = 0;
    float currentMultiplier = 1.0f;
    float comboTimer = 0.0f;
    bool isComboActive = false;
    ComboType activeComboType = ComboType::None;
    float lastCollectTime = 0.0f;
    float lastNearMissTime = 0.0f;
    float survivalTimer = 0.0f;
    float lastSurvivalTick = 0.0f;
    std::deque<float> recentLaneChangeTimes;
    vq::Ref<RunPhase> runPhase;
    vq::Ref<PlayerController> playerController;
    vq::Ref<vq::AudioSource> audioSource;
    int highestCombo = 0;
    int totalCombosAchieved = 0;
    int nearMissCount = 0;
    // The running fade-out, stopped when a new combo shows the panel again before it has ended.
    vq::RoutineHandle fadeRoutine;
};
