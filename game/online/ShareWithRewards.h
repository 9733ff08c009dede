#pragma once
// The menu's share button: opens the share sheet with a score challenge, counts shares per local
// day against a daily limit and a cooldown, reports a completed share to the daily tasks, and plays
// the reward sequence (pop-up, sound, particles, a flight of coins to the counter) when the share
// earns it.
//
// A share earns the reward when sharing was allowed before it was recorded (count below the limit,
// cooldown elapsed). A share while no reward is due still opens the sheet; the pop-up then says why.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/audio/AudioClip.h"
#include "platform/core/Engine.h"
#include "platform/services/ShareSheet.h"
#include "platform/tween/AnimationCurve.h"

namespace vq {
class Button;
class ParticleSystem;
class Text;
}  // namespace vq

class ShareWithRewards : public vq::Behaviour {
public:
    // "Share Settings"
    std::string gameUrl;
    // "Reward Settings"
    int shareRewardAmount = 50;
    float cooldownTime = 300.0f;
    int dailyShareLimit = 3;
    // "UI References"
    vq::Ref<vq::SceneObject> rewardPopup;
    vq::Ref<vq::Text> rewardText;
    vq::Ref<vq::Text> collectiblesText;
    vq::Ref<vq::Button> shareButton;
    vq::Ref<vq::SceneObject> cooldownOverlay;
    vq::Ref<vq::Text> cooldownText;
    // "Animation Settings"
    vq::ObjectTemplate coinAnimationPrefab;
    vq::Ref<vq::SceneObject> coinSpawnPoint;
    vq::Ref<vq::SceneObject> collectiblesUITarget;
    int coinsToAnimate = 10;
    float animationDuration = 1.5f;
    vq::AnimationCurve coinMovementCurve = vq::AnimationCurve::EaseInOut(0, 0, 1, 1);
    // "Effects"
    vq::AudioClipPtr shareSound;
    vq::AudioClipPtr rewardSound;
    vq::Ref<vq::ParticleSystem> rewardParticles;

    // The store page host of the fallback link.
    static constexpr const char* kStoreHost = "play.google.com";

    void ShareGame();
    bool CanShare();
    bool HasRewardsAvailable() { return CanShare(); }
    int GetRemainingShares() const { return dailyShareLimit - sharesToday; }

    int SharesToday() const { return sharesToday; }
    bool IsAnimating() const { return isAnimating; }
    // The share sheet's text of the last share (diagnostics).
    static std::string ShareText(int highScore);

protected:
    void Start() override;
    void Update() override;

private:
    void LoadState();
    void SaveState();
    void CheckDailyReset();
    void RefreshOverlay();
    void OnShareResult(vq::ShareResult result, const std::string& target);
    void OnShareCompleted();
    void ShowMessage(const std::string& text);
    // Adds to the total and saves it; the counters are the caller's to show.
    void AddCollectibles(int amount);
    void UpdateCollectiblesDisplay(int n);
    void PlayUiSound(const vq::AudioClipPtr& clip);
    vq::Routine GiveRewardAnimated();
    // The coins' flight to the counter, which shows the total growing from `before`; the reward
    // itself is already in the total.
    vq::Routine AnimateCoins(int before);
    vq::Routine MessageRoutine();
    bool CanShareAt(std::int64_t nowMs);
    // Seconds of cooldown left at `nowMs` (wall-clock milliseconds), 0 when none.
    double CooldownLeftAt(std::int64_t nowMs) const;

    // Wall-clock time of the last share (Unix milliseconds), stored as "LastShareUtc".
    std::int64_t lastShareUtcMs = std::numeric_limits<std::int64_t>::min();
    int sharesToday = 0;
    std::string lastShareDate;
    bool isAnimating = false;
    vq::RoutineHandle messageRoutine_;
};
