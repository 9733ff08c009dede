/*
 * Turns pickups, near misses and time survived into streak counts, and those into one active combo
 * with a type, a multiplier and a countdown. Pickups and lane changes arrive through RunEvents,
 * while Update runs the countdown, scans for near misses and advances the survival ticks, in that
 * order. A streak that reaches its threshold calls StartCombo, or IncreaseCombo when a combo of
 * its own type is running. BreakCombo clears the streaks and the multiplier when the countdown
 * runs out, and the UI methods only show this state.
 */
#include "game/combos/ComboSystem.h"
#include "game/run/RunEvents.h"

#include <algorithm>
#include <cmath>

#include "game/run/EngineBridge.h"
#include "game/run/PlayerController.h"
#include "game/run/RunPhase.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Format.h"
#include "platform/core/Mathf.h"
#include "platform/core/Tag.h"
#include "platform/core/Time.h"
#include "platform/storage/Prefs.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Image.h"
#include "platform/ui/Slider.h"

namespace {

constexpr float kCollectGap = 1.0f;    // collectibles closer than this extend the collect streak
constexpr float kNearMissGap = 2.0f;   // near misses closer than this extend the near-miss streak
constexpr float kMixedBonus = 0.5f;    // extra multiplier when a combo turns mixed
constexpr float kFlashSeconds = 0.5f;
constexpr float kFadeSeconds = 0.5f;
constexpr float kLaneHistorySeconds = 5.0f;
constexpr float kRhythmTolerance = 0.2f;
const vq::Color kMixedColor{1.0f, 0.0f, 1.0f, 1.0f};
const vq::Color kPlainColor{1.0f, 1.0f, 1.0f, 1.0f};

}  // namespace

const char* ComboSystem::ComboTypeName(ComboType t) {
    switch (t) {
        case ComboType::None: return "None";
        case ComboType::Collectible: return "Collectible";
        case ComboType::NearMiss: return "NearMiss";
        case ComboType::Speed: return "Speed";
        case ComboType::Survival: return "Survival";
        case ComboType::Mixed: return "Mixed";
    }
    return "None";
}

void ComboSystem::Awake() {
    // A second copy leaves before it subscribes, so one pickup is not counted by two systems.
    if (Instance && Instance.Get() != this) {
        vq::Destroy(gameObject());
        return;
    }
    Instance = this;
    audioSource = bridge::EnsureAudioSource(gameObject());
    RunEvents::Get().collectibleTaken.Subscribe(this, [this](const CollectibleTaken&) { OnCollectibleCollected(); });
    RunEvents::Get().laneChanged.Subscribe(this, [this](const LaneChanged& e) { OnLaneChange(e.time); });
}

void ComboSystem::OnDestroy() {
    // Only the registered system clears the reference; a duplicate being destroyed must leave the
    // surviving one in place.
    if (Instance.Get() == this) Instance = nullptr;
}

void ComboSystem::Start() {
    runPhase = RunPhase::Current;
    // Looked up once. Without a tagged player the near-miss scan returns at once and IncreaseCombo
    // spawns no particles.
    if (auto* player = vq::SceneObject::FindWithTag("Player")) playerController = player->GetComponent<PlayerController>();
    highestCombo = vq::Prefs::GetInt("HighestCombo", 0);
    totalCombosAchieved = vq::Prefs::GetInt("TotalCombos", 0);
    if (comboUIPanel) comboUIPanel->SetActive(false);
}

void ComboSystem::Update() {
    // Returning here freezes the combo countdown and the survival timer together, so pausing does
    // not use up the combo window.
    if (!runPhase || runPhase->isGameOver || runPhase->isInMenu || runPhase->isPaused) return;
    if (isComboActive) {
        comboTimer -= vq::Time::deltaTime;
        if (comboTimer <= 0.0f)
            BreakCombo();
        else
            UpdateComboUI();
    }
    CheckNearMisses();
    UpdateSurvivalCombo();
}

