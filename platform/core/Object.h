#pragma once
// Base of everything that lives in a scene, and the weak reference that points at it.
//
// Every scene object and behaviour carries a small shared "life" record. A Ref<T> keeps that record
// alive (never the object), so it can tell, without touching freed memory, whether its target has
// been destroyed. Destruction is deferred to the end of the frame: until then the target still
// answers, exactly as game code expects from "destroyed this frame".
#include <memory>
#include <string>
#include <type_traits>

namespace vq {

class Object;

namespace detail {
struct Life {
    Object* obj = nullptr;  // nulled when the object is really gone
};
}  // namespace detail

class Object {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    const std::shared_ptr<detail::Life>& life() const { return life_; }
    // True from the moment Destroy() was asked for until the object is gone.
    bool IsDestroyPending() const { return destroyPending_; }
    std::uint64_t instanceId() const { return instanceId_; }

protected:
    friend class Engine;
    std::shared_ptr<detail::Life> life_;
    bool destroyPending_ = false;
    std::uint64_t instanceId_ = 0;
};

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) : life_(p ? static_cast<const Object*>(p)->life() : nullptr), ptr_(p) {}
    template <class U>
        requires std::is_convertible_v<U*, T*>
    Ref(const Ref<U>& other) : Ref(other.Get()) {}

    T* Get() const { return (life_ && life_->obj) ? ptr_ : nullptr; }
    explicit operator bool() const { return Get() != nullptr; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    void Reset() {
        life_.reset();
        ptr_ = nullptr;
    }
    // Two refs are equal when they name the same live object, or are both empty.
    template <class U>
    bool operator==(const Ref<U>& o) const {
        return static_cast<const void*>(Get()) == static_cast<const void*>(o.Get());
    }
    bool operator==(const T* p) const { return Get() == p; }
    bool operator==(std::nullptr_t) const { return Get() == nullptr; }

private:
    std::shared_ptr<detail::Life> life_;
    T* ptr_ = nullptr;
};

template <class T, class U>
Ref<T> RefCast(const Ref<U>& r) {
    return Ref<T>(dynamic_cast<T*>(r.Get()));
}

}  // namespace vq
