/*
 * Flies an icon from a place in the world to a UI target. AnimateCollectible does nothing without
 * an icon template and a target; otherwise it starts a separate Flight for the call, so several
 * icons can be in the air together. Flight turns the world position into a canvas position, moves,
 * scales and turns the icon frame by frame, then removes it.
 */
#include "game/presentation/CollectibleUIAnimator.h"

#include <algorithm>

#include "platform/core/Time.h"
#include "platform/render/Camera.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"

void CollectibleUIAnimator::Awake() {
    if (!Instance) {
        Instance = this;
    } else if (Instance.Get() != this) {
        vq::Destroy(gameObject());
        return;
    }
    if (!uiCanvas) uiCanvas = vq::FindObjectOfType<vq::Canvas>(true);
    if (!gameCamera) gameCamera = vq::Camera::main();
}

void CollectibleUIAnimator::OnDestroy() {
    // A duplicate destroyed by Awake passes here too, and must not clear the instance that stays.
    if (Instance.Get() == this) Instance.Reset();
}

void CollectibleUIAnimator::AnimateCollectible(const vq::Vector3& worldPosition, int /*points*/) {
    if (!collectibleIconPrefab || !targetUIElement) return;
    StartRoutine(Flight(worldPosition));
}

// The position is taken by value because the routine runs on after the caller's reference may be
// gone.
vq::Routine CollectibleUIAnimator::Flight(vq::Vector3 worldPosition) {
    if (collectParticlePrefab) {
        vq::SceneObject* fx = vq::Instantiate(collectParticlePrefab, worldPosition, vq::Quaternion(1, 0, 0, 0));
        if (fx) vq::Destroy(fx, 2.0f);
    }
    if (!uiCanvas) uiCanvas = vq::FindObjectOfType<vq::Canvas>(true);
    if (!gameCamera) gameCamera = vq::Camera::main();
    vq::RectTransform* canvasRect = uiCanvas ? vq::RectTransform::Of(uiCanvas->gameObject()) : nullptr;
    vq::SceneObject* icon = vq::Instantiate(collectibleIconPrefab, canvasRect ? &canvasRect->transform() : nullptr);
    if (!icon) co_return;
    vq::Ref<vq::SceneObject> iconRef(icon);
    vq::RectTransform* rt = vq::RectTransform::Of(icon);
    const vq::Vector3 baseScale = icon->transform().localScale();
    if (canvasRect && gameCamera) {
        const vq::Vector3 screen = gameCamera->WorldToScreenPoint(worldPosition);
        vq::Vector2 local{0, 0};
        // A screen-overlay canvas has no camera of its own.
        if (vq::RectTransform::ScreenPointToLocalPointInRectangle(canvasRect, {screen.x, screen.y}, nullptr, local)) {
            // The anchored position is measured from the icon's anchor point in the canvas.
            const vq::Rect r = canvasRect->rect();
            // With a canvas rect from x = -960, 1920 wide, and anchorMin.x = 0.5, the anchor point
            // is at 0; with anchorMin.x = 0 it is at -960, so local x = -500 becomes 460.
            const vq::Vector2 anchorPoint{r.x + rt->anchorMin.x * r.width, r.y + rt->anchorMin.y * r.height};
            rt->SetAnchoredPosition(local - anchorPoint);
        }
    }
    const vq::Vector2 start = rt->anchoredPosition;
    ++flights_;
    float elapsed = 0.0f;
    while (elapsed < animationDuration) {
        // Checked after each resume, before the raw icon and rt pointers are used. Leaving by
        // break still lowers the flight count below.
        if (!iconRef || !targetUIElement) break;
        elapsed += vq::Time::deltaTime;
        const float t = animationDuration > 0 ? elapsed / animationDuration : 1.0f;
        const vq::Vector2 target = targetUIElement->anchoredPosition;
        // The last step can carry t a little past 1; the clamp stops the icon at the target.
        const float a = std::clamp(movementCurve.Evaluate(t), 0.0f, 1.0f);
        rt->SetAnchoredPosition(start + (target - start) * a);
        const float s = scaleCurve.Evaluate(t) * startScale;
        icon->transform().SetLocalScale(baseScale * s);
        icon->transform().SetLocalEulerAngles({0.0f, 0.0f, t * 360.0f});
        co_await vq::NextFrame();
    }
    --flights_;
    if (iconRef) vq::Destroy(iconRef.Get());
}
