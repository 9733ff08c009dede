#pragma once
// The physics world as the game sees it: global settings, overlap queries and the engine module that
// steps the world in every fixed step and raises trigger-enter contacts.
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Layers.h"
#include "platform/core/MathTypes.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"

namespace vq {

namespace detail {
class PhysicsWorld;
}

class Physics {
public:
    // World gravity, read at every step.
    static inline Vector3 gravity{0.0f, -9.81f, 0.0f};

    // Every enabled collider (trigger or not) whose shape touches the sphere, each once, ordered by
    // creation. Touching the surface counts. A negative or non-finite radius or centre is refused
    // with an error and gives nothing. Only colliders on layers in `layerMask` are returned.
    static std::vector<Collider*> OverlapSphere(const Vector3& center, float radius,
                                                unsigned layerMask = Layers::AllMask);
    // The same into a caller's vector (cleared first), so a query every frame allocates nothing
    // once the vector has grown. Returns the count.
    static std::size_t OverlapSphere(const Vector3& center, float radius, std::vector<Collider*>& results,
                                     unsigned layerMask = Layers::AllMask);

    // Pushes every transform change into the world now (queries do this themselves).
    static void SyncTransforms();
};

class PhysicsModule final : public EngineModule {
public:
    PhysicsModule();
    ~PhysicsModule() override;

    // The installed module, or null.
    static PhysicsModule* Current() { return current_; }

    void OnFixedStep(float dt) override;
    void OnObjectDestroyed(SceneObject& obj) override;
    const char* ModuleName() const override { return "physics"; }

    // Figures for tests and diagnostics.
    std::size_t colliderCount() const;
    std::size_t bodyCount() const;
    std::size_t touchingPairCount() const;

    detail::PhysicsWorld& world() { return *world_; }

private:
    static inline PhysicsModule* current_ = nullptr;
    std::unique_ptr<detail::PhysicsWorld> world_;
};

// Adds the physics module to the engine (once; later calls return the same module).
PhysicsModule* InstallPhysics();

}  // namespace vq
