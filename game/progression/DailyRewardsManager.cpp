/*
 * Start loads the stored claim date and streak, connects the buttons, refreshes the tiles, starts
 * the timer text and may schedule the panel's opening. A claim takes its amount from the table,
 * saves the total, date and streak, then plays the effects, refreshes the tiles and publishes the
 * event last. The methods share lastClaimTime, currentStreak and canClaimToday; CheckCanClaim
 * works the flag out from the dates and must run before code that relies on it. The animations are
 * routines that check their object again after each wait.
 */
#include "game/progression/DailyRewardsManager.h"

#include "game/run/RunEvents.h"

#include <algorithm>

#include "game/run/EngineBridge.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/Mathf.h"
#include "platform/core/Time.h"
#include "platform/device/Clock.h"
#include "platform/storage/Prefs.h"
#include "platform/tween/Tween.h"
#include "platform/ui/Button.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiFactory.h"

std::string DailyRewardsManager::DateText(const vq::DateTime& t) { return t.ToGeneralString(); }

void DailyRewardsManager::Start() {
    audioSource = bridge::EnsureAudioSource(gameObject());
    LoadRewardData();
    // The listeners hold a checked reference rather than a bare this, so a click that comes after
    // this object is gone does nothing.
    vq::Ref<DailyRewardsManager> self(this);
    if (claimButton)
        claimButton->onClick.AddListener([self] {
            if (self) self->ClaimReward();
        });
    if (closeButton)
        closeButton->onClick.AddListener([self] {
            if (self) self->HidePanel();
        });
    UpdateUI();
    StartRoutine(UpdateTimer());
    CheckAutoShow();
}

void DailyRewardsManager::LoadRewardData() {
    const std::string stored = vq::Prefs::GetString(LAST_CLAIM_KEY, "");
    lastClaimTime = vq::DateTime::MinValue();
    if (!stored.empty()) {
        if (auto parsed = vq::DateTime::Parse(stored, vq::DateTimeKind::Local))
            lastClaimTime = *parsed;
        else
            vq::Log::Warning("Daily reward: the stored claim date '" + stored +
                             "' cannot be read; counting as never claimed");
    }
    // Must be read before CheckCanClaim, which may set it to zero; in the other order a broken
    // streak would come back from the store.
    currentStreak = vq::Prefs::GetInt(STREAK_KEY, 0);
    CheckCanClaim();
}

// Compares calendar days, not elapsed hours. After a claim on the 10th, the 10th is closed, the
// 11th is open with the streak kept, and the 12th is open with the streak at 0. The reset is made
// in memory only; the store gets the new streak at the next claim.
void DailyRewardsManager::CheckCanClaim() {
    if (lastClaimTime == vq::DateTime::MinValue()) {
        canClaimToday = true;
        return;
    }
    const vq::DateTime today = vq::Clock::Today();
    const vq::DateTime last = lastClaimTime.Date();
    if (last == today) {
        canClaimToday = false;
        return;
    }
    // A missed day, or a claim dated after today (the clock went back): the streak starts again.
    // Compared as calendar dates, so a daylight-saving day of 23 or 25 hours still counts as one.
    if (last.ToDateString() != today.AddDays(-1).Date().ToDateString()) currentStreak = 0;
    canClaimToday = true;
}

// Works the answer out again instead of returning the stored flag, which can be out of date once
// midnight has passed. The call can therefore also reset the streak.
bool DailyRewardsManager::IsRewardAvailable() {
    CheckCanClaim();
    return canClaimToday;
}

