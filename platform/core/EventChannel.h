#pragma once
// A typed channel for one kind of fact: whoever publishes it does not know who listens. A listener is
// a scene object's component and is held by a weak reference, so a destroyed listener is simply no
// longer called (and is dropped at the next publish); no listener has to remember to leave.
//
// Listeners are called in the order they joined, which for a scene is its build order: the same
// scene, the same order, the same run. A listener that joins or leaves while a fact is delivered
// takes effect from the next fact on.
#include <functional>
#include <utility>
#include <vector>

#include "platform/core/Object.h"

namespace vq {

template <class Fact>
class EventChannel {
public:
    using Handler = std::function<void(const Fact&)>;

    // `owner` is the listener's lifetime; one owner may listen more than once.
    void Subscribe(Object* owner, Handler handler) {
        listeners_.push_back(Listener{Ref<Object>(owner), std::move(handler)});
    }

    // Stops every handler that `owner` subscribed (a disabled listener that should hear nothing).
    void Unsubscribe(const Object* owner) {
        // Marked, not erased: a delivery in progress walks the list by index.
        for (auto& l : listeners_)
            if (l.owner.Get() == owner) l.owner = Ref<Object>();
    }

    void Publish(const Fact& fact) {
        if (depth_ == 0) std::erase_if(listeners_, [](const Listener& l) { return !l.owner; });
        ++depth_;
        const std::size_t count = listeners_.size();  // who joins now hears the next fact
        for (std::size_t i = 0; i < count; ++i) {
            if (!listeners_[i].owner) continue;
            // A copy: the handler may subscribe, which moves the vector under it.
            Handler handler = listeners_[i].handler;
            handler(fact);
        }
        --depth_;
    }

    std::size_t ListenerCount() const {
        std::size_t n = 0;
        for (const auto& l : listeners_) n += l.owner ? 1 : 0;
        return n;
    }

private:
    struct Listener {
        Ref<Object> owner;
        Handler handler;
    };
    std::vector<Listener> listeners_;
    int depth_ = 0;
};

}  // namespace vq
