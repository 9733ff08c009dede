#pragma once
// The collectible fly-to-counter animation. Declared with the one call the run manager makes; the
// icons and their flights come with the presentation work. No instance exists yet, so the call is
// skipped.
#include "platform/core/Engine.h"

class CollectibleUIAnimator : public vq::Behaviour {
public:
    static inline vq::Ref<CollectibleUIAnimator> Instance;

    void AnimateCollectible(const vq::Vector3& /*worldPosition*/, int /*points*/) {}
};