void DailyRewardsManager::ClaimReward() {
    if (!canClaimToday) return;
    // The streak counts the days already claimed, so it is also the zero-based index of the next
    // amount: with the default table a streak of 2 pays 100 and becomes 3.
    int dayIndex = currentStreak;
    const int days = static_cast<int>(rewardAmounts.size());
    // A streak past the table's last day goes round to day 1; one below zero can only come from a
    // damaged or hand-edited store, and is read the same way rather than blocking every claim.
    if (dayIndex >= days || dayIndex < 0) {
        if (dayIndex < 0)
            vq::Log::Warning(vq::Format("Daily reward: the stored streak {0} is below zero; it starts again at day 1",
                                        dayIndex));
        else
            vq::Log::Info(vq::Format("Daily reward: the streak of {0} has passed day {1}; it starts again at day 1",
                                     dayIndex, days));
        // After a full cycle the streak is 7, which is past the last index 6; it goes back to 0,
        // pays the first amount and is then stored as 1.
        currentStreak = 0;
        dayIndex = 0;
    }
    if (dayIndex < 0 || dayIndex >= days) return;  // an empty amount table has nothing to give
    const int amount = rewardAmounts[static_cast<std::size_t>(dayIndex)];
    // The total is read from the store at each claim, so collectibles added elsewhere since the
    // last one are kept.
    const int total = vq::Prefs::GetInt("TotalCollectibles", 0) + amount;
    vq::Prefs::SetInt("TotalCollectibles", total);
    vq::Prefs::Save();
    currentStreak = dayIndex + 1;
    lastClaimTime = vq::Clock::Now();
    // Cleared before the refresh below, so the tiles and button show the claim as done and a
    // second click returns at the top.
    canClaimToday = false;
    vq::Prefs::SetString(LAST_CLAIM_KEY, DateText(lastClaimTime));
    vq::Prefs::SetInt(STREAK_KEY, currentStreak);
    vq::Prefs::Save();

    // The pulse lets go of the tile before the pop takes it over.
    StopPulse();
    PlayClaimEffects(dayIndex);
    // With the flag now false this starts no pulse, and the StopPulse it calls finds no pulsing
    // button, so the scale set by the pop is left alone.
    UpdateUI();
    ShowRewardPopup(amount);

    vq::Log::Info(vq::Format("Daily Reward Claimed! Day {0}, Amount: {1}", currentStreak, amount));
    vq::Log::Info(vq::Format("Total Collectibles now: {0}", total));
    // Published after everything is stored, so a subscriber that reads the prefs finds the new
    // total. The day in it counts from 1.
    RunEvents::Get().rewardClaimed.Publish({currentStreak, amount, total});
}

void DailyRewardsManager::UpdateUI() {
    int pulseDay = -1;
    for (int i = 0; i < kDays; ++i) {
        const auto& button = dayButtons[static_cast<std::size_t>(i)];
        if (!button) continue;
        // The amount table may be shorter than the row of tiles; a tile past its end keeps the
        // text it has.
        if (const auto& label = rewardTexts[static_cast<std::size_t>(i)];
            label && i < static_cast<int>(rewardAmounts.size()))
            label->text = std::to_string(rewardAmounts[static_cast<std::size_t>(i)]);
        const auto& mark = claimedMarks[static_cast<std::size_t>(i)];
        auto* image = button->GetComponent<vq::Image>();
        vq::Color colour = normalColor;
        bool marked = false;
        // With a streak of 3 and a claim open, tiles 0 to 2 are marked as claimed, tile 3 is
        // highlighted and pulses, and the rest stay normal.
        if (i < currentStreak) {
            colour = claimedColor;
            marked = true;
        } else if (i == currentStreak && canClaimToday) {
            colour = availableColor;
            pulseDay = i;
        }
        if (image) image->color = colour;
        if (mark) mark->SetActive(marked);
    }
    if (pulseDay >= 0)
        StartPulse(pulseDay);
    else
        StopPulse();
    if (claimButton) {
        claimButton->interactable = canClaimToday;
        if (vq::Text* label = claimButton->GetLabel()) label->text = canClaimToday ? "CLAIM" : "CLAIMED";
    }
}

void DailyRewardsManager::StopPulse() {
    StopRoutine(pulseRoutine);
    // A stopped routine may have left the tile part-way through its growth, so the resting scale
    // is put back here.
    if (pulsingButton) pulsingButton->transform().SetLocalScale({1, 1, 1});
    pulsingButton.Reset();
    pulsingDay = -1;
}

void DailyRewardsManager::StartPulse(int day) {
    // The earlier pulse ends at its resting scale before the new one begins.
    StopPulse();
    // Set before the routine starts, because on ending it compares its button with pulsingButton
    // to decide whether pulsingDay is still its own to clear.
    pulsingButton = dayButtons[static_cast<std::size_t>(day)];
    pulsingDay = day;
    pulseRoutine = StartRoutine(PulseButton(pulsingButton));
}

