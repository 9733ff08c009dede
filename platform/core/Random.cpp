/*
 * Draws every number from one shared four-word state, which Next advances by one step per call.
 * The shape functions retry until a point fits, so they use a varying number of draws, and adding
 * or reordering calls changes all later results. Saving state() and restoring it with SetState
 * replays the same sequence.
 */
#include "Random.h"

#include <cmath>

namespace vq {

namespace {
Random::State g{123456789u, 362436069u, 521288629u, 88675123u};
}

void Random::InitState(std::uint32_t seed) {
    // Spread the seed over the four words (splitmix32-style) so that nearby seeds diverge at once.
    std::uint32_t s = seed;
    auto mix = [&s]() {
        s += 0x9E3779B9u;
        std::uint32_t z = s;
        z = (z ^ (z >> 16)) * 0x85EBCA6Bu;
        z = (z ^ (z >> 13)) * 0xC2B2AE35u;
        return z ^ (z >> 16);
    };
    // Braces evaluate left to right, so a seed fills the four words in a fixed order.
    g = {mix(), mix(), mix(), mix()};
    // From an all-zero state the shifts and xors would yield zero forever.
    if ((g.x | g.y | g.z | g.w) == 0) g.x = 1;
}

std::uint32_t Random::Next() {
    std::uint32_t t = g.x ^ (g.x << 11);
    g.x = g.y;
    g.y = g.z;
    g.z = g.w;
    g.w = g.w ^ (g.w >> 19) ^ (t ^ (t >> 8));
    return g.w;
}

float Random::value() {
    // 24 bits over [0, 2^24 - 1] divided by 2^24 - 1 reaches both 0 and 1.
    return static_cast<float>(Next() >> 8) / 16777215.0f;
}

float Random::Range(float min, float max) { return min + (max - min) * value(); }

int Random::Range(int min, int max) {
    if (max <= min) return min;
    // Widened to 64 bits because max - min can overflow an int, as with -2000000000 and
    // 2000000000.
    std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(max) - min);
    // For Range(3, 7) the span is 4, so a draw of 10 gives 3 + 2 = 5.
    return static_cast<int>(min + static_cast<std::int64_t>(Next() % span));
}

Vector3 Random::insideUnitSphere() {
    for (;;) {
        Vector3 p(Range(-1.0f, 1.0f), Range(-1.0f, 1.0f), Range(-1.0f, 1.0f));
        if (glm::dot(p, p) <= 1.0f) return p;
    }
}

Vector2 Random::insideUnitCircle() {
    for (;;) {
        Vector2 p(Range(-1.0f, 1.0f), Range(-1.0f, 1.0f));
        if (glm::dot(p, p) <= 1.0f) return p;
    }
}

Vector3 Random::onUnitSphere() {
    for (;;) {
        Vector3 p = insideUnitSphere();
        float l = std::sqrt(glm::dot(p, p));
        // Points near the centre are redrawn, since dividing by a length close to zero gives a
        // poor direction.
        if (l > 1e-4f) return p / l;
    }
}

Random::State Random::state() { return g; }
void Random::SetState(const State& s) { g = s; }

}  // namespace vq
