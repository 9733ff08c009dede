#pragma once
// Collision shapes attached to scene objects: box, sphere and capsule.
//
// A collider follows its object's world transform (position, rotation and scale) and is part of the
// physics world while it is enabled and its object is active. A trigger collider has no contact
// response; when it begins to touch another collider every enabled behaviour of both objects gets
// OnTriggerEnter(other) after the physics step. Shape settings are changed through setters so that
// the physics world only rebuilds what changed.
#include <cstdint>

#include "platform/core/Behaviour.h"
#include "platform/core/MathTypes.h"

namespace vq {

class Rigidbody;
class PhysicsModule;

namespace detail {
struct ColliderEntry;
class PhysicsWorld;

enum class ShapeKind : std::uint8_t { Box, Sphere, Capsule };

// A collider's shape in world units (its object's scale applied), relative to the object's origin.
struct ShapeDims {
    ShapeKind kind = ShapeKind::Box;
    Vector3 offset{0, 0, 0};       // centre × scale, in the object's rotated frame
    Vector3 halfExtents{0, 0, 0};  // box
    float radius = 0;              // sphere, capsule
    float halfSegment = 0;         // capsule: half the distance between its two sphere centres
    int axis = 1;                  // capsule: 0 x, 1 y, 2 z
    bool operator==(const ShapeDims&) const = default;
};
}  // namespace detail

// A world-space axis-aligned box given by centre and half extents.
struct ColliderBounds {
    Vector3 center{0, 0, 0};
    Vector3 extents{0, 0, 0};
    Vector3 min() const { return center - extents; }
    Vector3 max() const { return center + extents; }
    Vector3 size() const { return extents * 2.0f; }
    bool Contains(const Vector3& p) const {
        const Vector3 lo = min(), hi = max();
        return p.x >= lo.x && p.y >= lo.y && p.z >= lo.z && p.x <= hi.x && p.y <= hi.y && p.z <= hi.z;
    }
};

class Collider : public Behaviour {
public:
    ~Collider() override;

    bool isTrigger() const { return isTrigger_; }
    void SetIsTrigger(bool trigger);

    // The world-space box around the shape as it is now.
    ColliderBounds bounds() const;
    // The rigid body this collider is part of (one on the same object), or null.
    Rigidbody* attachedRigidbody() const;
    // True while the collider is part of the physics world (enabled, object active, module present).
    bool inWorld() const { return entry_ != nullptr; }

    // The shape in world units for a given world scale.
    virtual detail::ShapeDims ComputeDims(const Vector3& lossyScale) const = 0;

protected:
    Collider() = default;
    // Registration with the physics world happens here; subclasses get the hooks below instead.
    void OnEnable() final;
    void OnDisable() final;
    virtual void OnColliderEnable() {}
    virtual void OnColliderDisable() {}
    // Subclasses call this after changing a shape setting.
    void ShapeChanged();

private:
    friend class detail::PhysicsWorld;
    friend class PhysicsModule;
    detail::ColliderEntry* entry_ = nullptr;
    bool isTrigger_ = false;
};

class BoxCollider : public Collider {
public:
    BoxCollider() = default;
    BoxCollider(const Vector3& center, const Vector3& size) : center_(center), size_(size) {}
    const Vector3& center() const { return center_; }
    void SetCenter(const Vector3& c);
    const Vector3& size() const { return size_; }
    void SetSize(const Vector3& s);
    detail::ShapeDims ComputeDims(const Vector3& lossyScale) const override;

private:
    Vector3 center_{0, 0, 0};
    Vector3 size_{1, 1, 1};
};

class SphereCollider : public Collider {
public:
    SphereCollider() = default;
    explicit SphereCollider(float radius, const Vector3& center = Vector3(0)) : center_(center), radius_(radius) {}
    const Vector3& center() const { return center_; }
    void SetCenter(const Vector3& c);
    float radius() const { return radius_; }
    void SetRadius(float r);
    detail::ShapeDims ComputeDims(const Vector3& lossyScale) const override;

private:
    Vector3 center_{0, 0, 0};
    float radius_ = 0.5f;
};

// A cylinder with hemispherical ends along one local axis. `height` is the full length, ends
// included; a height below twice the radius gives a sphere.
class CapsuleCollider : public Collider {
public:
    enum Direction : int { XAxis = 0, YAxis = 1, ZAxis = 2 };
    CapsuleCollider() = default;
    CapsuleCollider(float radius, float height, int direction = YAxis, const Vector3& center = Vector3(0));
    const Vector3& center() const { return center_; }
    void SetCenter(const Vector3& c);
    float radius() const { return radius_; }
    void SetRadius(float r);
    float height() const { return height_; }
    void SetHeight(float h);
    int direction() const { return direction_; }
    void SetDirection(int axis);
    detail::ShapeDims ComputeDims(const Vector3& lossyScale) const override;

private:
    Vector3 center_{0, 0, 0};
    float radius_ = 0.5f;
    float height_ = 2.0f;
    int direction_ = YAxis;
};

}  // namespace vq