// Grows the tile from 1.0 to 1.1 in half a second and shrinks it back in the next, over and over;
// 0.25 s into the first phase k is 0.5 and the scale 1.05. It ends when the tile is gone or
// inactive in the hierarchy, and a later UpdateUI starts a new one.
vq::Routine DailyRewardsManager::PulseButton(vq::Ref<vq::Button> button) {
    auto alive = [&button] { return button && button->gameObject()->activeInHierarchy(); };
    while (alive()) {
        for (int phase = 0; phase < 2 && alive(); ++phase) {
            float elapsed = 0.0f;
            while (elapsed < 0.5f && alive()) {
                elapsed += vq::Time::deltaTime;
                const float k = vq::Mathf::Clamp01(2.0f * elapsed);
                const float s = phase == 0 ? 1.0f + 0.1f * k : 1.1f - 0.1f * k;
                button->transform().SetLocalScale({s, s, 1});
                co_await vq::NextFrame{};
            }
        }
    }
    if (pulsingButton == button) pulsingDay = -1;
}

vq::Routine DailyRewardsManager::UpdateTimer() {
    while (true) {
        if (!canClaimToday && timerText) {
            // Whole seconds rounded up: the display reaches 00:00:00 at midnight, not a second early.
            const std::int64_t ms = vq::Clock::TimeToNextMidnight().TotalMilliseconds();
            // Integer division after adding 999 rounds up: 1 ms left shows as one second, 1000 ms
            // stays one second and 1001 ms shows as two.
            const vq::TimeSpan left = vq::TimeSpan::FromMilliseconds((ms + 999) / 1000 * 1000);
            // Whole days are folded into the hours, so exactly one day left reads 24:00:00 and not
            // 00:00:00.
            timerText->text = vq::Format("Next reward in: {0:D2}:{1:D2}:{2:D2}", left.Hours() + 24 * left.Days(),
                                         left.Minutes(), left.Seconds());
        } else if (timerText) {
            timerText->text = "Reward Available!";
        }
        co_await vq::WaitSeconds(1.0f);
    }
}

void DailyRewardsManager::CheckAutoShow() {
    if (!canClaimToday) return;
    // Today carries no time of day, so its text stays the same until midnight and can be compared
    // as a plain string.
    const std::string today = DateText(vq::Clock::Today());
    if (vq::Prefs::GetString(LAST_SHOWN_KEY, "") != today) {
        StartRoutine(ShowPanelLater(1.0f));
        // The day is noted when the opening is scheduled, so a later Start on the same day does
        // not open the panel again.
        vq::Prefs::SetString(LAST_SHOWN_KEY, today);
    }
}

vq::Routine DailyRewardsManager::ShowPanelLater(float seconds) {
    co_await vq::WaitSeconds(seconds);
    ShowPanel();
}

void DailyRewardsManager::ShowPanel() {
    if (dailyRewardsPanel) {
        dailyRewardsPanel->SetActive(true);
        auto* group = dailyRewardsPanel->GetComponent<vq::CanvasGroup>();
        if (!group) group = dailyRewardsPanel->AddComponent<vq::CanvasGroup>();
        // Made transparent before the fade starts, so that the panel does not flash at full
        // opacity first.
        group->SetAlpha(0.0f);
        // A second show restarts the fade rather than running two that both set the opacity.
        StopRoutine(fadeRoutine);
        fadeRoutine = StartRoutine(FadeIn(dailyRewardsPanel));
    }
    // Comes after the panel is made active, as PulseButton ends at once on a tile that is inactive
    // in the hierarchy.
    UpdateUI();
}

void DailyRewardsManager::HidePanel() {
    if (dailyRewardsPanel) dailyRewardsPanel->SetActive(false);
}

vq::Routine DailyRewardsManager::FadeIn(vq::Ref<vq::SceneObject> panel) {
    float elapsed = 0.0f;
    while (elapsed < 0.3f) {
        // The panel may have been destroyed between two frames, so the reference is tested before
        // each use.
        if (!panel) co_return;
        elapsed += vq::Time::deltaTime;
        if (auto* group = panel->GetComponent<vq::CanvasGroup>()) group->SetAlpha(vq::Mathf::Clamp01(elapsed / 0.3f));
        co_await vq::NextFrame{};
    }
    if (panel)
        if (auto* group = panel->GetComponent<vq::CanvasGroup>()) group->SetAlpha(1.0f);
}

