/*
 * Opens the share sheet, rewards a share when the cooldown and the daily limit allow it, and
 * animates the reward. Start loads the last share time, the day's count and its date from Prefs,
 * and the later checks work on those three fields. ShareGame records the share as the sheet opens,
 * while the sheet's later result only advances a task. A share that earns starts
 * GiveRewardAnimated, which pays first and then flies the coins; a refused one shows a message.
 * Update keeps the countdown label current and refreshes the overlay when the wait ends.
 */
#include "game/online/ShareWithRewards.h"

#include "game/audio/AudioManager.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "game/run/EngineBridge.h"
#include "game/run/GameManager.h"
#include "game/progression/TasksManager.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Time.h"
#include "platform/device/Clock.h"
#include "platform/device/Device.h"
#include "platform/render/ParticleSystem.h"
#include "platform/storage/Prefs.h"
#include "platform/tween/Tween.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"

namespace {
// Wall-clock milliseconds: the cooldown must hold across launches, and the game clock starts at
// zero on every launch.
std::int64_t WallClockMs() { return vq::Clock::UtcNow().UnixMilliseconds(); }
// Stands for "no share yet". It must be tested before any subtraction, as CooldownLeftAt does,
// because now minus this value would overflow; SaveState leaves it out of Prefs.
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::min();

// Coins fly between UI elements: their positions are screen points (a UI element's own transform
// position is only an offset on top of its anchoring), placed in the coin's parent rectangle.
vq::Vector2 ScreenPointOf(vq::SceneObject* o) {
    if (auto* rt = o->GetComponent<vq::RectTransform>()) return rt->screenRect().center();
    vq::Vector3 p = o->transform().position();
    return {p.x, p.y};
}

void PlaceAt(vq::SceneObject* coin, vq::Vector2 screen) {
    auto* rt = coin->GetComponent<vq::RectTransform>();
    auto* parent = rt ? rt->parentRectTransform() : nullptr;
    vq::Vector2 local;
    if (rt && parent && vq::RectTransform::ScreenPointToLocalPointInRectangle(parent, screen, local)) {
        vq::Rect pr = parent->rect();
        rt->SetAnchors({0.0f, 0.0f}, {0.0f, 0.0f});
        // The local point is measured from the parent's pivot, but with both anchors at zero the
        // position counts from the parent's corner, so the corner is subtracted. With a corner at
        // (-400, -300), local (0, 0) becomes (400, 300).
        rt->SetAnchoredPosition(local - vq::Vector2(pr.x, pr.y));
    } else {
        coin->transform().SetPosition({screen.x, screen.y, coin->transform().position().z});
    }
}
}  // namespace

std::string ShareWithRewards::ShareText(int highScore) {
    return vq::Format("I just scored {0}! Can you beat my high score?", highScore);
}

void ShareWithRewards::LoadState() {
    // "LastShareTime" held a game-clock reading, meaningless in another launch: it is dropped.
    if (vq::Prefs::HasKey("LastShareTime")) vq::Prefs::DeleteKey("LastShareTime");
    lastShareUtcMs = kNever;
    const std::string stored = vq::Prefs::GetString("LastShareUtc", "");
    if (!stored.empty()) {
        char* end = nullptr;
        // strtoll reports overflow only through errno and does not clear it, so an old error must
        // be removed first. The check on `end` then rejects text with anything after the digits,
        // leaving the time at kNever.
        errno = 0;
        const long long v = std::strtoll(stored.c_str(), &end, 10);
        if (errno == 0 && end && *end == '\0')
            lastShareUtcMs = v;
        else
            vq::Log::Warning("Share: the stored time of the last share '" + stored + "' cannot be read; ignored");
    }
    sharesToday = vq::Prefs::GetInt("SharesToday", 0);
    lastShareDate = vq::Prefs::GetString("LastShareDate", "");
}

void ShareWithRewards::SaveState() {
    if (lastShareUtcMs != kNever) vq::Prefs::SetString("LastShareUtc", std::to_string(lastShareUtcMs));
    vq::Prefs::SetInt("SharesToday", sharesToday);
    vq::Prefs::SetString("LastShareDate", lastShareDate);
    vq::Prefs::Save();
}

