#include "Engine.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/Time.h"

namespace vq {

Engine& Engine::Get() {
    static Engine e;
    return e;
}

Engine::Engine() {
    objects_.reserve(1024);
    owned_.reserve(1024);
    behaviours_.reserve(2048);
    for (auto& p : passes_) p.reserve(256);
}

// Rethrows the exception just to read its message. A null pointer or a type not derived from
// std::exception keeps the text "unknown exception".
void Engine::ReportException(const std::string& who, const char* where, std::exception_ptr e) {
    std::string what = "unknown exception";
    try {
        if (e) std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        what = ex.what();
    } catch (...) {
    }
    Log::Error("Exception in {} of {}: {}", where, who, what);
}

// Exceptions from a callback end here as a log line, so one failing behaviour does not stop the
// phase for the others.
void Engine::SafeCall(Behaviour* b, void (Behaviour::*fn)(), const char* where) {
    try {
        (b->*fn)();
    } catch (...) {
        ReportException(b->DebugName(), where, std::current_exception());
    }
}

// ---------------------------------------------------------------- registration and lifecycle

void Engine::AdoptObject(std::unique_ptr<SceneObject> o) {
    // objects_ and owned_ run in parallel: the same index holds the raw pointer and its owner.
    // FreeObject and CompactLists depend on it.
    o->sceneIndex_ = objects_.size();
    objects_.push_back(o.get());
    owned_.push_back(std::move(o));
    ++liveObjects_;
}

void Engine::RegisterObject(SceneObject* o) { (void)o; }

void Engine::RegisterBehaviour(Behaviour* b) {
    b->registryIndex_ = static_cast<std::uint32_t>(behaviours_.size());
    behaviours_.push_back(b);
    for (int p = 0; p < detail::kPassCount; ++p)
        if (b->updatePasses_ & (1u << p)) {
            b->passIndex_[p] = static_cast<std::uint32_t>(passes_[p].size());
            passes_[p].push_back(b);
        }
}

void Engine::Unlist(Behaviour* b) {
    if (b->registryIndex_ < behaviours_.size() && behaviours_[b->registryIndex_] == b) {
        behaviours_[b->registryIndex_] = nullptr;
        needsCompaction_ = true;
    }
    for (int p = 0; p < detail::kPassCount; ++p) {
        if (!(b->updatePasses_ & (1u << p))) continue;
        auto& list = passes_[p];
        if (b->passIndex_[p] < list.size() && list[b->passIndex_[p]] == b) list[b->passIndex_[p]] = nullptr;
    }
}

Engine::UpdateListSizes Engine::updateListSizes() const {
    auto live = [](const std::vector<Behaviour*>& v) {
        return static_cast<std::size_t>(std::count_if(v.begin(), v.end(), [](Behaviour* b) { return b != nullptr; }));
    };
    return {live(passes_[detail::kPassUpdate]), live(passes_[detail::kPassLateUpdate]),
            live(passes_[detail::kPassFixedUpdate])};
}

void Engine::AwakeAndEnable(Behaviour* b) {
    if (buildDepth_ > 0) {
        buildPending_.emplace_back(b);
        return;
    }
    Ref<Behaviour> alive(b);
    if (!b->awoken_) {
        b->awoken_ = true;
        SafeCall(b, &Behaviour::Awake, "Awake");
        if (!alive) return;
    }
    if (b->enabled_ && b->owner_->activeInHierarchy_ && !b->IsDestroyPending() && !b->onEnableCalled_) DeliverEnable(b);
}

void Engine::DeliverEnable(Behaviour* b) {
    // Set before the callback: if OnEnable disables its own behaviour, CallOnDisable sees the flag
    // and delivers the matching OnDisable.
    b->onEnableCalled_ = true;
    Ref<Behaviour> alive(b);
    SafeCall(b, &Behaviour::OnEnable, "OnEnable");
    // Start is put off to RunStarts. startQueued_ keeps a behaviour that is switched off and on
    // again before then from being queued twice.
    if (alive && !b->started_ && !b->startQueued_) {
        b->startQueued_ = true;
        toStart_.emplace_back(b);
    }
}

void Engine::CallOnDisable(Behaviour* b) {
    // OnDisable is delivered only to match an earlier OnEnable, so repeated calls are harmless.
    if (!b->onEnableCalled_) return;
    b->onEnableCalled_ = false;
    SafeCall(b, &Behaviour::OnDisable, "OnDisable");
}

void Engine::OnEnabledChanged(Behaviour* b) {
    if (b->IsDestroyPending()) return;
    if (b->enabled_) {
        if (b->owner_->activeInHierarchy_) AwakeAndEnable(b);
    } else {
        CallOnDisable(b);
    }
}

void Engine::SetActiveRecursive(SceneObject* o, bool parentActive) {
    bool now = parentActive && o->activeSelf_;
    if (now == o->activeInHierarchy_) return;
    o->activeInHierarchy_ = now;
    Ref<SceneObject> alive(o);
    if (now) {
        for (auto& m : modules_) m->OnObjectActivated(*o);
        if (!alive) return;
    }
    // Index loops: callbacks may add behaviours or children while we walk.
    for (std::size_t i = 0; i < o->behaviours_.size(); ++i) {
        Behaviour* b = o->behaviours_[i].get();
        if (b->IsDestroyPending()) continue;
        if (now) {
            AwakeAndEnable(b);
        } else {
            CallOnDisable(b);
            StopAllRoutines(b);  // an inactive object's routines stop
        }
        if (!alive) return;
    }
    auto& kids = o->transform_.children_;
    for (std::size_t i = 0; i < kids.size(); ++i) {
        SetActiveRecursive(kids[i]->owner_, now);
        if (!alive) return;
    }
}

// Builds nest: only the EndBuild that brings the depth back to 0 wakes anything.
void Engine::BeginBuild() { ++buildDepth_; }

void Engine::EndBuild() {
    if (buildDepth_ == 0) return;
    if (--buildDepth_ > 0) return;
    // Awake every behaviour of the finished tree, in creation order. Taken out first: an Awake that
    // instantiates another template runs a build of its own and must not wake the rest of ours.
    std::vector<Ref<Behaviour>> pending;
    pending.swap(buildPending_);
    for (auto& ref : pending) {
        Behaviour* b = ref.Get();
        if (b && !b->IsDestroyPending() && b->owner_->activeInHierarchy_) AwakeAndEnable(b);
    }
}

// ---------------------------------------------------------------- the frame

void Engine::Frame(double realDelta) {
    if (realDelta < 0) realDelta = 0;
    lastRealDelta_ = realDelta;
    lastTimeScale_ = Time::timeScale;
    inFrame_ = true;
    double capped = std::min(realDelta, static_cast<double>(Time::maximumDeltaTime));
    double scaled = capped * std::max(0.0f, Time::timeScale);
    ++Time::frameCount;
    Time::unscaledDeltaTime = static_cast<float>(capped);
    Time::deltaTime = static_cast<float>(scaled);
    Time::timeAsDouble += scaled;
    Time::unscaledTimeAsDouble += capped;
    Time::realtimeAsDouble += realDelta;
    Time::time = static_cast<float>(Time::timeAsDouble);
    Time::unscaledTime = static_cast<float>(Time::unscaledTimeAsDouble);
    Time::realtimeSinceStartup = static_cast<float>(Time::realtimeAsDouble);

    for (auto& m : modules_) m->OnFrameStart();
    RunStarts();
    fixedAccumulator_ += scaled;
    RunFixedSteps();
    Time::deltaTime = static_cast<float>(scaled);
    DispatchUpdate(detail::kPassUpdate, &Behaviour::Update, "Update");
    ResumeRoutines();
    for (auto& m : modules_) m->OnAfterRoutines();
    DispatchUpdate(detail::kPassLateUpdate, &Behaviour::LateUpdate, "LateUpdate");
    for (auto& m : modules_) m->OnAfterLateUpdate();
    ProcessDestroyQueue();
    for (auto& m : modules_) m->OnEndOfFrame();
    CompactLists();
    inFrame_ = false;
    SceneManager::ProcessPending();
}

void Engine::RunStarts() {
    for (std::size_t i = 0; i < toStart_.size(); ++i) {
        Behaviour* b = toStart_[i].Get();
        if (!b) continue;
        b->startQueued_ = false;
        if (b->started_ || b->IsDestroyPending()) continue;
        if (!b->onEnableCalled_) continue;  // disabled since; queued again on its next enable
        b->started_ = true;
        SafeCall(b, &Behaviour::Start, "Start");
    }
    toStart_.clear();
}

void Engine::RunFixedSteps() {
    const double step = Time::fixedDeltaTime > 0 ? Time::fixedDeltaTime : 0.02;
    // A frame never runs more steps than its capped delta allows, so a stall cannot snowball.
    int budget = static_cast<int>(std::ceil(Time::maximumDeltaTime / step)) + 1;
    while (fixedAccumulator_ + 1e-9 >= step && budget-- > 0) {
        fixedAccumulator_ -= step;
        Time::inFixedTimeStep = true;
        Time::deltaTime = static_cast<float>(step);
        Time::fixedTime += static_cast<float>(step);
        DispatchUpdate(detail::kPassFixedUpdate, &Behaviour::FixedUpdate, "FixedUpdate");
        for (auto& m : modules_) m->OnFixedStep(static_cast<float>(step));
        Time::inFixedTimeStep = false;
    }
    if (budget <= 0 && fixedAccumulator_ > step) fixedAccumulator_ = 0;
}

void Engine::DispatchUpdate(detail::UpdatePass pass, void (Behaviour::*fn)(), const char* where) {
    // Behaviours added during the pass have not started and are skipped; slots of destroyed ones are null.
    std::vector<Behaviour*>& list = passes_[pass];
    const std::size_t n = list.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Behaviours live scattered on the heap; fetching a few ahead hides most of the misses. (Index
        // the vector each time: an Update that adds behaviours may reallocate it.)
        if (i + 8 < n)
            if (Behaviour* ahead = list[i + 8]) __builtin_prefetch(ahead);
        Behaviour* b = list[i];
        if (b && b->started_ && b->onEnableCalled_ && !b->IsDestroyPending()) {
            try {
                (b->*fn)();
            } catch (...) {
                ReportException(b->DebugName(), where, std::current_exception());
            }
        }
    }
}

// ---------------------------------------------------------------- routines

namespace {
// Waits are given in float seconds (0.1f is 0.1000000015); without a little slack a wait of exactly
// twelve frames would take thirteen.
constexpr double kWaitSlack = 1e-5;
}  // namespace

namespace detail {
void BeginWait(RoutineState* st, std::coroutine_handle<> h, WaitKind kind, double seconds) {
    st->leaf = h;
    st->kind = kind;
    st->waitFrame = Time::frameCount;
    if (kind == WaitKind::Scaled)
        st->target = Time::timeAsDouble + seconds;
    else if (kind == WaitKind::Realtime)
        st->target = Time::realtimeAsDouble + seconds;
}
}  // namespace detail

RoutineHandle Engine::StartRoutine(Behaviour* owner, Routine r) {
    if (!owner || !r.valid()) return {};
    if (owner->IsDestroyPending() || !owner->owner_->activeInHierarchy_) {
        Log::Warning("Routine of {} not started: its object is inactive", owner->DebugName());
        return {};
    }
    auto st = std::make_unique<detail::RoutineState>();
    st->id = ++nextRoutineId_;
    st->owner = owner;
    auto h = r.Release();
    h.promise().state = st.get();
    st->root = h;
    st->leaf = h;
    detail::RoutineState* raw = st.get();
    routines_.push_back(std::move(st));
    owner->routines_.push_back(raw);
    RoutineHandle handle{raw->id};
    RunRoutineStep(raw);
    return handle;
}

void Engine::RunRoutineStep(detail::RoutineState* st) {
    // Clears the old wait. Unless the step begins a new one, the kind stays None and
    // ResumeRoutines will not resume it.
    st->kind = detail::WaitKind::None;
    st->poll = nullptr;
    st->running = true;
    // The leaf is the coroutine that last began a wait, which need not be the root, so execution
    // continues exactly where it paused.
    st->leaf.resume();
    st->running = false;
    // A stop requested during the step was only noted, since a coroutine must not be destroyed
    // while it executes; it takes effect here.
    if (st->done) {
        if (st->error && st->owner) ReportException(st->owner->DebugName(), "routine", st->error);
        FinishRoutine(st);
    } else if (st->stopped) {
        KillRoutine(st);
    }
}

// Frees the coroutine and unlinks it from its owner. The state itself is only marked done, because
// ResumeRoutines may be walking routines_; it is erased at the end of that pass.
void Engine::FinishRoutine(detail::RoutineState* st) {
    if (st->root) {
        st->root.destroy();
        st->root = {};
    }
    st->done = true;
    if (st->owner) {
        auto& v = st->owner->routines_;
        v.erase(std::remove(v.begin(), v.end(), st), v.end());
        st->owner = nullptr;
    }
    routinesDirty_ = true;
}

void Engine::KillRoutine(detail::RoutineState* st) {
    if (st->done) return;
    if (st->running) {
        st->stopped = true;  // finished when its current step returns
        return;
    }
    FinishRoutine(st);
}

void Engine::StopRoutine(Behaviour* owner, std::uint64_t id) {
    // Id 0 stands for no routine. The search covers this owner's routines only, so a handle used
    // on another behaviour stops nothing.
    if (!owner || id == 0) return;
    for (auto* st : owner->routines_)
        if (st->id == id) {
            KillRoutine(st);
            return;
        }
}

void Engine::StopAllRoutines(Behaviour* owner) {
    if (!owner) return;
    // KillRoutine edits the owner's list; work on a copy only when there is something to stop.
    while (!owner->routines_.empty()) {
        bool killedAny = false;
        for (auto* st : owner->routines_) {
            if (!st->running) {
                // This erases from the list being walked, so the inner loop is left at once and
                // the outer one starts afresh.
                FinishRoutine(st);
                killedAny = true;
                break;
            }
            st->stopped = true;
        }
        if (!killedAny) break;  // only running ones left; they end when their step returns
    }
}

void Engine::ResumeRoutines() {
    const std::size_t n = routines_.size();
    for (std::size_t i = 0; i < n; ++i) {
        detail::RoutineState* st = routines_[i].get();
        if (st->done || st->stopped || !st->owner || st->owner->IsDestroyPending()) continue;
        if (Time::frameCount <= st->waitFrame) continue;
        bool ready = false;
        switch (st->kind) {
            case detail::WaitKind::NextFrame: ready = true; break;
            case detail::WaitKind::Scaled: ready = Time::timeAsDouble + kWaitSlack >= st->target; break;
            case detail::WaitKind::Realtime: ready = Time::realtimeAsDouble + kWaitSlack >= st->target; break;
            case detail::WaitKind::Poll:
                try {
                    ready = st->poll && st->poll(st->pollCtx);
                } catch (...) {
                    ReportException(st->owner->DebugName(), "routine wait", std::current_exception());
                    FinishRoutine(st);
                    continue;
                }
                break;
            case detail::WaitKind::None: break;
        }
        if (ready) RunRoutineStep(st);
    }
    if (routinesDirty_) {
        routines_.erase(std::remove_if(routines_.begin(), routines_.end(), [](const auto& s) { return s->done; }),
                        routines_.end());
        routinesDirty_ = false;
    }
}

// ---------------------------------------------------------------- destruction

void Engine::QueueDestroy(Object* o, float delaySeconds) {
    if (!o || o->IsDestroyPending()) return;
    if (delaySeconds > 0) {
        timedDestroys_.push_back({Time::timeAsDouble + delaySeconds, ++timedSeq_, Ref<Object>(o)});
        return;
    }
    MarkTreeOf(o);
    if (auto* so = dynamic_cast<SceneObject*>(o)) {
        scratch_.clear();
        CollectSubtree(so, scratch_);
        // Every node gets an entry of its own: one moved out of the tree before the end of the frame
        // still goes (a pending object is never left half alive).
        for (SceneObject* x : scratch_) {
            if (x->state_ != LifeState::Alive) continue;
            x->state_ = LifeState::Pending;
            for (auto& b : x->behaviours_)
                if (b->state_ == LifeState::Alive) b->state_ = LifeState::Pending;
            destroyQueue_.emplace_back(x);
        }
    } else {
        o->state_ = LifeState::Pending;
        destroyQueue_.emplace_back(o);
    }
    FlushOutsideFrame();
}

void Engine::Doom(SceneObject* o) {
    if (o->state_ != LifeState::Alive) return;
    o->transform_.MarkTreeChanged();
    o->state_ = LifeState::Pending;
    destroyQueue_.emplace_back(o);
}

// Lists a parent before its children. If A has children B and C, and B has child D, the result is
// A, B, D, C; DestroyNow walks it backwards as C, D, B, A.
void Engine::CollectSubtree(SceneObject* o, std::vector<SceneObject*>& out) {
    out.push_back(o);
    for (Transform* c : o->transform_.children_) CollectSubtree(c->owner_, out);
}

void Engine::CollectForTeardown(SceneObject* o, std::vector<SceneObject*>& out) {
    // A node already in teardown belongs to a call further up the stack, and so does its subtree.
    if (o->state_ == LifeState::Destroying) return;
    out.push_back(o);
    for (Transform* c : o->transform_.children_) CollectForTeardown(c->owner_, out);
}

void Engine::FlushOutsideFrame() {
    // Outside a frame nothing waits for its end: a destroy request is carried out at once.
    if (!inFrame_ && !flushingDestroys_) ProcessDestroyQueue();
}

void Engine::ProcessDestroyQueue() {
    flushingDestroys_ = true;
    if (!timedDestroys_.empty()) {
        // Due ones in the order they were asked for.
        std::vector<Object*> due;
        for (auto it = timedDestroys_.begin(); it != timedDestroys_.end();) {
            if (!it->target) {
                it = timedDestroys_.erase(it);
            } else if (it->at <= Time::timeAsDouble + 1e-9) {
                due.push_back(it->target.Get());
                it = timedDestroys_.erase(it);
            } else {
                ++it;
            }
        }
        for (Object* o : due) QueueDestroy(o, 0.0f);
    }
    // OnDestroy may destroy more; keep going until the queue is empty.
    // Weak entries: one entry's destruction may already have freed a later one (a child of it).
    for (std::size_t i = 0; i < destroyQueue_.size(); ++i)
        if (Object* o = destroyQueue_[i].Get()) DestroyNow(o);
    destroyQueue_.clear();
    flushingDestroys_ = false;
}

void Engine::TeardownBehaviour(Behaviour* b) {
    b->state_ = LifeState::Destroying;
    CallOnDisable(b);
    if (b->awoken_ && !b->onDestroyCalled_) {
        b->onDestroyCalled_ = true;
        SafeCall(b, &Behaviour::OnDestroy, "OnDestroy");
    }
    StopAllRoutines(b);
    for (auto* st : b->routines_) st->owner = nullptr;  // still running: ends on its own step's return
    b->routines_.clear();
    Unlist(b);
}

void Engine::MarkTreeOf(Object* o) {
    if (auto* so = dynamic_cast<SceneObject*>(o)) so->transform_.MarkTreeChanged();
    else if (auto* b = dynamic_cast<Behaviour*>(o); b && b->owner_) b->owner_->transform_.MarkTreeChanged();
}

void Engine::DestroyNow(Object* o) {
    if (!o || o->state_ == LifeState::Destroying) return;
    MarkTreeOf(o);
    ++teardownDepth_;
    if (auto* so = dynamic_cast<SceneObject*>(o))
        DestroyTreeNow(so);
    else if (auto* b = dynamic_cast<Behaviour*>(o))
        DestroyBehaviourAloneNow(b);
    if (--teardownDepth_ == 0) FlushOutsideFrame();
}

void Engine::DestroyTreeNow(SceneObject* root) {
    std::vector<SceneObject*> tree;
    CollectForTeardown(root, tree);
    // From here on every destroy request for these returns at once, so none of them can be freed
    // under our feet: the raw pointers stay valid until the loop below frees them.
    for (SceneObject* x : tree) {
        x->state_ = LifeState::Destroying;
        for (auto& b : x->behaviours_) b->state_ = LifeState::Destroying;
    }
    // Children first, so that a parent's OnDestroy still finds a consistent tree above it. Index
    // loop: an OnDestroy may add behaviours (they are doomed and get no callbacks).
    for (auto it = tree.rbegin(); it != tree.rend(); ++it)
        for (std::size_t i = 0; i < (*it)->behaviours_.size(); ++i) TeardownBehaviour((*it)->behaviours_[i].get());
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) FreeObject(*it);
}

