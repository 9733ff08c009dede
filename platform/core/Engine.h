#pragma once
// The frame loop and the owner of every scene object.
//
// One frame, all on the main thread:
//   1. modules: OnFrameStart (input sampled, UI pointer events)
//   2. Start for behaviours that have not started
//   3. fixed steps from scaled time: FixedUpdate, then modules OnFixedStep (physics, contacts)
//   4. Update
//   5. timed routines resume, then modules OnAfterRoutines (tweens)
//   6. LateUpdate
//   7. modules OnAfterLateUpdate (render, audio)
//   8. timed and deferred destruction, modules OnEndOfFrame, a requested scene load
// A callback that throws is logged with the behaviour's name and the frame goes on.
//
// Steps 3, 4 and 6 walk lists that hold only the behaviours whose class overrides that callback
// (decided per class when the behaviour is added; see internal/UpdatePasses.h), in creation order.
// Lifetime rules (Object.h has the states): a destroy request for an object already being torn down
// returns at once; OnDestroy runs once, if the behaviour was awoken; what is made under, or left
// attached to, an object on its way out is torn down with it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Behaviour.h"
#include "Routine.h"
#include "SceneObject.h"

namespace vq {

class EngineModule {
public:
    virtual ~EngineModule() = default;
    virtual void OnFrameStart() {}
    virtual void OnFixedStep(float /*dt*/) {}
    virtual void OnAfterRoutines() {}
    virtual void OnAfterLateUpdate() {}
    virtual void OnEndOfFrame() {}
    // Called after the objects of an unloaded scene were destroyed, before the next is built.
    virtual void OnSceneUnloaded() {}
    // Called when an object (and so its behaviours) is about to be freed.
    virtual void OnObjectDestroyed(SceneObject& /*obj*/) {}
    // Called when an object becomes active in the hierarchy, before its behaviours (or those of its
    // children) hear of it.
    virtual void OnObjectActivated(SceneObject& /*obj*/) {}
    // The app went to the background (true) or came back (false), before the behaviours hear of it.
    virtual void OnApplicationPause(bool /*paused*/) {}
    // Something outside the frame is about to read the scene as it stands (a dump): work a module
    // defers until it can matter is done now.
    virtual void OnInspect() {}
    virtual const char* ModuleName() const { return "module"; }
};

class Engine {
public:
    static Engine& Get();

    // Runs one frame of `realDeltaSeconds` of real time.
    void Frame(double realDeltaSeconds);
    // Tells the modules that the scene is about to be read from outside the frame (OnInspect).
    void Inspect() {
        for (auto& m : modules_) m->OnInspect();
    }

    // Modules are owned by the engine and called in the order added.
    template <class M, class... A>
    M* AddModule(A&&... args) {
        auto m = std::make_unique<M>(std::forward<A>(args)...);
        M* raw = m.get();
        modules_.push_back(std::move(m));
        ++moduleEpoch_;
        return raw;
    }
    // Some callers ask every frame: the answer is kept per type (and thread) until a module is added
    // or removed anywhere.
    template <class M>
    M* GetModule() const {
        struct Cached {
            const Engine* engine = nullptr;
            std::uint64_t epoch = 0;
            M* module = nullptr;
        };
        thread_local Cached cached;
        if (cached.engine == this && cached.epoch == moduleEpoch_) return cached.module;
        M* found = nullptr;
        for (auto& m : modules_)
            if (auto* t = dynamic_cast<M*>(m.get())) {
                found = t;
                break;
            }
        cached = {this, moduleEpoch_, found};
        return found;
    }
    void RemoveModule(EngineModule* m);

    // The real frame time the running (or last) frame was given, before the cap: what a replay must
    // give again to repeat the frame.
    double lastRealDelta() const { return lastRealDelta_; }
    // The time scale that frame's scaled time was made with (callbacks may change it during the frame).
    float lastTimeScale() const { return lastTimeScale_; }
    // True between the start and the end of Frame(): input fed then comes from the simulation itself.
    bool inFrame() const { return inFrame_; }
    // Scaled time not yet spent on fixed steps; a replay that starts mid-session restores it.
    double fixedAccumulator() const { return fixedAccumulator_; }
    void SetFixedAccumulator(double seconds) { fixedAccumulator_ = seconds; }

    // Quit request: backends end the loop at the end of the current frame.
    void RequestQuit() { quitRequested_ = true; }
    bool quitRequested() const { return quitRequested_; }
    std::function<void()> onQuit;  // saves the preference store, closes devices

    void SendApplicationPause(bool paused);
    void SendApplicationFocus(bool focused);

    // Destroys every object and module and resets time: a clean slate for tests.
    void Reset();

    // While building (a template or a scene), Awake/OnEnable wait until the whole tree exists.
    void BeginBuild();
    void EndBuild();

    // All live objects, in creation order (entries may be null during a frame).
    const std::vector<SceneObject*>& objects() const { return objects_; }
    const std::vector<Behaviour*>& behaviours() const { return behaviours_; }
    std::size_t liveObjectCount() const { return liveObjects_; }
    // How many behaviours each pass visits (destroyed ones not counted).
    struct UpdateListSizes {
        std::size_t update = 0, lateUpdate = 0, fixedUpdate = 0;
    };
    UpdateListSizes updateListSizes() const;
    std::size_t routineCount() const { return routines_.size(); }