void ShareWithRewards::Start() {
    // Must come before CheckDailyReset, which compares the loaded date and may save: run first, it
    // would overwrite the stored count with values not yet loaded.
    LoadState();
    if (rewardPopup) rewardPopup->SetActive(false);
    CheckDailyReset();
    RefreshOverlay();
    auto gm = GameManager::Instance;
    // A label set beforehand wins over the manager's. The order matters, because the coins' target
    // below is derived from this label.
    if (!collectiblesText && gm) collectiblesText = gm->collectiblesText;
    if (!coinSpawnPoint) coinSpawnPoint = gameObject();
    if (!collectiblesUITarget && collectiblesText) collectiblesUITarget = collectiblesText->gameObject();
}

void ShareWithRewards::CheckDailyReset() {
    std::string today = vq::Clock::TodayText();
    // Only inequality of the two texts counts. On a first launch the stored date is empty, so the
    // count starts at 0 and today's date is saved at once.
    if (today != lastShareDate) {
        sharesToday = 0;
        lastShareDate = today;
        SaveState();
    }
}

// Seconds still to wait, from 0 to cooldownTime. With a cooldownTime of 300, a share 100 s ago
// leaves 200; one dated 50 s ahead would give 350 and is held to 300.
double ShareWithRewards::CooldownLeftAt(std::int64_t nowMs) const {
    if (lastShareUtcMs == kNever) return 0.0;
    const double elapsed = static_cast<double>(nowMs - lastShareUtcMs) / 1000.0;
    // A last share dated ahead of now (the clock was set back) waits one cooldown at most.
    return std::clamp(cooldownTime - elapsed, 0.0, static_cast<double>(cooldownTime));
}

// Not const, since the day's reset may change and save the state. The reset has to precede the
// limit test, or yesterday's count would block today's first share.
bool ShareWithRewards::CanShareAt(std::int64_t nowMs) {
    CheckDailyReset();
    if (sharesToday >= dailyShareLimit) return false;
    return CooldownLeftAt(nowMs) <= 0.0;
}

bool ShareWithRewards::CanShare() { return CanShareAt(WallClockMs()); }

void ShareWithRewards::RefreshOverlay() {
    if (!shareButton) return;
    // The overlay shows for either obstacle, a running cooldown or a used-up daily limit.
    if (cooldownOverlay) cooldownOverlay->SetActive(!CanShare());
}

void ShareWithRewards::Update() {
    if (!cooldownText) return;
    if (const double r = CooldownLeftAt(WallClockMs()); r > 0.0) {
        // Both parts are rounded down: 125.9 s gives 2 minutes and 5 seconds, shown as 02:05.
        int minutes = static_cast<int>(std::floor(r / 60.0));
        int seconds = static_cast<int>(std::floor(std::fmod(r, 60.0)));
        bridge::SetLabel(cooldownText, vq::Format("Next share in: {0:00}:{1:00}", minutes, seconds));
    } else {
        std::string done = vq::Format("Shares today: {0}/{1}", sharesToday, dailyShareLimit);
        // The label itself serves as the memory of the last state: the overlay is refreshed only
        // in a frame where the text changes, not in every frame after the cooldown.
        if (bridge::GetLabel(cooldownText) != done) {
            bridge::SetLabel(cooldownText, done);
            // The cooldown just ran out: the overlay follows.
            RefreshOverlay();
        }
    }
}

void ShareWithRewards::PlayUiSound(const vq::AudioClipPtr& clip) {
    if (auto audio = AudioManager::Instance) audio->PlayUISound(clip, 1.0f);
}

void ShareWithRewards::ShareGame() {
    auto gm = GameManager::Instance;
    vq::ShareContent c;
    c.subject = "Beat My Score!";
    c.title = "Challenge";
    c.text = ShareText(gm ? gm->highScore : 0);
    c.link = !gameUrl.empty() ? gameUrl
                              : std::string("https://") + kStoreHost + "/store/apps/details?id=" + vq::Device::PackageId();
    // The sheet may report after this object is gone, so the callback holds a Ref and tests it
    // instead of capturing `this`.
    vq::Ref<ShareWithRewards> self(this);
    vq::ShareSheet::Open(c, [self](vq::ShareResult r, const std::string& target) {
        if (self) self->OnShareResult(r, target);
    });
    if (shareSound) PlayUiSound(shareSound);
    // A share is counted once, here, when the sheet opens; its later report only feeds the task.
    OnShareCompleted();
}

void ShareWithRewards::OnShareResult(vq::ShareResult result, const std::string& target) {
    vq::Log::Info(vq::Format("Share result: {0}, target: {1}", vq::ShareResultName(result), target));
    // Other results are logged but do not advance the task; the count and the cooldown are not
    // touched here in either case.
    if (result != vq::ShareResult::Shared) return;
    if (auto tasks = TasksManager::Instance) tasks->UpdateProgressOfGoalType(GoalType::ShareTheGame, 1);
}

