#pragma once
// Lights: one directional light (the brightest enabled one) and the nearest point lights per object.
#include "platform/core/Behaviour.h"
#include "platform/core/MathTypes.h"

namespace vq {

enum class LightType : std::uint8_t { Directional, Point };
enum class LightShadows : std::uint8_t { None, Hard, Soft };

class Light : public Behaviour {
public:
    Light();
    explicit Light(LightType t);
    ~Light() override;

    LightType type = LightType::Point;
    Color color = Color::White();
    float intensity = 1.0f;
    float range = 10.0f;  // point lights: the light reaches zero at this distance
    LightShadows shadows = LightShadows::None;  // accepted; the renderer draws no shadows

    // Contribution factor of a point light at distance d (1 at the light, 0 at `range`), the same
    // smooth fall-off the shader uses.
    static float Attenuation(float distance, float range);
};

}  // namespace vq
