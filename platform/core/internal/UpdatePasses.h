#pragma once
// Engine internals: which of the per-frame passes a behaviour class takes part in.
//
// Decided once per class, at compile time, where a behaviour is added: a class is in a pass when it,
// or a class between it and Behaviour, declares that callback. A probe derived from the class names
// the callback through itself, which reaches protected declarations; a private declaration cannot
// be named, and that alone shows the class declares it. A final class cannot be probed and is put
// in every pass (correct, only slower).
#include <cstdint>
#include <type_traits>

namespace vq {

class Behaviour;

namespace detail {

enum UpdatePass : std::uint8_t { kPassUpdate = 0, kPassLateUpdate = 1, kPassFixedUpdate = 2, kPassCount = 3 };

template <class T>
struct OverrideProbe : T {
    using BaseCallback = void (Behaviour::*)();

    static constexpr std::uint8_t Mask() {
        std::uint8_t m = 0;
        if constexpr (!requires { &OverrideProbe::Update; })
            m |= 1u << kPassUpdate;
        else if constexpr (!std::is_same_v<decltype(&OverrideProbe::Update), BaseCallback>)
            m |= 1u << kPassUpdate;
        if constexpr (!requires { &OverrideProbe::LateUpdate; })
            m |= 1u << kPassLateUpdate;
        else if constexpr (!std::is_same_v<decltype(&OverrideProbe::LateUpdate), BaseCallback>)
            m |= 1u << kPassLateUpdate;
        if constexpr (!requires { &OverrideProbe::FixedUpdate; })
            m |= 1u << kPassFixedUpdate;
        else if constexpr (!std::is_same_v<decltype(&OverrideProbe::FixedUpdate), BaseCallback>)
            m |= 1u << kPassFixedUpdate;
        return m;
    }
};

template <class T>
constexpr std::uint8_t UpdatePassesOf() {
    if constexpr (std::is_final_v<T>)
        return (1u << kPassUpdate) | (1u << kPassLateUpdate) | (1u << kPassFixedUpdate);
    else
        return OverrideProbe<T>::Mask();
}

}  // namespace detail
}  // namespace vq
