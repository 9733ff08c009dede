#pragma once
// The lane markings under the ship: translucent border strips and a wider centre strip, built from
// cubes at run time, travelling with the ship, scrolling and pulsing; one lane's borders can flash
// yellow, and three preset looks are offered.
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/MathTypes.h"
#include "platform/render/Material.h"

namespace vq {
class MeshRenderer;
}

class LaneHighlighter : public vq::Behaviour {
public:
    enum class LaneVisualStyle { Subtle = 0, Bright = 1, Neon = 2 };

    // -- Lane Settings
    float laneDistance = 4.0f;
    int numberOfLanes = 3;
    float laneLength = 100.0f;
    float laneWidth = 0.1f;
    // -- Visual Settings
    vq::MaterialPtr laneMaterial;
    vq::Color laneColor{1, 1, 1, 0.3f};
    vq::Color centerLaneColor{0, 1, 1, 0.5f};
    bool highlightCenterLane = true;
    // -- Animation
    bool animateLanes = true;
    float scrollSpeed = 5.0f;
    float pulseSpeed = 2.0f;
    float pulseIntensity = 0.2f;
    // -- Player Reference
    vq::Ref<vq::SceneObject> playerTransform;

    static inline const vq::Color kFlashYellow{1.0f, 0.92156863f, 0.015686275f, 1.0f};

    void HighlightLane(int laneIndex, float duration);
    void SetVisualStyle(LaneVisualStyle style);
    // The flash weight at `elapsed` seconds: 0 at the start, 1 at 0.25 s, 0 at 0.5 s, ...
    static float FlashWeight(float elapsed);

    const std::vector<vq::Ref<vq::SceneObject>>& laneObjects() const { return laneObjects_; }
    const std::vector<vq::Ref<vq::MeshRenderer>>& laneRenderers() const { return laneRenderers_; }
    float scrollOffset() const { return scrollOffset_; }

protected:
    void Start() override;
    void Update() override;

private:
    void CreateLaneVisuals();
    vq::MeshRenderer* BuildStrip(const char* name, vq::Vector3 position, vq::Vector3 scale, vq::Color color);
    vq::Routine FlashLane(int laneIndex, float duration);

    std::vector<vq::Ref<vq::SceneObject>> laneObjects_;
    std::vector<vq::Ref<vq::MeshRenderer>> laneRenderers_;
    float scrollOffset_ = 0.0f;
};