void ShareWithRewards::OnShareCompleted() {
    // While a reward is still being shown, a further share is neither counted nor rewarded, so two
    // reward routines do not run side by side.
    if (isAnimating) return;
    // Whether this share earns the reward is decided on the state from before it is recorded:
    // afterwards the cooldown has always just begun.
    const std::int64_t now = WallClockMs();
    const bool limitReached = [&] {
        // The day's reset comes before the count is read, so a limit reached yesterday does not
        // select the wrong message.
        CheckDailyReset();
        return sharesToday >= dailyShareLimit;
    }();
    const bool earns = CanShareAt(now);
    const double left = CooldownLeftAt(now);
    // Refused shares are recorded as well: they restart the cooldown and add to the day's count.
    lastShareUtcMs = now;
    sharesToday += 1;
    SaveState();
    if (earns) {
        StartRoutine(GiveRewardAnimated());
    } else if (limitReached) {
        // Tested before the cooldown, since both can apply at once and waiting out the minutes
        // would not help today.
        ShowMessage("Daily share limit reached! Come back tomorrow.");
    } else {
        // Reached only when the limit is free and the share did not earn, so time is left: 125.4 s
        // reads "2:05".
        const double r = left;
        int minutes = static_cast<int>(r / 60.0);
        int seconds = static_cast<int>(std::fmod(r, 60.0));
        ShowMessage(vq::Format("Please wait {0}:{1:00} before sharing again.", minutes, seconds));
    }
    RefreshOverlay();
}

void ShareWithRewards::ShowMessage(const std::string& text) {
    vq::Log::Info(text);
    if (!rewardPopup) return;
    // Without this, the routine of an earlier message would shrink the popup before the new text
    // has had its three seconds.
    StopRoutine(messageRoutine_);
    rewardPopup->SetActive(true);
    bridge::SetLabel(rewardText, text);
    rewardPopup->transform().SetLocalScale(vq::Vector3(0.0f));
    vq::Tween::Scale(rewardPopup.Get(), vq::Vector3(1.0f), 0.3f).SetEase(vq::Ease::OutBack);
    messageRoutine_ = StartRoutine(MessageRoutine());
}

vq::Routine ShareWithRewards::MessageRoutine() {
    co_await vq::WaitSeconds(3.0f);
    if (!rewardPopup) co_return;
    // The tween outlives this routine, so its callback gets its own Ref and tests it again before
    // hiding the popup.
    vq::Ref<vq::SceneObject> popup = rewardPopup;
    vq::Tween::Scale(popup.Get(), vq::Vector3(0.0f), 0.2f).SetEase(vq::Ease::InBack).OnComplete([popup] {
        if (popup) popup->SetActive(false);
    });
}

vq::Routine ShareWithRewards::GiveRewardAnimated() {
    // Set before the first wait, so that OnShareCompleted turns away shares made while the popup
    // and coins are on screen.
    isAnimating = true;
    // A message still waiting to close would otherwise hide the reward popup.
    StopRoutine(messageRoutine_);
    // The reward is paid and saved now, with the share it pays for; the coins only show it. Paid
    // at the end of their flight, it was lost whenever the flight did not end: the window closed,
    // or PLAY hid the menu (and stopped this routine) while the share stayed counted.
    const int before = GameManager::Instance ? GameManager::Instance->totalCollectibles : 0;
    AddCollectibles(shareRewardAmount);
    if (rewardPopup) {
        rewardPopup->SetActive(true);
        bridge::SetLabel(rewardText, vq::Format("+{0} Collectibles!", shareRewardAmount));
        rewardPopup->transform().SetLocalScale(vq::Vector3(0.0f));
        vq::Tween::Scale(rewardPopup.Get(), vq::Vector3(1.0f), 0.3f).SetEase(vq::Ease::OutBack);
    }
    if (rewardSound) PlayUiSound(rewardSound);
    if (rewardParticles) rewardParticles->Play();
    co_await vq::WaitSeconds(0.5f);
    if (coinAnimationPrefab && collectiblesUITarget) co_await AnimateCoins(before);
    // Runs with or without coins and shows the manager's real total, replacing whatever running
    // number the flight last displayed.
    if (auto gm = GameManager::Instance) UpdateCollectiblesDisplay(gm->totalCollectibles);
    co_await vq::WaitSeconds(1.0f);
    if (rewardPopup) {
        vq::Ref<vq::SceneObject> popup = rewardPopup;
        vq::Tween::Scale(popup.Get(), vq::Vector3(0.0f), 0.2f).SetEase(vq::Ease::InBack).OnComplete([popup] {
            if (popup) popup->SetActive(false);
        });
    }
    isAnimating = false;
}

