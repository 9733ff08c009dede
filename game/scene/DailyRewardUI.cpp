// The daily reward panel: seven day tiles, the claim button, the countdown, and its manager.
#include "game/progression/DailyRewardsManager.h"
#include "game/scene/GameAudio.h"
#include "platform/core/Time.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiFactory.h"
#include "game/scene/ProgressionKit.h"
#include "game/scene/ProgressionUI.h"
#include "game/scene/UIKit.h"

namespace scene {

namespace {

using namespace scene::ui;

// The claim burst: gold sparks flying out of the claimed tile and fading.
class ClaimBurst : public vq::Behaviour {
protected:
    void Update() override {
        elapsed += vq::Time::deltaTime;
        const float k = std::min(elapsed / 0.7f, 1.0f);
        vq::Transform& t = transform();
        for (int i = 0; i < t.childCount(); ++i) {
            vq::SceneObject* spark = t.GetChild(i)->gameObject();
            const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(t.childCount());
            vq::RectTransform::Of(spark)->SetAnchoredPosition({std::cos(a) * 190.0f * k, std::sin(a) * 190.0f * k});
            if (auto* img = spark->GetComponent<vq::Image>()) img->color.a = 1.0f - k;
        }
    }

private:
    float elapsed = 0.0f;
};

vq::SceneObject* BuildClaimBurst() {
    auto* root = vq::UiFactory::CreateRect("ClaimBurst", nullptr)->gameObject();
    vq::RectTransform::Of(root)->SetSizeDelta({10, 10});
    for (int i = 0; i < 10; ++i) {
        auto* spark = vq::UiFactory::CreateImage("Spark", root, {1.0f, 0.85f, 0.3f, 1.0f}, 14);
        spark->SetRaycastTarget(false);
        vq::RectTransform::Of(spark->gameObject())->SetSizeDelta({28, 28});
    }
    root->AddComponent<ClaimBurst>();
    return root;
}

// A tick drawn from two rounded bars.
vq::SceneObject* CheckMark(vq::SceneObject* parent) {
    auto* badge = Card(parent, {.name = "ClaimedMark",
                                .anchor = kTopRight,
                                .pivot = {0.5f, 0.5f},
                                .pos = {-22, -22},
                                .size = {64, 64},
                                .color = {0.1f, 0.72f, 0.42f, 1.0f},
                                .radius = 32});
    badge->SetRaycastTarget(false);
    auto bar = [&](vq::Vector2 pos, vq::Vector2 size, float degrees) {
        auto* b =
            Card(badge->gameObject(), {.name = "Tick", .pos = pos, .size = size, .color = {1, 1, 1, 1}, .radius = 4});
        b->SetRaycastTarget(false);
        b->transform().SetLocalEulerAngles({0, 0, degrees});
    };
    bar({-8, -4}, {8, 22}, 40.0f);
    bar({7, 2}, {8, 36}, -38.0f);
    return badge->gameObject();
}

}  // namespace

void BuildDailyRewardUI() {
    vq::SceneObject* canvas = CanvasRoot();
    if (!canvas) return;
    // The manager's object spans the screen: pop-ups and bursts are its children, drawn over the panel.
    vq::SceneObject* root = Stretched("DailyRewards", canvas);
    progression::ModalPanel m =
        progression::BuildModalPanel(root, "DailyReward", "DAILY REWARD", {1000, 1000}, {1.0f, 0.82f, 0.3f, 1.0f});
    auto* rewards = root->AddComponent<DailyRewardsManager>();
    rewards->dailyRewardsPanel = m.panel;
    rewards->closeButton = m.close;
    // The close button is bound by the manager at start (it hides the panel).
    m.close->onClick.RemoveAllListeners();

    rewards->timerText = Label(m.card, {.name = "DailyRewardTimerText",
                                        .text = "",
                                        .size = 40,
                                        .anchor = kTop,
                                        .pivot = {0.5f, 1.0f},
                                        .pos = {0, -162},
                                        .box = {800, 56},
                                        .color = kCyan});
    // Four tiles on the first row, three on the second (day 7 is the big one), each row centred, with
    // gaps that still show on the smallest phones (28 units: 9 pixels at a 360-pixel short side).
    constexpr float kTileW = 222.0f, kBigTileW = 250.0f, kTileH = 220.0f, kGap = 28.0f;
    constexpr float kRowY[2] = {-345.0f, -345.0f - kTileH - 30.0f};
    for (int i = 0; i < DailyRewardsManager::kDays; ++i) {
        const bool firstRow = i < 4;
        const float rowWidth = firstRow ? 4 * kTileW + 3 * kGap : 2 * kTileW + kBigTileW + 2 * kGap;
        const int col = firstRow ? i : i - 4;
        const float w = i == 6 ? kBigTileW : kTileW;
        const float x = -rowWidth * 0.5f + static_cast<float>(col) * (kTileW + kGap) + w * 0.5f;
        const float y = kRowY[firstRow ? 0 : 1];
        // As wide as "collectibles" needs at a readable size.
        const vq::Vector2 size{w, kTileH};
        std::string n = std::to_string(i + 1);
        auto* day = MakeButton(m.card, {.name = "DailyRewardDay" + n + "Button",
                                        .caption = "DAY " + n,
                                        .anchor = kTop,
                                        .pos = {x, y},
                                        .size = size,
                                        .color = {1, 1, 1, 1}});
        day->interactable = false;
        day->colors.disabledColor = {1, 1, 1, 1};
        if (vq::Text* caption = day->GetLabel()) {
            caption->fontSize = 38;
            caption->color = {0.08f, 0.08f, 0.14f, 1.0f};
            vq::RectTransform::Of(caption->gameObject())->Set(kTop, kTop, {0.5f, 1.0f}, {0, -18}, {kTileW - 16, 50});
        }
        rewards->dayButtons[static_cast<std::size_t>(i)] = day;
        rewards->rewardTexts[static_cast<std::size_t>(i)] =
            Label(day->gameObject(), {.name = "RewardText",
                                      .text = "",
                                      .size = 58,
                                      .pos = {0, -8},
                                      .box = {kTileW - 16, 80},
                                      .color = {0.1f, 0.06f, 0.02f, 1.0f},
                                      .bold = true});
        Label(day->gameObject(), {.name = "RewardUnit",
                                  .text = "collectibles",
                                  .size = 36,
                                  .anchor = kBottom,
                                  .pivot = {0.5f, 0.0f},
                                  .pos = {0, 14},
                                  .box = {kTileW - 16, 44},
                                  .color = {0.15f, 0.12f, 0.1f, 0.9f}});
        rewards->claimedMarks[static_cast<std::size_t>(i)] = CheckMark(day->gameObject());
    }
    rewards->claimButton = MakeButton(m.card, {.name = "DailyRewardClaimButton",
                                               .caption = "CLAIM",
                                               .anchor = kBottom,
                                               .pos = {0, 120},
                                               .size = {500, 120},
                                               .color = kGo});
    rewards->claimEffectPrefab = vq::ObjectTemplate{"ClaimBurst", BuildClaimBurst};
    // The pop-up rises a little in the band between the tiles and CLAIM, so it covers no control, and
    // goes with the panel when the panel is closed.
    rewards->popupParent = m.card;
    rewards->popupPosition = {0, 500.0f - 775.0f};
    rewards->popupSize = {900, 80};
    rewards->popupRise = 25.0f;
    rewards->claimSound = GameEffect("powerup");

    vq::Ref<DailyRewardsManager> ref(rewards);
    progression::BindMenuButton("DailyRewardButton", [ref] {
        if (ref) ref->ShowPanel();
    });
}

}  // namespace scene
