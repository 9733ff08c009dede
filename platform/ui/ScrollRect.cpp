#include "platform/ui/ScrollRect.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Time.h"
#include "platform/ui/RectMask2D.h"
#include "platform/ui/RectTransform.h"

namespace vq {

void ScrollRect::Awake() { RectTransform::Of(gameObject()); }

RectTransform* ScrollRect::View() const {
    if (auto v = viewport) return v.Get();
    return gameObject()->GetComponent<RectTransform>();
}

bool ScrollRect::Bounds(Rect& view, Rect& box) const {
    RectTransform* v = View();
    auto c = content;
    if (!v || !c) return false;
    view = v->rect();
    // The content's box in viewport space (the content is the viewport's child).
    const RectTransform::Geometry g = c->ComputeGeometry(view);
    const Rect& r = g.rect;
    const Vector2 pts[4] = {g.toParent.Apply({r.xMin(), r.yMin()}), g.toParent.Apply({r.xMax(), r.yMin()}),
                            g.toParent.Apply({r.xMax(), r.yMax()}), g.toParent.Apply({r.xMin(), r.yMax()})};
    float x0 = pts[0].x, x1 = pts[0].x, y0 = pts[0].y, y1 = pts[0].y;
    for (const auto& p : pts) x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    box = Rect(x0, y0, x1 - x0, y1 - y0);
    return true;
}

bool ScrollRect::Clamp() {
    Rect view, box;
    if (!Bounds(view, box)) return false;
    Vector2 off{0, 0};
    if (box.height <= view.height) off.y = view.yMax() - box.yMax();
    else if (box.yMax() < view.yMax()) off.y = view.yMax() - box.yMax();
    else if (box.yMin() > view.yMin()) off.y = view.yMin() - box.yMin();
    if (box.width <= view.width) off.x = view.xMin() - box.xMin();
    else if (box.xMin() > view.xMin()) off.x = view.xMin() - box.xMin();
    else if (box.xMax() < view.xMax()) off.x = view.xMax() - box.xMax();
    if (!horizontal) off.x = 0;  // a fixed axis is left where the layout put it
    if (!vertical) off.y = 0;
    if (std::fabs(off.x) > 1e-4f || std::fabs(off.y) > 1e-4f) {
        content->SetAnchoredPosition(content->anchoredPosition + off);
        return true;
    }
    return false;
}

float ScrollRect::verticalNormalizedPosition() const {
    Rect view, box;
    if (!Bounds(view, box) || box.height <= view.height) return 1.0f;
    // 0 when the content's bottom meets the viewport's bottom, 1 when the tops meet.
    return std::clamp((view.yMin() - box.yMin()) / (box.height - view.height), 0.0f, 1.0f);
}

void ScrollRect::SetVerticalNormalizedPosition(float v) {
    Rect view, box;
    if (!Bounds(view, box) || box.height <= view.height) return;
    const float want = view.yMin() - std::clamp(v, 0.0f, 1.0f) * (box.height - view.height);
    content->SetAnchoredPosition(content->anchoredPosition + Vector2(0, want - box.yMin()));
    onValueChanged.InvokeNamed([this] { return DebugName(); }, Vector2(0, verticalNormalizedPosition()));
}

void ScrollRect::MoveTo(Vector2 anchored) {
    auto c = content;
    if (!c) return;
    const Vector2 before = c->anchoredPosition;
    c->SetAnchoredPosition({horizontal ? anchored.x : before.x, vertical ? anchored.y : before.y});
    Clamp();
    if (c->anchoredPosition != before) onValueChanged.InvokeNamed([this] { return DebugName(); }, Vector2(0, verticalNormalizedPosition()));
}

void ScrollRect::OnBeginDrag(const PointerEventData& e) {
    auto c = content;
    if (!c) return;
    Vector2 local;
    // From the press point, so that the content stays under the finger (the threshold is not lost).
    if (!RectTransform::ScreenPointToLocalPointInRectangle(View(), e.pressPosition, local)) return;
    dragStartPointer_ = local;
    dragStartContent_ = c->anchoredPosition;
    lastContent_ = c->anchoredPosition;
    velocity_ = {0, 0};
    dragging_ = true;
}

void ScrollRect::OnDrag(const PointerEventData& e) {
    if (!dragging_) return;
    Vector2 local;
    if (!RectTransform::ScreenPointToLocalPointInRectangle(View(), e.position, local)) return;
    MoveTo(dragStartContent_ + (local - dragStartPointer_));
}

void ScrollRect::OnEndDrag(const PointerEventData&) {
    dragging_ = false;
    if (!inertia) velocity_ = {0, 0};
}

void ScrollRect::OnScroll(const PointerEventData& e) {
    auto c = content;
    if (!c) return;
    velocity_ = {0, 0};
    // Turning the wheel away from the user shows what is above: the content moves down.
    Vector2 pos = c->anchoredPosition;
    if (vertical) pos.y -= e.scrollDelta.y * scrollSensitivity;
    else if (horizontal) pos.x += e.scrollDelta.y * scrollSensitivity;
    MoveTo(pos);
}

void ScrollRect::LateUpdate() {
    // The viewport clips; references are usually set after the component was added, so look here.
    if (RectTransform* v = View(); v && !v->GetComponent<RectMask2D>()) v->gameObject()->AddComponent<RectMask2D>();
    auto c = content;
    if (!c) return;
    const float dt = Time::unscaledDeltaTime;
    if (dragging_) {
        // Follow the finger's speed, smoothed over a few frames.
        if (dt > 0) {
            const Vector2 now = (c->anchoredPosition - lastContent_) / dt;
            velocity_ += (now - velocity_) * std::min(1.0f, dt * 10.0f);
        }
        lastContent_ = c->anchoredPosition;
        return;
    }
    if (inertia && dt > 0 && (velocity_.x != 0 || velocity_.y != 0)) {
        velocity_ *= std::pow(std::clamp(decelerationRate, 0.0f, 1.0f), dt);
        if (glm::length(velocity_) < 1.0f) velocity_ = {0, 0};
        const Vector2 want = c->anchoredPosition + velocity_ * dt;
        MoveTo(want);
        // Stopped by an edge: no speed is left in that direction.
        if (!horizontal || std::fabs(c->anchoredPosition.x - want.x) > 1e-3f) velocity_.x = 0;
        if (!vertical || std::fabs(c->anchoredPosition.y - want.y) > 1e-3f) velocity_.y = 0;
        return;
    }
    velocity_ = {0, 0};
    Clamp();
}

}  // namespace vq
