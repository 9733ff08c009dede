#pragma once
// Listener lists for widget events (a button's click, a slider's value change).
//
// Listeners run in the order added. A listener that throws is logged as an error and the others
// still run. Listeners added during an invocation wait for the next one; listeners removed during
// an invocation are skipped from then on. Invoking allocates nothing.
#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vq {

namespace detail {
void ReportUiListenerException(const std::string& who, std::exception_ptr e);
}

template <class... Args>
class UiEvent {
public:
    using Listener = std::function<void(Args...)>;

    // Returns an id for RemoveListener.
    int AddListener(Listener f) {
        const int id = ++nextId_;
        entries_.push_back({id, std::move(f)});
        return id;
    }
    void RemoveListener(int id) {
        for (auto& e : entries_)
            if (e.id == id) {
                if (depth_ > 0) {
                    e.id = 0;  // dead; compacted when the invocation ends
                    dirty_ = true;
                } else {
                    entries_.erase(entries_.begin() + (&e - entries_.data()));
                }
                return;
            }
    }
    void RemoveAllListeners() {
        if (depth_ > 0) {
            for (auto& e : entries_) e.id = 0;
            dirty_ = true;
        } else {
            entries_.clear();
        }
    }
    int listenerCount() const {
        int n = 0;
        for (auto& e : entries_) n += e.id != 0;
        return n;
    }
    // `who` names the owner in error lines ("Play (Button)").
    void Invoke(const std::string& who, Args... args) {
        InvokeNamed([&who]() -> const std::string& { return who; }, args...);
    }
    // The same, with the owner's name made only when a listener throws: a widget that changes every
    // frame (a timer bar) does not build its name every frame.
    template <class NameFn>
        requires std::is_invocable_v<NameFn&>
    void InvokeNamed(NameFn&& who, Args... args) {
        ++depth_;
        const std::size_t n = entries_.size();
        for (std::size_t i = 0; i < n && i < entries_.size(); ++i) {
            if (entries_[i].id == 0 || !entries_[i].fn) continue;
            try {
                entries_[i].fn(args...);
            } catch (...) {
                detail::ReportUiListenerException(who(), std::current_exception());
            }
        }
        if (--depth_ == 0 && dirty_) {
            std::erase_if(entries_, [](const Entry& e) { return e.id == 0; });
            dirty_ = false;
        }
    }

private:
    struct Entry {
        int id;
        Listener fn;
    };
    std::vector<Entry> entries_;
    int nextId_ = 0;
    int depth_ = 0;
    bool dirty_ = false;
};

}  // namespace vq
