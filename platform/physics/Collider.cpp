/*
 * Registers colliders with the physics world while they are enabled and reduces their settings to
 * world-unit dimensions. Enabling adds a collider and disabling or destroying removes it, while an
 * accepted setter value merely marks it changed, so the world rereads the shape at its next sync.
 * ComputeDims combines the local settings with the object's world scale; the world builds Bullet
 * shapes from the result and bounds() derives its box from it. The link between both sides is
 * entry_, written by the world and non-null while registered.
 */
#include "platform/physics/Collider.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Log.h"
#include "platform/physics/Physics.h"
#include "platform/physics/internal/PhysicsWorld.h"

namespace vq {
namespace {

// Sizes are magnitudes: a negative or non-finite value counts as its absolute value or zero.
float Sane(float x) { return std::isfinite(x) ? std::fabs(x) : 0.0f; }
Vector3 Sane(const Vector3& v) { return {Sane(v.x), Sane(v.y), Sane(v.z)}; }
// Unlike Sane this keeps the sign, because a centre under a mirrored scale has to move to the
// other side of the origin.
Vector3 Finite(const Vector3& v) {
    return {std::isfinite(v.x) ? v.x : 0.0f, std::isfinite(v.y) ? v.y : 0.0f, std::isfinite(v.z) ? v.z : 0.0f};
}

bool CheckSize(const char* what, float v) {
    if (std::isfinite(v) && v >= 0) return true;
    Log::Error("{}: refused {} (must be finite and not negative)", what, v);
    return false;
}
bool CheckVector(const char* what, const Vector3& v) {
    if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) return true;
    Log::Error("{}: refused a non-finite value", what);
    return false;
}

}  // namespace

// After a normal disable entry_ is already null, so removal happens here just for a collider
// destroyed while still registered.
Collider::~Collider() {
    if (entry_)
        if (auto* m = PhysicsModule::Current()) m->world().RemoveCollider(this);
}

void Collider::OnEnable() {
    if (auto* m = PhysicsModule::Current())
        m->world().AddCollider(this);
    else
        Log::WarnOnce("physics.missing", "Physics: a collider was enabled but the physics module is not installed");
    OnColliderEnable();
}

void Collider::OnDisable() {
    if (entry_)
        if (auto* m = PhysicsModule::Current()) m->world().RemoveCollider(this);
    // Runs after removal, so the hook already sees inWorld() as false.
    OnColliderDisable();
}

void Collider::SetIsTrigger(bool trigger) {
    if (trigger == isTrigger_) return;
    // Set before registering again, because AddCollider reads the flag to pick the group.
    // Registering again also drops remembered touches, so an overlap that still exists is entered
    // anew.
    isTrigger_ = trigger;
    // A trigger lives in another broadphase group and never in a body: register it afresh.
    if (entry_)
        if (auto* m = PhysicsModule::Current()) {
            m->world().RemoveCollider(this);
            m->world().AddCollider(this);
        }
}

void Collider::ShapeChanged() {
    if (entry_)
        if (auto* m = PhysicsModule::Current()) m->world().ColliderShapeChanged(this);
}

// Null for a trigger or while the body is disabled, since the world links just solid colliders to
// a registered body.
Rigidbody* Collider::attachedRigidbody() const { return entry_ && entry_->body ? entry_->body->rb : nullptr; }

// Works from the transform rather than from Bullet, so it is also valid outside the physics world
// and before a sync.
ColliderBounds Collider::bounds() const {
    const Transform& t = transform();
    const detail::ShapeDims d = ComputeDims(t.lossyScale());
    const Quaternion q = glm::normalize(t.rotation());
    const glm::mat3 r = glm::mat3_cast(q);
    // The rotation with absolute entries turns half extents into those of the enclosing world box:
    // (1, 0.5, 0.5) turned 90° about z gives (0.5, 1, 0.5).
    glm::mat3 a;
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k) a[c][k] = std::fabs(r[c][k]);
    ColliderBounds b;
    b.center = t.position() + q * d.offset;
    switch (d.kind) {
        case detail::ShapeKind::Box: b.extents = a * d.halfExtents; break;
        case detail::ShapeKind::Sphere: b.extents = Vector3(d.radius); break;
        // a[d.axis] is the absolute world direction of the capsule's axis. Upright with half
        // segment 0.5 and radius 0.5 the extents are (0.5, 1, 0.5).
        case detail::ShapeKind::Capsule: b.extents = a[d.axis] * d.halfSegment + Vector3(d.radius); break;
    }
    return b;
}

