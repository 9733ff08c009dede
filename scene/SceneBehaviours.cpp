/*
 * Small behaviours that run each frame on scene objects: spinning, following the ship, showing a
 * model, fading a light, naming the controls and reading the maintenance keys. They act through
 * their own object or a pointer set from outside, and several return early when what they need is
 * absent.
 */
#include "scene/SceneBehaviours.h"

#include "platform/core/Mathf.h"
#include "platform/core/Time.h"
#include "platform/input/Input.h"
#include "platform/render/Light.h"
#include "platform/ui/Text.h"
#include "scene/GameScene.h"

namespace scene {

void Spin::Update() { transform().Rotate(axis, degreesPerSecond * vq::Time::deltaTime, vq::Space::Self); }

// Copies x and z but keeps this object's own height, so a jump of the ship does not lift it.
void FollowShipXZ::LateUpdate() {
    if (!ship) return;
    vq::Vector3 s = ship->transform().position();
    vq::Vector3 p = transform().position();
    transform().SetPosition({s.x, p.y, s.z});
}

void ShowWhenClose::LateUpdate() {
    if (!model) return;
    // The chaser (this object's parent) carries the local z the chase routine moves.
    vq::Transform* chaser = transform().parent();
    const float z = chaser ? chaser->localPosition().z : transform().localPosition().z;
    const bool show = z > visibleFromZ;
    if (model->activeSelf() != show) model->SetActive(show);
}

void FlashFade::Start() {
    if (auto* l = GetComponent<vq::Light>()) startIntensity = l->intensity;
}

// Runs on unscaled time, so the flash fades even while the game's time scale is zero. With a
// duration of 0.5, an elapsed 0.125 leaves 75% of the intensity; the clamp then holds it at zero.
void FlashFade::Update() {
    auto* l = GetComponent<vq::Light>();
    if (!l) return;
    elapsed += vq::Time::unscaledDeltaTime;
    l->intensity = startIntensity * (1.0f - vq::Mathf::Clamp01(elapsed / duration));
}

const char* ControlSchemeLabel::TextFor(vq::ControlScheme scheme) {
    switch (scheme) {
        case vq::ControlScheme::Keyboard: return "Keyboard: arrows steer and jump, Esc pauses";
        case vq::ControlScheme::Gamepad: return "Gamepad: stick or d-pad steers, A jumps, Start pauses";
        case vq::ControlScheme::Touch: break;
    }
    return "Touch: swipe to steer, jump and slide";
}

void ControlSchemeLabel::Update() {
    const int scheme = static_cast<int>(vq::Input::controlScheme());
    // The text is assigned only when the scheme changes, not on each frame.
    if (scheme == shown) return;
    shown = scheme;
    if (auto* t = GetComponent<vq::Text>()) t->text = TextFor(vq::Input::controlScheme());
}

void MaintenanceKeys::Update() {
    if (vq::Input::GetKeyDown(vq::KeyCode::F5)) RunMaintenanceCommand("SpawnObstaclePattern");
    if (vq::Input::GetKeyDown(vq::KeyCode::F6)) RunMaintenanceCommand("ArrangeObstaclePatternList");
    if (vq::Input::GetKeyDown(vq::KeyCode::F7)) RunMaintenanceCommand("SpawnPlatforms");
}

}  // namespace scene