void Engine::DestroyBehaviourAloneNow(Behaviour* b) {
    SceneObject* owner = b->owner_;
    if (!owner || owner->state_ == LifeState::Destroying) {
        // Joined an object in teardown: it goes with the object; only its own teardown now.
        TeardownBehaviour(b);
        return;
    }
    // Taken out of its object first: its OnDestroy may take the whole object down, and the behaviour
    // must outlive that call.
    std::unique_ptr<Behaviour> held;
    auto& v = owner->behaviours_;
    for (auto it = v.begin(); it != v.end(); ++it)
        if (it->get() == b) {
            held = std::move(*it);
            v.erase(it);
            break;
        }
    TeardownBehaviour(b);
}

void Engine::FreeObject(SceneObject* o) {
    for (auto& m : modules_) m->OnObjectDestroyed(*o);
    // A behaviour added during an OnDestroy of this tree missed the pass above: it goes now, without
    // callbacks (it was never awoken), and must leave no slot behind in the update lists.
    for (std::size_t i = 0; i < o->behaviours_.size(); ++i) {
        Behaviour* b = o->behaviours_[i].get();
        if (b->state_ != LifeState::Destroying) TeardownBehaviour(b);
    }
    // Children of the tree were freed before us. What is still attached was made (or moved) here
    // during the teardown and goes with us, or is in a teardown further up the stack and is let go.
    auto& kids = o->transform_.children_;
    while (!kids.empty()) {
        Transform* c = kids.back();
        if (c->owner_->state_ == LifeState::Destroying) {
            kids.pop_back();
            c->parent_ = nullptr;
            c->ForceDirty();
        } else {
            DestroyNow(c->owner_);  // frees it, and it leaves our list
        }
    }
    o->transform_.DetachFromParent();
    std::size_t idx = o->sceneIndex_;
    if (idx < objects_.size() && objects_[idx] == o) {
        objects_[idx] = nullptr;
        std::unique_ptr<SceneObject> dying = std::move(owned_[idx]);
        needsCompaction_ = true;
        --liveObjects_;
        dying.reset();
    }
}

