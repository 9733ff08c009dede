#pragma once
// Scene-wide rendering state: the sky, ambient light and fog.
#include "platform/core/MathTypes.h"
#include "platform/render/Material.h"

namespace vq {

enum class FogMode : std::uint8_t { Linear, Exponential, ExponentialSquared };

struct RenderSettings {
    static inline MaterialPtr skybox;               // null: the camera's background colour
    static inline Color ambientLight{0.25f, 0.25f, 0.3f, 1};
    static inline float ambientIntensity = 1.0f;
    static inline bool fog = false;
    static inline FogMode fogMode = FogMode::ExponentialSquared;
    static inline Color fogColor{0.5f, 0.5f, 0.5f, 1};
    static inline float fogDensity = 0.01f;
    static inline float fogStartDistance = 0.0f;
    static inline float fogEndDistance = 300.0f;
    static void Reset();
};

}  // namespace vq
