#pragma once
// The scene shader ("Standard", "Unlit/Color") in variants: each draw runs a program built for what
// it needs (lit or not, how many point lights, which fog, textured or not, alpha test or not), so a
// fragment never pays for a branch it does not take. A software GL runs every branch of a fragment
// shader for all its pixels and fetches per-pixel indexed lights one lane at a time; with the
// choices made per draw those costs are gone, and a GPU gets shorter shaders too.
#include <cstdint>
#include <string>

namespace vq {

// Most point lights one draw is lit by (the most one object gathers, kMaxLightsPerObject).
inline constexpr int kMaxSceneDrawLights = 8;

struct SceneVariant {
    bool lit = true;
    int pointLights = 0;  // 0 … kMaxSceneDrawLights; only when lit
    int fog = 0;          // 0 none, 1 linear, 2 exponential, 3 exponential squared
    bool textured = false;
    bool alphaTest = false;
    // The highlight's exponent 2^squarings when it is a whole power of two (glossiness a multiple
    // of 0.1): that many multiplications instead of pow's logarithm and exponential. 0: pow.
    int squarings = 0;

    std::uint32_t Key() const {
        return (lit ? 1u : 0u) | static_cast<std::uint32_t>(pointLights) << 1 | static_cast<std::uint32_t>(fog) << 5 |
               (textured ? 1u : 0u) << 7 | (alphaTest ? 1u : 0u) << 8 | static_cast<std::uint32_t>(squarings) << 9;
    }
};

// The vertex shader every variant shares, and the fragment shader of one variant (both without
// their #version line: the renderer adds the desktop or ES one).
const char* SceneVertexSource();
std::string SceneFragmentSource(const SceneVariant& v);

// The squarings for a glossiness (SceneVariant::squarings): 10 g + 1 when that is a whole number
// within float rounding, else 0.
int SpecularSquarings(float gloss);

}  // namespace vq
