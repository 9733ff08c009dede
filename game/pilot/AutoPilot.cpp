/*
 * Steers the live ship by planning afresh on one in twelve frames of active play. A replan gathers
 * the enabled colliders near the ship, copies the controller into a ship model and state, and
 * hands them all to Search. No plan is kept between replans, so later decisions are worked out
 * again from the scene as it then stands.
 */
#include "game/pilot/AutoPilot.h"

#include "game/run/GameManager.h"
#include "game/run/ObstacleSpawner.h"
#include "game/run/PlayerController.h"
#include "platform/anim/Animator.h"
#include "platform/physics/Collider.h"

namespace pilot {

void AutoPilot::Tick() {
    auto gm = GameManager::Instance;
    auto pc = PlayerController::Instance;
    if (!gm || !pc || gm->isInMenu || gm->isGameOver || gm->isPaused || !pc->enabled()) return;
    if (frame_++ % 12 != 0) return;
    auto spawner = gm->GetObstacleSpawner();
    if (!spawner) return;
    const float shipZ = pc->transform().position().z;
    std::vector<Hazard> hazards;
    float endZ = shipZ + 12.0f;
    for (auto* c : spawner->transform().children()) {
        vq::SceneObject* o = c->gameObject();
        if (o->IsDestroyPending() || o->CompareTag("Collectible") || o->CompareTag("Powerup") ||
            !o->activeInHierarchy())
            continue;
        auto* col = o->GetComponent<vq::Collider>();
        if (!col || !col->enabled()) continue;
        auto b = col->bounds();
        // StepModel tests hazards up to 4 units behind the ship, so one just passed still counts.
        if (b.max().z < shipZ - 4.0f || b.min().z > shipZ + 60.0f) continue;
        hazards.push_back(HazardOf(*o, *col));
        // Plan to 3 units past the farthest hazard, within 60: a far edge 20 ahead gives 23.
        endZ = std::max(endZ, std::min(b.max().z + 3.0f, shipZ + 60.0f));
    }
    if (hazards.empty()) return;  // open track ahead: nothing to plan
    ShipModel model = ModelOf(*pc);
    ShipState s = ReadLiveShip(*pc);
    ++replans_;
    auto plan = Search(model, s, hazards, endZ, 12, std::nullopt, 20000);
    if (!plan) {
        ++failures_;
        return;
    }
    // Only a decision for frame 0 is due now; a later one is left to the next replan.
    if (plan->actions.empty() || plan->actions.front().first != 0) return;
    switch (plan->actions.front().second) {
        case Act::Left: pc->SwipeLeft(); break;
        case Act::Right: pc->SwipeRight(); break;
        case Act::Jump: pc->Jump(); break;
        case Act::Slide: pc->SwipeDown(); break;
        case Act::None: break;
    }
}

}  // namespace pilot
