/*
 * Mirrors enabled colliders and bodies into a Bullet world, steps it and reports new trigger
 * contacts. A collider is either standalone, with its own static collision object in colliders_,
 * or a part of the rigid body on its object. Sync finds changes by comparing transform versions
 * and dirty flags; Step then applies pending pushes, simulates, writes poses back, and compares
 * touching pairs with the previous step to deliver enter callbacks. The world owns the entry
 * records, and components point back at them through entry_, which has to be cleared before a
 * record is deleted.
 */
#include "platform/physics/internal/PhysicsWorld.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/physics/Physics.h"

namespace vq::detail {
namespace {

// Broadphase groups. Two solid colliders without a body never need a contact, so static solids
// do not pair with each other at all.
constexpr int kGroupStatic = 2;
constexpr int kGroupBody = 4;
constexpr int kGroupTrigger = 16;
// XOR with kGroupStatic clears that single bit: -1 ^ 2 is -3. Bullet pairs two objects when each
// one's mask contains the other's group, so static solids meet everything but one another.
constexpr int kMaskAll = -1;

// Shapes that touch within this distance count as touching: a millimetre absorbs the rounding of
// positions a thousand units down the track, and no player can see it.
constexpr float kTouchSlop = 1e-3f;
// Floor for shape sizes, so a collider of size zero still gives Bullet a usable shape.
// SphereTouches applies the same floor, which keeps queries in agreement with the simulation.
constexpr float kMinDimension = 1e-4f;

btVector3 ToBt(const Vector3& v) { return {v.x, v.y, v.z}; }
Vector3 FromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
btQuaternion ToBt(const Quaternion& q) { return {q.x, q.y, q.z, q.w}; }
// glm's constructor takes w first while Bullet stores it last.
Quaternion FromBt(const btQuaternion& q) { return Quaternion(q.w(), q.x(), q.y(), q.z()); }

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// World pose of a shape whose centre sits at `offset` (object frame, scaled) from its object.
bool PoseOf(const Transform& t, const Vector3& offset, btTransform& out) {
    const Vector3 p = t.position();
    const Quaternion q = glm::normalize(t.rotation());
    const Vector3 c = p + q * offset;
    // On failure `out` is left alone, so callers fill it beforehand with the pose to fall back on.
    if (!Finite(c) || !std::isfinite(q.w) || !std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z)) {
        Log::WarnOnce("physics.nonfinite", "Physics: an object with a non-finite position or rotation was left where it was");
        return false;
    }
    out.setOrigin(ToBt(c));
    out.setRotation(ToBt(q));
    return true;
}

std::unique_ptr<btCollisionShape> MakeShape(const ShapeDims& d) {
    switch (d.kind) {
        case ShapeKind::Box: {
            const Vector3 h = glm::max(d.halfExtents, Vector3(kMinDimension));
            auto box = std::make_unique<btBoxShape>(ToBt(h));
            // The margin lies inside the box; a thin box needs a thinner margin to keep its size.
            box->setMargin(std::min(0.04f, std::min(h.x, std::min(h.y, h.z))));
            return box;
        }
        case ShapeKind::Sphere:
            return std::make_unique<btSphereShape>(std::max(d.radius, kMinDimension));
        case ShapeKind::Capsule: {
            const float r = std::max(d.radius, kMinDimension);
            // Bullet's capsule height is the distance between the sphere centres, without the
            // caps: a half segment of 0.5 gives 1.
            const float h = 2.0f * std::max(d.halfSegment, 0.0f);
            if (d.axis == 0) return std::make_unique<btCapsuleShapeX>(r, h);
            if (d.axis == 2) return std::make_unique<btCapsuleShapeZ>(r, h);
            return std::make_unique<btCapsuleShape>(r, h);
        }
    }
    return std::make_unique<btSphereShape>(kMinDimension);
}

// The user index tells which record type the untyped user pointer holds, so the cast is made just
// when the tag matches.
ColliderEntry* AsCollider(const btCollisionObject* o) {
    return o->getUserIndex() == kUserCollider ? static_cast<ColliderEntry*>(o->getUserPointer()) : nullptr;
}
BodyEntry* AsBody(const btCollisionObject* o) {
    return o->getUserIndex() == kUserBody ? static_cast<BodyEntry*>(o->getUserPointer()) : nullptr;
}
SceneObject* ObjectOf(const btCollisionObject* o) {
    if (auto* c = AsCollider(o)) return c->object;
    if (auto* b = AsBody(o)) return b->object;
    return nullptr;
}

// Something waiting for destruction can still be registered, so contacts and queries filter it out
// with this.
bool Gone(const Collider* c) { return c->IsDestroyPending() || c->gameObject()->IsDestroyPending(); }

}  // namespace

