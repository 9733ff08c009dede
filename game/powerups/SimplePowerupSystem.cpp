/*
 * Keeps the timed state of three powerups: shield, speed boost and magnet. ActivatePowerup picks
 * one by name; the first pickup sets its flag and applies its effect, while another during that
 * time just restarts the timer, so durations do not add up. Each timer routine switches its own
 * powerup off when it runs out. ConsumeShield and CleanupPowerups end things early and therefore
 * have to stop the timers too. Flag, routine handle and visual of a powerup belong together and
 * must be changed together.
 */
#include "game/powerups/SimplePowerupSystem.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "game/run/PlayerController.h"
#include "platform/core/Mathf.h"
#include "platform/core/Time.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/MeshRenderer.h"

namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Clears the caller's own reference at once, whatever the moment at which the object itself goes.
// Loops that test the reference, such as the one in RotateMagnetVisual, end because of this, and a
// second call does nothing.
void DestroyIfLive(vq::Ref<vq::SceneObject>& obj) {
    if (obj) vq::Destroy(obj);
    obj.Reset();
}

}  // namespace

// Each call makes a new material, so recolouring one visual, as FlashAndDestroy does, leaves the
// others unchanged.
std::shared_ptr<vq::Material> SimplePowerupSystem::CreateTransparentMaterial(const vq::Color& color) {
    auto m = vq::Material::Create("Standard");
    m->SetFloat("_Mode", 3.0f);
    m->SetInt("_SrcBlend", 1);
    m->SetInt("_DstBlend", 10);
    // Without depth writes the shell does not hide what is drawn after it behind its surface.
    m->SetInt("_ZWrite", 0);
    m->DisableKeyword("_ALPHATEST_ON");
    m->EnableKeyword("_ALPHABLEND_ON");
    m->SetRenderQueue(3000);
    m->SetColor(color);
    return m;
}

void SimplePowerupSystem::RemoveCollider(vq::SceneObject* obj) {
    if (!obj) return;
    for (auto* c : obj->GetComponents<vq::Collider>()) {
        // Out of the physics world at once; the behaviour itself goes at the end of the frame.
        c->SetEnabled(false);
        vq::Destroy(c);
    }
}

void SimplePowerupSystem::Awake() {
    // The first live instance stays registered; a later one removes itself without touching
    // Instance.
    if (Instance && Instance.Get() != this) {
        vq::Log::Info("[POWERUP] Destroying duplicate SimplePowerupSystem");
        vq::Destroy(gameObject());
        return;
    }
    Instance = this;
}

void SimplePowerupSystem::Start() {
    // References that are already set are kept. If no ship is found, the shield and the magnet
    // still switch on but show no visual, and a speed boost does nothing.
    if (!player) player = vq::SceneObject::FindWithTag("Player");
    if (player && !playerController) playerController = player->GetComponent<PlayerController>();
}

void SimplePowerupSystem::OnDestroy() {
    // A duplicate being destroyed must not unregister the instance that is in use.
    if (Instance.Get() == this) Instance.Reset();
    DestroyIfLive(activeShieldVisual);
    DestroyIfLive(activeSpeedEffect);
    DestroyIfLive(activeMagnetVisual);
    for (auto& v : flashingVisuals) DestroyIfLive(v);
    flashingVisuals.clear();
}

void SimplePowerupSystem::OnApplicationPause(bool paused) {
    // A pause ends the running powerups for good; the call with false on resuming restores
    // nothing.
    if (paused && Instance.Get() == this) CleanupPowerups();
}

void SimplePowerupSystem::ActivatePowerup(const std::string& powerupType) {
    const std::string name = Lower(powerupType);
    if (name == "shield")
        ShieldPowerup();
    else if (name == "speed" || name == "speedboost" || name == "speed boost")
        SpeedBoostPowerup();
    else if (name == "magnet")
        MagnetPowerup();
    else
        vq::Log::Warning("[POWERUP] Unknown powerup type: " + powerupType);
}

// ---------------------------------------------------------------- shield