void ComboSystem::CheckNearMisses() {
    if (!playerController) return;
    const vq::Vector3 ship = playerController->transform().position();
    // Distances are compared squared, which spares a square root for each asteroid.
    const float outer2 = nearMissDistance * nearMissDistance;
    // The engine keeps the tagged objects in one list; registering a near miss adds a behaviour
    // and may create the particle copy, neither of which changes that list, but the size is read
    // afresh each turn all the same.
    const auto& asteroids = vq::ObjectsWithTag("Asteroid");
    for (std::size_t i = 0; i < asteroids.size(); ++i) {
        vq::SceneObject* a = asteroids[i];
        if (a->IsDestroyPending() || !a->activeInHierarchy()) continue;
        const vq::Vector3 d = a->transform().position() - ship;
        if (d.z <= -2.0f || d.z >= 0.5f) continue;
        const float dist2 = d.x * d.x + d.y * d.y + d.z * d.z;
        // Counts only distances between 1 and nearMissDistance. With the default 2, an offset of
        // (1.2, 0, -1) gives 2.44, which lies between 1 and 4 and counts; (0.6, 0, 0) gives 0.36
        // and does not. An asteroid rejected here gets no marker, so it can still qualify in a
        // later frame.
        if (dist2 <= 1.0f || dist2 >= outer2) continue;
        if (a->GetComponent<NearMissTracker>()) continue;
        a->AddComponent<NearMissTracker>();
        RegisterNearMiss();
    }
}

// Extends or restarts the streak by the time since the previous near miss. With the default
// threshold of 5, the first four only play the sound and raise the counts; the fifth can start a
// combo.
void ComboSystem::RegisterNearMiss() {
    const float now = vq::Time::time;
    if (now - lastNearMissTime < kNearMissGap)
        currentNearMissCombo += 1;
    else
        currentNearMissCombo = 1;
    lastNearMissTime = now;
    ++nearMissCount;
    Play(nearMissSound, 0.5f);
    if (currentNearMissCombo < nearMissComboStart) return;
    // A running collectible or mixed combo keeps its type and timer. The streak has still grown,
    // though, and that is what lets a later IncreaseCombo turn a collectible combo into a mixed
    // one.
    if (isComboActive) {
        if (activeComboType == ComboType::NearMiss)
            IncreaseCombo();
        else if (activeComboType == ComboType::Survival)
            StartCombo(ComboType::NearMiss);
    } else {
        StartCombo(ComboType::NearMiss);
    }
}

void ComboSystem::OnCollectibleCollected() {
    const float now = vq::Time::time;
    // After a break the streak is 0, so both branches give 1 and the old lastCollectTime does no
    // harm.
    if (now - lastCollectTime < kCollectGap)
        currentCollectibleCombo += 1;
    else
        currentCollectibleCombo = 1;
    lastCollectTime = now;
    if (currentCollectibleCombo < collectibleComboStart) return;
    if (isComboActive) {
        if (activeComboType == ComboType::Collectible)
            IncreaseCombo();
        else if (activeComboType == ComboType::Survival)
            StartCombo(ComboType::Collectible);
    } else {
        StartCombo(ComboType::Collectible);
    }
}

void ComboSystem::UpdateSurvivalCombo() {
    if (!enableSurvivalCombo) return;
    survivalTimer += vq::Time::deltaTime;
    if (survivalTimer - lastSurvivalTick < survivalComboInterval) return;
    // The next interval counts from the actual tick, so a tick at 2.01 puts the following one at
    // 4.01 or later, and a long frame yields one tick, not several.
    lastSurvivalTick = survivalTimer;
    currentSurvivalCombo += 1;
    if (isComboActive && activeComboType == ComboType::Survival) {
        currentMultiplier += survivalComboMultiplier;
        comboTimer = comboTimeWindow;
        if (comboTypeText) StartRoutine(FlashText(vq::Format("SURVIVAL x{0}!", currentSurvivalCombo), kFlashSeconds));
        Play(comboIncreaseSound, 0.5f);
    } else {
        // Also taken while another type is active: the tick replaces that combo, and its
        // multiplier is computed anew.
        StartCombo(ComboType::Survival);
    }
    UpdateComboUI();
}