vq::Routine ShareWithRewards::AnimateCoins(int before) {
    const int coins = std::max(0, coinsToAnimate);
    // The reward is split into whole shares, and the remainder is counted once on top. A reward of
    // 50 over 8 coins gives 6 each and 2 left: 2 + 8 * 6 = 50.
    const int perCoin = coins > 0 ? shareRewardAmount / coins : 0;
    const int remainder = coins > 0 ? shareRewardAmount % coins : shareRewardAmount;
    std::vector<vq::Ref<vq::SceneObject>> flying;
    std::vector<vq::Vector2> starts;
    vq::Transform* parent = transform().parent();
    for (int i = 0; i < coins; ++i) {
        vq::Vector2 at = ScreenPointOf(coinSpawnPoint ? coinSpawnPoint.Get() : gameObject());
        vq::SceneObject* coin = vq::Instantiate(coinAnimationPrefab, vq::Vector3(at.x, at.y, 0.0f),
                                                vq::Quaternion(1.0f, 0.0f, 0.0f, 0.0f), parent);
        at += vq::Random::insideUnitCircle() * 50.0f;
        PlaceAt(coin, at);
        flying.emplace_back(coin);
        starts.push_back(at);
        // Spaces out the appearance of the coins; they all wait at their starts until the last one
        // is placed and then fly together.
        co_await vq::WaitSeconds(0.05f);
    }
    // The counters show the total growing toward its new value while the coins fly.
    float elapsed = 0.0f;
    // A duration of zero or less skips the flight and the division by it, and the coins are
    // removed at once.
    while (elapsed < animationDuration) {
        elapsed += vq::Time::deltaTime;
        float a = coinMovementCurve.Evaluate(elapsed / animationDuration);
        // The curve may run outside 0..1. The clamped value drives position, size and count, so a
        // coin does not overshoot its target or shrink below 0.3.
        float b = std::clamp(a, 0.0f, 1.0f);
        // Read again in each frame, so the coins follow the target if it moves during the flight.
        vq::Vector2 target = collectiblesUITarget ? ScreenPointOf(collectiblesUITarget.Get()) : vq::Vector2(0.0f);
        for (std::size_t i = 0; i < flying.size(); ++i) {
            if (!flying[i]) continue;
            PlaceAt(flying[i].Get(), starts[i] + b * (target - starts[i]));
            auto& t = flying[i]->transform();
            t.SetLocalScale(vq::Vector3(1.0f - 0.7f * b));
            t.Rotate(vq::Vector3(0.0f, 0.0f, vq::Time::deltaTime * 360.0f));
        }
        if (a > 0.5f && GameManager::Instance) {
            // Counting begins in the second half of the curve. With 50 over 8 coins and b = 0.75,
            // floor(4.5) = 4 gives 2 + 8 * 4 = 34, shown on top of the total from before the
            // payment.
            int running = remainder + coins * static_cast<int>(std::floor(b * static_cast<float>(perCoin)));
            UpdateCollectiblesDisplay(before + std::min(running, shareRewardAmount));
        }
        co_await vq::NextFrame();
    }
    for (auto& c : flying)
        if (c) vq::Destroy(c.Get());
}

// Changes and saves the total but no label; the display is left to UpdateCollectiblesDisplay.
// Without a manager nothing is added or stored.
void ShareWithRewards::AddCollectibles(int amount) {
    auto gm = GameManager::Instance;
    if (!gm) return;
    gm->totalCollectibles += amount;
    vq::Prefs::SetInt("TotalCollectibles", gm->totalCollectibles);
    vq::Prefs::Save();
}

// Takes the number to show rather than reading the total, because during the flight the labels lag
// behind the amount already paid.
void ShareWithRewards::UpdateCollectiblesDisplay(int n) {
    bridge::SetLabel(collectiblesText, std::to_string(n));
    auto gm = GameManager::Instance;
    if (gm && gm->totalCollectiblesText) bridge::SetLabel(gm->totalCollectiblesText, "Total: " + std::to_string(n));
    // The share button sits in the menu, whose own line shows the total: it follows too.
    if (gm && gm->isInMenu && gm->menuCollectiblesText)
        bridge::SetLabel(gm->menuCollectiblesText, vq::Format("Collectibles: {0}", n));
}