void SimplePowerupSystem::ShieldPowerup() {
    if (hasShield) {
        // The old timer has to go first, or it would end the renewed shield early: renewed at half
        // its duration, the shield would last just the remaining half. The visual is already there
        // and is kept.
        StopRoutine(activeShieldCoroutine);
    } else {
        hasShield = true;
        BuildShieldVisual();
    }
    activeShieldCoroutine = StartRoutine(ShieldTimer());
    shieldEndsAt_ = vq::Time::time + shieldDuration;
}

void SimplePowerupSystem::BuildShieldVisual() {
    if (!player) return;
    vq::Transform* ship = &player->transform();
    if (shieldVisualPrefab) {
        vq::SceneObject* v = vq::Instantiate(shieldVisualPrefab, ship);
        if (v) v->transform().SetLocalPosition({0, 0, 0});
        activeShieldVisual = v;
        return;
    }
    vq::SceneObject* sphere = vq::Primitives::Create(vq::PrimitiveType::Sphere);
    sphere->name = "ShieldVisual";
    sphere->transform().SetParent(ship, false);
    sphere->transform().SetLocalPosition({0, 0, 0});
    sphere->transform().SetLocalScale({2, 2, 2});
    if (auto* r = sphere->GetComponent<vq::MeshRenderer>())
        r->SetMaterial(CreateTransparentMaterial({0.0f, 1.0f, 1.0f, 0.3f}));
    // The sphere moves with the ship and is larger than the fallback's unit scale, so its collider
    // could touch hazards and pickups before the ship does.
    RemoveCollider(sphere);
    activeShieldVisual = sphere;
}

vq::Routine SimplePowerupSystem::ShieldTimer() {
    co_await vq::WaitSeconds(shieldDuration);
    hasShield = false;
    DestroyIfLive(activeShieldVisual);
    // The routine is about to finish, so its handle is emptied and a later StopRoutine has no
    // finished routine to act on.
    activeShieldCoroutine = {};
}

// Returns true once per shield: the flag is cleared before anything else, so a second hit in the
// same frame gets false.
bool SimplePowerupSystem::ConsumeShield() {
    if (!hasShield) return false;
    hasShield = false;
    // A consumed shield's timer must never end a later shield.
    StopRoutine(activeShieldCoroutine);
    activeShieldCoroutine = {};
    if (activeShieldVisual) {
        // The visual moves from activeShieldVisual to this list. A new shield picked up during the
        // blink can then build its own visual, and CleanupPowerups and OnDestroy still find the
        // old one.
        flashingVisuals.push_back(activeShieldVisual);
        StartRoutine(FlashAndDestroy(activeShieldVisual));
        activeShieldVisual.Reset();
    }
    return true;
}

// The reference is taken by value because the routine outlives the call, and ConsumeShield resets
// its own reference right after starting it.
vq::Routine SimplePowerupSystem::FlashAndDestroy(vq::Ref<vq::SceneObject> obj) {
    if (!obj) co_return;
    auto* renderer = obj->GetComponent<vq::MeshRenderer>();
    if (!renderer) {
        vq::Destroy(obj);
        co_return;
    }
    // The renderer can be destroyed during the waits below, so it is held as a reference that can
    // be tested after each of them. Three blinks of 0.1 seconds white and 0.1 seconds original
    // take about 0.6 seconds.
    vq::Ref<vq::MeshRenderer> r(renderer);
    const vq::Color original = r->material()->color();
    for (int i = 0; i < 3; ++i) {
        if (!r) break;
        r->material()->SetColor(vq::Color::White());
        co_await vq::WaitSeconds(0.1f);
        if (!r) break;
        r->material()->SetColor(original);
        co_await vq::WaitSeconds(0.1f);
    }
    if (obj) vq::Destroy(obj);
    // Entries whose object has already gone are dropped as well, among them visuals destroyed
    // above for lack of a renderer.
    std::erase_if(flashingVisuals, [&](const vq::Ref<vq::SceneObject>& v) { return !v || v == obj; });
}

// ---------------------------------------------------------------- speed boost

