/*
 * Steers the ship like a player who looks at the track only now and then. Tick runs once a frame,
 * and when a look is due it has Replan read the scene and search for a list of timed moves.
 * Between looks it carries that list out blindly, fumbling some moves by chance, so hazards that
 * come into sight meanwhile are not reacted to until the next look.
 */
#include "tools/lab/SkilledPilot.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "game/pilot/Pilot.h"
#include "game/powerups/SimplePowerupPickup.h"
#include "game/run/GameManager.h"
#include "game/run/ObstacleSpawner.h"
#include "game/run/PlayerController.h"
#include "game/scene/GameTemplates.h"
#include "game/scene/PowerupTemplates.h"
#include "platform/anim/Animator.h"
#include "platform/physics/Collider.h"

namespace lab {


// The pilot draws from a generator of its own, so its fumbles do not shift the game's random
// numbers.
SkilledPilot::SkilledPilot(Skill skill, unsigned seed) : skill_(std::move(skill)), rng_(seed * 2654435761u + 17u) {}

void SkilledPilot::Tick() {
    auto gm = GameManager::Instance;
    auto pc = PlayerController::Instance;
    if (!gm || !pc || gm->isInMenu || gm->isGameOver || gm->isPaused || !pc->enabled()) return;
    // Counts only frames in which the ship is being played, so time in the menu or a pause does
    // not bring the next look closer.
    const long frame = frame_++;
    if (frame >= nextLook_) {
        Replan();
        planStart_ = frame;
        // A reaction of 0.35 seconds is 42 frames at 120 a second. A reaction of 0 is held at 12
        // frames, a tenth of a second.
        nextLook_ = frame + std::max(12L, std::lround(skill_.reaction * 120.0));
    }
    const long at = frame - planStart_;
    for (const auto& [when, a] : plan_) {
        if (when != at) continue;
        auto act = static_cast<pilot::Act>(a);
        // With an error rate of 0.2, about one move in ten is left out and one in ten is swapped
        // for another. A rate of 0 draws no random number at all.
        if (skill_.errorRate > 0 && std::uniform_real_distribution<double>(0, 1)(rng_) < skill_.errorRate) {
            // A fumble: half the time the move is not made, otherwise another one is.
            if (std::uniform_int_distribution<int>(0, 1)(rng_) == 0) continue;
            const pilot::Act others[] = {pilot::Act::Left, pilot::Act::Right, pilot::Act::Jump, pilot::Act::Slide};
            pilot::Act wrong = act;
            while (wrong == act) wrong = others[std::uniform_int_distribution<int>(0, 3)(rng_)];
            act = wrong;
        }
        switch (act) {
            case pilot::Act::Left: pc->SwipeLeft(); break;
            case pilot::Act::Right: pc->SwipeRight(); break;
            case pilot::Act::Jump: pc->Jump(); break;
            case pilot::Act::Slide: pc->SwipeDown(); break;
            case pilot::Act::None: break;
        }
    }
}

// Relies on Tick having checked that the game manager and the player exist. The old plan is
// dropped first, so each early return leaves the ship without moves until the next look.
void SkilledPilot::Replan() {
    plan_.clear();
    auto gm = GameManager::Instance;
    auto pc = PlayerController::Instance;
    auto spawner = gm->GetObstacleSpawner();
    if (!spawner) return;
    const float shipZ = pc->transform().position().z;
    const float sight = static_cast<float>(skill_.lookAhead);
    std::vector<pilot::Hazard> hazards;
    std::optional<pilot::Goal> goal;
    float goalZ = 0;
    bool goalIsPickup = false;
    float endZ = shipZ + 12.0f;
    for (auto* c : spawner->transform().children()) {
        vq::SceneObject* o = c->gameObject();
        if (o->IsDestroyPending() || !o->activeInHierarchy()) continue;
        auto* col = o->GetComponent<vq::Collider>();
        if (!col || !col->enabled()) continue;
        auto b = col->bounds();
        if (b.max().z < shipZ - 4.0f || b.min().z > shipZ + sight) continue;
        auto* pickup = o->GetComponent<SimplePowerupPickup>();
        const bool collectible = o->CompareTag("Collectible");
        if (pickup || collectible) {
            // The nearest pickup ahead is worth more than any collectible.
            float z = o->transform().position().z;
            if (z < shipZ + 3.0f || (pickup && !pickup->IsCollectable())) continue;
            // A pickup 25 units ahead replaces a collectible at 10, and a collectible found later
            // at 5 does not replace it. Between two of the same sort the nearer one wins.
            bool better = !goal || (pickup && !goalIsPickup) || ((pickup != nullptr) == goalIsPickup && z < goalZ);
            if (!better) continue;
            vq::Vector3 at = o->transform().position();
            if (pickup) {
                at.y = scene::kPickupHeight;
                // The goal spans the pickup's whole bobbing range, since its height at this moment
                // says little about its height on arrival.
                vq::Vector3 bob(0, pickup->bobHeight, 0);
                goal = pilot::Goal{at - bob, at + bob, scene::kPickupRadius};
            } else {
                goal = pilot::Goal{at, at, scene::kCollectibleRadius};
            }
            goalZ = z;
            goalIsPickup = pickup != nullptr;
            continue;
        }
        hazards.push_back(pilot::HazardOf(*o, *col));
        // The search has to reach 3 units past the last hazard but not beyond sight: from z 100
        // with a sight of 25, a hazard ending at 120 gives 123, and one ending at 124 gives 125.
        endZ = std::max(endZ, std::min(b.max().z + 3.0f, shipZ + sight));
    }
    if (hazards.empty() && !goal) return;
    pilot::ShipModel model = pilot::ModelOf(*pc);
    pilot::ShipState s = pilot::ReadLiveShip(*pc);

    std::optional<pilot::Plan> plan;
    // A detour for a pickup or a collectible in another lane, as long as it keeps clear of every
    // hazard in sight (the searches are most of the lab's time: a goal in the ship's lane needs none).
    if (goal && std::fabs(goal->low.x - s.targetX) > 1.0f && goalZ < shipZ + 30.0f) {
        float goalEnd = std::max(endZ, goalZ + goal->radius + 3.0f);
        plan = pilot::SearchTaking(model, s, hazards, *goal, goalEnd, 12, std::nullopt, 1500);
    }
    // Also reached when the detour search found nothing, so that a goal out of reach does not cost
    // the ship its dodge.
    if (!plan && !hazards.empty()) plan = pilot::Search(model, s, hazards, endZ, 12, std::nullopt, 20000);
    if (!plan) return;
    // The frame offsets count from this look, which is why Tick sets planStart_ to the current
    // frame right after the call.
    for (const auto& [f, a] : plan->actions) plan_.emplace_back(f, static_cast<int>(a));
}

}  // namespace lab
