#pragma once
// UI tweens on top of the engine's tweens: anchored moves, alpha of labels, images and groups,
// colours, fill amounts and the scale of a UI element. Each tween is bound to the component it
// changes, so it ends silently when that component (or its object) is destroyed, and
// Tween::Cancel(sceneObject) stops it. All return a TweenHandle for easing, delay, loops,
// completion and SetIgnoreTimeScale (pause screens).
#include "platform/tween/Tween.h"

namespace vq {

class RectTransform;
class Graphic;
class CanvasGroup;
class Image;

struct UiTween {
    static TweenHandle AnchoredMove(RectTransform* rt, Vector2 to, float duration);
    static TweenHandle Alpha(Graphic* g, float to, float duration);
    static TweenHandle Alpha(CanvasGroup* g, float to, float duration);
    static TweenHandle ColorTo(Graphic* g, Color to, float duration);
    static TweenHandle Fill(Image* img, float to, float duration);
    // The element's Transform scale (about its pivot).
    static TweenHandle Scale(RectTransform* rt, Vector3 to, float duration);
};

}  // namespace vq