void SimplePowerupSystem::SpeedBoostPowerup() {
    if (!playerController) return;
    // A renewed boost restarts the timer without adding the amount again: a speed of 25 with an
    // amount of 10 stays at 35 and does not become 45. The timer takes the amount off once, so it
    // must be added once.
    if (hasSpeedBoost) {
        StopRoutine(activeSpeedCoroutine);
    } else {
        hasSpeedBoost = true;
        isSpeedBoosted = true;
        playerController->forwardSpeed += speedBoostAmount;
        if (speedEffectPrefab && player) activeSpeedEffect = vq::Instantiate(speedEffectPrefab, &player->transform());
    }
    activeSpeedCoroutine = StartRoutine(SpeedBoostTimer());
    speedEndsAt_ = vq::Time::time + speedBoostDuration;
}

vq::Routine SimplePowerupSystem::SpeedBoostTimer() {
    if (auto pc = PlayerController::Instance) pc->SetSprintingAnimation(true);
    co_await vq::WaitSeconds(speedBoostDuration);
    if (auto pc = PlayerController::Instance) pc->SetSprintingAnimation(false);
    hasSpeedBoost = false;
    isSpeedBoosted = false;
    if (playerController) {
        // The amount comes off the speed of this moment, so a difficulty step taken meanwhile stays.
        playerController->forwardSpeed -= speedBoostAmount;
        // The floor keeps the ship moving: a speed of 12 less an amount of 10 would leave 2 and
        // becomes 5.
        if (playerController->forwardSpeed < 5.0f) playerController->forwardSpeed = 5.0f;
    }
    DestroyIfLive(activeSpeedEffect);
    activeSpeedCoroutine = {};
}

// Expects the speed without the boost. During a boost, a new base of 30 with an amount of 10 gives
// 40, and the timer later brings it back to 30. Without a boost nothing is written, so the caller
// has to set forwardSpeed itself.
void SimplePowerupSystem::UpdateBaseSpeed(float newSpeed) {
    if (isSpeedBoosted && playerController) playerController->forwardSpeed = newSpeed + speedBoostAmount;
}

// ---------------------------------------------------------------- magnet

void SimplePowerupSystem::MagnetPowerup() {
    if (hasMagnet) {
        StopRoutine(activeMagnetCoroutine);
    } else {
        hasMagnet = true;
        BuildMagnetVisual();
        // A pull routine notices that its magnet has ended when it next resumes. If a new magnet
        // sets the flag before that, the old routine would carry on beside the new one and pull
        // everything twice per frame.
        StopRoutine(magnetPullCoroutine);
        magnetPullCoroutine = StartRoutine(MagnetEffect());
    }
    activeMagnetCoroutine = StartRoutine(MagnetTimer());
    magnetEndsAt_ = vq::Time::time + magnetDuration;
}

void SimplePowerupSystem::BuildMagnetVisual() {
    if (!player) return;
    vq::Transform* ship = &player->transform();
    if (magnetVisualPrefab) {
        vq::SceneObject* v = vq::Instantiate(magnetVisualPrefab, ship);
        if (v) v->transform().SetLocalPosition({0, 0, 0});
        activeMagnetVisual = v;
        return;
    }
    vq::SceneObject* ring = vq::SceneObject::Create("MagnetVisual", player.Get());
    ring->transform().SetLocalPosition({0, 0, 0});
    auto material = CreateTransparentMaterial({1.0f, 0.0f, 0.0f, 0.5f});
    for (int i = 0; i < 12; ++i) {
        // Twelve blocks 30 degrees apart close the circle at radius 2; block 3, for example, sits
        // at 90 degrees, at about (0, 0, 2).
        float a = vq::Mathf::Deg2Rad * 30.0f * static_cast<float>(i);
        vq::SceneObject* block = vq::Primitives::Create(vq::PrimitiveType::Cube);
        block->transform().SetParent(&ring->transform(), false);
        block->transform().SetLocalPosition({2.0f * std::cos(a), 0.0f, 2.0f * std::sin(a)});
        block->transform().SetLocalScale({0.3f, 0.1f, 0.3f});
        // This needs the parent and the position set above, since the direction to the ring's
        // centre depends on both.
        block->transform().LookAt(ring->transform().position());
        if (auto* r = block->GetComponent<vq::MeshRenderer>()) r->SetMaterial(material);
        RemoveCollider(block);
    }
    activeMagnetVisual = ring;
    // An old spin routine that has not resumed since its ring went away would find the new ring in
    // activeMagnetVisual and turn it as well, doubling the speed. The new routine tests the same
    // reference, so it is assigned before the start.
    StopRoutine(magnetSpinCoroutine);
    magnetSpinCoroutine = StartRoutine(RotateMagnetVisual());
}

