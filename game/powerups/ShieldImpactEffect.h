#pragma once
// The shield's shockwave: a translucent sphere grows from a point over half a second and fades out,
// then every asteroid and obstacle within its radius that has a physics body is pushed away from
// the centre and set spinning, and the effect removes itself. Built entirely at run time.
#include "platform/core/Engine.h"

class ShieldImpactEffect : public vq::Behaviour {
public:
    // "Effect Settings"
    float shockwaveRadius = 10.0f;
    float shockwaveForce = 500.0f;
    vq::Color shockwaveColor{0.0f, 1.0f, 1.0f, 1.0f};
    float effectDuration = 0.5f;

    // Creates "ShieldImpactEffect" at `position` with the defaults above and starts its shockwave.
    static ShieldImpactEffect* CreateImpactEffect(const vq::Vector3& position);

    // The growing sphere, while it exists (diagnostics and tests).
    vq::Ref<vq::SceneObject> GetSphere() const { return sphere; }

private:
    vq::Routine ShockwaveEffect();
    void Push();

    vq::Ref<vq::SceneObject> sphere;
};
