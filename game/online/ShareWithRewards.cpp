#include "game/online/ShareWithRewards.h"

#include "game/audio/AudioManager.h"

#include <cmath>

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
double GameClock() { return vq::Time::timeAsDouble; }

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
    lastShareTime = vq::Prefs::GetFloat("LastShareTime", -cooldownTime);
    sharesToday = vq::Prefs::GetInt("SharesToday", 0);
    lastShareDate = vq::Prefs::GetString("LastShareDate", "");
}

void ShareWithRewards::SaveState() {
    vq::Prefs::SetFloat("LastShareTime", lastShareTime);
    vq::Prefs::SetInt("SharesToday", sharesToday);
    vq::Prefs::SetString("LastShareDate", lastShareDate);
    vq::Prefs::Save();
}

void ShareWithRewards::Start() {
    LoadState();
    if (rewardPopup) rewardPopup->SetActive(false);
    CheckDailyReset();
    RefreshOverlay();
    auto gm = GameManager::Instance;
    if (!collectiblesText && gm) collectiblesText = gm->collectiblesText;
    if (!coinSpawnPoint) coinSpawnPoint = gameObject();
    if (!collectiblesUITarget && collectiblesText) collectiblesUITarget = collectiblesText->gameObject();
}

void ShareWithRewards::CheckDailyReset() {
    std::string today = vq::Clock::TodayText();
    if (today != lastShareDate) {
        sharesToday = 0;
        lastShareDate = today;
        SaveState();
    }
}

bool ShareWithRewards::CanShareAt(double clock) {
    CheckDailyReset();
    if (sharesToday >= dailyShareLimit) return false;
    return clock - lastShareTime >= cooldownTime;
}

bool ShareWithRewards::CanShare() { return CanShareAt(GameClock()); }

void ShareWithRewards::RefreshOverlay() {
    if (!shareButton) return;
    if (cooldownOverlay) cooldownOverlay->SetActive(!CanShare());
}

