#pragma once
// A screen canvas: the root of a UI tree, drawn over the 3D scene.
//
// Canvas units scale to pixels by `scaleFactor()`. In ScaleWithScreenSize mode the factor blends the
// width ratio and the height ratio to the reference resolution logarithmically: match 0 follows the
// width, 1 the height, 0.5 sits between (the same screen change moves both edges equally). The
// canvas rectangle covers the whole screen, pivot at its centre. Canvases draw in ascending
// `sortOrder`; equal orders draw in the order they were enabled. A canvas below another canvas is
// drawn inline with its parent tree.
#include "platform/core/Behaviour.h"
#include "platform/core/MathTypes.h"

namespace vq {

enum class CanvasScaleMode { ConstantPixelSize, ScaleWithScreenSize };
// MatchWidthOrHeight blends by `matchWidthOrHeight`; Expand picks the smaller ratio so that the whole
// reference area is always on screen; Shrink the larger, so that it always fills the screen.
enum class ScreenMatchMode { MatchWidthOrHeight, Expand, Shrink };

class Canvas : public Behaviour {
public:
    CanvasScaleMode scaleMode = CanvasScaleMode::ScaleWithScreenSize;
    Vector2 referenceResolution{1080.0f, 1920.0f};
    ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
    float matchWidthOrHeight = 0.5f;
    float constantScaleFactor = 1.0f;  // ConstantPixelSize mode
    int sortOrder = 0;

    // Pixels per canvas unit for the current screen.
    float scaleFactor() const;
    // Canvas size in canvas units.
    Vector2 size() const;

    // Enabled root canvases in drawing order (refreshed by the UI pass).
    static const std::vector<Canvas*>& SortedRoots();
    std::uint64_t enableSeq() const { return enableSeq_; }

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    std::uint64_t enableSeq_ = 0;
};

}  // namespace vq
