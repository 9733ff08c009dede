#pragma once
// The idle life of one collectible (spin, bob, pulsing glow); stops once the ship touches it.
#include <memory>

#include "platform/core/Engine.h"

namespace vq {
class Collider;
class Material;
}  // namespace vq

class CollectibleBehavior : public vq::Behaviour {
public:
    // "Animation"
    float rotationSpeed = 90.0f;
    float bobSpeed = 2.0f;
    float bobAmount = 0.3f;
    // "Effects"
    vq::Ref<vq::SceneObject> glowEffect;
    float glowIntensityMin = 0.5f;
    float glowIntensityMax = 1.0f;

    void OnTriggerEnter(vq::Collider& other) override;

    bool IsCollected() const { return isCollected; }
    const std::shared_ptr<vq::Material>& GetGlowMaterial() const { return glowMaterial; }

protected:
    void Start() override;
    void Update() override;

private:
    vq::Vector3 startPosition{0, 0, 0};
    std::shared_ptr<vq::Material> glowMaterial;
    bool isCollected = false;
};
