/*
 * Adds what surrounds the run: changing skies, lane markings, scene clean-up, the coin's flight to
 * its counter, safe areas and the menu's side panels. BuildPresentation drives it, making the
 * objects that need no canvas first and the canvas-bound ones after. Panels and buttons are found
 * by name, so the screens must already exist when it runs. GameSkies keeps one shared list of sky
 * materials, which the blender is given.
 */
#include "game/scene/Presentation.h"

#include "game/presentation/ButtonAnimationHandler.h"
#include "game/run/SceneCleanupManager.h"
#include "game/presentation/CollectibleUIAnimator.h"
#include "game/run/GameManager.h"
#include "game/presentation/LaneHighlighter.h"
#include "game/run/PositionDebugger.h"
#include "game/presentation/SafeArea.h"
#include "game/presentation/SkyboxTextureBlender.h"
#include "game/presentation/UIManager.h"
#include "platform/core/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UiFactory.h"
#include "platform/ui/UiTextures.h"
#include "game/scene/UIKit.h"

namespace scene {

namespace {

using namespace scene::ui;

// Adds the action beside the button's existing handlers and silently does nothing if the button is
// missing. A later BindMenuButton on the same button would remove it, since that clears the
// listeners first.
template <class F>
void OnClickOf(const char* buttonName, F action) {
    vq::SceneObject* o = FindAnyByName(buttonName);
    auto* b = o ? o->GetComponent<vq::Button>() : nullptr;
    if (b) b->onClick.AddListener(action);
}

// The coin that flies to the counter: a gold disc with a bright rim.
vq::ObjectTemplate CoinIconTemplate() {
    return {"CollectibleIcon", [] {
                auto* img = vq::UiFactory::CreateImage("CollectibleIcon", nullptr, kGold);
                img->texture = vq::UiTextures::Circle();
                // The disc, rim and shine all refuse raycasts, so a coin in flight cannot take a
                // touch meant for a button beneath it.
                img->SetRaycastTarget(false);
                vq::RectTransform::Of(img->gameObject())->Set(kTopRight, kTopRight, kCentre, {0, 0}, {72, 72});
                auto* rim = vq::UiFactory::CreateImage("Rim", img->gameObject(), {1.0f, 0.95f, 0.7f, 1.0f});
                rim->texture = vq::UiTextures::Ring(0.22f);
                rim->SetRaycastTarget(false);
                vq::RectTransform::Of(rim->gameObject())->Stretch();
                auto* shine = vq::UiFactory::CreateImage("Shine", img->gameObject(), {1.0f, 1.0f, 1.0f, 0.75f});
                shine->texture = vq::UiTextures::Circle();
                shine->SetRaycastTarget(false);
                vq::RectTransform::Of(shine->gameObject())->Set(kCentre, kCentre, kCentre, {-12, 12}, {20, 20});
                return img->gameObject();
            }};
}

void BuildSkyBlender() {
    auto* obj = vq::SceneObject::Create("SkyboxBlender");
    auto* blender = obj->AddComponent<SkyboxTextureBlender>();
    blender->skyboxMaterials = GameSkies();
    blender->transitionDuration = 2.0f;
}

void BuildCollectibleFlight(vq::SceneObject* canvasRoot) {
    // The counter's place directly on the canvas, anchored like the icon, over the coin counter of
    // the in-run panel (top right).
    auto* target = vq::UiFactory::CreateRect("CollectibleCounterTarget", canvasRoot);
    // The pivot is the centre, so the 72-unit square spans 64 to 136 units left of the canvas's
    // right edge and 36 to 108 below its top. If the coin counter moves, this position has to be
    // moved by hand.
    target->Set(kTopRight, kTopRight, kCentre, {-100, -72}, {72, 72});
    auto* anim = canvasRoot->AddComponent<CollectibleUIAnimator>();
    anim->collectibleIconPrefab = CoinIconTemplate();
    anim->targetUIElement = target;
    anim->uiCanvas = canvasRoot->GetComponent<vq::Canvas>();
}

void BuildPanelToggles(vq::SceneObject* canvasRoot) {
    // A panel missing from the scene leaves its field null. The shop and leaderboard panels are
    // handed over too, but their buttons get no handler here.
    auto* toggles = canvasRoot->AddComponent<UIManager>();
    toggles->ShipSelection = FindAnyByName("ShopPanel");
    toggles->Settings = FindAnyByName("SettingsPanel");
    toggles->profilepanel = FindAnyByName("ProfilePanel");
    toggles->leaderpanel = FindAnyByName("LeaderboardPanel");
    toggles->taskPanel = FindAnyByName("TasksPanel");
    // The click handlers outlive this function, so they hold a Ref and test it; a click after the
    // manager is gone does nothing.
    vq::Ref<UIManager> ref(toggles);
    OnClickOf("SettingsButton", [ref] {
        if (ref) ref->settingsopen();
    });
    OnClickOf("ProfileButton", [ref] {
        if (ref) ref->profile();
    });
    OnClickOf("TasksButton", [ref] {
        if (ref) ref->task();
    });
}

}  // namespace

const std::vector<vq::MaterialPtr>& GameSkies() {
    // Built on the first call and kept for the rest of the program, so every caller gets the same
    // materials and the returned reference stays valid across scene loads.
    static const std::vector<vq::MaterialPtr> skies = [] {
        std::vector<vq::MaterialPtr> s;
        s.push_back(vq::CreateProceduralSky({0.01f, 0.01f, 0.05f}, {0.16f, 0.06f, 0.26f}, {0.02f, 0.0f, 0.04f},
                                            {0.55f, 0.1f, 0.5f}, {0.05f, 0.35f, 0.6f}, 0.6f, 7.0f));
        // back() is the sky just added, so each name has to be set before the next push_back.
        s.back()->name = "Sky Violet Nebula";
        s.push_back(vq::CreateProceduralSky({0.0f, 0.02f, 0.05f}, {0.02f, 0.22f, 0.28f}, {0.0f, 0.04f, 0.05f},
                                            {0.05f, 0.55f, 0.5f}, {0.08f, 0.25f, 0.75f}, 0.5f, 19.0f));
        s.back()->name = "Sky Deep Teal";
        s.push_back(vq::CreateProceduralSky({0.04f, 0.0f, 0.01f}, {0.36f, 0.07f, 0.03f}, {0.06f, 0.01f, 0.0f},
                                            {0.8f, 0.25f, 0.05f}, {0.55f, 0.04f, 0.18f}, 0.45f, 31.0f));
        s.back()->name = "Sky Ember";
        s.push_back(vq::CreateProceduralSky({0.0f, 0.03f, 0.02f}, {0.24f, 0.24f, 0.07f}, {0.02f, 0.03f, 0.0f},
                                            {0.15f, 0.75f, 0.3f}, {0.85f, 0.65f, 0.15f}, 0.7f, 43.0f));
        s.back()->name = "Sky Aurora";
        return s;
    }();
    return skies;
}

// Either argument may be null: without a ship there is no PositionDebugger and the highlighter
// gets a null player, and without a manager the safe areas are skipped.
void BuildPresentation(GameManager* gm, vq::SceneObject* ship) {
    BuildSkyBlender();

    auto* lanes = vq::SceneObject::Create("LaneHighlighter");
    lanes->transform().SetPosition({0.0f, 0.03f, 0.0f});
    auto* highlighter = lanes->AddComponent<LaneHighlighter>();
    highlighter->playerTransform = ship;

    vq::SceneObject::Create("SceneCleanupManager")->AddComponent<SceneCleanupManager>();
    if (ship) ship->AddComponent<PositionDebugger>();

    vq::SceneObject* root = CanvasRoot();
    // The sky, lanes and clean-up made above stay in place; only the steps that need a canvas are
    // dropped.
    if (!root) {
        vq::Log::Error("The presentation needs the scene's canvas; the screen effects were not built");
        return;
    }
    // The menu and the in-run panel keep their controls clear of notches and rounded corners.
    if (gm) {
        // Each panel is checked by itself, so a missing one does not keep the other from being
        // fitted.
        for (vq::SceneObject* panel : {gm->mainMenuPanel.Get(), gm->gameUIPanel.Get()})
            if (panel) panel->AddComponent<SafeArea>();
    }
    BuildCollectibleFlight(root);
    BuildPanelToggles(root);
    vq::SceneObject::Create("ButtonAnimator")->AddComponent<ButtonAnimator>();
}

}  // namespace scene
