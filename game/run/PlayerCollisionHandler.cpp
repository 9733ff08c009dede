/*
 * Sorts each trigger contact into ignored, collected or hazard, and passes a hazard through the
 * protections in a fixed order: invulnerability, shield, critical condition. Two timed routines
 * set a flag, wait and clear it, and HandleContact reads those flags on the next contact. Their
 * handles let a new period replace an old one. After the fatal hit, hasCollided closes the handler
 * until a run starts or the component is started or enabled again.
 */
#include "game/run/PlayerCollisionHandler.h"

#include "platform/core/Time.h"
#include <algorithm>
#include "game/run/RunEvents.h"

#include "game/run/ChaseController.h"
#include "game/audio/AudioManager.h"
#include "game/run/EngineBridge.h"
#include "game/run/GameManager.h"
#include "game/powerups/ShieldImpactEffect.h"
#include "game/powerups/SimplePowerupPickup.h"
#include "game/powerups/SimplePowerupSystem.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/Mathf.h"

void PlayerCollisionHandler::Awake() {
    // Joined at once: a run that starts in the scene's first frame is announced before any Start.
    RunEvents::Get().runStarted.Subscribe(this, [this](const RunStarted&) { ResetCollision(); });
}

void PlayerCollisionHandler::Start() {
    hasCollided = false;
    vq::Log::Info("[COLLISION] PlayerCollisionHandler initialized");
    animator = bridge::FindAnimatorInChildren(gameObject());
}

void PlayerCollisionHandler::OnEnable() { hasCollided = false; }

void PlayerCollisionHandler::OnTriggerEnter(vq::Collider& other) { HandleContact(bridge::ColliderObject(other)); }

void PlayerCollisionHandler::HandleContact(vq::SceneObject* o) {
    if (!o) return;
    auto gm = GameManager::Instance;
    // The manager is optional throughout; without one, the menu test is skipped.
    if (hasCollided || (gm && gm->isInMenu)) return;

    // Either the tag or the component marks a pickup, so one that lacks its tag is still left
    // alone.
    if (o->CompareTag("Powerup") || o->GetComponent<SimplePowerupPickup>()) return;

    if (o->CompareTag("Collectible")) {
        // Taken out of play before it is handed over, so that it cannot be touched again while it
        // is being counted.
        o->SetActive(false);
        bridge::DisableCollider(o);
        if (gm)
            gm->CollectItem(o);
        else
            vq::Destroy(o);
        return;
    }

    // Sliding excuses only a SmallHurdle; an Obstacle or Asteroid counts as a hit in any pose.
    bool sliding = bridge::CurrentStateName(animator, 0) == "Slide";
    vq::Log::Info(vq::Format("[COLLISION] Is Sliding: {0}", sliding));

    bool hazard = o->CompareTag("Asteroid") || o->CompareTag("Obstacle") || (o->CompareTag("SmallHurdle") && !sliding);
    if (!hazard) return;

    // Tested before the shield, so a hit in this period does not spend a shield. It does not
    // lengthen the period either.
    if (hasIFrame) {
        CrashEffect(o, true);
        return;
    }
    // The test itself spends the shield, so it must stay behind the checks above.
    if (auto powerups = SimplePowerupSystem::Instance; powerups && powerups->ConsumeShield()) {
        CrashEffect(o, true);
        // The absorbed hit throws the hazards around the ship aside.
        ShieldImpactEffect::CreateImpactEffect(transform().position());
        // Stopping first leaves one routine in charge of hasIFrame; an older one still waiting
        // would clear the flag in the middle of the new period.
        StopRoutine(iframeRoutine);
        iframeRoutine = StartRoutine(InvulnerabilityRoutine());
        return;
    }
    if (IsCriticalCondition) {
        // Set before the hit is announced, so that further contacts are already ignored while the
        // listeners run.
        hasCollided = true;
        // The run ends with this hit: the recovery must not run on behind the game-over panel (the
        // chaser retreating, "ShieldsUp" playing).
        StopRoutine(criticalRoutine);
        RunEvents::Get().playerHit.Publish({.shielded = false, .fatal = true});
        if (gm) gm->OnPlayerCollision(o);
        return;
    }
    // The first unprotected hit starts both periods. Without the second of invulnerability,
    // another hazard touched at the same moment would already be the fatal one.
    CrashEffect(o, false);
    StopRoutine(criticalRoutine);
    criticalRoutine = StartRoutine(CriticalConditionRoutine());
    StopRoutine(iframeRoutine);
    iframeRoutine = StartRoutine(InvulnerabilityRoutine());
}

void PlayerCollisionHandler::CrashEffect(vq::SceneObject* hazard, bool shielded) {
    RunEvents::Get().playerHit.Publish({.shielded = shielded, .fatal = false});
    // The position is read and the hit published while the hazard still exists; it is destroyed
    // last. Each effect is skipped if its manager or asset is missing.
    vq::Vector3 at = hazard->transform().position();
    auto gm = GameManager::Instance;
    if (gm && gm->explosionPrefab) {
        if (auto* copy = vq::Instantiate(gm->explosionPrefab, at, vq::Mathf::Identity())) vq::Destroy(copy, 2.0f);
    }
    if (gm && gm->explosionSound) {
        if (auto source = gm->GetAudioSource()) bridge::PlayOneShot(source, gm->explosionSound, 0.5f);
    }
    if (auto audio = AudioManager::Instance) {
        audio->PlaySound("shieldHit", 1.0f);
        if (audio->explosionSound) audio->PlaySoundAtPosition(audio->explosionSound, at, 0.5f);
    }
    vq::Destroy(hazard);
}

vq::Routine PlayerCollisionHandler::InvulnerabilityRoutine() {
    hasIFrame = true;
    vq::Log::Info(vq::Format("[COLLISION] Player is invulnerable for {0} seconds", invulnerabilityDuration));
    // A routine stopped during this wait does not reach the line that clears the flag; the places
    // that stop it start a new one at once.
    co_await vq::WaitSeconds(invulnerabilityDuration);
    hasIFrame = false;
    vq::Log::Info("[COLLISION] Player is no longer invulnerable");
}

vq::Routine PlayerCollisionHandler::CriticalConditionRoutine() {
    hasCollided = false;
    IsCriticalCondition = true;
    // Serves only CriticalTimeLeft; the end of the condition itself is decided by the wait below.
    criticalEndsAt_ = vq::Time::time + criticalConditionDuration;
    if (auto audio = AudioManager::Instance) audio->PlaySound("ShieldsDown", 1.0f);
    vq::Log::Info(vq::Format("[COLLISION] Player in critical condition, recovering in {0}", criticalConditionDuration));
    if (auto chaser = ChaseController::Instance) chaser->StartChase();
    co_await vq::WaitSeconds(criticalConditionDuration);
    // The instances are looked up again, since those found before the wait may be gone 30 seconds
    // later.
    if (auto chaser = ChaseController::Instance) chaser->StopChase();
    if (auto audio = AudioManager::Instance) audio->PlaySound("ShieldsUp", 1.0f);
    IsCriticalCondition = false;
    vq::Log::Info("[COLLISION] Player recovered from critical condition");
}

float PlayerCollisionHandler::CriticalTimeLeft() const {
    // The clock can pass the end before the routine resumes: with an end at 130 and a time of
    // 130.02 the difference is -0.02, and 0 is returned.
    return IsCriticalCondition ? std::max(0.0f, criticalEndsAt_ - vq::Time::time) : 0.0f;
}
