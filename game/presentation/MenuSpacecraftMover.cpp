/*
 * Each frame moves the object along world Z and, in the menu only, turns it about a world axis;
 * with enableInMenuOnly off, the forward flight also goes on outside the menu.
 */
#include "game/presentation/MenuSpacecraftMover.h"

#include "game/run/GameManager.h"
#include "platform/core/Time.h"

void MenuSpacecraftMover::Start() { gameManager = GameManager::Instance; }

void MenuSpacecraftMover::Update() {
    if (!gameManager) return;
    if (enableInMenuOnly && !gameManager->isInMenu) return;
    const float dt = vq::Time::deltaTime;
    transform().Translate(vq::Vector3(0.0f, 0.0f, 1.0f) * forwardSpeed * dt, vq::Space::World);
    if (enableSmoothRotation && gameManager->isInMenu) transform().Rotate(rotationAxis, rotationSpeed * dt, vq::Space::World);
}