PhysicsWorld::PhysicsWorld() {
    // Static colliders sleep and are only refreshed when they move (Sync does that explicitly).
    world_.setForceUpdateAllAabbs(false);
}

PhysicsWorld::~PhysicsWorld() { DetachAll(); }

void PhysicsWorld::DetachAll() {
    for (BodyEntry* b : bodies_) {
        // The Bullet body has to leave the world before its parts are deleted, because they own
        // the shapes it uses. Parts aren't in colliders_, so the second loop doesn't meet them
        // again.
        RemoveBodyFromWorld(b);
        for (ColliderEntry* p : b->parts) {
            p->collider->entry_ = nullptr;
            delete p;
        }
        b->rb->entry_ = nullptr;
        delete b;
    }
    bodies_.clear();
    for (ColliderEntry* e : colliders_) {
        world_.removeCollisionObject(e->co.get());
        e->collider->entry_ = nullptr;
        delete e;
    }
    colliders_.clear();
    awake_.clear();
    touching_.clear();
    enters_.clear();
    colliderTotal_ = 0;
}

// ---------------------------------------------------------------- registration

void PhysicsWorld::AddCollider(Collider* c) {
    // Adding twice is harmless: a registered collider keeps its record.
    if (c->entry_ || !c->gameObject()) return;
    auto* e = new ColliderEntry;
    e->collider = c;
    e->object = c->gameObject();
    e->transform = &e->object->transform();
    e->id = c->instanceId();
    // New at each registration, unlike the id, so a queued contact can be told from one made after
    // the collider was registered again.
    e->serial = ++nextSerial_;
    e->trigger = c->isTrigger();
    e->version = e->transform->version();
    e->dims = c->ComputeDims(e->transform->lossyScale());
    e->shape = MakeShape(e->dims);
    c->entry_ = e;
    ++colliderTotal_;
    // A trigger stays standalone even beside a body. A solid collider whose body isn't registered
    // does too, until AddBody adopts it.
    Rigidbody* rb = e->trigger ? nullptr : e->object->GetComponent<Rigidbody>();
    if (rb && rb->entry_) {
        e->body = rb->entry_;
        rb->entry_->parts.push_back(e);
        RebuildBody(rb->entry_);
    } else {
        AddStandalone(e);
    }
}

void PhysicsWorld::RemoveCollider(Collider* c) {
    ColliderEntry* e = c->entry_;
    if (!e) return;
    // Without this, a collider removed and added again while touching would count as still
    // touching and raise no enter.
    ForgetPairs(e->id);
    if (BodyEntry* b = e->body) {
        // The rebuild releases the old Bullet body and compound, both of which may refer to this
        // collider's shape, so it has to come before the record is deleted.
        RemoveBodyFromWorld(b);
        b->parts.erase(std::find(b->parts.begin(), b->parts.end(), e));
        RebuildBody(b);
    } else {
        RemoveStandalone(e);
    }
    c->entry_ = nullptr;
    --colliderTotal_;
    delete e;
}

void PhysicsWorld::ColliderShapeChanged(Collider* c) {
    if (ColliderEntry* e = c->entry_) {
        e->dirty = true;
        // The body loop in Sync tests the body's own flag, so marking the part alone would go
        // unnoticed.
        if (e->body) e->body->dirty = true;
    }
}

// Serves new colliders and former parts of a removed body alike; the latter usually bring a shape
// but no collision object yet.
void PhysicsWorld::AddStandalone(ColliderEntry* e) {
    if (!e->co) e->co = std::make_unique<btCollisionObject>();
    if (e->shapeStale) {
        e->shape = MakeShape(e->dims);
        e->shapeStale = false;
    }
    btCollisionObject* co = e->co.get();
    co->setCollisionShape(e->shape.get());
    co->setUserPointer(e);
    co->setUserIndex(kUserCollider);
    co->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT |
                          (e->trigger ? btCollisionObject::CF_NO_CONTACT_RESPONSE : 0));
    // Identity is the fallback when the object's pose is not finite.
    btTransform pose = btTransform::getIdentity();
    PoseOf(*e->transform, e->dims.offset, pose);
    co->setWorldTransform(pose);
    // Recorded so that the next Sync doesn't take the pose just set for a new change.
    e->version = e->transform->version();
    if (e->trigger)
        world_.addCollisionObject(co, kGroupTrigger, kMaskAll);
    else
        world_.addCollisionObject(co, kGroupStatic, kMaskAll ^ kGroupStatic);
    // The position in the list is remembered so that removal needs no search.
    e->index = colliders_.size();
    colliders_.push_back(e);
    // Bullet skips a pair when both objects are inactive, so a new collider has to be awake for
    // the next step to find what it touches.
    Wake(e);
}

