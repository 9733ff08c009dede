/*
 * Connects the engine and game code to a single physics world. The first module created becomes
 * the current one and forwards fixed steps and object destruction to its world; the static queries
 * look that module up at every call and find nothing without it.
 */
#include "platform/physics/Physics.h"

#include "platform/core/Log.h"
#include "platform/physics/internal/PhysicsWorld.h"

namespace vq {

// The world is created even for a module that stays empty, so the counters and world() have
// something to refer to.
PhysicsModule::PhysicsModule() : world_(std::make_unique<detail::PhysicsWorld>()) {
    if (current_) {
        Log::Error("Physics: a second physics module was created; it stays empty");
        return;
    }
    current_ = this;
    // Colliders and bodies enabled before the module existed join now: bodies first, so that the
    // solid colliders on their objects become part of them.
    const auto& all = Engine::Get().behaviours();
    // AddBody doesn't test whether a behaviour is enabled or about to be destroyed, so both are
    // filtered here.
    for (std::size_t i = 0; i < all.size(); ++i)
        if (auto* rb = dynamic_cast<Rigidbody*>(all[i]); rb && !rb->IsDestroyPending() && rb->isActiveAndEnabled())
            world_->AddBody(rb);
    for (std::size_t i = 0; i < all.size(); ++i)
        if (auto* c = dynamic_cast<Collider*>(all[i]); c && !c->IsDestroyPending() && c->isActiveAndEnabled())
            world_->AddCollider(c);
}

PhysicsModule::~PhysicsModule() {
    if (current_ != this) return;
    // Clears the entry_ of every registered component, which may outlive the module and would
    // otherwise keep pointers to freed records.
    world_->DetachAll();
    current_ = nullptr;
}

void PhysicsModule::OnFixedStep(float dt) {
    if (current_ == this) world_->Step(dt);
}

void PhysicsModule::OnObjectDestroyed(SceneObject& obj) {
    if (current_ == this) world_->ForgetObject(obj);
}

std::size_t PhysicsModule::colliderCount() const { return world_->colliderCount(); }
std::size_t PhysicsModule::bodyCount() const { return world_->bodyCount(); }
std::size_t PhysicsModule::touchingPairCount() const { return world_->touchingPairCount(); }

PhysicsModule* InstallPhysics() {
    // Looked up first, because constructing another module would log an error and leave it without
    // effect.
    if (auto* m = Engine::Get().GetModule<PhysicsModule>()) return m;
    return Engine::Get().AddModule<PhysicsModule>();
}

std::vector<Collider*> Physics::OverlapSphere(const Vector3& center, float radius, unsigned layerMask) {
    std::vector<Collider*> out;
    OverlapSphere(center, radius, out, layerMask);
    return out;
}

std::size_t Physics::OverlapSphere(const Vector3& center, float radius, std::vector<Collider*>& results,
                                   unsigned layerMask) {
    // Cleared before the module check, so a missing module never leaves hits from an earlier
    // query.
    results.clear();
    auto* m = PhysicsModule::Current();
    if (!m) {
        Log::WarnOnce("physics.query", "Physics.OverlapSphere: the physics module is not installed; nothing found");
        return 0;
    }
    return m->world().Overlap(center, radius, layerMask, results);
}

void Physics::SyncTransforms() {
    if (auto* m = PhysicsModule::Current()) m->world().Sync();
}

}  // namespace vq
