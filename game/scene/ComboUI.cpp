/*
 * Builds what the combo feature needs in the scene: the ComboSystem object with its sounds and
 * burst effect, and the panel that shows the combo. The panel's texts and timer bar are handed to
 * ComboSystem through its public fields, and the panel itself to the run manager as well. The
 * system is wired before the canvas is required, so a scene without one still gets combos. A
 * separate script command lets developers place a named obstacle pattern in a run.
 */
#include "game/scene/ComboUI.h"

#include "game/scene/DevTools.h"

#include "game/combos/ComboSystem.h"
#include "game/run/GameManager.h"
#include "game/run/ObstacleSpawner.h"
#include "platform/core/Log.h"
#include "platform/core/Time.h"
#include "platform/render/ParticleSystem.h"
#include "platform/script/Script.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiFactory.h"
#include "game/combos/ComboSounds.h"
#include "game/scene/UIKit.h"

namespace scene {

namespace {

using namespace scene::ui;

// Removes its object once its particle systems have played out (never before `minSeconds`, so a
// system that has not started yet is not taken for a finished one).
class RemoveWhenPlayedOut : public vq::Behaviour {
public:
    float minSeconds = 0.2f;

protected:
    void Update() override {
        elapsed += vq::Time::deltaTime;
        if (elapsed < minSeconds) return;
        // Both tests are needed: a system may have stopped while its last particles are still
        // alive, or be playing with none out yet. An object without particle systems goes as soon
        // as the minimum time is over.
        for (auto* ps : gameObject()->GetComponentsInChildren<vq::ParticleSystem>(true))
            if (ps->isPlaying() || ps->particleCount() > 0) return;
        vq::Destroy(gameObject());
    }

private:
    float elapsed = 0.0f;
};

// Makes a new burst object on each call; the remover on its root takes it away again, so the
// caller need not keep track of it.
vq::SceneObject* ComboBurst() {
    auto* o = vq::SceneObject::Create("ComboBurst");
    o->AddComponent<RemoveWhenPlayedOut>();
    // Lifted to the ship's body, which flies about half a unit over its root.
    auto* sparks = vq::SceneObject::Create("Sparks", o);
    sparks->transform().SetLocalPosition({0.0f, 0.6f, 0.0f});
    auto* ring = sparks->AddComponent<vq::ParticleSystem>();
    ring->main.duration = 0.5f;
    ring->main.loop = false;
    ring->main.startLifetime = 0.45f;
    ring->main.startSpeed = 7.0f;
    ring->main.startSize = 0.35f;
    ring->main.startColor = {1.0f, 0.85f, 0.25f, 1.0f};
    ring->main.maxParticles = 48;
    // With no steady rate the particles come from the burst alone.
    ring->emission.rateOverTime = 0.0f;
    ring->emission.SetBursts({vq::ParticleBurst{0.0f, 32, 1, 0.01f}});
    ring->shape.radius = 0.5f;
    ring->overLifetime.enabled = true;
    // The alpha ends at 0, so the sparks fade out instead of vanishing at the end of their life.
    ring->overLifetime.endColor = {1.0f, 0.3f, 1.0f, 0.0f};
    ring->overLifetime.endSize = 0.05f;
    return o;
}

}  // namespace

// Hands over the builder function without calling it; no burst is made here.
vq::ObjectTemplate ComboBurstTemplate() { return {"ComboBurst", ComboBurst}; }

// `gm` must not be null when there is a canvas, as the panel is stored in it at the end; without a
// canvas it is not touched.
void BuildComboUI(GameManager* gm) {
    vq::SceneObject* root = CanvasRoot();
    if (!root) {
        vq::Log::Error("The combo panel needs the scene's canvas; the combo system runs without it");
    }

    // An object of its own, not a child of the panel, so hiding the panel does not switch the
    // system off.
    auto* obj = vq::SceneObject::Create("ComboSystem");
    auto* combo = obj->AddComponent<ComboSystem>();
    const ComboSounds& sounds = SharedComboSounds();
    combo->comboStartSound = sounds.start;
    combo->comboIncreaseSound = sounds.increase;
    combo->comboBreakSound = sounds.breakOff;
    combo->nearMissSound = sounds.nearMiss;
    combo->comboParticlePrefab = ComboBurstTemplate();
    if (!root) return;

    // Top right, under the collectible counter (which ends 184 px below the top): the lanes start
    // well below it on a phone and beside it on a desktop screen.
    vq::SceneObject* panel = vq::UiFactory::CreateRect("ComboPanel", root)->gameObject();
    // Starts 200 px down, 16 below the counter, and is 220 high. From the panel's top the rows
    // take 12 to 56, 58 to 120 and 122 to 168, and the bar 172 to 208; a taller row needs the
    // others moved.
    vq::RectTransform::Of(panel)->Set(kTopRight, kTopRight, {1.0f, 1.0f}, {-24, -200}, {460, 220});
    auto* group = panel->AddComponent<vq::CanvasGroup>();
    // The panel lies over the play area and must not catch touches meant for what is beneath it.
    group->SetBlocksRaycasts(false);
    group->SetInteractable(false);
    Card(panel, {.name = "ComboCard",
                 .anchor = kCentre,
                 .pivot = kCentre,
                 .pos = {0, 0},
                 .size = {460, 220},
                 .color = kChip,
                 .radius = 30});
    combo->comboTypeText = Label(panel, {.name = "ComboTypeText",
                                         .text = "",
                                         .size = 36,
                                         .anchor = kTop,
                                         .pivot = {0.5f, 1.0f},
                                         .pos = {0, -12},
                                         .box = {440, 44},
                                         .align = vq::TextAnchor::MiddleCenter,
                                         .color = kCyan,
                                         .bold = true});
    combo->comboCountText = Label(panel, {.name = "ComboCountText",
                                          .text = "COMBO x0",
                                          .size = 54,
                                          .anchor = kTop,
                                          .pivot = {0.5f, 1.0f},
                                          .pos = {0, -58},
                                          .box = {440, 62},
                                          .align = vq::TextAnchor::MiddleCenter,
                                          .color = kGold,
                                          .bold = true});
    combo->comboMultiplierText = Label(panel, {.name = "ComboMultiplierText",
                                               .text = "Score x1.0",
                                               .size = 36,
                                               .anchor = kTop,
                                               .pivot = {0.5f, 1.0f},
                                               .pos = {0, -122},
                                               .box = {440, 46},
                                               .align = vq::TextAnchor::MiddleCenter,
                                               .color = kInk});

    // The window's remaining share: a bar that only shows (no handle, not draggable).
    vq::Slider* bar = vq::UiFactory::CreateSlider("ComboTimerBar", panel, {400, 36});
    vq::RectTransform::Of(bar->gameObject())->Set(kBottom, kBottom, {0.5f, 0.0f}, {0, 12}, {400, 36});
    bar->interactable = false;
    if (bar->handleRect) bar->handleRect->gameObject()->SetActive(false);
    for (auto* img : bar->gameObject()->GetComponentsInChildren<vq::Image>(true)) img->SetRaycastTarget(false);
    // Starts full without telling any listener of the bar that its value changed.
    bar->SetValueWithoutNotify(1.0f);
    combo->comboTimerBar = bar;
    // Stays unset if the slider has no fill part.
    if (bar->fillRect) combo->comboTimerFill = bar->fillRect->gameObject()->GetComponent<vq::Image>();

    combo->comboUIPanel = panel;
    // The run manager and the combo system hold the same object, so what one shows or hides is
    // shown or hidden for the other.
    gm->combopanel = panel;
    // Hidden last, when all of its parts are built and handed over.
    panel->SetActive(false);
}

// A second call finds the name taken and returns, so it may be called again.
void RegisterComboScriptCommands() {
    if (vq::ScriptCommands::Find("pattern")) return;
    // Works in two stages: the arguments are checked when the command is read, and the returned
    // action does the placing when it runs. It holds its own copy of the name, as `args` may be
    // gone by then.
    vq::ScriptCommands::Register("pattern", [](const std::vector<std::string>& args) -> vq::ScriptAction {
        // Like `command`, it places patterns (and their currency) at will: a developer tool.
        if (!DevTools()) throw vq::ScriptError("'pattern' is a developer tool: start velquor with --dev to use it");
        if (args.empty()) throw vq::ScriptError("usage: pattern NAME");
        std::string name;
        // Joins the words with single spaces, so a pattern name of several words needs no quotes:
        // "double" and "gate" give "double gate".
        for (const auto& w : args) name += (name.empty() ? "" : " ") + w;
        return [name](int) {
            // Looked up when the action runs, so it finds the spawner present at that moment.
            auto* spawner = vq::FindObjectOfType<ObstacleSpawner>(true);
            if (!spawner || !spawner->GetObstaclePatternSet() || !spawner->playerTransform)
                throw vq::ScriptError("pattern " + name + ": no obstacle spawner with a pattern set and a ship");
            for (const auto& p : spawner->GetObstaclePatternSet()->obstaclePatterns)
                if (p.name == name) {
                    // The number of children before and after shows whether anything was placed:
                    // 12 and still 12 is reported as an error.
                    const int before = spawner->transform().childCount();
                    spawner->SpawnObstaclePattern(p, 40.0f, false);
                    if (spawner->transform().childCount() == before)
                        throw vq::ScriptError("pattern " + name + ": nothing was placed (is a run going on?)");
                    // Stops at the first match; a later pattern of the same name is not reached.
                    return true;
                }
            throw vq::ScriptError("pattern " + name + ": the pattern set has no pattern of that name");
        };
    });
}

}  // namespace scene