void PhysicsWorld::RemoveStandalone(ColliderEntry* e) {
    world_.removeCollisionObject(e->co.get());
    // Has to precede any deletion of the record, since Step dereferences everything in awake_.
    Unwake(e);
    ColliderEntry* last = colliders_.back();
    // Fills the gap with the last entry and corrects its index. If the entry is itself the last
    // one, it is overwritten with itself and then popped.
    colliders_[e->index] = last;
    last->index = e->index;
    colliders_.pop_back();
}

void PhysicsWorld::Wake(ColliderEntry* e) {
    // The flag keeps an entry from being listed twice, however often it moves before the step.
    if (e->awake) return;
    e->awake = true;
    e->co->setActivationState(ACTIVE_TAG);
    awake_.push_back(e);
}

void PhysicsWorld::Unwake(ColliderEntry* e) {
    if (!e->awake) return;
    e->awake = false;
    auto it = std::find(awake_.begin(), awake_.end(), e);
    if (it != awake_.end()) {
        *it = awake_.back();
        awake_.pop_back();
    }
}

void PhysicsWorld::AddBody(Rigidbody* rb) {
    if (rb->entry_ || !rb->gameObject()) return;
    auto* b = new BodyEntry;
    b->rb = rb;
    b->object = rb->gameObject();
    b->transform = &b->object->transform();
    b->index = bodies_.size();
    bodies_.push_back(b);
    rb->entry_ = b;
    for (Collider* c : b->object->GetComponents<Collider>()) {
        ColliderEntry* e = c->entry_;
        // Adopts solid colliders registered before the body; a disabled collider has no entry and
        // is passed over.
        if (!e || e->trigger || e->body) continue;
        // Its pairs stay: the collider keeps its id, so a trigger it touches now is not entered again.
        RemoveStandalone(e);
        e->body = b;
        b->parts.push_back(e);
    }
    RebuildBody(b);
}

void PhysicsWorld::RemoveBody(Rigidbody* rb) {
    BodyEntry* b = rb->entry_;
    if (!b) return;
    // RebuildBody starts from these fields when there is no Bullet body, so saving them lets
    // motion resume after the body is enabled again.
    if (b->body) {
        rb->velocity_ = FromBt(b->body->getLinearVelocity());
        rb->angularVelocity_ = FromBt(b->body->getAngularVelocity());
    }
    RemoveBodyFromWorld(b);
    // The body goes before the compound it may use. The part shapes survive both, because the
    // collider entries own them.
    b->body.reset();
    b->compound.reset();
    for (ColliderEntry* p : b->parts) {
        // The parts turn back into static colliders and keep their ids, so touches already
        // reported aren't raised again.
        p->body = nullptr;
        AddStandalone(p);
    }
    BodyEntry* last = bodies_.back();
    bodies_[b->index] = last;
    last->index = b->index;
    bodies_.pop_back();
    rb->entry_ = nullptr;
    delete b;
}

void PhysicsWorld::BodySettingsChanged(Rigidbody* rb) {
    // Just marked, so several setting changes before the next Sync cost one rebuild.
    if (rb->entry_) rb->entry_->dirty = true;
}

btRigidBody* PhysicsWorld::BtBody(const Rigidbody* rb) const { return rb->entry_ ? rb->entry_->body.get() : nullptr; }

void PhysicsWorld::RemoveBodyFromWorld(BodyEntry* b) {
    if (b->body && b->body->isInWorld()) world_.removeRigidBody(b->body.get());
}

