#pragma once
// On the ship: reports a change of its height that no jump explains (a warning) and pins it to 0
// while the menu shows.
#include "platform/core/Engine.h"

class PositionDebugger : public vq::Behaviour {
protected:
    void Start() override;
    void Update() override;

private:
    float lastY_ = 0.0f;
    bool hasWarned_ = false;
    bool wasJumping_ = false;
};
