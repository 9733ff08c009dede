/*
 * Keeps one number within a range and maps it to and from a horizontal position. A press or drag
 * becomes a fraction of the track in FollowPointer, then a value that passes through Set, which
 * limits it, moves the fill and handle anchors and tells the listeners.
 */
#include "platform/ui/Slider.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/RectTransform.h"

namespace vq {

void Slider::Awake() {
    Selectable::Awake();
    value_ = Clamp(value_);
    UpdateVisuals();
}

// Sorting the limits first allows a reversed range, as std::clamp needs low <= high. NaN and
// infinities become the lower limit.
float Slider::Clamp(float v) const {
    const float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
    if (!std::isfinite(v)) v = lo;
    v = std::clamp(v, lo, hi);
    if (wholeNumbers) v = std::round(v);
    return v;
}

// Equal limits would divide by zero. A reversed range works: from 10 to 0, a value of 7.5 gives
// -2.5 / -10 = 0.25.
float Slider::normalizedValue() const {
    if (maxValue == minValue) return 0.0f;
    return std::clamp((value_ - minValue) / (maxValue - minValue), 0.0f, 1.0f);
}

void Slider::Set(float v, bool notify) {
    v = Clamp(v);
    if (v == value_) {
        // The limits are public fields and may have changed: 5 of 10 sits at 0.5, but 5 of 20 at
        // 0.25.
        UpdateVisuals();
        return;
    }
    // Stored before notifying, so a listener that reads value() sees the new one.
    value_ = v;
    UpdateVisuals();
    if (notify) onValueChanged.InvokeNamed([this] { return DebugName(); }, value_);
}

void Slider::SetValue(float v) { Set(v, true); }
void Slider::SetValueWithoutNotify(float v) { Set(v, false); }

void Slider::UpdateVisuals() {
    const float t = normalizedValue();
    if (auto f = fillRect) {
        f->SetAnchors({0.0f, f->anchorMin.y}, {t, f->anchorMax.y});
    }
    if (auto h = handleRect) {
        h->SetAnchors({t, h->anchorMin.y}, {t, h->anchorMax.y});
    }
}

void Slider::FollowPointer(Vector2 screen) {
    RectTransform* track = nullptr;
    if (auto h = handleRect) track = h->parentRectTransform();
    if (!track)
        if (auto f = fillRect) track = f->parentRectTransform();
    if (!track) track = RectTransform::Of(gameObject());
    Vector2 local;
    if (!RectTransform::ScreenPointToLocalPointInRectangle(track, screen, local)) return;
    const Rect r = track->rect();
    if (r.width <= 0) return;
    SetNormalizedValue(std::clamp((local.x - r.xMin()) / r.width, 0.0f, 1.0f));
}

void Slider::OnPointerDown(const PointerEventData& e) {
    Selectable::OnPointerDown(e);
    if (IsInteractable()) FollowPointer(e.position);
}

// A press that began while the slider was not interactable never set the pressed flag, so dragging
// on from it changes nothing.
void Slider::OnDrag(const PointerEventData& e) {
    if (IsInteractable() && isPointerDown()) FollowPointer(e.position);
}

void Slider::OnInitializePotentialDrag(PointerEventData& e) { e.useDragThreshold = false; }

}  // namespace vq