// Replaces the Bullet body after any change to its parts, mass or kinematic state, carrying
// velocities over. The order matters: the velocities are read and the old body released before its
// shapes are replaced.
void PhysicsWorld::RebuildBody(BodyEntry* b) {
    Rigidbody* rb = b->rb;
    btVector3 lv = ToBt(rb->velocity_), av = ToBt(rb->angularVelocity_);
    // A live body knows its velocity better than the component, whose fields count just for the
    // first build.
    if (b->body) {
        lv = b->body->getLinearVelocity();
        av = b->body->getAngularVelocity();
    }
    RemoveBodyFromWorld(b);
    b->body.reset();
    b->compound.reset();
    // Remaking a shape frees the old one, so this waits until nothing in the Bullet world uses it.
    for (ColliderEntry* p : b->parts)
        if (p->shapeStale) {
            p->shape = MakeShape(p->dims);
            p->shapeStale = false;
        }

    btCollisionShape* shape = nullptr;
    // A single centred part can serve directly as the body's shape. An offset, several parts or
    // none at all need a compound.
    if (b->parts.size() == 1 && b->parts[0]->dims.offset == Vector3(0)) {
        shape = b->parts[0]->shape.get();
    } else {
        b->compound = std::make_unique<btCompoundShape>(false, static_cast<int>(b->parts.size()));
        // Children are added in the order of `parts`, because Resolve uses Bullet's child index to
        // look up the collider.
        for (ColliderEntry* p : b->parts) {
            btTransform local = btTransform::getIdentity();
            // An offset is enough, as the parts share the object's rotation and their scale is
            // already in the dimensions.
            local.setOrigin(ToBt(p->dims.offset));
            b->compound->addChildShape(local, p->shape.get());
        }
        shape = b->compound.get();
    }

    const bool kinematic = rb->isKinematic_;
    // Bullet treats mass 0 as not moved by forces, which is what a kinematic body needs.
    const float mass = kinematic ? 0.0f : rb->mass_;
    btVector3 inertia(0, 0, 0);
    if (!kinematic) {
        // A compound without children has no volume to derive inertia from. The substitute for
        // mass 2 is 0.4 × 2 × 0.25 = 0.2 about each axis.
        if (b->parts.empty()) {
            const float i = 0.4f * mass * 0.25f;  // a solid ball of radius 0.5
            inertia.setValue(i, i, i);
        } else {
            shape->calculateLocalInertia(mass, inertia);
        }
    }
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
    b->body = std::make_unique<btRigidBody>(info);
    btRigidBody* body = b->body.get();
    btTransform pose = btTransform::getIdentity();
    // The body's origin is the object's origin, not the middle of its colliders. It is therefore
    // also the centre of mass, and Step can copy the pose back without correction.
    PoseOf(*b->transform, Vector3(0), pose);
    body->setWorldTransform(pose);
    // Bullet derives a kinematic body's velocity from this earlier pose; left at identity, the
    // first step would see a jump from the world origin.
    body->setInterpolationWorldTransform(pose);
    body->setUserPointer(b);
    body->setUserIndex(kUserBody);
    if (kinematic) {
        body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        // A kinematic body never falls asleep, so contacts are tested whenever its transform moves
        // it.
        body->setActivationState(DISABLE_DEACTIVATION);
    } else {
        // Keeps Bullet from assigning its own world gravity when the body is added; ApplyPending
        // sets it at each step instead.
        body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    }
    world_.addRigidBody(body, kGroupBody, kMaskAll);
    if (!kinematic) {
        body->setLinearVelocity(lv);
        body->setAngularVelocity(av);
    }
    b->version = b->transform->version();
    b->dirty = false;
    // No step has a negative dt, so this makes ApplyPending set the damping on the new body.
    b->dampDt = -1;
}

void PhysicsWorld::ForgetPairs(std::uint64_t id) {
    std::erase_if(touching_, [id](const TouchPair& p) { return p.a == id || p.b == id; });
}

void PhysicsWorld::ForgetObject(SceneObject& obj) {
    for (auto& bh : obj.behaviours()) {
        // Either order of behaviours works: removing a body first turns its parts into standalone
        // colliders, which are removed when their turn comes.
        if (auto* c = dynamic_cast<Collider*>(bh.get()); c && c->entry_) RemoveCollider(c);
        if (auto* r = dynamic_cast<Rigidbody*>(bh.get()); r && r->entry_) RemoveBody(r);
    }
}

// ---------------------------------------------------------------- sync and step

