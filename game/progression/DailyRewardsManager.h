#pragma once
// The daily gift: once per local calendar day the player claims collectibles from a seven-day table;
// consecutive days climb the table, a missed day starts it again, and a claim after day 7 starts a
// new cycle. Shows its panel by itself once a day when a gift is waiting.
#include <array>
#include <vector>

#include "platform/audio/AudioClip.h"
#include "platform/core/Engine.h"
#include "platform/core/MathTypes.h"
#include "platform/device/DateTime.h"

namespace vq {
class AudioSource;
class Button;
class Text;
}  // namespace vq

class DailyRewardsManager : public vq::Behaviour {
public:
    static constexpr int kDays = 7;
    static constexpr const char* LAST_CLAIM_KEY = "DailyReward_LastClaim";
    static constexpr const char* STREAK_KEY = "DailyReward_Streak";
    static constexpr const char* LAST_SHOWN_KEY = "DailyReward_LastShown";

    // "UI References"
    vq::Ref<vq::SceneObject> dailyRewardsPanel;
    std::array<vq::Ref<vq::Button>, kDays> dayButtons;
    std::array<vq::Ref<vq::Text>, kDays> rewardTexts;
    std::array<vq::Ref<vq::SceneObject>, kDays> claimedMarks;
    vq::Ref<vq::Button> claimButton;
    vq::Ref<vq::Button> closeButton;
    vq::Ref<vq::Text> timerText;

    // "Reward Settings"
    std::vector<int> rewardAmounts{50, 75, 100, 125, 150, 200, 500};
    vq::Color claimedColor{0.5f, 0.5f, 0.5f, 1.0f};
    vq::Color availableColor{1.0f, 0.9f, 0.3f, 1.0f};
    vq::Color normalColor{0.8f, 0.8f, 0.8f, 1.0f};

    // "Effects"
    vq::ObjectTemplate claimEffectPrefab;
    vq::AudioClipPtr claimSound;
    // The "+N Collectibles!" pop-up: made under `popupParent` (else the manager's own object) at
    // `popupPosition` from its centre, rising `popupRise` units while it fades. Its label catches no
    // pointer.
    vq::Ref<vq::SceneObject> popupParent;
    vq::Vector2 popupPosition{0.0f, 0.0f};
    vq::Vector2 popupSize{500.0f, 100.0f};
    float popupRise = 150.0f;

    void ClaimReward();
    void ShowPanel();
    void HidePanel();
    bool IsRewardAvailable();

    // Read-only views for dumps and tests.
    int GetCurrentStreak() const { return currentStreak; }
    bool CanClaimToday() const { return canClaimToday; }
    vq::DateTime GetLastClaimTime() const { return lastClaimTime; }
    // The day button whose pulse routine runs now (-1: none).
    int PulsingDay() const { return pulsingDay; }

    // The one text form of stored dates: "yyyy-MM-dd HH:mm:ss", the same text for the same value and
    // read back by Parse whatever the device's language.
    static std::string DateText(const vq::DateTime& t);

protected:
    void Start() override;

private:
    void LoadRewardData();
    void CheckCanClaim();
    void UpdateUI();
    void CheckAutoShow();
    void PlayClaimEffects(int dayIndex);
    void ShowRewardPopup(int amount);
    void StartPulse(int day);
    void StopPulse();

    vq::Routine UpdateTimer();
    vq::Routine ShowPanelLater(float seconds);
    vq::Routine FadeIn(vq::Ref<vq::SceneObject> panel);
    vq::Routine PulseButton(vq::Ref<vq::Button> button);
    vq::Routine ScaleDown(vq::Ref<vq::Button> button, int place);
    vq::Routine AnimatePopup(vq::Ref<vq::SceneObject> popup, vq::Ref<vq::Text> label, vq::Vector2 start);

    vq::DateTime lastClaimTime;  // MinValue: never
    int currentStreak = 0;
    bool canClaimToday = false;
    vq::Ref<vq::AudioSource> audioSource;

    // One pulse at a time: a refresh restarts it rather than stacking pulses that fight over the scale.
    vq::RoutineHandle pulseRoutine;
    vq::RoutineHandle fadeRoutine;
    vq::Ref<vq::Button> pulsingButton;
    int pulsingDay = -1;
};
