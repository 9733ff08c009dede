/*
 * Holds a body's settings and gathers the pushes given to it between physics steps. Forces and
 * torques add up in the pending fields until the world applies them, whereas velocities go
 * straight to the Bullet body if one exists. A change of mass or kinematic state asks the world
 * for a rebuild at its next sync; drag and gravity use are read at each step. Refused values leave
 * the earlier state untouched.
 */
#include "platform/physics/Rigidbody.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Log.h"
#include "platform/physics/Physics.h"
#include "platform/physics/internal/PhysicsWorld.h"

namespace vq {
namespace {

bool FiniteVec(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

detail::PhysicsWorld* World() {
    auto* m = PhysicsModule::Current();
    return m ? &m->world() : nullptr;
}

// Null without a module or while the body is not registered, so callers have to test it.
btRigidBody* Body(const Rigidbody* rb) {
    auto* w = World();
    return w ? w->BtBody(rb) : nullptr;
}

Vector3 FromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
btVector3 ToBt(const Vector3& v) { return {v.x, v.y, v.z}; }

}  // namespace

Rigidbody::~Rigidbody() {
    if (entry_)
        if (auto* w = World()) w->RemoveBody(this);
}

void Rigidbody::OnEnable() {
    if (auto* w = World())
        w->AddBody(this);
    else
        Log::WarnOnce("physics.missing", "Physics: a collider was enabled but the physics module is not installed");
    OnBodyEnable();
}

void Rigidbody::OnDisable() {
    // RemoveBody first copies the current velocities into this component, so a body enabled again
    // continues with them.
    if (entry_)
        if (auto* w = World()) w->RemoveBody(this);
    OnBodyDisable();
}

void Rigidbody::SetMass(float m) {
    // Zero is refused too, since AddForce divides impulses by the mass.
    if (!std::isfinite(m) || m <= 0) {
        Log::Error("Rigidbody.mass: refused {} (must be positive and finite)", m);
        return;
    }
    if (m == mass_) return;
    mass_ = m;
    if (auto* w = World()) w->BodySettingsChanged(this);
}

void Rigidbody::SetIsKinematic(bool k) {
    if (k == isKinematic_) return;
    isKinematic_ = k;
    // Mass, inertia and collision flags are chosen when the Bullet body is built, so the switch
    // takes effect through a rebuild.
    if (auto* w = World()) w->BodySettingsChanged(this);
}

void Rigidbody::SetDrag(float d) {
    if (!std::isfinite(d) || d < 0) {
        Log::Error("Rigidbody.drag: refused {} (must be finite and not negative)", d);
        return;
    }
    // No notice to the world is needed: ApplyPending compares the drag values with those it last
    // used.
    drag_ = d;
}

void Rigidbody::SetAngularDrag(float d) {
    if (!std::isfinite(d) || d < 0) {
        Log::Error("Rigidbody.angularDrag: refused {} (must be finite and not negative)", d);
        return;
    }
    angularDrag_ = d;
}

Vector3 Rigidbody::velocity() const {
    // Bullet owns the velocity of a registered dynamic body; the stored field may be out of date
    // until the body is removed.
    if (auto* b = Body(this); b && !isKinematic_) return FromBt(b->getLinearVelocity());
    return velocity_;
}

void Rigidbody::SetVelocity(const Vector3& v) {
    if (!FiniteVec(v)) {
        Log::Error("Rigidbody.velocity: refused a non-finite value");
        return;
    }
    // Stored in any case, so a value set outside the world is used when the body enters it.
    velocity_ = v;
    if (auto* b = Body(this); b && !isKinematic_) {
        b->setLinearVelocity(ToBt(v));
        // Bullet doesn't move a sleeping body, so a new velocity would have no effect without
        // this.
        b->activate(true);
    }
}

Vector3 Rigidbody::angularVelocity() const {
    if (auto* b = Body(this); b && !isKinematic_) return FromBt(b->getAngularVelocity());
    return angularVelocity_;
}

void Rigidbody::SetAngularVelocity(const Vector3& w) {
    if (!FiniteVec(w)) {
        Log::Error("Rigidbody.angularVelocity: refused a non-finite value");
        return;
    }
    angularVelocity_ = w;
    if (auto* b = Body(this); b && !isKinematic_) {
        b->setAngularVelocity(ToBt(w));
        b->activate(true);
    }
}

void Rigidbody::AddForce(const Vector3& f, ForceMode mode) {
    if (!FiniteVec(f)) {
        Log::Error("Rigidbody.AddForce: refused a non-finite force");
        return;
    }
    if (isKinematic_) return;  // a kinematic body goes where its transform says
    // An impulse is converted with the mass at the time of the call: 10 on mass 2 adds 5 m/s.
    // Force 10 on the same mass over a 0.02 s step adds 0.1 m/s, worked out by Bullet during the
    // step.
    switch (mode) {
        case ForceMode::Force: pendingForce_ += f; break;
        case ForceMode::Acceleration: pendingAccel_ += f; break;
        case ForceMode::Impulse: pendingDeltaV_ += f / mass_; break;
        case ForceMode::VelocityChange: pendingDeltaV_ += f; break;
    }
}

void Rigidbody::AddTorque(const Vector3& t, ForceMode mode) {
    if (!FiniteVec(t)) {
        Log::Error("Rigidbody.AddTorque: refused a non-finite torque");
        return;
    }
    if (isKinematic_) return;
    switch (mode) {
        case ForceMode::Force: pendingTorque_ += t; break;
        case ForceMode::Acceleration: pendingAngularAccel_ += t; break;
        // Kept as an impulse because turning it into a velocity needs the inertia, which the
        // Bullet body holds.
        case ForceMode::Impulse: pendingTorqueImpulse_ += t; break;
        case ForceMode::VelocityChange: pendingDeltaW_ += t; break;
    }
}

void Rigidbody::AddExplosionForce(float force, const Vector3& position, float radius, float upwardsModifier,
                                  ForceMode mode) {
    if (!std::isfinite(force) || !FiniteVec(position) || !std::isfinite(radius) || radius < 0 ||
        !std::isfinite(upwardsModifier)) {
        Log::Error("Rigidbody.AddExplosionForce: refused invalid arguments");
        return;
    }
    // Distance and direction are both measured from the lowered centre, so with a modifier of 1 a
    // body level with the blast is pushed partly upwards.
    const Vector3 centre = position - Vector3(0, upwardsModifier, 0);
    const Vector3 d = transform().position() - centre;
    const float dist = glm::length(d);
    if (radius > 0 && dist >= radius) return;
    if (dist < 1e-5f) return;  // no direction to push in
    // With radius 10 and distance 4 the scale is 0.6, so a force of 100 pushes with 60.
    const float scale = radius > 0 ? 1.0f - dist / radius : 1.0f;
    AddForce(d / dist * (force * scale), mode);
}

bool Rigidbody::IsSleeping() const {
    auto* b = Body(this);
    // A body outside the world and a kinematic one both report false.
    return b && !isKinematic_ && !b->isActive();
}

void Rigidbody::WakeUp() {
    if (auto* b = Body(this)) b->activate(true);
}

}  // namespace vq
