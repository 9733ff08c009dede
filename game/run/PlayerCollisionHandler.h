#pragma once
// Decides what a contact with the ship means: collectibles go to the run manager, pickups are left
// to themselves, hazards are absorbed by a short invulnerability, then by a shield, then by a 30 s
// critical condition; a second unprotected hit ends the run.
#include "platform/core/Engine.h"

namespace vq {
class Animator;
class Collider;
}  // namespace vq

class PlayerCollisionHandler : public vq::Behaviour {
public:
    void ResetCollision() { hasCollided = false; }
    void OnTriggerEnter(vq::Collider& other) override;

    // Read-only views for diagnostics, dumps and tests.
    bool HasCollided() const { return hasCollided; }
    bool GetIsCriticalCondition() const { return IsCriticalCondition; }
    // Seconds of the critical condition left (run time), 0 when none.
    float CriticalTimeLeft() const;
    bool HasIFrame() const { return hasIFrame; }

    static constexpr float invulnerabilityDuration = 1.0f;
    static constexpr float criticalConditionDuration = 30.0f;

protected:
    void Awake() override;
    void Start() override;
    void OnEnable() override;

private:
    void HandleContact(vq::SceneObject* other);
    // Announces the hit, then blows the hazard up.
    void CrashEffect(vq::SceneObject* hazard, bool shielded);
    vq::Routine InvulnerabilityRoutine();
    vq::Routine CriticalConditionRoutine();

    bool hasCollided = false;
    vq::Ref<vq::Animator> animator;
    bool IsCriticalCondition = false;
    float criticalEndsAt_ = 0.0f;
    bool hasIFrame = false;
    vq::RoutineHandle criticalRoutine;
    vq::RoutineHandle iframeRoutine;
};
