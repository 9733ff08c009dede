#pragma once
// Small behaviours that only the scene's own objects use: visual spin, the chaser's rig, the
// explosion's flash, and the desktop keys of the maintenance commands.
#include "platform/core/Engine.h"
#include "platform/input/Input.h"

namespace scene {

// Turns its object about a local axis (asteroid rocks, decor rings, the collectible's gem).
class Spin : public vq::Behaviour {
public:
    vq::Vector3 axis{0, 1, 0};
    float degreesPerSecond = 45.0f;

protected:
    void Update() override;

private:
    // The frame's turn: the same frame after frame at a fixed step, so it is made again only when
    // the axis or the step changes (compared by their bits, so it is exactly what a new one would be).
    vq::Quaternion turn_{1, 0, 0, 0};
    vq::Vector3 turnAxis_{0, 0, 0};
    float turnDegrees_ = 0.0f;
    bool turnMade_ = false;
};

// Carries the chaser behind the ship: follows the ship's x and z (never its roll or pitch).
class FollowShipXZ : public vq::Behaviour {
public:
    vq::Ref<vq::SceneObject> ship;

protected:
    void LateUpdate() override;
};

// Shows the chaser's model only once it has come out of the distance (its local z above
// `visibleFromZ`): away (local z -12) it would otherwise stand in the menu camera's view.
class ShowWhenClose : public vq::Behaviour {
public:
    vq::Ref<vq::SceneObject> model;
    float visibleFromZ = -7.0f;

protected:
    void LateUpdate() override;
};

// Fades the explosion's light out over a short time, in real time (the crash may freeze the game).
class FlashFade : public vq::Behaviour {
public:
    float duration = 0.35f;

protected:
    void Start() override;
    void Update() override;

private:
    float startIntensity = 0.0f;
    float elapsed = 0.0f;
};

// The menu's line saying which controls are in use: it follows the device the player touched last.
class ControlSchemeLabel : public vq::Behaviour {
public:
    static const char* TextFor(vq::ControlScheme scheme);

protected:
    void Update() override;

private:
    int shown = -1;
};

// Desktop keys for the maintenance commands: F5 spawn the first pattern, F6 arrange the pattern
// list, F7 lay one track segment.
class MaintenanceKeys : public vq::Behaviour {
protected:
    void Update() override;
};

}  // namespace scene