void Engine::CompactLists() {
    if (!needsCompaction_) return;
    needsCompaction_ = false;
    std::size_t w = 0;
    for (std::size_t r = 0; r < objects_.size(); ++r) {
        if (!objects_[r]) continue;
        if (w != r) {
            objects_[w] = objects_[r];
            owned_[w] = std::move(owned_[r]);
        }
        objects_[w]->sceneIndex_ = w;
        ++w;
    }
    objects_.resize(w);
    owned_.resize(w);
    w = 0;
    for (std::size_t r = 0; r < behaviours_.size(); ++r) {
        if (!behaviours_[r]) continue;
        behaviours_[w] = behaviours_[r];
        behaviours_[w]->registryIndex_ = static_cast<std::uint32_t>(w);
        ++w;
    }
    behaviours_.resize(w);
    for (int p = 0; p < detail::kPassCount; ++p) {
        auto& list = passes_[p];
        w = 0;
        for (std::size_t r = 0; r < list.size(); ++r) {
            if (!list[r]) continue;
            list[w] = list[r];
            list[w]->passIndex_[p] = static_cast<std::uint32_t>(w);
            ++w;
        }
        list.resize(w);
    }
}

void Engine::DestroyAllExceptSurvivors() {
    std::vector<Ref<SceneObject>> roots;
    // Only a root's dontDestroyOnLoad_ counts; children share the fate of their root. Weak
    // references, because destroying one root may also free another.
    for (SceneObject* o : objects_)
        if (o && !o->transform_.parent_ && !o->dontDestroyOnLoad_) roots.emplace_back(o);
    for (auto& r : roots)
        if (SceneObject* o = r.Get()) DestroyNow(o);
    // Timed destroys of the old scene's objects went with them; keep the survivors' ones.
    CompactLists();
}