void PhysicsWorld::Sync(bool stepFollows) {
    for (std::size_t i = 0; i < colliders_.size(); ++i) {
        ColliderEntry* e = colliders_[i];
        const std::uint32_t v = e->transform->version();
        if (v == e->version && !e->dirty) continue;
        e->version = v;
        e->dirty = false;
        const ShapeDims dims = e->collider->ComputeDims(e->transform->lossyScale());
        // Starts from the present pose, so a collider with a non-finite transform stays in place
        // even if its shape changes.
        btTransform pose = e->co->getWorldTransform();
        const bool poseOk = PoseOf(*e->transform, dims.offset, pose);
        // The comparison includes the offset, so moving the centre or changing the scale also
        // comes this way. Remembered touches are keyed by id and outlast the swap.
        if (!(dims == e->dims)) {
            // Same shape kind, new size: swap the shape while the object is out of the broadphase.
            world_.removeCollisionObject(e->co.get());
            e->dims = dims;
            e->shape = MakeShape(dims);
            e->co->setCollisionShape(e->shape.get());
            e->co->setWorldTransform(pose);
            if (e->trigger)
                world_.addCollisionObject(e->co.get(), kGroupTrigger, kMaskAll);
            else
                world_.addCollisionObject(e->co.get(), kGroupStatic, kMaskAll ^ kGroupStatic);
        } else if (poseOk) {
            e->co->setWorldTransform(pose);
            // A step refreshes the bounds of active objects itself, and Wake makes this one
            // active. A query has no such pass and needs the new bounds now.
            if (!stepFollows) world_.updateSingleAabb(e->co.get());
        }
        Wake(e);
    }
    for (BodyEntry* b : bodies_) {
        const std::uint32_t v = b->transform->version();
        if (v == b->version && !b->dirty) continue;
        b->version = v;
        bool rebuild = b->dirty;
        const Vector3 scale = b->transform->lossyScale();
        for (ColliderEntry* p : b->parts) {
            const ShapeDims dims = p->collider->ComputeDims(scale);
            p->dirty = false;
            if (!(dims == p->dims)) {
                p->dims = dims;
                // The shape isn't replaced here, because the current Bullet body still uses it;
                // RebuildBody does that once the body is released.
                p->shapeStale = true;
                rebuild = true;
            }
        }
        if (rebuild) {
            RebuildBody(b);
            // The rebuild has already placed the body at the transform's pose.
            continue;
        }
        btTransform pose = b->body->getWorldTransform();
        if (!PoseOf(*b->transform, Vector3(0), pose)) continue;
        b->body->setWorldTransform(pose);
        // A kinematic body derives its velocity from the last pose, so only a dynamic one is teleported.
        if (!b->rb->isKinematic_) b->body->setInterpolationWorldTransform(pose);
        // A resting body that was moved may no longer have support, so it has to be simulated
        // again.
        b->body->activate(true);
        if (!stepFollows) world_.updateSingleAabb(b->body.get());
    }
}

void PhysicsWorld::ApplyPending(BodyEntry* b, float dt) {
    Rigidbody* rb = b->rb;
    btRigidBody* body = b->body.get();
    // Read at every step, so changes to global gravity or to the body's setting need no notice.
    const Vector3 g = rb->useGravity_ ? Physics::gravity : Vector3(0);
    body->setGravity(ToBt(g));
    // The conversion takes two powers, so it is repeated just when a drag value or the step length
    // differs from the last one used.
    if (rb->drag_ != b->dampDrag || rb->angularDrag_ != b->dampAngular || dt != b->dampDt) {
        // Bullet scales velocity by (1 - damping)^dt each step; pick the damping that makes that
        // 1 / (1 + drag × dt).
        auto toBullet = [dt](float drag) {
            // With drag 1 and dt 0.02, f is 1 / 1.02 = 0.9804 and f^50 about 0.3715, so the
            // damping is about 0.6285. Raising 0.3715 to the power 0.02 gives back 0.9804.
            const double f = 1.0 / (1.0 + std::max(0.0f, drag) * dt);
            return static_cast<btScalar>(1.0 - std::pow(f, 1.0 / dt));
        };
        body->setDamping(toBullet(rb->drag_), toBullet(rb->angularDrag_));
        b->dampDrag = rb->drag_;
        b->dampAngular = rb->angularDrag_;
        b->dampDt = dt;
    }
    const Vector3 zero(0);
    bool pushed = false;
    // Zero pushes are skipped so that they don't wake the body; otherwise it could never stay
    // asleep.
    if (rb->pendingForce_ != zero) {
        body->applyCentralForce(ToBt(rb->pendingForce_));
        pushed = true;
    }
    // Accelerations become a velocity change here, which leaves the mass out: 5 m/s² over 0.02 s
    // adds 0.1 m/s.
    const Vector3 dv = rb->pendingDeltaV_ + rb->pendingAccel_ * dt;
    if (dv != zero) {
        body->setLinearVelocity(body->getLinearVelocity() + ToBt(dv));
        pushed = true;
    }
    if (rb->pendingTorque_ != zero) {
        body->applyTorque(ToBt(rb->pendingTorque_));
        pushed = true;
    }
    if (rb->pendingTorqueImpulse_ != zero) {
        body->applyTorqueImpulse(ToBt(rb->pendingTorqueImpulse_));
        pushed = true;
    }
    const Vector3 dw = rb->pendingDeltaW_ + rb->pendingAngularAccel_ * dt;
    if (dw != zero) {
        body->setAngularVelocity(body->getAngularVelocity() + ToBt(dw));
        pushed = true;
    }
    if (pushed) body->activate(true);
    // Cleared after use, or the same push would be applied again in the next step.
    rb->pendingForce_ = rb->pendingAccel_ = rb->pendingDeltaV_ = zero;
    rb->pendingTorque_ = rb->pendingAngularAccel_ = rb->pendingTorqueImpulse_ = rb->pendingDeltaW_ = zero;
}

