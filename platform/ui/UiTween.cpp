/*
 * Builds tweens of UI properties by giving Tween::Value the object, a getter, a setter, the target
 * and the duration. The lambdas hold the raw pointer and use it unchecked, so the object must be
 * alive whenever they run.
 */
#include "platform/ui/UiTween.h"

#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"

namespace vq {

TweenHandle UiTween::AnchoredMove(RectTransform* rt, Vector2 to, float duration) {
    return Tween::Value<Vector2>(
        rt, [rt] { return rt->anchoredPosition; }, [rt](const Vector2& v) { rt->SetAnchoredPosition(v); }, to, duration);
}

TweenHandle UiTween::Alpha(Graphic* g, float to, float duration) {
    return Tween::Value<float>(
        g, [g] { return g->color.a; }, [g](const float& a) { g->color.a = a; }, to, duration);
}

TweenHandle UiTween::Alpha(CanvasGroup* g, float to, float duration) {
    // Writes through SetAlpha, unlike the Graphic overload, which sets the colour's alpha field
    // directly.
    return Tween::Value<float>(
        g, [g] { return g->alpha; }, [g](const float& a) { g->SetAlpha(a); }, to, duration);
}

TweenHandle UiTween::ColorTo(Graphic* g, Color to, float duration) {
    // The whole colour is written, alpha included, so an Alpha tween running on the same graphic
    // would compete for color.a.
    return Tween::Value<Color>(
        g, [g] { return g->color; }, [g](const Color& c) { g->color = c; }, to, duration);
}

TweenHandle UiTween::Fill(Image* img, float to, float duration) {
    return Tween::Value<float>(
        img, [img] { return img->fillAmount; }, [img](const float& f) { img->fillAmount = f; }, to, duration);
}

TweenHandle UiTween::Scale(RectTransform* rt, Vector3 to, float duration) {
    return Tween::Value<Vector3>(
        rt, [rt] { return rt->transform().localScale(); }, [rt](const Vector3& s) { rt->transform().SetLocalScale(s); },
        to, duration);
}

}  // namespace vq