vq::Routine SimplePowerupSystem::RotateMagnetVisual() {
    while (activeMagnetVisual) {
        activeMagnetVisual->transform().Rotate(vq::Vector3(0, 1, 0), 90.0f * vq::Time::deltaTime, vq::Space::Self);
        co_await vq::NextFrame();
    }
    magnetSpinCoroutine = {};
}

vq::Routine SimplePowerupSystem::MagnetEffect() {
    while (hasMagnet && player) {
        const vq::Vector3 centre = player->transform().position();
        // Filling the same member vector each frame lets its storage be reused.
        vq::Physics::OverlapSphere(centre, magnetRange, overlapScratch);
        for (vq::Collider* c : overlapScratch) {
            vq::SceneObject* o = c->gameObject();
            if (!o || !o->CompareTag("Collectible")) continue;
            vq::Transform& t = o->transform();
            vq::Vector3 p = t.position();
            float d = glm::length(centre - p);
            // The pull grows as the object gets nearer: half of magnetPullSpeed at half the range,
            // and nearly all of it next to the ship.
            float step = magnetPullSpeed * (1.0f - d / magnetRange) * vq::Time::deltaTime;
            p = vq::Mathf::MoveTowards(p, centre, step);
            p.y += std::sin(vq::Time::time * 5.0f) * 0.02f;
            t.SetPosition(p);
        }
        co_await vq::NextFrame();
    }
    magnetPullCoroutine = {};
}

vq::Routine SimplePowerupSystem::MagnetTimer() {
    co_await vq::WaitSeconds(magnetDuration);
    // Clearing the flag is what ends MagnetEffect, and emptying the visual's reference ends the
    // spin; both routines finish when they next resume.
    hasMagnet = false;
    DestroyIfLive(activeMagnetVisual);
    activeMagnetCoroutine = {};
}

// ---------------------------------------------------------------- clean-up

void SimplePowerupSystem::CleanupPowerups() {
    // The boost's timer is stopped below, so the clean-up takes its amount and its animation off
    // itself; otherwise the ship keeps the boost's speed for the rest of the run.
    if (isSpeedBoosted && playerController) {
        // This has to come before isSpeedBoosted is cleared below, because that flag tells whether
        // the amount is still in the speed.
        playerController->forwardSpeed -= speedBoostAmount;
        if (playerController->forwardSpeed < 5.0f) playerController->forwardSpeed = 5.0f;
    }
    if (hasSpeedBoost)
        if (auto pc = PlayerController::Instance) pc->SetSprintingAnimation(false);
    // Stopped routines do not reach their own last lines, so the handles, flags and visuals they
    // would have cleared are reset here by hand.
    StopAllRoutines();
    activeShieldCoroutine = {};
    activeSpeedCoroutine = {};
    activeMagnetCoroutine = {};
    magnetPullCoroutine = {};
    magnetSpinCoroutine = {};
    hasShield = false;
    hasSpeedBoost = false;
    hasMagnet = false;
    isSpeedBoosted = false;
    DestroyIfLive(activeShieldVisual);
    DestroyIfLive(activeSpeedEffect);
    DestroyIfLive(activeMagnetVisual);
    // Their blink was stopped with the routines above.
    for (auto& v : flashingVisuals) DestroyIfLive(v);
    flashingVisuals.clear();
}

// The end times are not reset when a powerup ends early, so the flag decides whether they count.
// The lower bound of zero covers a moment when the end time has passed but the timer routine has
// not yet resumed.
float SimplePowerupSystem::TimeLeft(bool on, float endsAt) { return on ? std::max(0.0f, endsAt - vq::Time::time) : 0.0f; }