void PhysicsWorld::Step(float dt) {
    // Written as a negation so that NaN is refused as well. A step requested from inside a trigger
    // callback is ignored, because the contact lists are in use.
    if (!(dt > 0) || dispatching_) return;
    Sync(/*stepFollows=*/true);
    for (BodyEntry* b : bodies_)
        if (!b->rb->isKinematic_) ApplyPending(b, dt);
    // With zero substeps Bullet advances once by exactly dt instead of dividing the time into
    // fixed steps of its own.
    world_.stepSimulation(dt, 0, dt);
    for (BodyEntry* b : bodies_) {
        btRigidBody* body = b->body.get();
        if (b->rb->isKinematic_ || !body->isActive()) continue;
        const btTransform& t = body->getWorldTransform();
        b->transform->SetPositionAndRotation(FromBt(t.getOrigin()), FromBt(t.getRotation()));
        // Records the version left by this write. Otherwise the next Sync would treat it as a move
        // by the game and wake the body at every step.
        b->version = b->transform->version();
        // Bullet computed the bounds before it moved the body, so a query before the next step
        // would otherwise search the old place.
        world_.updateSingleAabb(body);
    }
    for (ColliderEntry* e : awake_) {
        // One step is enough to test a collider that was added or moved. Asleep, it is still
        // tested against active bodies, while pairs of sleeping colliders cost nothing and keep
        // their last contact points.
        e->co->setActivationState(ISLAND_SLEEPING);
        e->awake = false;
    }
    awake_.clear();
    CollectEnters();
    // Comes last because callbacks may add or remove colliders and bodies, which would disturb the
    // loops above.
    DispatchEnters();
}

// ---------------------------------------------------------------- trigger contacts

ColliderEntry* PhysicsWorld::Resolve(const btCollisionObject* o, int childIndex) const {
    if (ColliderEntry* e = AsCollider(o)) return e;
    BodyEntry* b = AsBody(o);
    if (!b || b->parts.empty()) return nullptr;
    if (b->parts.size() == 1) return b->parts[0];
    // For a compound the contact's index is the child number, which matches the order of `parts`.
    // An unusable index falls back to the first part.
    if (childIndex >= 0 && static_cast<std::size_t>(childIndex) < b->parts.size())
        return b->parts[static_cast<std::size_t>(childIndex)];
    return b->parts[0];
}

