#pragma once
// Timed routines on C++20 coroutines.
//
//   Routine Blink() { while (true) { co_await WaitSeconds(0.5f); Toggle(); } }
//   StartRoutine(Blink());
//
// A routine runs at once up to its first wait; afterwards the engine resumes it between Update and
// LateUpdate once its wait is over. Waits: NextFrame(), WaitSeconds(s) (scaled time),
// WaitRealtime(s), WaitUntil(pred), another Routine (runs nested, the caller resumes when it ends),
// or any object with `bool Poll()` (resumed on the first frame Poll() returns true). A routine never
// resumes in the frame its wait began. Parameters must be taken by value.
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace vq {

class Behaviour;
class Routine;

namespace detail {
enum class WaitKind : std::uint8_t { None, NextFrame, Scaled, Realtime, Poll };

struct RoutineState {
    std::uint64_t id = 0;
    Behaviour* owner = nullptr;
    std::coroutine_handle<> root;
    std::coroutine_handle<> leaf;
    WaitKind kind = WaitKind::None;
    int waitFrame = 0;
    double target = 0.0;
    bool (*poll)(void*) = nullptr;
    void* pollCtx = nullptr;
    bool running = false;
    bool stopped = false;
    bool done = false;
    std::exception_ptr error;
};

void BeginWait(RoutineState* st, std::coroutine_handle<> h, WaitKind kind, double seconds);
}  // namespace detail

template <class T>
concept Pollable = requires(T& t) {
    { t.Poll() } -> std::convertible_to<bool>;
};

struct NextFrame {};
struct WaitSeconds {
    float seconds;
    explicit WaitSeconds(float s) : seconds(s) {}
};
struct WaitRealtime {
    float seconds;
    explicit WaitRealtime(float s) : seconds(s) {}
};
struct WaitUntil {
    std::function<bool()> predicate;
    explicit WaitUntil(std::function<bool()> p) : predicate(std::move(p)) {}
    bool Poll() { return predicate(); }
};
struct WaitWhile {
    std::function<bool()> predicate;
    explicit WaitWhile(std::function<bool()> p) : predicate(std::move(p)) {}
    bool Poll() { return !predicate(); }
};

class Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    template <detail::WaitKind K>
    struct TimedAwaiter {
        double seconds;
        bool await_ready() const noexcept { return false; }
        void await_suspend(Handle h) noexcept { detail::BeginWait(h.promise().state, h, K, seconds); }
        void await_resume() const noexcept {}
    };

    template <class T>
    struct PollAwaiter {
        T& obj;
        bool await_ready() const noexcept { return false; }
        void await_suspend(Handle h) noexcept {
            auto* st = h.promise().state;
            st->poll = [](void* p) -> bool { return static_cast<bool>(static_cast<T*>(p)->Poll()); };
            st->pollCtx = static_cast<void*>(&obj);
            detail::BeginWait(st, h, detail::WaitKind::Poll, 0.0);
        }
        void await_resume() const noexcept {}
    };

    // Owns the nested routine's frame: destroying the caller's frame (a stopped routine) frees it too.
    struct NestedAwaiter {
        Handle child;
        explicit NestedAwaiter(Handle c) : child(c) {}
        NestedAwaiter(NestedAwaiter&& o) noexcept : child(std::exchange(o.child, {})) {}
        NestedAwaiter(const NestedAwaiter&) = delete;
        ~NestedAwaiter() {
            if (child) child.destroy();
        }
        bool await_ready() const noexcept { return !child || child.done(); }
        std::coroutine_handle<> await_suspend(Handle parent) noexcept {
            auto& cp = child.promise();
            cp.state = parent.promise().state;
            cp.parent = parent;
            cp.state->leaf = child;
            return child;
        }
        void await_resume() {
            if (child && child.promise().error) std::rethrow_exception(child.promise().error);
        }
    };

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        std::coroutine_handle<> await_suspend(Handle h) noexcept {
            auto& p = h.promise();
            if (p.parent) {
                p.state->leaf = p.parent;
                return p.parent;
            }
            if (p.state) {
                p.state->done = true;
                p.state->error = p.error;
            }
            return std::noop_coroutine();
        }
        void await_resume() const noexcept {}
    };

    struct promise_type {
        detail::RoutineState* state = nullptr;
        std::coroutine_handle<> parent;
        std::exception_ptr error;

        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { error = std::current_exception(); }

        TimedAwaiter<detail::WaitKind::NextFrame> await_transform(NextFrame) { return {0.0}; }
        TimedAwaiter<detail::WaitKind::Scaled> await_transform(WaitSeconds w) { return {w.seconds}; }
        TimedAwaiter<detail::WaitKind::Realtime> await_transform(WaitRealtime w) { return {w.seconds}; }
        NestedAwaiter await_transform(Routine&& r);
        template <Pollable T>
        PollAwaiter<std::remove_reference_t<T>> await_transform(T&& t) {
            return PollAwaiter<std::remove_reference_t<T>>{t};
        }
    };

    Routine() = default;
    Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            Reset();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Reset(); }

    bool valid() const { return static_cast<bool>(handle_); }
    // Hands the frame over to the scheduler.
    Handle Release() { return std::exchange(handle_, {}); }

private:
    explicit Routine(Handle h) : handle_(h) {}
    void Reset() {
        if (handle_) handle_.destroy();
        handle_ = {};
    }
    Handle handle_;
};

inline Routine::NestedAwaiter Routine::promise_type::await_transform(Routine&& r) { return NestedAwaiter(r.Release()); }

// Identifies a started routine; harmless once the routine has ended.
struct RoutineHandle {
    std::uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
};

}  // namespace vq
