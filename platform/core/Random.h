#pragma once
// The one seeded generator of the process. Game logic takes every random number from here, so a run
// is a pure function of its seed (xorshift128, as small and fast as it gets).
#include <cstdint>

#include "MathTypes.h"

namespace vq {

class Random {
public:
    static void InitState(std::uint32_t seed);
    // A float in [min, max], both ends included.
    static float Range(float min, float max);
    // An int in [min, max), max excluded; min when max <= min.
    static int Range(int min, int max);
    // A float in [0, 1], both ends included.
    static float value();
    static Vector3 insideUnitSphere();
    static Vector2 insideUnitCircle();
    static Vector3 onUnitSphere();

    struct State {
        std::uint32_t x, y, z, w;
    };
    static State state();
    static void SetState(const State& s);

private:
    static std::uint32_t Next();
};

}  // namespace vq
