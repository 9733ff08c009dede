#pragma once
// A horizontal slider from minValue (left) to maxValue (right).
//
// Pressing on the track jumps the value to the pointer and dragging follows it (no drag threshold).
// SetValue (from code or from the pointer) notifies the listeners when the value changes;
// SetValueWithoutNotify does not. The fill rectangle's right anchor and the handle's anchors follow
// the value; the track is the handle's parent (or the fill's parent, or the slider itself).
#include "platform/ui/PointerEvents.h"
#include "platform/ui/Selectable.h"
#include "platform/ui/UiEvent.h"

namespace vq {

class RectTransform;

class Slider : public Selectable, public IDragHandler, public IInitializePotentialDragHandler {
public:
    float minValue = 0.0f;
    float maxValue = 1.0f;
    bool wholeNumbers = false;
    Ref<RectTransform> fillRect;
    Ref<RectTransform> handleRect;
    UiEvent<float> onValueChanged;

    float value() const { return value_; }
    void SetValue(float v);
    void SetValueWithoutNotify(float v);
    float normalizedValue() const;
    void SetNormalizedValue(float t) { SetValue(minValue + (maxValue - minValue) * t); }

    void OnPointerDown(const PointerEventData& e) override;
    void OnDrag(const PointerEventData& e) override;
    void OnInitializePotentialDrag(PointerEventData& e) override;

protected:
    void Awake() override;

private:
    float Clamp(float v) const;
    void Set(float v, bool notify);
    void UpdateVisuals();
    void FollowPointer(Vector2 screen);
    float value_ = 0.0f;
};

}  // namespace vq
