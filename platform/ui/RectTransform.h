#pragma once
// The rectangle of a UI element, placed inside its parent's rectangle.
//
// anchorMin/anchorMax are fractions of the parent rectangle; when they are equal the element has a
// fixed size (sizeDelta), otherwise it stretches with the parent and sizeDelta is added to the
// stretched size. `pivot` (fractions of the element's own rectangle) is the point that sits at
// `anchoredPosition` from the anchor reference point, and the point it scales and turns about.
//
// Units are canvas units (the reference resolution); "world" for the UI is screen pixels with the
// origin at the bottom-left. The scene object's Transform adds to this: its local scale (x, y) and
// rotation about z apply about the pivot, and its local position (x, y) is an extra offset on top of
// anchoredPosition (tweens and shakes may use either).
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/core/Behaviour.h"
#include "platform/core/MathTypes.h"
#include "platform/ui/Affine2.h"

namespace vq {

class Canvas;
class Camera;
class Graphic;
class CanvasGroup;
class RectMask2D;
class VerticalLayoutGroup;
class ContentSizeFitter;

enum class RectAxis { Horizontal = 0, Vertical = 1 };

class RectTransform : public Behaviour {
public:
    // Read here; written through the setters, which mark the tree for the UI pass when the value
    // changes (Transform::MarkTreeChanged), so a subtree nothing wrote to is passed over.
    const Vector2& anchorMin = anchorMin_;
    const Vector2& anchorMax = anchorMax_;
    const Vector2& pivot = pivot_;
    const Vector2& anchoredPosition = anchoredPosition_;
    const Vector2& sizeDelta = sizeDelta_;
    void SetAnchorMin(Vector2 v) { Write(anchorMin_, v); }
    void SetAnchorMax(Vector2 v) { Write(anchorMax_, v); }
    void SetPivot(Vector2 v) { Write(pivot_, v); }
    void SetAnchoredPosition(Vector2 v) { Write(anchoredPosition_, v); }
    void SetSizeDelta(Vector2 v) { Write(sizeDelta_, v); }
    void SetAnchors(Vector2 aMin, Vector2 aMax) {
        Write(anchorMin_, aMin);
        Write(anchorMax_, aMax);
    }

    // The rectangle of `obj`, added when it has none yet.
    static RectTransform* Of(SceneObject* obj);

    // Local rectangle (relative to the pivot), computed from the parents now.
    Rect rect() const;
    Vector2 size() const { return rect().size(); }
    // Local space → screen pixels.
    Affine2 localToScreen() const;
    // Screen-pixel corners: bottom-left, top-left, top-right, bottom-right.
    std::array<Vector2, 4> GetWorldCorners() const;
    // Axis-aligned screen-pixel box around the corners.
    Rect screenRect() const;
    // The parent element's rectangle, or null at a canvas or at a plain parent.
    RectTransform* parentRectTransform() const;
    // The nearest canvas at or above this element.
    Canvas* canvas() const;

    // Sets the size along one axis while keeping the anchors (adjusts sizeDelta).
    void SetSizeWithCurrentAnchors(RectAxis axis, float size);
    // Convenience: anchors, pivot, position and size in one call.
    void Set(Vector2 aMin, Vector2 aMax, Vector2 piv, Vector2 pos, Vector2 size);
    // Fills the parent, inset by the given margins (left, bottom, right, top).
    void Stretch(float left = 0, float bottom = 0, float right = 0, float top = 0);

    // Converts a screen point into `rect`'s local space (pivot origin). False when the element's
    // map cannot be inverted (zero scale).
    static bool ScreenPointToLocalPointInRectangle(const RectTransform* rect, Vector2 screenPoint,
                                                   Vector2& localPoint);
    // The same with the canvas's camera: screen canvases have none and pass null (the camera is
    // accepted for the day world-space canvases exist and ignored until then).
    static bool ScreenPointToLocalPointInRectangle(const RectTransform* rect, Vector2 screenPoint, const Camera* camera,
                                                   Vector2& localPoint) {
        (void)camera;
        return ScreenPointToLocalPointInRectangle(rect, screenPoint, localPoint);
    }
    static bool RectangleContainsScreenPoint(const RectTransform* rect, Vector2 screenPoint);

    // --- geometry helpers shared with the UI pass ---
    struct Geometry {
        Rect rect;            // local rectangle, relative to the pivot
        Affine2 toParent;     // local → parent local
    };
    // This element placed in a parent whose local rectangle is `parentRect`.
    // (Inline: the UI pass computes it for every element every frame.)
    Geometry ComputeGeometry(const Rect& parentRect) const {
        const Vector2 pmin{parentRect.x, parentRect.y};
        const Vector2 psize{parentRect.width, parentRect.height};
        const Vector2 size = psize * (anchorMax_ - anchorMin_) + sizeDelta_;
        const Vector2 anchorRef = pmin + psize * (anchorMin_ + (anchorMax_ - anchorMin_) * pivot_);
        Vector2 offset, scale;
        float radians = 0.0f;
        TransformExtras(offset, radians, scale);
        Geometry g;
        g.rect = Rect(-pivot_.x * size.x, -pivot_.y * size.y, size.x, size.y);
        g.toParent = Affine2::TRS(anchorRef + anchoredPosition_ + offset, radians, scale);
        return g;
    }
    // Extra transform from the scene object's Transform (scale, z rotation, offset).
    void TransformExtras(Vector2& offset, float& radians, Vector2& scale) const {
        const Transform& t = transform();
        offset = {t.localPosition().x, t.localPosition().y};
        scale = {t.localScale().x, t.localScale().y};
        const Quaternion& q = t.localRotation();
        if (q.x == 0.0f && q.y == 0.0f && q.z == 0.0f) {
            radians = 0.0f;
        } else {
            const Vector3 xAxis = q * Vector3(1, 0, 0);
            radians = std::atan2(xAxis.y, xAxis.x);
        }
    }