void PhysicsWorld::CollectEnters() {
    current_.clear();
    const int n = dispatcher_.getNumManifolds();
    for (int i = 0; i < n; ++i) {
        btPersistentManifold* m = dispatcher_.getManifoldByIndexInternal(i);
        const int points = m->getNumContacts();
        // A manifold can exist for objects whose bounds overlap while the shapes do not touch.
        if (points == 0) continue;
        const ColliderEntry* c0 = AsCollider(m->getBody0());
        const ColliderEntry* c1 = AsCollider(m->getBody1());
        if (!(c0 && c0->trigger) && !(c1 && c1->trigger)) continue;
        for (int k = 0; k < points; ++k) {
            const btManifoldPoint& pt = m->getContactPoint(k);
            // A positive distance is a gap. Bullet keeps points for shapes that are merely close,
            // so a gap of 0.5 mm counts as touching and one of 5 mm does not.
            if (pt.getDistance() > kTouchSlop) continue;
            ColliderEntry* a = Resolve(m->getBody0(), pt.m_index0);
            ColliderEntry* b = Resolve(m->getBody1(), pt.m_index1);
            if (!a || !b || a->object == b->object) continue;
            if (Gone(a->collider) || Gone(b->collider)) continue;
            // Puts the smaller id first, so a pair is the same whichever way round Bullet reports
            // it.
            if (a->id > b->id) std::swap(a, b);
            current_.push_back({a->id, b->id, a, b});
        }
    }
    // Several contact points give the same pair repeatedly; sorting brings the copies together and
    // also orders the list for the comparison below.
    std::sort(current_.begin(), current_.end());
    current_.erase(std::unique(current_.begin(), current_.end()), current_.end());
    enters_.clear();
    // Walks both sorted lists once. If 1-2 and 3-4 touched before and 1-2 and 3-5 touch now, just
    // 3-5 is entered; 3-4 is dropped without a callback.
    auto old = touching_.begin();
    for (const TouchPair& p : current_) {
        while (old != touching_.end() && *old < p) ++old;
        if (old != touching_.end() && *old == p) continue;
        // Holds references and serials rather than entry pointers, because an earlier callback may
        // delete an entry before this one is delivered.
        enters_.push_back({Ref<Collider>(p.ea->collider), Ref<Collider>(p.eb->collider), p.ea->serial, p.eb->serial});
    }
    touching_.swap(current_);
}

bool PhysicsWorld::Live(const PendingEnter& ev) const {
    const Collider* a = ev.a.Get();
    const Collider* b = ev.b.Get();
    if (!a || !b || !a->entry_ || !b->entry_) return false;
    // A collider disabled and enabled again during dispatch has a new serial, so the old contact
    // is dropped; the next step raises it afresh if they still touch.
    if (a->entry_->serial != ev.serialA || b->entry_->serial != ev.serialB) return false;
    return !Gone(a) && !Gone(b);
}

void PhysicsWorld::Deliver(SceneObject* receiver, Collider& other, const PendingEnter& ev) {
    // Callbacks may add or destroy behaviours: walk a snapshot of weak references.
    receivers_.clear();
    for (auto& bh : receiver->behaviours()) receivers_.emplace_back(bh.get());
    for (std::size_t i = 0; i < receivers_.size(); ++i) {
        // Checked before each receiver, since the previous one may have disabled or destroyed
        // either collider.
        if (!Live(ev)) return;
        Behaviour* b = receivers_[i].Get();
        if (!b || b->IsDestroyPending() || !b->isActiveAndEnabled()) continue;
        try {
            b->OnTriggerEnter(other);
        } catch (...) {
            Engine::ReportException(b->DebugName(), "OnTriggerEnter", std::current_exception());
        }
    }
}

void PhysicsWorld::DispatchEnters() {
    if (enters_.empty()) return;
    dispatching_ = true;
    // Index loop over a list nobody appends to while we dispatch.
    for (std::size_t i = 0; i < enters_.size(); ++i) {
        // A copy, so the references and serials stay put while callbacks run.
        const PendingEnter ev = enters_[i];
        if (!Live(ev)) continue;
        Deliver(ev.a->gameObject(), *ev.b.Get(), ev);
        // The first object's callbacks may have ended the contact, in which case the second object
        // isn't told.
        if (!Live(ev)) continue;
        Deliver(ev.b->gameObject(), *ev.a.Get(), ev);
    }
    enters_.clear();
    receivers_.clear();
    dispatching_ = false;
}

// ---------------------------------------------------------------- queries