// ---------------------------------------------------------------- box

void BoxCollider::SetCenter(const Vector3& c) {
    if (!CheckVector("BoxCollider.center", c)) return;
    center_ = c;
    ShapeChanged();
}

void BoxCollider::SetSize(const Vector3& s) {
    // The vector check comes first because std::min gives no dependable answer with NaN; after it,
    // testing the smallest component covers all three.
    if (!CheckVector("BoxCollider.size", s) || !CheckSize("BoxCollider.size", std::min({s.x, s.y, s.z}))) return;
    size_ = s;
    ShapeChanged();
}

detail::ShapeDims BoxCollider::ComputeDims(const Vector3& lossyScale) const {
    detail::ShapeDims d;
    d.kind = detail::ShapeKind::Box;
    // The constructor stores its arguments unchecked, so bad values are neutralised here. With
    // scale -3, centre 1 becomes offset -3 while size 2 becomes half extent 3.
    d.offset = Finite(center_) * Finite(lossyScale);
    d.halfExtents = Sane(size_) * Sane(lossyScale) * 0.5f;
    return d;
}

// ---------------------------------------------------------------- sphere

void SphereCollider::SetCenter(const Vector3& c) {
    if (!CheckVector("SphereCollider.center", c)) return;
    center_ = c;
    ShapeChanged();
}

void SphereCollider::SetRadius(float r) {
    if (!CheckSize("SphereCollider.radius", r)) return;
    radius_ = r;
    ShapeChanged();
}

detail::ShapeDims SphereCollider::ComputeDims(const Vector3& lossyScale) const {
    detail::ShapeDims d;
    d.kind = detail::ShapeKind::Sphere;
    d.offset = Finite(center_) * Finite(lossyScale);
    const Vector3 s = Sane(lossyScale);
    // A sphere can't be stretched, so the largest scale wins: radius 0.5 under scale (1, 2, 3)
    // becomes 1.5.
    d.radius = Sane(radius_) * std::max({s.x, s.y, s.z});
    return d;
}

// ---------------------------------------------------------------- capsule

CapsuleCollider::CapsuleCollider(float radius, float height, int direction, const Vector3& center)
    : center_(center), radius_(radius), height_(height), direction_(std::clamp(direction, 0, 2)) {}

void CapsuleCollider::SetCenter(const Vector3& c) {
    if (!CheckVector("CapsuleCollider.center", c)) return;
    center_ = c;
    ShapeChanged();
}

void CapsuleCollider::SetRadius(float r) {
    if (!CheckSize("CapsuleCollider.radius", r)) return;
    radius_ = r;
    ShapeChanged();
}

void CapsuleCollider::SetHeight(float h) {
    if (!CheckSize("CapsuleCollider.height", h)) return;
    height_ = h;
    ShapeChanged();
}

void CapsuleCollider::SetDirection(int axis) {
    if (axis < 0 || axis > 2) {
        Log::Error("CapsuleCollider.direction: refused {} (0 = x, 1 = y, 2 = z)", axis);
        return;
    }
    direction_ = axis;
    ShapeChanged();
}

detail::ShapeDims CapsuleCollider::ComputeDims(const Vector3& lossyScale) const {
    detail::ShapeDims d;
    d.kind = detail::ShapeKind::Capsule;
    d.axis = direction_;
    d.offset = Finite(center_) * Finite(lossyScale);
    const Vector3 s = Sane(lossyScale);
    // Scale across the axis: for direction 1 these are components 2 and 0.
    const float across = std::max(s[(direction_ + 1) % 3], s[(direction_ + 2) % 3]);
    d.radius = Sane(radius_) * across;
    // Height 2 with radius 0.5 leaves 1 - 0.5 = 0.5; height 0.8 would give -0.1, which is raised
    // to 0 and leaves a sphere.
    d.halfSegment = std::max(0.0f, Sane(height_) * s[direction_] * 0.5f - d.radius);
    return d;
}

}  // namespace vq
