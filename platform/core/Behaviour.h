#pragma once
// The base of every feature class. The engine calls the virtual callbacks at fixed points of the
// frame; see Engine.h for the order.
#include <string>
#include <vector>

#include "Object.h"
#include "Routine.h"
#include "SceneObject.h"
#include "internal/UpdatePasses.h"

namespace vq {

class Collider;

class Behaviour : public Object {
public:
    Behaviour();
    ~Behaviour() override;

    SceneObject* gameObject() const { return owner_; }
    Transform& transform() const { return owner_->transform(); }
    const std::string& name() const { return owner_->name; }

    bool enabled() const { return enabled_; }
    void SetEnabled(bool e);
    bool isActiveAndEnabled() const { return enabled_ && owner_ && owner_->activeInHierarchy(); }
    // True when the engine calls this behaviour's per-frame callbacks now: started, enabled on an
    // active object, not on its way out (for a game's own loop over many small behaviours).
    bool IsRunning() const { return started_ && onEnableCalled_ && !IsDestroyPending(); }

    // Timed routines: run at once up to their first wait; belong to this behaviour.
    RoutineHandle StartRoutine(Routine routine);
    void StopRoutine(RoutineHandle& handle);
    void StopRoutine(const RoutineHandle& handle);
    void StopAllRoutines();

    // A readable name for logs: "ObjectName (TypeName)".
    std::string DebugName() const;

    template <class T>
    T* GetComponent() const { return owner_->GetComponent<T>(); }
    template <class T, class... A>
    T* AddComponent(A&&... a) { return owner_->AddComponent<T>(std::forward<A>(a)...); }

protected:
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void FixedUpdate() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnApplicationFocus(bool /*focused*/) {}

public:
    // Raised by the physics module; public so that it can reach every behaviour.
    virtual void OnTriggerEnter(Collider& /*other*/) {}

private:
    friend class Engine;
    friend class SceneObject;
    friend class RoutineScheduler;
    SceneObject* owner_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool onEnableCalled_ = false;  // OnEnable delivered and OnDisable not yet
    bool startQueued_ = false;
    bool onDestroyCalled_ = false;
    std::uint8_t updatePasses_ = 0;  // bit per detail::UpdatePass this class overrides
    std::uint32_t registryIndex_ = 0;
    std::uint32_t passIndex_[detail::kPassCount] = {};  // slot in each pass's list it is in
    std::vector<detail::RoutineState*> routines_;
};

}  // namespace vq
