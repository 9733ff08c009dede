#pragma once
// A scrolling list: `content` (a child of `viewport`) moves inside the viewport, which clips it.
// Dragging moves the content with the pointer (after the drag threshold, so rows stay clickable);
// the mouse wheel moves it by `scrollSensitivity` canvas units per notch. The content is kept
// inside the viewport (clamped, no elastic overshoot): a content shorter than the viewport sits at
// the top (or the left). With `inertia` a released drag glides on, slowing by `decelerationRate`
// (the share of speed left after one second), in real time so lists also glide on a paused screen.
#include "platform/ui/PointerEvents.h"
#include "platform/core/Behaviour.h"
#include "platform/ui/UiEvent.h"

namespace vq {

class RectTransform;

class ScrollRect : public Behaviour,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IEndDragHandler,
                   public IScrollHandler {
public:
    Ref<RectTransform> content;
    Ref<RectTransform> viewport;  // this element when left empty
    bool horizontal = false;
    bool vertical = true;
    float scrollSensitivity = 60.0f;
    bool inertia = true;
    float decelerationRate = 0.135f;
    UiEvent<Vector2> onValueChanged;  // normalised position after a move

    // 1 at the top, 0 at the bottom (1 when everything fits).
    float verticalNormalizedPosition() const;
    void SetVerticalNormalizedPosition(float v);
    // Pulls the content back inside the viewport; true when it had to move it.
    bool Clamp();
    // Glide speed in canvas units per second.
    Vector2 velocity() const { return velocity_; }
    void StopMovement() { velocity_ = {0, 0}; }

    void OnBeginDrag(const PointerEventData& e) override;
    void OnDrag(const PointerEventData& e) override;
    void OnEndDrag(const PointerEventData& e) override;
    void OnScroll(const PointerEventData& e) override;

protected:
    void Awake() override;
    void LateUpdate() override;

private:
    RectTransform* View() const;
    bool Bounds(Rect& view, Rect& contentBox) const;
    void MoveTo(Vector2 anchored);
    Vector2 dragStartPointer_{0, 0};
    Vector2 dragStartContent_{0, 0};
    bool dragging_ = false;
    Vector2 velocity_{0, 0};
    Vector2 lastContent_{0, 0};
};

}  // namespace vq
