/*
 * Keeps two text lines on the in-run panel in step with the time left on the powerups and on the
 * critical condition. BuildRunStatusHud creates the labels, hidden, and the behaviour that drives
 * them. From then on Update reads the times each frame and reduces them to whole seconds. Only
 * when those differ from the last ones shown does it format a line and hand it to Show, where an
 * empty line hides its label.
 */
#include "game/scene/RunStatusHud.h"

#include <cmath>

#include "game/powerups/SimplePowerupSystem.h"
#include "game/run/PlayerCollisionHandler.h"
#include "game/run/PlayerController.h"
#include "game/scene/UIKit.h"
#include "platform/ui/Text.h"

namespace {
// Whole seconds, rounded up: "1s" until the very end, never "0s" while still on.
int Seconds(float left) { return static_cast<int>(std::ceil(left)); }
// What a line shows for a time left: its whole seconds, 0 when off (the lines leave it out).
int Shown(float left) { return left > 0.0f ? Seconds(left) : 0; }

// Writes only on a difference, so a label that already matches is left untouched. An empty text
// switches off the label's whole object, not just its words.
void Show(const vq::Ref<vq::Text>& label, const std::string& text) {
    if (!label) return;
    if (label->text != text) label->text = text;
    const bool on = !text.empty();
    if (label->gameObject()->activeSelf() != on) label->gameObject()->SetActive(on);
}
}  // namespace

std::string RunStatusHud::PowerupLine(float shield, float boost, float magnet) {
    std::string line;
    // Adds one entry, with two spaces before it unless it comes first: times of 2.1, 4.0 and 0
    // give "SHIELD 3s  BOOST 4s".
    auto add = [&](const char* name, float left) {
        if (left <= 0.0f) return;
        if (!line.empty()) line += "  ";
        line += std::string(name) + " " + std::to_string(Seconds(left)) + "s";
    };
    add("SHIELD", shield);
    add("BOOST", boost);
    add("MAGNET", magnet);
    return line;
}

std::string RunStatusHud::CriticalLine(float left) {
    // Short: in a portrait window it shares its row with the combo card.
    return left > 0.0f ? "CRITICAL! " + std::to_string(Seconds(left)) + "s" : std::string();
}

void RunStatusHud::Update() {
    auto ps = SimplePowerupSystem::Instance;
    const float shield = ps ? ps->ShieldTimeLeft() : 0.0f, boost = ps ? ps->SpeedBoostTimeLeft() : 0.0f,
                magnet = ps ? ps->MagnetTimeLeft() : 0.0f;
    auto pc = PlayerController::Instance;
    // The second half repeats the lookup every frame while the ship has no handler, so one added
    // later is still found.
    if (pc != ship_ || (pc && !handler_)) {
        ship_ = pc;
        handler_ = pc ? pc->GetComponent<PlayerCollisionHandler>() : nullptr;
    }
    // As GetComponent answers: a handler on its way out counts as none.
    const float critical = handler_ && !handler_->IsDestroyPending() ? handler_->CriticalTimeLeft() : 0.0f;
    const std::array<int, 3> powerups{Shown(shield), Shown(boost), Shown(magnet)};
    // Whole seconds are compared: 6.9 and 6.1 both count as 7, so no string is built between them.
    // On the first pass shown_ is false, which forces both labels to be written even if the stored
    // zeros already match.
    if (!shown_ || powerups != shownPowerups_) Show(powerupText, PowerupLine(shield, boost, magnet));
    if (!shown_ || Shown(critical) != shownCritical_) Show(criticalText, CriticalLine(critical));
    shownPowerups_ = powerups;
    shownCritical_ = Shown(critical);
    shown_ = true;
}

namespace scene {

void BuildRunStatusHud() {
    using namespace ui;
    vq::SceneObject* hud = FindAnyByName("GamePanel");
    if (!hud) return;
    const vq::Vector2 topLeft{0.0f, 1.0f};
    // The behaviour sits on the panel because Show deactivates the label objects; on one of those
    // it would stop updating and could not bring the label back.
    auto* status = hud->AddComponent<RunStatusHud>();
    status->powerupText = Label(hud, {.name = "PowerupStatusText",
                                      .text = "",
                                      .size = 36,
                                      .anchor = topLeft,
                                      .pivot = topLeft,
                                      .pos = {30, -246},
                                      .box = {700, 48},
                                      .align = vq::TextAnchor::MiddleLeft,
                                      .color = kCyan,
                                      .bold = true});
    status->criticalText = Label(hud, {.name = "CriticalStatusText",
                                       .text = "",
                                       .size = 36,
                                       .anchor = topLeft,
                                       .pivot = topLeft,
                                       .pos = {30, -298},
                                       .box = {420, 48},
                                       .align = vq::TextAnchor::MiddleLeft,
                                       .color = {1.0f, 0.3f, 0.3f, 1.0f},
                                       .bold = true});
    for (vq::Text* t : {status->powerupText.Get(), status->criticalText.Get()}) {
        t->horizontalOverflow = vq::HorizontalWrapMode::Overflow;
        t->shadow = true;
        t->gameObject()->SetActive(false);
    }
}

}  // namespace scene
