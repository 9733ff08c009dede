#pragma once
// Lays the UI out for the window's shape. Portrait windows use a 1080 × 1920 reference and the
// screens as drawn; landscape windows (wider than tall) use 1920 × 1080 and move the elements that
// have a landscape placement (the menu goes into two columns around the ship, the leaderboard puts
// its tabs beside the list). The canvas is in Expand mode, so the whole reference area is always on
// screen, whatever the aspect: on phone shapes a canvas unit is the short side / 1080 pixels, a third
// of a pixel at 360. Hence the sizes the screens keep to: text of at least 36 units (12 px there),
// controls at least 120 units on their short side (40 px), dialog cards at most 1000 units tall
// (whole on a landscape window at full size). Fitted content (dialog cards) shrinks uniformly only
// where it would not fit, on windows squarer than the reference.
#include <vector>

#include "platform/core/Engine.h"

namespace vq {
class Canvas;
class RectTransform;
}  // namespace vq

namespace scene {

struct Placement {
    vq::Vector2 anchor{0.5f, 0.5f};  // anchor point in the parent (min = max)
    vq::Vector2 pivot{0.5f, 0.5f};
    vq::Vector2 pos{0.0f, 0.0f};
    vq::Vector2 size{100.0f, 100.0f};
    float fontSize = 0.0f;  // a label's font size in this arrangement (0: left as it is)
};

class ScreenLayout : public vq::Behaviour {
public:
    static vq::Ref<ScreenLayout> Instance;
    static constexpr vq::Vector2 kPortrait{1080.0f, 1920.0f};
    static constexpr vq::Vector2 kLandscape{1920.0f, 1080.0f};
    float fitMargin = 40.0f;  // canvas units kept free around fitted content

    // `rt` takes `portrait` on portrait windows and `landscape` on landscape ones.
    void Arrange(vq::RectTransform* rt, const Placement& portrait, const Placement& landscape);
    // `rt` (a fixed-size rectangle) is scaled down uniformly when its size would not fit the canvas.
    void Fit(vq::RectTransform* rt);
    bool landscape() const { return landscape_; }
    // Applies the arrangement for the current screen at once (it also follows size changes itself).
    void Apply();

protected:
    void Awake() override;
    void OnDestroy() override;
    void Update() override;

private:
    struct Entry {
        vq::Ref<vq::RectTransform> rt;
        Placement portrait, landscape;
    };
    struct Fitted {
        vq::Ref<vq::RectTransform> rt;
    };
    std::vector<Entry> entries_;
    std::vector<Fitted> fitted_;
    int appliedW_ = -1, appliedH_ = -1;
    bool landscape_ = false;
};

}  // namespace scene
