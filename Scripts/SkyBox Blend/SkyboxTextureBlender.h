#pragma once
// The sky blender. Declared with the request the run manager makes at every difficulty step; the
// sky list and the fades come with the sky work. No instance exists yet, so the request is skipped.
#include "platform/core/Engine.h"

class SkyboxTextureBlender : public vq::Behaviour {
public:
    static inline vq::Ref<SkyboxTextureBlender> Instance;

    void TransitionToNextSkybox() {}
};