void Engine::RemoveModule(EngineModule* m) {
    ++moduleEpoch_;
    modules_.erase(std::remove_if(modules_.begin(), modules_.end(), [m](const auto& p) { return p.get() == m; }),
                   modules_.end());
    ++moduleEpoch_;
}

void Engine::SendApplicationEvent(void (Behaviour::*fn)(bool), bool value, const char* where) {
    for (std::size_t i = 0; i < behaviours_.size(); ++i) {
        Behaviour* b = behaviours_[i];
        if (b && b->isActiveAndEnabled() && !b->IsDestroyPending()) {
            try {
                (b->*fn)(value);
            } catch (...) {
                ReportException(b->DebugName(), where, std::current_exception());
            }
        }
    }
}

void Engine::SendApplicationPause(bool paused) {
    for (auto& m : modules_) m->OnApplicationPause(paused);
    SendApplicationEvent(&Behaviour::OnApplicationPause, paused, "OnApplicationPause");
}

void Engine::SendApplicationFocus(bool focused) {
    SendApplicationEvent(&Behaviour::OnApplicationFocus, focused, "OnApplicationFocus");
}

void Engine::Reset() {
    std::vector<Ref<SceneObject>> roots;
    for (SceneObject* o : objects_)
        if (o && !o->transform_.parent_) roots.emplace_back(o);
    for (auto& r : roots)
        if (SceneObject* o = r.Get()) DestroyNow(o);
    CompactLists();
    // Modules go in reverse order of installation: later ones may lean on earlier ones.
    while (!modules_.empty()) {
        ++moduleEpoch_;  // before the module's destructor runs: it may look modules up
        modules_.pop_back();
    }
    ++moduleEpoch_;
    objects_.clear();
    owned_.clear();
    behaviours_.clear();
    for (auto& p : passes_) p.clear();
    toStart_.clear();
    routines_.clear();
    timedDestroys_.clear();
    destroyQueue_.clear();
    buildPending_.clear();
    liveObjects_ = 0;
    buildDepth_ = 0;
    fixedAccumulator_ = 0;
    quitRequested_ = false;
    needsCompaction_ = false;
    flushingDestroys_ = false;
    teardownDepth_ = 0;
    onQuit = nullptr;
    Time::deltaTime = Time::unscaledDeltaTime = 0;
    Time::time = Time::unscaledTime = Time::realtimeSinceStartup = Time::fixedTime = 0;
    Time::timeAsDouble = Time::unscaledTimeAsDouble = Time::realtimeAsDouble = 0;
    Time::timeScale = 1.0f;
    Time::fixedDeltaTime = 0.02f;
    Time::frameCount = 0;
    Time::targetFrameRate = -1;
    Time::vSyncCount = 1;
    SceneManager::ResetAll();
}

