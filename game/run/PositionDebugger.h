#pragma once
// On the ship: reports a change of its height that no jump explains (a warning) and pins it to 0
// while the menu shows.
#include "platform/core/Engine.h"

class PlayerController;

class PositionDebugger : public vq::Behaviour {
protected:
    void Start() override;
    void Update() override;

private:
    float lastY_ = 0.0f;
    bool hasWarned_ = false;
    bool wasJumping_ = false;
    // The ship's controller beside it, found again only while there is none (not every frame).
    vq::Ref<PlayerController> controller_;
};
