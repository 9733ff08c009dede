#include "platform/tween/Tween.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Mathf.h"
#include "platform/core/SceneObject.h"
#include "platform/core/Time.h"

namespace vq {

namespace detail {
struct TweenState {
    int id = 0;
    Ref<Object> target;
    Ref<Object> owner;  // the target's scene object, when the target is a behaviour
    bool hasOwner = false;
    const Object* ownerPtr = nullptr;
    const Object* targetPtr = nullptr;
    float duration = 0;
    float delayLeft = 0;
    float legTime = 0;
    int legsLeft = 1;  // -1: endless
    bool pingPong = false;
    bool forward = true;
    bool started = false;
    bool ignoreTimeScale = false;
    bool dead = false;
    int createdFrame = 0;
    Ease ease = Ease::Linear;
    std::function<void()> begin;
    std::function<void(float)> apply;
    std::function<void()> complete;
    // Set for tweens whose write touches nothing but this object's local transform (scale, local
    // position): while the object is inactive their write is held back (see Owe()).
    const SceneObject* localTransformOf = nullptr;
    bool heldBack = false;  // its writes are held back even while the object is active
    bool owed = false;
    // Parked: an endless tween without a completion whose write is held back keeps its clock in
    // the registry's log of frame times from `parkedAt` on, and is stepped through it at once
    // when it is settled or touched (the same additions in the same order: the same bits).
    bool parked = false;
    std::size_t parkedAt = 0;
    float owedProgress = 0;  // the curve input the held-back write would have used
    Ease owedEase = Ease::Linear;
};
}  // namespace detail

namespace {
using detail::TweenState;

struct Registry {
    std::vector<std::unique_ptr<TweenState>> tweens;
    std::unordered_map<int, TweenState*> byId;
    int nextId = 0;
    int owed = 0;  // tweens with a held-back write
    int dead = 0;  // ended tweens still in `tweens`
    Tween::HoldBackTest holdBack = nullptr;
    int parked = 0;
    std::vector<std::pair<float, float>> frameTimes;  // (scaled, unscaled), while any is parked
};
Registry& R() {
    static Registry r;
    return r;
}

[[gnu::always_inline]] inline bool Alive(const TweenState& t) { return !t.dead && t.target && (!t.hasOwner || t.owner); }

std::string WhoOf(const TweenState& t) {
    Object* target = t.target.Get();
    if (!target) return "tween";
    if (auto* b = dynamic_cast<Behaviour*>(target)) return b->DebugName() + " tween";
    if (auto* o = dynamic_cast<SceneObject*>(target)) return o->name + " tween";
    return "tween";
}

// A parked tween's clock brought up to this frame; it stays owed (its write is still held back).
void Unpark(TweenState& t) {
    if (!t.parked) return;
    auto& r = R();
    const float slack = 1e-6f;  // as Step's
    for (std::size_t i = t.parkedAt; i < r.frameTimes.size(); ++i) {
        t.legTime += t.ignoreTimeScale ? r.frameTimes[i].second : r.frameTimes[i].first;
        while (t.legTime + slack >= t.duration) {  // endless: no leg count to end
            t.legTime = std::max(0.0f, t.legTime - t.duration);
            if (t.pingPong) t.forward = !t.forward;
        }
    }
    t.owedProgress = t.forward ? t.legTime / t.duration : 1.0f - t.legTime / t.duration;
    t.owedEase = t.ease;
    t.parked = false;
    if (--r.parked == 0) r.frameTimes.clear();
}

void UnparkAll() {
    auto& r = R();
    for (std::size_t i = 0; i < r.tweens.size() && r.parked > 0; ++i) Unpark(*r.tweens[i]);
}

void ClearOwed(TweenState& t) {
    Unpark(t);
    if (!t.owed) return;
    t.owed = false;
    --R().owed;
}

void Kill(TweenState& t) {
    if (t.dead) return;
    ClearOwed(t);
    t.dead = true;
    ++R().dead;
    R().byId.erase(t.id);
    // Free captured state (which may hold refs and buffers) now rather than at compaction.
    t.begin = nullptr;
    t.apply = nullptr;
    t.complete = nullptr;
}

void Apply(TweenState& t, float linear) {
    ClearOwed(t);
    float p = t.forward ? linear : 1.0f - linear;
    if (t.apply) t.apply(EaseValue(t.ease, p));
}

// A write nobody can see yet. Most idle tweens of a game run on widgets of hidden panels (a menu's
// buttons breathing while the run is played); their objects are inactive, so nothing draws, lays
// out, hits or simulates them. Such a tween keeps its clock but keeps only the last write it owes,
// and makes it as soon as it may matter: when any object becomes active, when a tween is cancelled,
// and before any tween reads its start values. So every object is where it would have been by the
// time it is shown, cancelled or tweened again.
void Owe(TweenState& t, float linear) {
    if (!t.owed) {
        t.owed = true;
        ++R().owed;
    }
    t.owedProgress = t.forward ? linear : 1.0f - linear;
    t.owedEase = t.ease;
}

// Makes one held-back write. True when it was fine (or there was none); a throwing setter is
// reported and its tween ends, as in the frame's update.
bool Settle(TweenState& t) {
    if (!t.owed) return true;
    Unpark(t);
    ClearOwed(t);
    if (!Alive(t) || !t.apply) return true;
    try {
        t.apply(EaseValue(t.owedEase, t.owedProgress));
    } catch (...) {
        Engine::ReportException(WhoOf(t), "tween update", std::current_exception());
        Kill(t);
        return false;
    }
    return true;
}

void SettleAll() {
    auto& r = R();
    if (r.owed == 0) return;
    for (std::size_t i = 0; i < r.tweens.size() && r.owed > 0; ++i) Settle(*r.tweens[i]);
}

// Advances one tween; returns true when it finished this frame (its completion still to run).
bool Step(TweenState& t, float dt) {
    if (t.delayLeft > 0) {
        if (dt < t.delayLeft) {
            t.delayLeft -= dt;
            return false;
        }
        dt -= t.delayLeft;
        t.delayLeft = 0;
    }
    if (!t.started) {
        t.started = true;
        SettleAll();  // the start values are read from where everything would be
        if (t.begin) t.begin();
        if (!Alive(t)) return false;
    }
    if (t.duration <= 0) {
        Apply(t, 1.0f);
        return true;
    }
    t.legTime += dt;
    // Frame times summed in float fall a hair short of round durations (60 × 1/60 < 1); a
    // microsecond of slack keeps a tween from taking one frame too many.
    const float slack = 1e-6f;
    while (t.legTime + slack >= t.duration) {
        if (t.legsLeft > 0) --t.legsLeft;
        if (t.legsLeft == 0) {
            Apply(t, 1.0f);
            return true;
        }
        t.legTime = std::max(0.0f, t.legTime - t.duration);
        if (t.pingPong) t.forward = !t.forward;
    }
    if (t.localTransformOf && (t.heldBack || !t.localTransformOf->activeInHierarchy()))
        Owe(t, t.legTime / t.duration);
    else
        Apply(t, t.legTime / t.duration);
    return false;
}
}  // namespace

// --- handle -----------------------------------------------------------------------------------

TweenState* TweenHandle::State() const {
    auto& r = R();
    auto it = r.byId.find(id_);
    if (it == r.byId.end()) return nullptr;
    Unpark(*it->second);  // its settings may change: its clock is brought up to now first
    return it->second;
}

bool TweenHandle::IsActive() const {
    TweenState* s = State();
    return s && Alive(*s);
}

TweenHandle& TweenHandle::SetEase(Ease e) {
    if (auto* s = State()) s->ease = e;
    return *this;
}
TweenHandle& TweenHandle::SetDelay(float seconds) {
    // During the delay a new call restarts the wait with the full time; once started, the call has
    // no effect.
    if (auto* s = State(); s && !s->started) s->delayLeft = seconds > 0 ? seconds : 0;
    return *this;
}
TweenHandle& TweenHandle::SetIgnoreTimeScale(bool ignore) {
    if (auto* s = State()) s->ignoreTimeScale = ignore;
    return *this;
}
TweenHandle& TweenHandle::SetLoopPingPong(int cycles) {
    if (auto* s = State()) {
        s->pingPong = true;
        // Cycles are stored as legs: 3 cycles become 6 legs, a negative count means endless, and 0
        // gives a single leg.
        s->legsLeft = cycles < 0 ? -1 : (cycles == 0 ? 1 : cycles * 2);
    }
    return *this;
}
TweenHandle& TweenHandle::SetLoopClamp(int repeats) {
    if (auto* s = State()) {
        s->pingPong = false;
        s->legsLeft = repeats < 0 ? -1 : (repeats == 0 ? 1 : repeats);
    }
    return *this;
}
TweenHandle& TweenHandle::OnComplete(std::function<void()> done) {
    // Only one completion is held, so a second call replaces the first.
    if (auto* s = State()) s->complete = std::move(done);
    return *this;
}
void TweenHandle::Cancel() { Tween::Cancel(id_); }

// --- tweens -----------------------------------------------------------------------------------

TweenHandle Tween::Add(Object* target, float duration, std::function<void()> begin, std::function<void(float)> apply) {
    if (!target) return TweenHandle();
    auto& r = R();
    auto t = std::make_unique<TweenState>();
    t->id = ++r.nextId;
    if (r.nextId == std::numeric_limits<int>::max()) r.nextId = 0;
    t->target = target;
    t->targetPtr = target;
    if (auto* b = dynamic_cast<Behaviour*>(target); b && b->gameObject()) {
        t->owner = b->gameObject();
        t->hasOwner = true;
        t->ownerPtr = b->gameObject();
    } else {
        t->ownerPtr = target;
    }
    t->duration = duration;
    t->createdFrame = Time::frameCount;
    t->begin = std::move(begin);
    t->apply = std::move(apply);
    r.byId[t->id] = t.get();
    const int id = t->id;
    r.tweens.push_back(std::move(t));
    return TweenHandle(id);
}

void Tween::MarkLocal(const TweenHandle& h, const SceneObject* obj) {
    if (TweenState* s = h.State()) {
        s->localTransformOf = obj;
        s->heldBack = R().holdBack && R().holdBack(*obj);
    }
}

void Tween::HoldBackWritesOf(HoldBackTest test) { R().holdBack = test; }

TweenHandle Tween::Scale(SceneObject* obj, const Vector3& to, float duration) {
    if (!obj) return TweenHandle();
    Transform* tr = &obj->transform();
    auto from = std::make_shared<Vector3>();
    // Written out rather than through Value(): one call per frame instead of two nested ones.
    TweenHandle h = Add(
        obj, duration, [tr, from] { *from = tr->localScale(); },
        [tr, from, to](float e) { tr->SetLocalScale(detail::TweenLerp(*from, to, e)); });
    MarkLocal(h, obj);
    return h;
}

TweenHandle Tween::Move(SceneObject* obj, const Vector3& to, float duration) {
    if (!obj) return TweenHandle();
    Transform* tr = &obj->transform();
    auto from = std::make_shared<Vector3>();
    return Add(
        obj, duration, [tr, from] { *from = tr->position(); },
        [tr, from, to](float e) { tr->SetPosition(detail::TweenLerp(*from, to, e)); });
}

TweenHandle Tween::MoveLocal(SceneObject* obj, const Vector3& to, float duration) {
    if (!obj) return TweenHandle();
    Transform* tr = &obj->transform();
    auto from = std::make_shared<Vector3>();
    TweenHandle h = Add(
        obj, duration, [tr, from] { *from = tr->localPosition(); },
        [tr, from, to](float e) { tr->SetLocalPosition(detail::TweenLerp(*from, to, e)); });
    MarkLocal(h, obj);
    return h;
}

TweenHandle Tween::RotateZ(SceneObject* obj, float toDegrees, float duration) {
    if (!obj) return TweenHandle();
    Transform* tr = &obj->transform();
    // The begin and apply callbacks are separate closures, so they share the range through this
    // allocation.
    auto range = std::make_shared<std::pair<float, float>>();
    return Add(
        obj, duration,
        [tr, range, toDegrees] {
            // The end may lie outside 0 to 360: from 350° to 10° the difference is 20°, so the
            // range is 350 to 370 and the turn crosses zero.
            float from = tr->localEulerAngles().z;
            *range = {from, from + Mathf::DeltaAngle(from, toDegrees)};
        },
        [tr, range](float e) {
            // Reading the angles anew at each step keeps changes made to x and y meanwhile.
            Vector3 euler = tr->localEulerAngles();
            euler.z = range->first + (range->second - range->first) * e;
            tr->SetLocalEulerAngles(euler);
        });
}

// A cancelled tween leaves its value where it was: a held-back write is made first.
void Tween::Cancel(Object* target) {
    if (!target) return;
    auto& r = R();
    for (std::size_t i = 0; i < r.tweens.size(); ++i) {
        TweenState& t = *r.tweens[i];
        if (!t.dead && (t.targetPtr == target || t.ownerPtr == target) && t.target) {
            Settle(t);
            Kill(t);
        }
    }
}

void Tween::Cancel(int id) {
    auto& r = R();
    if (auto it = r.byId.find(id); it != r.byId.end()) {
        TweenState* t = it->second;
        Settle(*t);
        Kill(*t);
    }
}

void Tween::CancelAll() {
    auto& r = R();
    for (std::size_t i = 0; i < r.tweens.size(); ++i) {
        Settle(*r.tweens[i]);
        Kill(*r.tweens[i]);
    }
}

void Tween::SettleHeldBackWrites() { SettleAll(); }

bool Tween::IsTweening(Object* target) {
    if (!target) return false;
    for (auto& t : R().tweens)
        if (Alive(*t) && (t->targetPtr == target || t->ownerPtr == target)) return true;
    return false;
}

bool Tween::IsTweening(int id) {
    auto& r = R();
    auto it = r.byId.find(id);
    return it != r.byId.end() && Alive(*it->second);
}

int Tween::ActiveCount() {
    int n = 0;
    // Dead entries linger until compaction, so the vector's size would count too many.
    for (auto& t : R().tweens)
        if (Alive(*t)) ++n;
    return n;
}

void Tween::Update() {
    auto& r = R();
    if (r.parked > 0) {
        // A long stretch with nothing settled: the parked clocks are brought up to date (their
        // writes stay held back), so the log stays short.
        if (r.frameTimes.size() >= 4096) UnparkAll();
        if (r.parked > 0) r.frameTimes.emplace_back(Time::deltaTime, Time::unscaledDeltaTime);
    }
    // Tweens added by callbacks during this loop are appended behind `count` and wait a frame.
    const std::size_t count = r.tweens.size();
    for (std::size_t i = 0; i < count; ++i) {
        TweenState* t = r.tweens[i].get();
        if (!Alive(*t)) {
            Kill(*t);
            continue;
        }
        if (t->parked) continue;
        if (t->createdFrame == Time::frameCount) continue;
        const float dt = t->ignoreTimeScale ? Time::unscaledDeltaTime : Time::deltaTime;
        bool finished = false;
        try {
            finished = Step(*t, dt);
        } catch (...) {
            Engine::ReportException(WhoOf(*t), "tween update", std::current_exception());
            Kill(*t);
            continue;
        }
        if (!finished) {
            // Held back, endless, nothing to run at an end: from the next frame on its clock runs
            // in the log.
            if (t->owed && t->legsLeft < 0 && !t->complete && t->duration > 0 && Alive(*t)) {
                // (The next frame's time goes in at the log's end, at the start of the next update.)
                if (r.parked++ == 0) r.frameTimes.clear();
                t->parked = true;
                t->parkedAt = r.frameTimes.size();
            }
            continue;
        }
        if (!Alive(*t)) continue;
        // Finished: it is no longer tweening when its completion runs (which may start another).
        auto done = std::move(t->complete);
        const std::string who = done ? WhoOf(*t) : std::string();
        Kill(*t);
        if (done) {
            try {
                done();
            } catch (...) {
                Engine::ReportException(who, "tween completion", std::current_exception());
            }
        }
    }
    if (r.dead > 0) {
        std::erase_if(r.tweens, [](const std::unique_ptr<TweenState>& t) { return t->dead; });
        r.dead = 0;
    }
}

// The registry is static and outlives the module, so the callbacks and what they captured are
// released here.
TweenModule::~TweenModule() { Tween::CancelAll(); }

}  // namespace vq
