#pragma once
// Fits its screen rectangle to the display's safe area (clear of notches and rounded corners), once
// at creation.
#include "platform/core/Engine.h"
#include "platform/core/MathTypes.h"

namespace vq {
class RectTransform;
}

class SafeArea : public vq::Behaviour {
public:
    // The anchors that fit a safe area (x, y, width, height) on a W × H screen, in pixels.
    static void AnchorsFor(const vq::Rect& safe, float screenW, float screenH, vq::Vector2& anchorMin,
                           vq::Vector2& anchorMax);

protected:
    void Awake() override;

private:
    void ApplySafeArea();
    vq::Ref<vq::RectTransform> rectTransform_;
};
