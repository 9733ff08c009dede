/*
 * Turns the display's safe area from pixels into anchor fractions and sets them on the object's
 * own rectangle.
 */
#include "game/presentation/SafeArea.h"

#include "platform/core/Screen.h"
#include "platform/ui/RectTransform.h"

void SafeArea::Awake() {
    rectTransform_ = vq::RectTransform::Of(gameObject());
    ApplySafeArea();
}

void SafeArea::AnchorsFor(const vq::Rect& safe, float screenW, float screenH, vq::Vector2& anchorMin,
                          vq::Vector2& anchorMax) {
    // Without a usable screen size the rectangle fills its parent, and the divisions below are not
    // reached.
    if (screenW <= 0 || screenH <= 0) {
        anchorMin = {0, 0};
        anchorMax = {1, 1};
        return;
    }
    // A safe area 2200 pixels tall starting at y 100 on a 2400-pixel screen gives vertical anchors
    // of 0.042 and 0.958.
    anchorMin = {safe.x / screenW, safe.y / screenH};
    anchorMax = {(safe.x + safe.width) / screenW, (safe.y + safe.height) / screenH};
}

void SafeArea::ApplySafeArea() {
    if (!rectTransform_) return;
    vq::Vector2 aMin, aMax;
    AnchorsFor(vq::Screen::safeArea(), static_cast<float>(vq::Screen::width), static_cast<float>(vq::Screen::height),
               aMin, aMax);
    rectTransform_->SetAnchorMin(aMin);
    rectTransform_->SetAnchorMax(aMax);
}
