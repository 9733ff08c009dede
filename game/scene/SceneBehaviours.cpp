/*
 * Drives small per-frame effects on scene objects, from a steady spin to a fading light and a line
 * of help text. The classes work independently and share no state. Those that depend on where
 * another object stands run in LateUpdate, after the frame's Update calls have moved things. Spin
 * and ControlSchemeLabel remember what they last worked from and redo it only on a change.
 */
#include "game/scene/SceneBehaviours.h"

#include <cstring>

#include "platform/core/Mathf.h"
#include "platform/core/Screen.h"
#include "platform/core/Time.h"
#include "platform/input/Input.h"
#include "platform/render/Light.h"
#include "platform/ui/Text.h"
#include "game/scene/MaintenanceCommands.h"

namespace scene {

void Spin::Update() {
    // Spinning parts are meshes without colliders: only seen.
    if (!vq::Screen::drawn) return;
    // Rotate(axis, degrees, Space::Self) written out, with the turn kept: a field of rocks spins
    // at as many speeds, more than a shared memo of recent turns holds.
    const float degrees = degreesPerSecond * vq::Time::deltaTime;
    // At 45 degrees per second and a fixed step of 1/60 s the turn is 0.75 degrees every frame, so
    // the kept quaternion is reused.
    if (!turnMade_ || std::memcmp(&degrees, &turnDegrees_, sizeof degrees) != 0 ||
        std::memcmp(&axis, &turnAxis_, sizeof axis) != 0) {
        turn_ = vq::Mathf::AngleAxis(degrees, axis);
        turnDegrees_ = degrees;
        turnAxis_ = axis;
        turnMade_ = true;
    }
    vq::Transform& t = transform();
    // Multiplying on the right turns about the object's own axis. Normalizing keeps rounding
    // errors from piling up over many frames and distorting the rotation.
    t.SetLocalRotation(glm::normalize(t.localRotation() * turn_));
}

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
    // Without a parent the object's own z is tested. With the default limit, -6.5 shows the model
    // and exactly -7 still hides it.
    const float z = chaser ? chaser->localPosition().z : transform().localPosition().z;
    const bool show = z > visibleFromZ;
    if (model->activeSelf() != show) model->SetActive(show);
}

void FlashFade::Start() {
    if (auto* l = GetComponent<vq::Light>()) startIntensity = l->intensity;
}

void FlashFade::Update() {
    auto* l = GetComponent<vq::Light>();
    if (!l) return;
    elapsed += vq::Time::unscaledDeltaTime;
    // With the default 0.35 s, the light is at half strength after 0.175 s; the clamp then holds
    // it at 0 instead of letting it go negative.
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
