#pragma once
// Base of everything that lives in a scene, and the weak reference that points at it.
//
// Every scene object and behaviour owns one slot of a process-wide handle table: the slot holds the
// object's address and a generation that is bumped when the object is freed. A Ref<T> is the slot's
// index and the generation it saw, two 32-bit words copied as plain data (no count, no block per
// object): it reads its target only while the slot still carries that generation, so a handle to a
// freed object reads empty even after the slot went to a new object. Destruction is deferred to the
// end of the frame: until then the target still answers, exactly as game code expects from
// "destroyed this frame". All of it is main-thread only, like the objects themselves.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

// Checks that stop on a misused handle: on in debug and sanitizer builds, off in release.
#ifndef VQ_REF_CHECKS
#ifdef NDEBUG
#define VQ_REF_CHECKS 0
#else
#define VQ_REF_CHECKS 1
#endif
#endif

namespace vq {

class Object;

namespace detail {
struct HandleSlot {
    Object* obj;
    std::uint32_t generation;
    std::uint32_t nextFree;
};
// Slot 0 never holds an object: an empty handle (index 0, generation 0) reads it and finds null, so
// reading a handle takes no branch for the empty case. The table only grows; it is plain data with
// constant initialisation, so it outlives every object, static ones included.
struct HandleTable {
    HandleSlot* slots;
    std::uint32_t size;
    std::uint32_t capacity;
    std::uint32_t freeHead;  // 0: none free
};
inline constinit HandleSlot gEmptySlot{nullptr, 0, 0};
inline constinit HandleTable gHandles{&gEmptySlot, 1, 1, 0};
[[noreturn]] void EmptyRefAccess(const char* what);
}  // namespace detail

// Where an object is in its life. Alive: in the scene. Pending: its destruction was asked for (or it
// was made under, or moved below, an object on its way out); it still answers, gets no callbacks and
// is skipped by every find function. Destroying: its teardown (OnDisable, OnDestroy, freeing) is
// under way; every destroy request for it returns at once. After that it is freed and its handles
// read empty.
enum class LifeState : std::uint8_t { Alive, Pending, Destroying };

class Object {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // True from the moment Destroy() was asked for until the object is gone.
    bool IsDestroyPending() const { return state_ != LifeState::Alive; }
    LifeState lifeState() const { return state_; }
    std::uint64_t instanceId() const { return instanceId_; }

    std::uint32_t handleIndex() const { return handleIndex_; }
    std::uint32_t handleGeneration() const { return handleGeneration_; }

protected:
    friend class Engine;
    friend class SceneObject;
    LifeState state_ = LifeState::Alive;
    std::uint32_t handleIndex_ = 0;
    std::uint32_t handleGeneration_ = 0;
    std::uint64_t instanceId_ = 0;
};

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) {
        if (p) {
            const Object* o = p;
            index_ = o->handleIndex();
            generation_ = o->handleGeneration();
        }
    }
    template <class U>
        requires(std::is_convertible_v<U*, T*> && !std::is_same_v<U, T>)
    Ref(const Ref<U>& other) : index_(other.index_), generation_(other.generation_) {}

    T* Get() const {
        const detail::HandleSlot& s = detail::gHandles.slots[index_];
        return s.generation == generation_ ? static_cast<T*>(s.obj) : nullptr;
    }
    explicit operator bool() const { return Alive(); }
    T* operator->() const { return Checked(); }
    T& operator*() const { return *Checked(); }
    void Reset() { index_ = generation_ = 0; }

    // Two refs are equal when they name the same live object, or are both empty.
    template <class U>
    bool operator==(const Ref<U>& o) const {
        const bool a = Alive(), b = o.Alive();
        return a == b && (!a || index_ == o.index_);
    }
    bool operator==(const T* p) const { return Get() == p; }
    bool operator==(std::nullptr_t) const { return !Alive(); }

private:
    template <class U>
    friend class Ref;
    bool Alive() const {
        const detail::HandleSlot& s = detail::gHandles.slots[index_];
        return s.generation == generation_ && s.obj != nullptr;
    }
    T* Checked() const {
        T* p = Get();
#if VQ_REF_CHECKS
        if (!p) detail::EmptyRefAccess(__PRETTY_FUNCTION__);
#endif
        return p;
    }

    std::uint32_t index_ = 0;
    std::uint32_t generation_ = 0;
};

template <class T, class U>
Ref<T> RefCast(const Ref<U>& r) {
    return Ref<T>(dynamic_cast<T*>(r.Get()));
}

}  // namespace vq
