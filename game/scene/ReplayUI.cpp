#include "game/run/GameManager.h"
#include "game/replay/GhostShip.h"
#include "platform/core/Engine.h"
#include "platform/storage/Prefs.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UiFactory.h"
#include "game/scene/GameTemplates.h"
#include "game/scene/RunReplays.h"
#include "game/scene/SceneKit.h"
#include "game/presentation/ScreenLayout.h"
#include "game/scene/UIKit.h"

namespace scene {

namespace {

vq::SceneObject* FindByName(std::string_view name) {
    for (vq::SceneObject* o : vq::Engine::Get().objects())
        if (o && !o->IsDestroyPending() && o->name == name) return o;
    return nullptr;
}

// A pale, see-through copy of the starter hull: it reads as "not really there" over any sky.
vq::SceneObject* BuildGhostModel(vq::SceneObject* parent) {
    static vq::MaterialPtr skin = Transparent({0.55f, 0.9f, 1.0f, 0.32f}, {0.3f, 0.8f, 1.0f}, 1.4f);
    auto* body = vq::SceneObject::Create("GhostModel", parent);
    // Where the ships' bodies sit: at the root's height it would sink half into the floor.
    body->transform().SetLocalPosition(kShipBodyLift);
    body->transform().SetLocalScale({kShipBodyScale, kShipBodyScale, kShipBodyScale});
    Part(body, "Hull", HullMesh(), skin, {.pos = {0, 0, 0}, .scale = {1.0f, 1.0f, 1.0f}});
    Part(body, "WingR", WingMesh(), skin, {.pos = {0.3f, -0.02f, -0.15f}, .scale = {1.0f, 1.0f, 1.0f}});
    Part(body, "WingL", WingMesh(), skin, {.pos = {-0.3f, -0.02f, -0.15f}, .scale = {-1.0f, 1.0f, 1.0f}});
    body->SetActive(false);
    return body;
}

// The playback's caption in a window: what is playing and which keys work it. Built in every scene
// (hidden outside playbacks) so that a playback's scene has exactly the objects of the recorded one.
class ReplayBanner : public vq::Behaviour {
public:
    vq::Text* label = nullptr;
    void LateUpdate() override {
        vq::replay::Player* p = ActiveReplay();
        const bool show = p && p->controlsTaken();
        if (label && label->gameObject()->activeSelf() != show) label->gameObject()->SetActive(show);
        if (!show || !label) return;
        std::string state = p->done() ? "END" : p->paused() ? "PAUSED" : (std::to_string(p->speed()) + "x");
        std::string text = "REPLAY " + state + "   P pause  2/4 speed  Home restart  Esc leave";
        if (label->text != text) label->text = text;
    }
};

}  // namespace

void BuildReplayUI(GameManager* gm) {
    using namespace scene::ui;
    // The ghost is built whether or not it will be shown, so a run's objects are the same with it
    // and without it.
    auto* ghostObj = vq::SceneObject::Create("GhostShip");
    auto* ghost = ghostObj->AddComponent<GhostShip>();
    ghost->visual = BuildGhostModel(ghostObj);
    ghost->enabledSetting = vq::Prefs::GetInt("ShowGhost", 1) != 0;
    if (!ActiveReplay()) ghost->path = BestGhostPath();

    vq::SceneObject* menu = FindByName("MainMenuPanel");
    if (!menu) return;
    // The canvas's layout (its Awake, which publishes the instance, waits for the end of the build).
    vq::Transform* canvas = menu->transform().parent();
    ScreenLayout* layout = canvas ? canvas->gameObject()->GetComponent<ScreenLayout>() : nullptr;
    auto arrange = [&](vq::Behaviour* c, Placement portrait, Placement landscape) {
        if (layout) layout->Arrange(vq::RectTransform::Of(c->gameObject()), portrait, landscape);
    };
    // Both belong to the button grid. Portrait: the row over PROFILE and QUIT, under the records.
    // Landscape: a fifth row under the right column's four.
    const vq::Vector2 bottom{0.5f, 0.0f}, right{1.0f, 0.5f};
    const vq::Color tile{0.16f, 0.2f, 0.38f, 0.92f};  // as the menu's buttons
    constexpr float kLandscapeRowY = 250.0f - 128.0f * 4;
    auto* watch = MakeButton(menu, {.name = "WatchBestRunButton", .caption = "WATCH BEST RUN", .size = {430, 120},
                                    .color = tile});
    if (vq::Text* caption = watch->GetLabel()) caption->fontSize = 38;
    // Landscape: a fifth row of the button columns.
    arrange(watch, {.anchor = kTop, .pos = {-225, -630}, .size = {430, 120}},
            {.anchor = right, .pos = {-690, kLandscapeRowY}, .size = {420, 120}});
    watch->onClick.AddListener([] { WatchBestRun(); });
    watch->gameObject()->SetActive(HasBestRun() && !ActiveReplay());

    // The switch looks like a menu button: a tile that takes the touch on its whole face, with the
    // check box on its left and the caption beside it.
    auto* toggle = vq::UiFactory::CreateToggle("GhostToggle", menu, "GHOST", {430, 120});
    vq::SceneObject* toggleObj = toggle->gameObject();
    // The face is the switch's own image (drawn under its children; no extra object in the scene).
    auto* face = toggleObj->AddComponent<vq::Image>();
    face->color = tile;
    face->SetRoundedRect(30);
    if (auto* box = toggleObj->transform().Find("Background"))
        vq::RectTransform::Of(box->gameObject())->Set({0, 0.5f}, {0, 0.5f}, {0, 0.5f}, {20, 0}, {80, 80});
    if (auto* caption = toggleObj->transform().Find("Label"))
        if (auto* t = caption->gameObject()->GetComponent<vq::Text>()) {
            t->fontSize = 38;
            t->fontStyle = vq::FontStyle::Bold;
            t->alignment = vq::TextAnchor::MiddleCenter;
            vq::RectTransform::Of(caption->gameObject())->Stretch(108, 0, 12, 0);
        }
    arrange(toggle, {.anchor = kTop, .pos = {225, -630}, .size = {430, 120}},
            {.anchor = right, .pos = {-250, kLandscapeRowY}, .size = {420, 120}});
    toggle->SetIsOnWithoutNotify(ghost->enabledSetting);
    // With no best run there is no ghost to switch: the switch waits with the watch button, so a new
    // player's menu has no lone tile beside an empty cell.
    toggleObj->SetActive(watch->gameObject()->activeSelf());
    vq::Ref<GhostShip> ref(ghost);
    toggle->onValueChanged.AddListener([ref](bool on) {
        vq::Prefs::SetInt("ShowGhost", on ? 1 : 0);
        vq::Prefs::Save();
        if (ref) ref.Get()->enabledSetting = on;
    });
    (void)gm;

    if (!canvas) return;
    auto* bannerObj = vq::SceneObject::Create("ReplayBanner", canvas->gameObject());
    auto* banner = bannerObj->AddComponent<ReplayBanner>();
    banner->label = Label(canvas->gameObject(), {.name = "ReplayBannerText",
                                                 .text = "REPLAY",
                                                 .size = 38,
                                                 .anchor = bottom,
                                                 .pos = {0, 60},
                                                 .box = {1040, 60},
                                                 .color = kGold,
                                                 .bold = true});
    arrange(banner->label, {.anchor = bottom, .pos = {0, 60}, .size = {1040, 60}},
            {.anchor = bottom, .pos = {0, 50}, .size = {1200, 60}});
    banner->label->gameObject()->SetActive(false);
}

}  // namespace scene
