#pragma once
// Flies a ship forward and turns it slowly while the main menu is showing.
#include "platform/core/Engine.h"

class GameManager;

class MenuSpacecraftMover : public vq::Behaviour {
public:
    // "Movement Settings"
    float forwardSpeed = 10.0f;
    bool enableInMenuOnly = true;
    // "Visual Effects"
    bool enableSmoothRotation = true;
    float rotationSpeed = 30.0f;
    vq::Vector3 rotationAxis{0.0f, 1.0f, 0.0f};

protected:
    void Start() override;
    void Update() override;

private:
    vq::Ref<GameManager> gameManager;
};
