#pragma once
// Tweens: a value animated from where it is (or from a given start) to a target over a duration,
// with easing, delay, loops and a completion action, in scaled or real time.
//
//   Tween::Scale(label, Vector3(1, 1, 1), 0.5f).SetEase(Ease::OutBack).OnComplete([=] { ... });
//   int id = Tween::Scale(button, rest * 1.05f, 2.0f).SetEase(Ease::InOutSine).SetLoopPingPong().SetIgnoreTimeScale().id();
//   Tween::Cancel(id);  Tween::Cancel(button);  Tween::IsTweening(button);
//
// Every tween is bound to a target object (a scene object or a behaviour). When that object is
// destroyed the tween ends silently: no more updates, no completion. Cancelling the tweens of a
// scene object also cancels those bound to its behaviours.
//
// Timing: tweens advance once per frame after the timed routines (TweenModule). A tween created in
// a frame first advances in the next one, by that frame's delta time (scaled, or real time with
// SetIgnoreTimeScale). The start value of a getter-based tween is read when its delay is over.
// On the last frame the value is exactly the target.
#include <functional>
#include <memory>

#include "platform/core/Engine.h"
#include "platform/core/MathTypes.h"
#include "platform/core/Object.h"
#include "platform/tween/Easing.h"

namespace vq {

class SceneObject;

namespace detail {
struct TweenState;
template <class T>
T TweenLerp(const T& a, const T& b, float t) {
    return a + (b - a) * t;
}
inline Color TweenLerp(const Color& a, const Color& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
}  // namespace detail

// Names a running tween; all setters do nothing once it has ended.
class TweenHandle {
public:
    TweenHandle() = default;
    explicit TweenHandle(int id) : id_(id) {}
    int id() const { return id_; }
    bool IsActive() const;

    TweenHandle& SetEase(Ease e);
    TweenHandle& SetDelay(float seconds);
    // Real time instead of scaled time: runs on while the game is paused at time scale 0.
    TweenHandle& SetIgnoreTimeScale(bool ignore = true);
    // There and back `cycles` times (-1: forever), ending at the start value.
    TweenHandle& SetLoopPingPong(int cycles = -1);
    // From the start to the target `repeats` times in all (-1: forever).
    TweenHandle& SetLoopClamp(int repeats = -1);
    // Runs once when the tween reaches its end (never for an endless loop, a cancelled tween or a
    // destroyed target).
    TweenHandle& OnComplete(std::function<void()> done);
    void Cancel();

private:
    friend class Tween;
    detail::TweenState* State() const;
    int id_ = -1;
};

class Tween {
public:
    // A value from its current reading to `to`.
    template <class T>
    static TweenHandle Value(Object* target, std::function<T()> get, std::function<void(const T&)> set, T to,
                             float duration) {
        auto from = std::make_shared<T>();
        return Add(target, duration,
                   [from, get = std::move(get)] { *from = get(); },
                   [from, set = std::move(set), to](float e) { set(detail::TweenLerp(*from, to, e)); });
    }
    // A value from `from` to `to`.
    template <class T>
    static TweenHandle Value(Object* target, T from, T to, float duration, std::function<void(const T&)> set) {
        return Add(target, duration, nullptr,
                   [from, to, set = std::move(set)](float e) { set(detail::TweenLerp(from, to, e)); });
    }

    // Transform helpers (local scale, world position, local position, local rotation about z; the
    // rotation takes the short way round, so 358° to 0° is a 2° turn).
    static TweenHandle Scale(SceneObject* obj, const Vector3& to, float duration);
    static TweenHandle Move(SceneObject* obj, const Vector3& to, float duration);
    static TweenHandle MoveLocal(SceneObject* obj, const Vector3& to, float duration);
    static TweenHandle RotateZ(SceneObject* obj, float toDegrees, float duration);

    // The building block for new kinds: `begin` runs when the delay is over (read start values
    // there), `apply` gets the eased progress (usually 0..1; back and elastic curves overshoot).
    static TweenHandle Add(Object* target, float duration, std::function<void()> begin,
                           std::function<void(float eased)> apply);

    // Cancels every tween of the object (and, for a scene object, of its behaviours). A cancelled
    // tween leaves the value where it is and does not complete.
    static void Cancel(Object* target);
    static void Cancel(int id);
    static void CancelAll();
    static bool IsTweening(Object* target);
    static bool IsTweening(int id);
    static int ActiveCount();

    // Advances every tween by this frame's time (TweenModule calls it). A Scale or MoveLocal tween
    // of an object that is inactive in the hierarchy keeps its clock but holds its write back until
    // the write can matter: any object becoming active, a cancel, any tween reading its start
    // values, or a dump of the scene (the module sees to the first and the last). Game code reading
    // such an object's scale or local position directly while it is hidden may show the value of the
    // frame it was hidden in.
    static void Update();
    // Makes the held-back writes now.
    static void SettleHeldBackWrites();
    // Objects whose Scale and MoveLocal writes are held back even while active, from the tweens
    // made after the call on (null: none). The UI installs its elements where no frame is shown
    // (Screen::drawn false): nothing there reads them but its own passes, which settle first.
    using HoldBackTest = bool (*)(const SceneObject&);
    static void HoldBackWritesOf(HoldBackTest test);

private:
    // Marks a tween whose write touches nothing but the object's local transform.
    static void MarkLocal(const TweenHandle& h, const SceneObject* obj);
};

class TweenModule final : public EngineModule {
public:
    ~TweenModule() override;
    void OnAfterRoutines() override { Tween::Update(); }
    void OnObjectActivated(SceneObject&) override { Tween::SettleHeldBackWrites(); }
    void OnInspect() override { Tween::SettleHeldBackWrites(); }
    const char* ModuleName() const override { return "tween"; }
};

}  // namespace vq
