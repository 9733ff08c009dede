#pragma once
// A value or the reason there is none. Used where bad input is an expected outcome (a corrupt file,
// malformed text) so that callers handle it without exceptions crossing their code.
#include <optional>
#include <string>
#include <utility>

namespace vq {

template <class T>
class Result {
public:
    static Result Ok(T value) {
        Result r;
        r.value_ = std::move(value);
        return r;
    }
    static Result Fail(std::string error) {
        Result r;
        r.error_ = std::move(error);
        return r;
    }

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return *value_; }
    T& value() & { return *value_; }
    T&& value() && { return std::move(*value_); }
    const T* operator->() const { return &*value_; }
    T* operator->() { return &*value_; }
    const T& operator*() const { return *value_; }
    T& operator*() { return *value_; }
    // The value, or `fallback` when there is none.
    T ValueOr(T fallback) const& { return value_ ? *value_ : std::move(fallback); }
    // Empty when ok().
    const std::string& error() const { return error_; }

private:
    Result() = default;
    std::optional<T> value_;
    std::string error_;
};

}  // namespace vq