namespace {

// Exact sphere tests in the shape's own frame. The broadphase gives the candidates; a closed-form
// test per candidate is far cheaper than Bullet's general convex narrowphase (GJK/EPA) and exact for
// these three shapes.
bool SphereTouches(const ShapeDims& d, const btTransform& pose, const btVector3& centre, btScalar radius) {
    // In the shape's own frame the box is axis-aligned and the capsule lies along a coordinate
    // axis, so clamping finds the nearest point.
    const btVector3 local = pose.invXform(centre);
    const btScalar reach = radius + kTouchSlop;
    switch (d.kind) {
        case ShapeKind::Box: {
            const btVector3 h(std::max(d.halfExtents.x, kMinDimension), std::max(d.halfExtents.y, kMinDimension),
                              std::max(d.halfExtents.z, kMinDimension));
            // A centre inside the box is its own nearest point, at distance 0. With half extents
            // of 1 and a centre at (3, 0, 0), the nearest point is (1, 0, 0), so a radius of 2
            // touches.
            const btVector3 closest(btClamped(local.x(), -h.x(), h.x()), btClamped(local.y(), -h.y(), h.y()),
                                    btClamped(local.z(), -h.z(), h.z()));
            return (local - closest).length2() <= reach * reach;
        }
        case ShapeKind::Sphere: {
            const btScalar r = std::max(d.radius, kMinDimension) + reach;
            return local.length2() <= r * r;
        }
        case ShapeKind::Capsule: {
            btVector3 onAxis(0, 0, 0);
            // Nearest point on the segment between the cap centres. With half segment 0.5 along y
            // and a centre at y = 2 it is y = 0.5, which is 1.5 away: capsule radius 0.5 plus
            // query radius 1 just reaches it.
            onAxis[d.axis] = btClamped(local[d.axis], btScalar(-d.halfSegment), btScalar(d.halfSegment));
            const btScalar r = std::max(d.radius, kMinDimension) + reach;
            return (local - onAxis).length2() <= r * r;
        }
    }
    return false;
}

struct CandidateCallback final : btBroadphaseAabbCallback {
    std::vector<const btCollisionObject*>* out;
    bool process(const btBroadphaseProxy* proxy) override {
        out->push_back(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        return true;
    }
};

}  // namespace

std::size_t PhysicsWorld::Overlap(const Vector3& center, float radius, unsigned layerMask,
                                  std::vector<Collider*>& out) {
    out.clear();
    if (!Finite(center) || !std::isfinite(radius) || radius < 0) {
        Log::Error("Physics.OverlapSphere: invalid sphere (centre {}, {}, {}; radius {})", center.x, center.y,
                   center.z, radius);
        return 0;
    }
    // Brings in transform and shape changes made since the last step, so a query sees objects
    // where the game has put them.
    Sync();
    const btVector3 c = ToBt(center);
    const btScalar r = std::max(radius, kMinDimension);
    // Widened by the slop as well, or the broadphase could discard a shape that the exact test
    // would accept.
    const btVector3 ext(r + kTouchSlop, r + kTouchSlop, r + kTouchSlop);
    candidates_.clear();
    CandidateCallback cb;
    cb.out = &candidates_;
    broadphase_.aabbTest(c - ext, c + ext, cb);
    hits_.clear();
    for (const btCollisionObject* o : candidates_) {
        const SceneObject* so = ObjectOf(o);
        if (!so || (Layers::Mask(so->layer) & layerMask) == 0) continue;
        // A standalone collider's Bullet pose already includes the offset, so it can be tested as
        // it is.
        if (ColliderEntry* e = AsCollider(o)) {
            if (!Gone(e->collider) && SphereTouches(e->dims, o->getWorldTransform(), c, r))
                hits_.emplace_back(e->id, e->collider);
        } else if (BodyEntry* b = AsBody(o)) {
            // The broadphase reports the body as a whole, so its parts are tested one by one and
            // those out of reach left out.
            for (ColliderEntry* p : b->parts) {
                btTransform pose = o->getWorldTransform();
                // Moves the origin to the part's centre, with the body's rotation applied to the
                // offset; the rotation itself is shared.
                pose.setOrigin(pose(ToBt(p->dims.offset)));
                if (!Gone(p->collider) && SphereTouches(p->dims, pose, c, r)) hits_.emplace_back(p->id, p->collider);
            }
        }
    }
    // Ordering by id makes the result independent of the broadphase's order and brings duplicates
    // together for removal.
    std::sort(hits_.begin(), hits_.end(), [](auto& x, auto& y) { return x.first < y.first; });
    hits_.erase(std::unique(hits_.begin(), hits_.end(), [](auto& x, auto& y) { return x.first == y.first; }),
                hits_.end());
    for (auto& h : hits_) out.push_back(h.second);
    return out.size();
}

}  // namespace vq::detail
