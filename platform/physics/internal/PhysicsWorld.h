#pragma once
// The Bullet world behind the public types (internal/: nothing outside platform/physics includes
// it; it pulls in Bullet).
#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/Object.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"

namespace vq::detail {

struct BodyEntry;

// What a Bullet collision object's user index says its user pointer is.
enum : int { kUserCollider = 1, kUserBody = 2 };

struct ColliderEntry {
    Collider* collider = nullptr;
    SceneObject* object = nullptr;
    Transform* transform = nullptr;
    std::uint64_t id = 0;      // the collider's instance id: stable, ordered by creation
    std::uint64_t serial = 0;  // distinguishes a re-registration of the same collider
    std::uint32_t version = 0; // transform version last pushed to Bullet
    bool trigger = false;
    bool dirty = false;       // shape settings changed since the last sync
    bool shapeStale = false;  // `dims` is newer than `shape`
    bool awake = false;       // in PhysicsWorld::awake_
    ShapeDims dims;
    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<btCollisionObject> co;  // own object when not part of a body
    BodyEntry* body = nullptr;
    std::size_t index = 0;  // slot in PhysicsWorld::colliders_ when standalone
};

struct BodyEntry {
    Rigidbody* rb = nullptr;
    SceneObject* object = nullptr;
    Transform* transform = nullptr;
    std::uint32_t version = 0;
    bool dirty = false;  // mass, kinematic flag or a part's shape changed
    std::vector<ColliderEntry*> parts;
    std::unique_ptr<btCompoundShape> compound;  // null when the single part's shape is used directly
    std::unique_ptr<btRigidBody> body;
    std::size_t index = 0;
    // Damping factors cached for (drag, dt).
    float dampDrag = -1, dampAngular = -1, dampDt = -1;
};

struct TouchPair {
    std::uint64_t a, b;  // a < b
    ColliderEntry* ea;
    ColliderEntry* eb;
    bool operator<(const TouchPair& o) const { return a != o.a ? a < o.a : b < o.b; }
    bool operator==(const TouchPair& o) const { return a == o.a && b == o.b; }
};

class PhysicsWorld {
public:
    PhysicsWorld();
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    void AddCollider(Collider* c);
    void RemoveCollider(Collider* c);
    void ColliderShapeChanged(Collider* c);
    void AddBody(Rigidbody* rb);
    void RemoveBody(Rigidbody* rb);
    void BodySettingsChanged(Rigidbody* rb);
    btRigidBody* BtBody(const Rigidbody* rb) const;

    // Pushes moved transforms to Bullet. `stepFollows`: the caller steps the world next, whose
    // broadphase pass refreshes the bounds of every awake object, so the moved ones (woken here) are
    // not bounded twice.
    void Sync(bool stepFollows = false);
    void Step(float dt);
    std::size_t Overlap(const Vector3& center, float radius, unsigned layerMask, std::vector<Collider*>& out);
    void ForgetObject(SceneObject& obj);
    void DetachAll();

    std::size_t colliderCount() const { return colliderTotal_; }
    std::size_t bodyCount() const { return bodies_.size(); }
    std::size_t touchingPairCount() const { return touching_.size(); }

private:
    struct PendingEnter {
        Ref<Collider> a, b;
        std::uint64_t serialA, serialB;
    };
    void AddStandalone(ColliderEntry* e);
    void RemoveStandalone(ColliderEntry* e);
    void RebuildBody(BodyEntry* b);
    void RemoveBodyFromWorld(BodyEntry* b);
    void Wake(ColliderEntry* e);
    void Unwake(ColliderEntry* e);
    void ForgetPairs(std::uint64_t id);
    void ApplyPending(BodyEntry* b, float dt);
    void CollectEnters();
    void DispatchEnters();
    bool Live(const PendingEnter& ev) const;
    void Deliver(SceneObject* receiver, Collider& other, const PendingEnter& ev);
    ColliderEntry* Resolve(const btCollisionObject* o, int childIndex) const;

    btDefaultCollisionConfiguration config_;
    btCollisionDispatcher dispatcher_{&config_};
    btDbvtBroadphase broadphase_;
    btSequentialImpulseConstraintSolver solver_;
    btDiscreteDynamicsWorld world_{&dispatcher_, &broadphase_, &solver_, &config_};

    std::vector<ColliderEntry*> colliders_;  // standalone (own collision object)
    std::vector<BodyEntry*> bodies_;
    std::vector<ColliderEntry*> awake_;      // statics woken for the next step
    std::vector<TouchPair> touching_;        // sorted; pairs touching after the last step
    std::vector<TouchPair> current_;
    std::vector<PendingEnter> enters_;
    std::vector<Ref<Behaviour>> receivers_;
    std::vector<std::pair<std::uint64_t, Collider*>> hits_;
    std::vector<const btCollisionObject*> candidates_;
    std::size_t colliderTotal_ = 0;
    std::uint64_t nextSerial_ = 0;
    bool dispatching_ = false;
};

}  // namespace vq::detail
