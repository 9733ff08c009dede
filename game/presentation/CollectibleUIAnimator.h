#pragma once
// The fly-to-counter animation: each counted collectible shows an icon at its place on the screen
// that flies to the collectible counter, shrinking and turning once on the way.
#include "platform/core/Engine.h"
#include "platform/core/MathTypes.h"
#include "platform/tween/AnimationCurve.h"

namespace vq {
class Camera;
class Canvas;
class RectTransform;
}  // namespace vq

class CollectibleUIAnimator : public vq::Behaviour {
public:
    static inline vq::Ref<CollectibleUIAnimator> Instance;

    // -- UI References
    vq::ObjectTemplate collectibleIconPrefab;
    vq::Ref<vq::RectTransform> targetUIElement;
    vq::Ref<vq::Canvas> uiCanvas;
    vq::Ref<vq::Camera> gameCamera;
    // -- Animation Settings
    float animationDuration = 0.8f;
    vq::AnimationCurve movementCurve = vq::AnimationCurve::EaseInOut(0, 0, 1, 1);
    vq::AnimationCurve scaleCurve = vq::AnimationCurve::EaseInOut(0, 1, 1, 0.5f);
    float startScale = 1.5f;
    // -- Particle Effect
    vq::ObjectTemplate collectParticlePrefab;

    void AnimateCollectible(const vq::Vector3& worldPosition, int points);

    // Icons in flight now.
    int flightsInProgress() const { return flights_; }

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    vq::Routine Flight(vq::Vector3 worldPosition);
    int flights_ = 0;
};