void ShareWithRewards::Update() {
    if (!cooldownText) return;
    const double elapsed = GameClock() - lastShareTime;
    if (elapsed < cooldownTime) {
        double r = cooldownTime - elapsed;
        int minutes = static_cast<int>(std::floor(r / 60.0));
        int seconds = static_cast<int>(std::floor(std::fmod(r, 60.0)));
        bridge::SetLabel(cooldownText, vq::Format("Next share in: {0:00}:{1:00}", minutes, seconds));
    } else {
        std::string done = vq::Format("Shares today: {0}/{1}", sharesToday, dailyShareLimit);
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
    vq::Ref<ShareWithRewards> self(this);
    vq::ShareSheet::Open(c, [self](vq::ShareResult r, const std::string& target) {
        if (self) self->OnShareResult(r, target);
    });
    if (shareSound) PlayUiSound(shareSound);
    OnShareCompleted();
}

void ShareWithRewards::OnShareResult(vq::ShareResult result, const std::string& target) {
    vq::Log::Info(vq::Format("Share result: {0}, target: {1}", vq::ShareResultName(result), target));
    if (result != vq::ShareResult::Shared) return;
    if (auto tasks = TasksManager::Instance) tasks->UpdateProgressOfGoalType(GoalType::ShareTheGame, 1);
    OnShareCompleted();
}

void ShareWithRewards::OnShareCompleted() {
    if (isAnimating) return;
    // Whether this share earns the reward is decided on the state from before it is recorded:
    // afterwards the cooldown has always just begun.
    const double now = GameClock();
    const bool limitReached = [&] {
        CheckDailyReset();
        return sharesToday >= dailyShareLimit;
    }();
    const bool earns = CanShareAt(now);
    const double waited = now - lastShareTime;
    lastShareTime = static_cast<float>(now);
    sharesToday += 1;
    SaveState();
    if (earns) {
        StartRoutine(GiveRewardAnimated());
    } else if (limitReached) {
        ShowMessage("Daily share limit reached! Come back tomorrow.");
    } else {
        double r = std::max(0.0, cooldownTime - waited);
        int minutes = static_cast<int>(r / 60.0);
        int seconds = static_cast<int>(std::fmod(r, 60.0));
        ShowMessage(vq::Format("Please wait {0}:{1:00} before sharing again.", minutes, seconds));
    }
    RefreshOverlay();
}

void ShareWithRewards::ShowMessage(const std::string& text) {
    vq::Log::Info(text);
    if (!rewardPopup) return;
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
    vq::Ref<vq::SceneObject> popup = rewardPopup;
    vq::Tween::Scale(popup.Get(), vq::Vector3(0.0f), 0.2f).SetEase(vq::Ease::InBack).OnComplete([popup] {
        if (popup) popup->SetActive(false);
    });
}

vq::Routine ShareWithRewards::GiveRewardAnimated() {
    isAnimating = true;
    StopRoutine(messageRoutine_);
    if (rewardPopup) {
        rewardPopup->SetActive(true);
        bridge::SetLabel(rewardText, vq::Format("+{0} Collectibles!", shareRewardAmount));
        rewardPopup->transform().SetLocalScale(vq::Vector3(0.0f));
        vq::Tween::Scale(rewardPopup.Get(), vq::Vector3(1.0f), 0.3f).SetEase(vq::Ease::OutBack);
    }
    if (rewardSound) PlayUiSound(rewardSound);
    if (rewardParticles) rewardParticles->Play();
    co_await vq::WaitSeconds(0.5f);
    if (coinAnimationPrefab && collectiblesUITarget)
        co_await AnimateCoins();
    else
        AddCollectibles(shareRewardAmount);
    co_await vq::WaitSeconds(1.0f);
    if (rewardPopup) {
        vq::Ref<vq::SceneObject> popup = rewardPopup;
        vq::Tween::Scale(popup.Get(), vq::Vector3(0.0f), 0.2f).SetEase(vq::Ease::InBack).OnComplete([popup] {
            if (popup) popup->SetActive(false);
        });
    }
    isAnimating = false;
}

vq::Routine ShareWithRewards::AnimateCoins() {
    const int coins = std::max(0, coinsToAnimate);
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
        co_await vq::WaitSeconds(0.05f);
    }
    // The counters show the total growing toward its new value while the coins fly.
    const int before = GameManager::Instance ? GameManager::Instance->totalCollectibles : 0;
    float elapsed = 0.0f;
    while (elapsed < animationDuration) {
        elapsed += vq::Time::deltaTime;
        float a = coinMovementCurve.Evaluate(elapsed / animationDuration);
        float b = std::clamp(a, 0.0f, 1.0f);
        vq::Vector2 target = collectiblesUITarget ? ScreenPointOf(collectiblesUITarget.Get()) : vq::Vector2(0.0f);
        for (std::size_t i = 0; i < flying.size(); ++i) {
            if (!flying[i]) continue;
            PlaceAt(flying[i].Get(), starts[i] + b * (target - starts[i]));
            auto& t = flying[i]->transform();
            t.SetLocalScale(vq::Vector3(1.0f - 0.7f * b));
            t.Rotate(vq::Vector3(0.0f, 0.0f, vq::Time::deltaTime * 360.0f));
        }
        if (a > 0.5f && GameManager::Instance) {
            int running = remainder + coins * static_cast<int>(std::floor(b * static_cast<float>(perCoin)));
            UpdateCollectiblesDisplay(before + std::min(running, shareRewardAmount));
        }
        co_await vq::NextFrame();
    }
    AddCollectibles(shareRewardAmount);
    for (auto& c : flying)
        if (c) vq::Destroy(c.Get());
}

void ShareWithRewards::AddCollectibles(int amount) {
    auto gm = GameManager::Instance;
    if (!gm) return;
    gm->totalCollectibles += amount;
    vq::Prefs::SetInt("TotalCollectibles", gm->totalCollectibles);
    vq::Prefs::Save();
    UpdateCollectiblesDisplay(gm->totalCollectibles);
}

void ShareWithRewards::UpdateCollectiblesDisplay(int n) {
    bridge::SetLabel(collectiblesText, std::to_string(n));
    auto gm = GameManager::Instance;
    if (gm && gm->totalCollectiblesText) bridge::SetLabel(gm->totalCollectiblesText, "Total: " + std::to_string(n));
    // The share button sits in the menu, whose own line shows the total: it follows too.
    if (gm && gm->isInMenu && gm->menuCollectiblesText)
        bridge::SetLabel(gm->menuCollectiblesText, vq::Format("Collectibles: {0}", n));
}
