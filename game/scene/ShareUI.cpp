// The share button's parts: the cooldown overlay with its countdown, the reward pop-up, the coin
// template of the reward flight, and the toast the desktop share sheet shows.
#include "game/run/EngineBridge.h"
#include "game/run/GameManager.h"
#include "game/online/ShareWithRewards.h"
#include "platform/core/Time.h"
#include "platform/services/ShareSheet.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UiFactory.h"
#include "game/scene/OnlineUI.h"
#include "game/presentation/ScreenLayout.h"
#include "game/scene/UIKit.h"

namespace scene {

namespace {

using namespace ui;

// A short message near the bottom of the screen that hides itself after two seconds.
class ShareToast : public vq::Behaviour {
public:
    vq::Ref<vq::Text> label;
    void Show(const std::string& text) {
        bridge::SetLabel(label, text);
        gameObject()->SetActive(true);
        hideAt_ = vq::Time::realtimeAsDouble + 2.0;
    }

protected:
    void Update() override {
        if (vq::Time::realtimeAsDouble >= hideAt_) gameObject()->SetActive(false);
    }
    void OnDestroy() override { vq::ShareSheet::SetToastPresenter(nullptr); }

private:
    double hideAt_ = 0.0;
};

vq::ObjectTemplate CoinTemplate() {
    return {"AnimatedCoin", [] {
                auto* img = vq::UiFactory::CreateImage("AnimatedCoin", nullptr, {1.0f, 0.92156863f, 0.015686275f, 1.0f}, 25);
                vq::RectTransform::Of(img->gameObject())->SetSizeDelta({50, 50});
                return img->gameObject();
            }};
}

}  // namespace

void BuildShareUI(GameManager* gm) {
    vq::SceneObject* root = CanvasRoot();
    vq::SceneObject* buttonObj = vq::SceneObject::Find("ShareButton");
    if (!root || !buttonObj) return;
    auto* share = buttonObj->AddComponent<ShareWithRewards>();
    if (auto* b = buttonObj->GetComponent<vq::Button>()) {
        share->shareButton = b;
        vq::Ref<ShareWithRewards> ref(share);
        bridge::ReplaceClickHandlers(vq::Ref<vq::Button>(b), [ref] {
            if (ref) ref->ShareGame();
        });
    }
    // The overlay covers the button while sharing is not allowed; the countdown sits on it.
    vq::SceneObject* overlay = Card(buttonObj, {.name = "ShareCooldownOverlay", .color = {0.02f, 0.02f, 0.06f, 0.72f},
                                                .radius = 30})
                                   ->gameObject();
    vq::RectTransform::Of(overlay)->Stretch();  // the button's size differs with the window's shape
    share->cooldownOverlay = overlay;
    // The caption moves up to leave the lower half of the button to the countdown, with a clear gap
    // between the two lines and between each line and the button's edge (sat on the lower edge, the
    // status line read as crammed in).
    if (auto* caption = buttonObj->transform().Find("Text")) {
        auto* rt = vq::RectTransform::Of(caption->gameObject());
        rt->SetAnchoredPosition(rt->anchoredPosition + vq::Vector2(0, 24.0f));
    }
    // As large as the captions: it must stay readable on the smallest phones.
    share->cooldownText = Label(buttonObj, {.name = "ShareCooldownText", .text = "", .size = 38,
                                            .anchor = kBottom, .pivot = kBottom, .pos = {0, 10}, .box = {420, 44},
                                            .color = kCyan});
    // "Next share in: 04:59" is a little wider than the smallest button face at full size.
    share->cooldownText->minFontSize = 36;

    // The reward and the "please wait" messages: in the free band over the track, clear of every
    // control (portrait: between the upper buttons and PLAY, above the ship; landscape: under the
    // records in the left column), and never catching the pointer, so a tap meant for the menu is
    // not lost while it shows.
    auto* popupCard = Card(root, {.name = "ShareRewardPopup", .pos = {0, 10}, .size = {720, 230},
                                  .color = {0.08f, 0.1f, 0.22f, 0.96f}, .radius = 36});
    popupCard->SetRaycastTarget(false);
    vq::SceneObject* popup = popupCard->gameObject();
    share->rewardText = Label(popup, {.name = "ShareRewardText", .text = "", .size = 48, .box = {680, 200},
                                      .color = kGold, .bold = true});
    if (auto* layout = root->GetComponent<ScreenLayout>())
        layout->Arrange(vq::RectTransform::Of(popup), {.pos = {0, 10}, .size = {720, 230}},
                        {.anchor = {0.0f, 0.5f}, .pos = {420, -250}, .size = {720, 230}});
    share->rewardPopup = popup;
    // Hidden from the start: the share button's own start hides it too, but a scene that starts
    // straight into a run (PLAY AGAIN) never shows the menu, that start never comes, and the empty
    // card would stay over the track all run.
    popup->SetActive(false);
    share->coinAnimationPrefab = CoinTemplate();
    if (gm && gm->menuCollectiblesText) share->collectiblesUITarget = gm->menuCollectiblesText->gameObject();

    vq::SceneObject* toastObj =
        Card(root, {.name = "ShareToast", .anchor = kBottom, .pos = {0, 640}, .size = {760, 90},
                    .color = {0.02f, 0.03f, 0.08f, 0.92f}})
            ->gameObject();
    auto* toast = toastObj->AddComponent<ShareToast>();
    toast->label = Label(toastObj, {.name = "ShareToastText", .text = "", .size = 36, .box = {740, 80}, .color = kInk});
    // Portrait: above the menu's buttons. Landscape: low over the track, clear of the button column.
    if (auto* layout = root->GetComponent<ScreenLayout>())
        layout->Arrange(vq::RectTransform::Of(toastObj), {.anchor = kBottom, .pos = {0, 640}, .size = {760, 90}},
                        {.anchor = kBottom, .pos = {0, 90}, .size = {760, 90}});
    toastObj->SetActive(false);
    vq::Ref<ShareToast> toastRef(toast);
    vq::ShareSheet::SetToastPresenter([toastRef](const std::string& text) {
        if (toastRef) toastRef->Show(text);
    });
}

}  // namespace scene
