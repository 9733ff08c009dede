/*
 * Works out where a UI element lies by walking from it up to its canvas and combining each level's
 * placement on the way back down. The geometry queries and hit tests all rest on Resolve and keep
 * no result, so each call pays for the walk and sees the current values. The sizing methods store
 * through Write, which marks the tree only when a value really changes. RefreshParts serves the UI
 * pass instead, by caching which components the object carries.
 */
#include "platform/ui/RectTransform.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Screen.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectMask2D.h"
#include "platform/ui/VerticalLayoutGroup.h"

namespace vq {

RectTransform* RectTransform::Of(SceneObject* obj) {
    if (!obj) return nullptr;
    if (auto* rt = obj->GetComponent<RectTransform>()) return rt;
    return obj->AddComponent<RectTransform>();
}

RectTransform* RectTransform::parentRectTransform() const {
    // Tested before the parent, so a canvas placed under another element still counts as a root.
    if (gameObject()->GetComponent<Canvas>()) return nullptr;
    Transform* p = transform().parent();
    return p ? p->gameObject()->GetComponent<RectTransform>() : nullptr;
}

Canvas* RectTransform::canvas() const { return gameObject()->GetComponentInParent<Canvas>(); }

namespace {
// Canvas root geometry: the whole screen, pivot at the centre, scaled to pixels.
void CanvasRoot(const Canvas& c, Rect& rect, Affine2& toScreen) {
    const Vector2 size = c.size();
    const float s = c.scaleFactor();
    rect = Rect(-size.x * 0.5f, -size.y * 0.5f, size.x, size.y);
    // With a 1920×1080 screen, scale 2 and size 960×540, the corner (-480, -270) maps to 2 × -480
    // + 960 = 0 and 2 × -270 + 540 = 0, the screen's bottom-left.
    toScreen = Affine2{s, 0, 0, s, static_cast<float>(Screen::width) * 0.5f,
                       static_cast<float>(Screen::height) * 0.5f};
}

// Rect and local→screen of `rt`, walking up to its canvas (or to a plain parent, treated as screen).
void Resolve(const RectTransform& rt, Rect& rect, Affine2& toScreen) {
    if (auto* c = rt.gameObject()->GetComponent<Canvas>()) {
        CanvasRoot(*c, rect, toScreen);
        return;
    }
    Rect parentRect(0, 0, static_cast<float>(Screen::width), static_cast<float>(Screen::height));
    Affine2 parentToScreen;
    if (RectTransform* p = rt.parentRectTransform()) Resolve(*p, parentRect, parentToScreen);
    const RectTransform::Geometry g = rt.ComputeGeometry(parentRect);
    rect = g.rect;
    // The right-hand map applies first: local to parent, then parent to screen.
    toScreen = parentToScreen * g.toParent;
}
}  // namespace

Rect RectTransform::rect() const {
    Rect r;
    Affine2 m;
    Resolve(*this, r, m);
    return r;
}

Affine2 RectTransform::localToScreen() const {
    Rect r;
    Affine2 m;
    Resolve(*this, r, m);
    return m;
}

std::array<Vector2, 4> RectTransform::GetWorldCorners() const {
    Rect r;
    Affine2 m;
    Resolve(*this, r, m);
    return {m.Apply({r.xMin(), r.yMin()}), m.Apply({r.xMin(), r.yMax()}), m.Apply({r.xMax(), r.yMax()}),
            m.Apply({r.xMax(), r.yMin()})};
}

Rect RectTransform::screenRect() const {
    const auto c = GetWorldCorners();
    float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
    // Rotation or a negative scale can make any corner the extreme one, so all four are compared.
    // A 100×100 element turned by 45° at scale 1 gives a box of about 141×141.
    for (const Vector2& p : c) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

void RectTransform::SetSizeWithCurrentAnchors(RectAxis axis, float size) {
    const int i = static_cast<int>(axis);
    Rect parentRect(0, 0, static_cast<float>(Screen::width), static_cast<float>(Screen::height));
    if (RectTransform* p = parentRectTransform()) parentRect = p->rect();
    const float parentSize = i == 0 ? parentRect.width : parentRect.height;
    Vector2 d = sizeDelta_;
    // Inverts the size formula of ComputeGeometry. In a parent 800 wide with anchors 0.25 and
    // 0.75, a width of 500 needs 500 - 400 = 100. With unequal anchors the result holds only for
    // the parent's present size.
    d[i] = size - parentSize * (anchorMax_[i] - anchorMin_[i]);
    Write(sizeDelta_, d);
}

void RectTransform::Set(Vector2 aMin, Vector2 aMax, Vector2 piv, Vector2 pos, Vector2 size) {
    Write(anchorMin_, aMin);
    Write(anchorMax_, aMax);
    Write(pivot_, piv);
    Write(anchoredPosition_, pos);
    Write(sizeDelta_, size);
}

void RectTransform::Stretch(float left, float bottom, float right, float top) {
    Write(anchorMin_, {0, 0});
    Write(anchorMax_, {1, 1});
    // With full-stretch anchors the rectangle spans [left, W - right] whatever the pivot.
    Write(sizeDelta_, {-(left + right), -(bottom + top)});
    // Uses the pivot as it is now, so a later pivot change shifts the margins unless they cancel
    // out. With left 10, right 30, pivot 0.5 and a parent 200 wide, the width is 160 and the
    // offset -10: the pivot lands at 90 and the edges at 10 and 170.
    Write(anchoredPosition_, {left * (1.0f - pivot_.x) - right * pivot_.x, bottom * (1.0f - pivot_.y) - top * pivot_.y});
}

bool RectTransform::ScreenPointToLocalPointInRectangle(const RectTransform* rect, Vector2 screenPoint,
                                                       Vector2& localPoint) {
    if (!rect) return false;
    const Affine2 m = rect->localToScreen();
    const float det = m.a * m.d - m.b * m.c;
    // The map includes the parents' scales, so a zero scale anywhere up to the canvas ends here
    // too, and localPoint stays untouched.
    if (det == 0.0f || !std::isfinite(det)) return false;
    localPoint = m.Inverse().Apply(screenPoint);
    return true;
}

bool RectTransform::RectangleContainsScreenPoint(const RectTransform* rect, Vector2 screenPoint) {
    Vector2 local;
    if (!ScreenPointToLocalPointInRectangle(rect, screenPoint, local)) return false;
    const Rect r = rect->rect();
    // Comparing in local space follows the shape of a rotated element, which screenRect would
    // overstate. Points on an edge count as inside, and masks are not considered.
    return local.x >= r.xMin() && local.x <= r.xMax() && local.y >= r.yMin() && local.y <= r.yMax();
}

// Looks again for the parts: the component list changed size, or a part found last time was freed
// (its Ref reads empty), so a replacement may be there.
const RectTransform::Parts& RectTransform::RefreshParts() {
    const auto& list = gameObject()->behaviours();
    // Counts the whole list, skipped entries included, because parts() compares against that same
    // size; a count of live parts alone could differ on every call and force a rescan each time.
    partsBehaviourCount_ = list.size();
    parts_ = Parts{};
    for (const auto& b : list) {
        Behaviour* raw = b.get();
        if (!raw || raw->IsDestroyPending()) continue;
        // The first live match in list order wins for each kind, and the cast also accepts derived
        // classes, such as an Image for the graphic.
        if (!parts_.graphic)
            if (auto* g = dynamic_cast<Graphic*>(raw)) parts_.graphic = g;
        if (!parts_.group)
            if (auto* g = dynamic_cast<CanvasGroup*>(raw)) parts_.group = g;
        if (!parts_.mask)
            if (auto* m = dynamic_cast<RectMask2D*>(raw)) parts_.mask = m;
        if (!parts_.layout)
            if (auto* l = dynamic_cast<VerticalLayoutGroup*>(raw)) parts_.layout = l;
        if (!parts_.fitter)
            if (auto* f = dynamic_cast<ContentSizeFitter*>(raw)) parts_.fitter = f;
        if (!parts_.canvas)
            if (auto* c = dynamic_cast<Canvas*>(raw)) parts_.canvas = c;
    }
    // PartsStillThere checks only the kinds whose bit is set, so an absent part does not look like
    // a freed one. A graphic with a group gives 1 | 2 = 3.
    parts_.present = (parts_.graphic ? Parts::kGraphic : 0u) | (parts_.group ? Parts::kGroup : 0u) |
                     (parts_.mask ? Parts::kMask : 0u) | (parts_.layout ? Parts::kLayout : 0u) |
                     (parts_.fitter ? Parts::kFitter : 0u) | (parts_.canvas ? Parts::kCanvas : 0u);
    return parts_;
}

}  // namespace vq
