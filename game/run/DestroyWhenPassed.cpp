#include "game/run/DestroyWhenPassed.h"

#include "game/run/PlayerController.h"

void DestroyWhenPassed::Update() {
    auto ship = PlayerController::Instance;
    if (!ship || gameObject()->IsDestroyPending()) return;
    if (ship->transform().position().z - (transform().position().z + length) > distance) vq::Destroy(gameObject());
}