void ComboSystem::StartCombo(ComboType type) {
    isComboActive = true;
    activeComboType = type;
    comboTimer = comboTimeWindow;
    // The survival count outlives a switch to another type, so the multiplier resumes where the
    // ticks stand: with 0.1 per tick, a takeover on the fourth tick gives 1.4. The other types
    // begin at 1.5 with the default step.
    if (type == ComboType::Survival)
        currentMultiplier = 1.0f + survivalComboMultiplier * static_cast<float>(currentSurvivalCombo);
    else
        currentMultiplier = 1.0f + collectibleComboMultiplier;
    if (comboUIPanel) {
        // A fade still running from the last break would hide the panel of this new combo.
        if (fadeRoutine) StopRoutine(fadeRoutine);
        if (auto* group = comboUIPanel->GetComponent<vq::CanvasGroup>()) group->SetAlpha(1.0f);
        comboUIPanel->SetActive(true);
    }
    Play(comboStartSound, 1.0f);
    UpdateComboColor();
    // Counts every start, including a change of type while a combo is already running.
    totalCombosAchieved += 1;
    vq::Prefs::SetInt("TotalCombos", totalCombosAchieved);
    UpdateComboUI();
}

void ComboSystem::IncreaseCombo() {
    currentMultiplier += collectibleComboMultiplier;
    comboTimer = comboTimeWindow;
    Play(comboIncreaseSound, 1.0f);
    if (comboParticlePrefab && playerController)
        vq::Instantiate(comboParticlePrefab, playerController->transform().position(), vq::Mathf::Identity());
    // Both streaks must be above zero. A collectible combo at 1.5 with a near miss in its streak
    // goes to 2.0 by the step above and to 2.5 by the bonus. Once the type is Mixed, neither event
    // handler calls this method, so the bonus is not added again while that type lasts.
    if (currentCollectibleCombo > 0 && currentNearMissCombo > 0) {
        activeComboType = ComboType::Mixed;
        currentMultiplier += kMixedBonus;
    }
    // The sum of all three streaks, so survival ticks count towards the record too.
    const int total = GetCurrentCombo();
    if (total > highestCombo) {
        highestCombo = total;
        vq::Prefs::SetInt("HighestCombo", highestCombo);
    }
    UpdateComboUI();
}

void ComboSystem::BreakCombo() {
    isComboActive = false;
    activeComboType = ComboType::None;
    currentCollectibleCombo = 0;
    currentNearMissCombo = 0;
    currentSurvivalCombo = 0;
    // Clearing the timer together with its last tick puts the next survival tick a full interval
    // after the break.
    survivalTimer = 0.0f;
    lastSurvivalTick = 0.0f;
    currentMultiplier = 1.0f;
    if (comboUIPanel) {
        if (fadeRoutine) StopRoutine(fadeRoutine);
        fadeRoutine = StartRoutine(FadeOutComboUI());
    }
    Play(comboBreakSound, 1.0f);
}

void ComboSystem::UpdateComboUI() {
    // After a break the labels keep their last values, so the panel fades out with the final count
    // still showing.
    if (!isComboActive) return;
    bridge::SetLabel(comboCountText, countLabel_.Of("COMBO x{0}", GetCurrentCombo()));
    bridge::SetLabel(comboMultiplierText, multiplierLabel_.Of("Score x{0:F1}", currentMultiplier));
    switch (activeComboType) {
        case ComboType::Collectible: bridge::SetLabel(comboTypeText, "COLLECTION COMBO!"); break;
        case ComboType::NearMiss: bridge::SetLabel(comboTypeText, "NEAR MISS COMBO!"); break;
        case ComboType::Survival: bridge::SetLabel(comboTypeText, "SURVIVAL COMBO!"); break;
        case ComboType::Mixed: bridge::SetLabel(comboTypeText, "MIXED COMBO!"); break;
        case ComboType::None:
        case ComboType::Speed: break;
    }
    // Runs from 1 down to 0: 1.5 seconds left of 3 gives 0.5. The window is the divisor and must
    // stay above zero.
    if (comboTimerBar) comboTimerBar->SetValue(comboTimer / comboTimeWindow);
    UpdateComboColor();
}