    // Components of this object the UI pass cares about, refreshed when the component list changes.
    struct Parts {
        Ref<Graphic> graphic;
        Ref<CanvasGroup> group;
        Ref<RectMask2D> mask;
        Ref<VerticalLayoutGroup> layout;
        Ref<ContentSizeFitter> fitter;
        Ref<Canvas> canvas;
        // Which of them were found, so a pass passes over the absent ones without a handle lookup.
        enum : unsigned { kGraphic = 1u, kGroup = 2u, kMask = 4u, kLayout = 8u, kFitter = 16u, kCanvas = 32u };
        unsigned present = 0;
    };
    [[gnu::always_inline]] const Parts& parts() {
        // The UI pass asks twice per element per frame: the usual answer (nothing added, removed or
        // freed) costs a size compare and a look at the parts found last time.
        if (gameObject()->behaviours().size() == partsBehaviourCount_ && PartsStillThere()) return parts_;
        return RefreshParts();
    }

    // What the UI module's start-of-frame pass hands an element's children: the map to the screen,
    // the rectangle, the groups' alpha and switches, the masks' clip box. `stamp` names the values:
    // the pass gives a new one whenever they may differ from the ones it stood for before.
    struct PassContext {
        Affine2 toScreen;
        Rect rect;
        float alpha = 1.0f;
        bool interactable = true;
        bool blocks = true;
        bool clip = false;
        Rect clipRect;
        float pixelScale = 1.0f;
        std::uint64_t stamp = 0;
        // The same values (the stamp aside), bit for bit.
        bool SameValues(const PassContext& o) const {
            return std::memcmp(&toScreen, &o.toScreen, sizeof toScreen) == 0 && SameBits(rect, o.rect) &&
                   SameBits(alpha, o.alpha) && interactable == o.interactable && blocks == o.blocks &&
                   clip == o.clip && SameBits(clipRect, o.clipRect) && SameBits(pixelScale, o.pixelScale);
        }
    };
    template <class T>
    static bool SameBits(const T& a, const T& b) {
        return std::memcmp(&a, &b, sizeof(T)) == 0;
    }

private:
    friend class UiModule;
    void Write(Vector2& field, Vector2 v) {
        if (SameBits(field, v)) return;
        field = v;
        transform().MarkTreeChanged();
    }
    Vector2 anchorMin_{0.5f, 0.5f};
    Vector2 anchorMax_{0.5f, 0.5f};
    Vector2 pivot_{0.5f, 0.5f};
    Vector2 anchoredPosition_{0.0f, 0.0f};
    Vector2 sizeDelta_{100.0f, 100.0f};

    // What the start-of-frame pass worked out for this element and its subtree. The subtree's
    // result holds while the parent's context keeps its stamp and nothing at or below the element
    // changed since (its transform's treeChangedAt is below `epoch`); its raycast targets are then
    // the entries [hitBegin, hitEnd) of the last pass's list, copied over.
    struct HitMemo {
        std::uint64_t parentStamp = 0;  // 0: nothing kept (stamps start at 1)
        std::uint32_t epoch = 0;        // the tree epoch of the pass that worked the subtree out
        std::uint32_t pass = 0;         // the pass whose list holds the entries below
        std::uint32_t hitBegin = 0, hitEnd = 0;
        bool skippable = false;         // no enabled fitter or layout below (they run every pass)
        bool idleLeaf = false;          // a leaf found with nothing to do in the pass (no entry)
        PassContext ctx;                // handed to the children (after the groups and the mask)
    };
    HitMemo hitMemo_;

    // Most elements have one part (their graphic) or none.
    [[gnu::always_inline]] bool PartsStillThere() const {
        const unsigned set = parts_.present;
        if (set == 0) return true;
        if (set == Parts::kGraphic) return static_cast<bool>(parts_.graphic);
        return (!(set & Parts::kGraphic) || parts_.graphic) && (!(set & Parts::kGroup) || parts_.group) &&
               (!(set & Parts::kMask) || parts_.mask) && (!(set & Parts::kLayout) || parts_.layout) &&
               (!(set & Parts::kFitter) || parts_.fitter) && (!(set & Parts::kCanvas) || parts_.canvas);
    }
    const Parts& RefreshParts();

    Parts parts_;
    std::size_t partsBehaviourCount_ = static_cast<std::size_t>(-1);
};

}  // namespace vq