void DailyRewardsManager::PlayClaimEffects(int dayIndex) {
    if (claimSound && audioSource) bridge::PlayOneShot(audioSource, claimSound, 1.0f);
    // A table longer than the row of tiles can give an index with no tile; the sound still plays,
    // but there is no effect or pop.
    const auto& button = dayIndex < kDays ? dayButtons[static_cast<std::size_t>(dayIndex)] : vq::Ref<vq::Button>();
    if (claimEffectPrefab && button) {
        // The UI's world is the screen: the effect goes where the button is drawn.
        vq::SceneObject* effect = vq::Instantiate(claimEffectPrefab, &transform());
        if (effect) {
            auto* own = vq::RectTransform::Of(gameObject());
            auto* rect = vq::RectTransform::Of(effect);
            vq::Vector2 local{0, 0};
            const vq::Rect r = vq::RectTransform::Of(button->gameObject())->screenRect();
            // Turns the tile's centre on the screen into the manager's own coordinates; if that
            // fails, the effect stays where it was created.
            if (vq::RectTransform::ScreenPointToLocalPointInRectangle(own, r.center(), local)) {
                rect->SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
                rect->SetAnchoredPosition(local);
            }
            vq::Destroy(effect, 2.0f);
        }
    }
    if (button) {
        // The grown tile reaches over its neighbours: it is drawn last while it pops (later siblings
        // draw on top), and its own breathing is stopped, as that tween would set the scale back
        // each frame and leave no pop to see.
        vq::Tween::Cancel(button->gameObject());
        // Read before the tile moves to the end, since afterwards its old place among its siblings
        // would be lost; ScaleDown puts it back there.
        const int place = button->transform().GetSiblingIndex();
        button->transform().SetAsLastSibling();
        button->transform().SetLocalScale({1.5f, 1.5f, 1});
        StartRoutine(ScaleDown(button, place));
    }
}

vq::Routine DailyRewardsManager::ScaleDown(vq::Ref<vq::Button> button, int place) {
    float elapsed = 0.0f;
    while (elapsed < 0.3f) {
        if (!button) co_return;
        elapsed += vq::Time::deltaTime;
        // Falls evenly from 1.5 to 1.0 over 0.3 s: halfway, at 0.15 s, the scale is 1.25.
        const float s = 1.5f - 0.5f * vq::Mathf::Clamp01(elapsed / 0.3f);
        button->transform().SetLocalScale({s, s, 1});
        co_await vq::NextFrame{};
    }
    if (!button) co_return;
    button->transform().SetLocalScale({1, 1, 1});
    button->transform().SetSiblingIndex(place);
}

void DailyRewardsManager::ShowRewardPopup(int amount) {
    const vq::Color gold{1.0f, 0.92156863f, 0.015686275f, 1.0f};
    vq::Text* label =
        vq::UiFactory::CreateText(popupParent ? popupParent.Get() : gameObject(), {.name = "RewardPopup",
                                                 .text = "+" + std::to_string(amount) + " Collectibles!",
                                                 .fontSize = 60.0f,
                                                 .alignment = vq::TextAnchor::MiddleCenter,
                                                 .color = gold});
    // One line, even where the text is a little wider than its box.
    label->horizontalOverflow = vq::HorizontalWrapMode::Overflow;
    auto* rect = vq::RectTransform::Of(label->gameObject());
    rect->SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
    rect->SetAnchoredPosition(popupPosition);
    rect->SetSizeDelta(popupSize);
    label->SetRaycastTarget(false);
    StartRoutine(AnimatePopup(label->gameObject(), label, rect->anchoredPosition));
}

vq::Routine DailyRewardsManager::AnimatePopup(vq::Ref<vq::SceneObject> popup, vq::Ref<vq::Text> label,
                                              vq::Vector2 start) {
    float elapsed = 0.0f;
    while (elapsed < 1.5f) {
        if (!popup) co_return;
        elapsed += vq::Time::deltaTime;
        // Worked out from the start position each frame rather than added up, so the rise ends at
        // popupRise whatever the frame lengths. With the default of 150, the label is 75 units up
        // and half faded after 0.75 s.
        vq::RectTransform::Of(popup.Get())->SetAnchoredPosition(
            start + vq::Vector2(0, popupRise * vq::Mathf::Clamp01(elapsed / 1.5f)));
        if (label) label->color.a = 1.0f - vq::Mathf::Clamp01(elapsed / 1.5f);
        co_await vq::NextFrame{};
    }
    if (popup) vq::Destroy(popup);
}