// ---------------------------------------------------------------- templates

namespace {
// Builds the template's tree inside a build bracket, so that Awake and OnEnable run once the whole
// tree exists and has been placed.
template <class Place>
SceneObject* BuildFromTemplate(const ObjectTemplate& t, Place place) {
    if (!t.build) {
        Log::Error("Instantiate: template \"{}\" has no builder", t.name);
        return nullptr;
    }
    Engine& e = Engine::Get();
    e.BeginBuild();
    SceneObject* o = nullptr;
    try {
        o = t.build();
    } catch (...) {
        Engine::ReportException(t.name, "template build", std::current_exception());
    }
    // Placed before EndBuild, so that Awake already sees the final parent and position.
    if (o) place(o);
    // Reached even when the builder threw; otherwise the depth would stay above 0 and no behaviour
    // would be woken again.
    e.EndBuild();
    return o;
}
}  // namespace

SceneObject* Instantiate(const ObjectTemplate& t, const Vector3& position, const Quaternion& rotation,
                         Transform* parent) {
    return BuildFromTemplate(t, [&](SceneObject* o) {
        // The parent is set first, so the pose is applied to a transform already in its place in
        // the tree.
        if (parent) o->transform().SetParent(parent, false);
        o->transform().SetPositionAndRotation(position, rotation);
    });
}

SceneObject* Instantiate(const ObjectTemplate& t, Transform* parent) {
    return BuildFromTemplate(t, [&](SceneObject* o) {
        if (parent) o->transform().SetParent(parent, false);
    });
}

}  // namespace vq