    template <class T>
    T* FindObjectOfType(bool includeInactive = false) const {
        for (Behaviour* b : behaviours_)
            if (b && !b->IsDestroyPending() && (includeInactive || b->isActiveAndEnabled()))
                if (auto* t = dynamic_cast<T*>(b)) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> FindObjectsOfType(bool includeInactive = false) const {
        std::vector<T*> out;
        for (Behaviour* b : behaviours_)
            if (b && !b->IsDestroyPending() && (includeInactive || b->isActiveAndEnabled()))
                if (auto* t = dynamic_cast<T*>(b)) out.push_back(t);
        return out;
    }

    // Used by scene management.
    void DestroyAllExceptSurvivors();
    // Logs an exception thrown by a callback of `who`.
    static void ReportException(const std::string& who, const char* where, std::exception_ptr e);

    // --- internal, for SceneObject / Behaviour ---
    void RegisterObject(SceneObject* o);
    void AdoptObject(std::unique_ptr<SceneObject> o);
    void RegisterBehaviour(Behaviour* b);
    void QueueDestroy(Object* o, float delaySeconds);
    void DestroyNow(Object* o);
    // Marks an object just made under a parent on its way out: it is freed with the parent, or at the
    // end of the frame at the latest if it was moved away.
    void Doom(SceneObject* o);
    // A destroy request changes the tree above the object (or the behaviour's object).
    void MarkTreeOf(Object* o);
    void SetActiveRecursive(SceneObject* o, bool parentActive);
    void OnEnabledChanged(Behaviour* b);
    void AwakeAndEnable(Behaviour* b);
    RoutineHandle StartRoutine(Behaviour* owner, Routine r);
    void StopRoutine(Behaviour* owner, std::uint64_t id);
    void StopAllRoutines(Behaviour* owner);
    std::uint64_t NextInstanceId() { return ++nextInstanceId_; }
    bool building() const { return buildDepth_ > 0; }

private:
    Engine();
    void RunStarts();
    void RunFixedSteps();
    void DispatchUpdate(detail::UpdatePass pass, void (Behaviour::*fn)(), const char* where);
    void ResumeRoutines();
    void ProcessDestroyQueue();
    void FlushOutsideFrame();
    void CompactLists();
    void FreeObject(SceneObject* o);
    void CollectSubtree(SceneObject* o, std::vector<SceneObject*>& out);
    void CollectForTeardown(SceneObject* o, std::vector<SceneObject*>& out);
    void SafeCall(Behaviour* b, void (Behaviour::*fn)(), const char* where);
    void DestroyTreeNow(SceneObject* root);
    void DestroyBehaviourAloneNow(Behaviour* b);
    void TeardownBehaviour(Behaviour* b);
    void Unlist(Behaviour* b);
    void FinishRoutine(detail::RoutineState* st);
    void KillRoutine(detail::RoutineState* st);
    void RunRoutineStep(detail::RoutineState* st);
    void CallOnDisable(Behaviour* b);
    void DeliverEnable(Behaviour* b);
    void SendApplicationEvent(void (Behaviour::*fn)(bool), bool value, const char* where);

    std::vector<std::unique_ptr<SceneObject>> owned_;  // parallel to objects_
    std::vector<SceneObject*> objects_;
    std::vector<Behaviour*> behaviours_;
    std::vector<Behaviour*> passes_[detail::kPassCount];
    std::vector<Ref<Behaviour>> toStart_;
    std::vector<std::unique_ptr<detail::RoutineState>> routines_;
    std::vector<std::unique_ptr<EngineModule>> modules_;
    // Bumped by every change to any engine's module list (starts at 1: a fresh cache never matches).
    inline static std::uint64_t moduleEpoch_ = 1;
    struct Timed {
        double at;
        std::uint64_t seq;
        Ref<Object> target;
    };
    std::vector<Timed> timedDestroys_;
    std::vector<Ref<Object>> destroyQueue_;
    std::vector<Ref<Behaviour>> buildPending_;
    std::size_t liveObjects_ = 0;
    int buildDepth_ = 0;
    double fixedAccumulator_ = 0.0;
    double lastRealDelta_ = 0.0;
    float lastTimeScale_ = 1.0f;
    std::uint64_t nextInstanceId_ = 0;
    std::uint64_t nextRoutineId_ = 0;
    std::uint64_t timedSeq_ = 0;
    bool quitRequested_ = false;
    bool needsCompaction_ = false;
    bool inFrame_ = false;
    bool routinesDirty_ = false;
    bool flushingDestroys_ = false;
    int teardownDepth_ = 0;
    std::vector<SceneObject*> scratch_;
    friend class SceneManager;
};

// Builds a fresh object tree each time a copy is asked for.
struct ObjectTemplate {
    std::string name;
    std::function<SceneObject*()> build;
    explicit operator bool() const { return static_cast<bool>(build); }
};

SceneObject* Instantiate(const ObjectTemplate& t, const Vector3& position, const Quaternion& rotation,
                         Transform* parent = nullptr);
SceneObject* Instantiate(const ObjectTemplate& t, Transform* parent = nullptr);

template <class T>
T* FindObjectOfType(bool includeInactive = false) {
    return Engine::Get().FindObjectOfType<T>(includeInactive);
}
template <class T>
std::vector<T*> FindObjectsOfType(bool includeInactive = false) {
    return Engine::Get().FindObjectsOfType<T>(includeInactive);
}

}  // namespace vq
