#pragma once
// The sky blender: an ordered list of skies, walked one step at each difficulty step. A change waits
// 1 s, then fades the current sky out to black and the next one in from black. The blender survives
// scene loads and, once it exists, is the one owner of the scene's sky (the scene builder leaves the
// sky alone while a blender lives), so restarts keep the sky the run had reached.
#include <vector>

#include "platform/core/Engine.h"
#include "platform/render/Material.h"

class SkyboxTextureBlender : public vq::Behaviour {
public:
    static inline vq::Ref<SkyboxTextureBlender> Instance;

    std::vector<vq::MaterialPtr> skyboxMaterials;
    float transitionDuration = 2.0f;
    // -- Current Skybox Tracking
    int currentSkyboxIndex = 0;

    void TransitionToNextSkybox();
    void TransitionToPreviousSkybox();
    void TransitionToSpecificSkybox(int targetIndex);

    // The exposure and tint factor of the blend at `elapsed` seconds into a fade of `duration`, and
    // whether the target sky (rather than the source) is the one shown then.
    struct BlendPoint {
        float factor;
        bool showsTarget;
    };
    static BlendPoint BlendAt(float elapsed, float duration);

protected:
    void Awake() override;
    void Start() override;

private:
    vq::Routine BlendTextures(bool goBackward, int specificTargetIndex);
};
