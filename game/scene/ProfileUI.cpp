// The profile panel: the player's name in a text field and a submit button; opened by the menu's
// "ProfileButton".
#include "game/run/EngineBridge.h"
#include "game/online/VelquorLeaderboard.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UiFactory.h"
#include "game/scene/OnlineUI.h"
#include "game/scene/UIKit.h"

namespace scene {

// Builds the panel, hands its field, submit button and root to the leaderboard component, and
// wires only opening and closing itself. SAVE gets no handler here.
void BuildProfileUI() {
    using namespace ui;
    vq::SceneObject* root = CanvasRoot();
    // Built in the same scene build as the leaderboard, before it has woken and published itself.
    vq::Ref<VelquorLeaderboard> lb(vq::FindObjectOfType<VelquorLeaderboard>(true));
    // The leaderboard component must therefore be created first; without it, or without a canvas,
    // there is no profile panel at all.
    if (!root || !lb) return;
    vq::SceneObject* panel = Stretched("ProfilePanel", root);
    Dim(panel, {0.0f, 0.0f, 0.03f, 0.9f});
    vq::SceneObject* card = Card(panel, {.name = "ProfileCard", .size = {900, 680}})->gameObject();
    Label(card, {.name = "ProfileTitle", .text = "YOUR NAME", .size = 60, .anchor = kTop, .pivot = kTop,
                 .pos = {0, -40}, .box = {800, 90}, .color = kGold, .bold = true});
    Label(card, {.name = "ProfileHint", .text = "Shown on the leaderboard", .size = 38, .anchor = kTop, .pivot = kTop,
                 .pos = {0, -130}, .box = {800, 50}, .color = kCyan});
    auto* field = vq::UiFactory::CreateInputField("UsernameInput", card, "Enter a name", {760, 120});
    vq::RectTransform::Of(field->gameObject())->Set(kCentre, kCentre, kCentre, {0, 20}, {760, 120});
    field->characterLimit = 24;
    // The two buttons sit 400 units apart and are 360 wide, which leaves a gap of 40 and makes the
    // pair 760 wide, the same as the text field.
    auto* submit = MakeButton(card, {.name = "SubmitButton", .caption = "SAVE", .anchor = kBottom, .pos = {-200, 90},
                                     .size = {360, 120}, .color = kGo});
    auto* cancel = MakeButton(card, {.name = "ProfileCloseButton", .caption = "CLOSE", .anchor = kBottom,
                                     .pos = {200, 90}, .size = {360, 120}});
    lb->usernameInput = field;
    lb->submitButton = submit;
    lb->profilePanel = panel;
    // The handlers run long after this function returns, so they hold Refs and check them before
    // use.
    vq::Ref<vq::SceneObject> p(panel);
    bridge::ReplaceClickHandlers(cancel, [p] {
        if (p) p->SetActive(false);
    });
    if (auto* open = vq::SceneObject::Find("ProfileButton")) {
        if (auto* b = open->GetComponent<vq::Button>()) {
            vq::Ref<VelquorLeaderboard> ref = lb;
            bridge::ReplaceClickHandlers(vq::Ref<vq::Button>(b), [p, ref] {
                if (!p) return;
                p->SetActive(true);
                // Each opening puts the stored name back, so text typed earlier but not saved is
                // dropped. Setting it without notifying keeps this refill from being reported as
                // an edit by the player.
                if (ref && ref->usernameInput) ref->usernameInput->SetTextWithoutNotify(ref->username);
            });
        }
    }
    panel->SetActive(false);
}

}  // namespace scene