void ComboSystem::UpdateComboColor() {
    if (!comboTimerFill) return;
    switch (activeComboType) {
        case ComboType::Collectible: comboTimerFill->color = collectibleComboColor; break;
        case ComboType::NearMiss: comboTimerFill->color = nearMissComboColor; break;
        case ComboType::Survival: comboTimerFill->color = survivalComboColor; break;
        case ComboType::Mixed: comboTimerFill->color = kMixedColor; break;
        case ComboType::None:
        case ComboType::Speed: comboTimerFill->color = kPlainColor; break;
    }
}

void ComboSystem::Play(const vq::AudioClipPtr& clip, float volume) { bridge::PlayOneShot(audioSource, clip, volume); }

// The text is taken by value because the routine resumes after the caller's string is gone.
vq::Routine ComboSystem::FlashText(std::string text, float duration) {
    const std::string original = bridge::GetLabel(comboTypeText);
    bridge::SetLabel(comboTypeText, text);
    co_await vq::WaitSeconds(duration);
    bridge::SetLabel(comboTypeText, original);
}

vq::Routine ComboSystem::FadeOutComboUI() {
    vq::SceneObject* panel = comboUIPanel.Get();
    if (!panel) co_return;
    auto* group = panel->GetComponent<vq::CanvasGroup>();
    if (!group) group = panel->AddComponent<vq::CanvasGroup>();
    // The group can be destroyed between frames, so it is held by a checked reference instead of
    // the raw pointer.
    vq::Ref<vq::CanvasGroup> groupRef(group);
    float elapsed = 0.0f;
    while (elapsed < kFadeSeconds) {
        if (!groupRef) co_return;
        groupRef->SetAlpha(1.0f - std::min(1.0f, elapsed / kFadeSeconds));
        elapsed += vq::Time::deltaTime;
        co_await vq::NextFrame();
    }
    // Forgets the finished routine, so a later start or break does not try to stop it.
    fadeRoutine = {};
    if (comboUIPanel) comboUIPanel->SetActive(false);
    // Restored only once the panel is hidden, so the full alpha is not seen now and the panel is
    // opaque when next shown.
    if (groupRef) groupRef->SetAlpha(1.0f);
}

void ComboSystem::OnLaneChange(float /*laneChangeTime*/) {
    // The controller passes the game clock it read; the history is kept on the same clock.
    const float now = vq::Time::time;
    recentLaneChangeTimes.push_back(now);
    // Times are appended in order, so the oldest is at the front and trimming can stop at the
    // first recent one.
    while (!recentLaneChangeTimes.empty() && now - recentLaneChangeTimes.front() > kLaneHistorySeconds)
        recentLaneChangeTimes.pop_front();
    // Three changes give two gaps, the fewest that can be compared.
    if (recentLaneChangeTimes.size() < 3) return;
    float sum = 0.0f;
    for (std::size_t i = 1; i < recentLaneChangeTimes.size(); ++i)
        sum += recentLaneChangeTimes[i] - recentLaneChangeTimes[i - 1];
    const float mean = sum / static_cast<float>(recentLaneChangeTimes.size() - 1);
    for (std::size_t i = 1; i < recentLaneChangeTimes.size(); ++i) {
        const float gap = recentLaneChangeTimes[i] - recentLaneChangeTimes[i - 1];
        // Every gap must lie within 0.2 of the mean. Changes at 1.0, 1.5 and 2.1 have gaps 0.5 and
        // 0.6 around 0.55 and pass; 1.0, 1.2 and 2.2 have gaps 0.2 and 1.0 around 0.6 and fail.
        if (std::fabs(gap - mean) > kRhythmTolerance) return;
    }
    // Text only: no streak or multiplier changes. The history is kept, so the next change on the
    // beat flashes again.
    if (comboTypeText) StartRoutine(FlashText("PERFECT TIMING!", kFlashSeconds));
}

// Takes the full break path, with its sound and panel fade, even when no combo is active.
void ComboSystem::ResetCombos() {
    BreakCombo();
    recentLaneChangeTimes.clear();
}
