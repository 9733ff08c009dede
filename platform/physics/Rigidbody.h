#pragma once
// A rigid body: makes its object's solid colliders move under forces (dynamic) or be moved by its
// transform while still pushing dynamic bodies (kinematic).
//
// The body is in the physics world while the behaviour is enabled and its object active. Its shape
// is made of the enabled non-trigger colliders on the same object. A dynamic body writes its pose
// back to the transform after each physics step. Forces added between two steps are applied in the
// next step and then cleared, so a continuous force is added in every FixedUpdate.
#include "platform/core/Behaviour.h"
#include "platform/core/MathTypes.h"

namespace vq {

class PhysicsModule;

namespace detail {
struct BodyEntry;
class PhysicsWorld;
}  // namespace detail

enum class ForceMode {
    Force,           // newtons, over the step: Δv = F / mass × dt
    Acceleration,    // metres per second², mass ignored: Δv = a × dt
    Impulse,         // newton-seconds, at once: Δv = J / mass
    VelocityChange,  // metres per second, at once, mass ignored
};

class Rigidbody : public Behaviour {
public:
    Rigidbody() = default;
    ~Rigidbody() override;

    float mass() const { return mass_; }
    // Must be positive and finite; other values are refused with an error.
    void SetMass(float m);
    bool isKinematic() const { return isKinematic_; }
    void SetIsKinematic(bool k);
    bool useGravity() const { return useGravity_; }
    void SetUseGravity(bool g) { useGravity_ = g; }
    // Linear drag per second: each step the velocity is divided by (1 + drag × dt).
    float drag() const { return drag_; }
    void SetDrag(float d);
    float angularDrag() const { return angularDrag_; }
    void SetAngularDrag(float d);

    Vector3 velocity() const;
    void SetVelocity(const Vector3& v);
    Vector3 angularVelocity() const;  // radians per second, world axes
    void SetAngularVelocity(const Vector3& w);

    void AddForce(const Vector3& force, ForceMode mode = ForceMode::Force);
    // Torque about the body's origin, world axes. Acceleration and VelocityChange ignore inertia.
    void AddTorque(const Vector3& torque, ForceMode mode = ForceMode::Force);
    // A push away from `position` that falls linearly from `force` at the centre to 0 at `radius`
    // (radius 0: no fall-off), through the body's origin. `upwardsModifier` lowers the apparent
    // centre of the blast so that bodies are also lifted.
    void AddExplosionForce(float force, const Vector3& position, float radius, float upwardsModifier = 0.0f,
                           ForceMode mode = ForceMode::Force);

    bool IsSleeping() const;
    void WakeUp();
    bool inWorld() const { return entry_ != nullptr; }

protected:
    void OnEnable() final;
    void OnDisable() final;
    virtual void OnBodyEnable() {}
    virtual void OnBodyDisable() {}

private:
    friend class detail::PhysicsWorld;
    friend class PhysicsModule;
    detail::BodyEntry* entry_ = nullptr;
    float mass_ = 1.0f;
    bool isKinematic_ = false;
    bool useGravity_ = true;
    float drag_ = 0.0f;
    float angularDrag_ = 0.05f;
    // Kept while out of the world, and handed to the body when it enters.
    Vector3 velocity_{0, 0, 0};
    Vector3 angularVelocity_{0, 0, 0};
    // Accumulated until the next step.
    Vector3 pendingForce_{0, 0, 0};
    Vector3 pendingAccel_{0, 0, 0};
    Vector3 pendingDeltaV_{0, 0, 0};
    Vector3 pendingTorque_{0, 0, 0};
    Vector3 pendingAngularAccel_{0, 0, 0};
    Vector3 pendingTorqueImpulse_{0, 0, 0};
    Vector3 pendingDeltaW_{0, 0, 0};
};

}  // namespace vq
