#pragma once
// Button animations without per-button setup: `ButtonAnimator`, placed once in the scene, attaches
// a `ButtonAnimationHandler` to every button. Buttons pop in one after another, breathe while idle,
// grow under the pointer, dip and tilt when pressed and spring back on release, with the audio
// manager's hover and click sounds. Every tween runs in real time, so a paused game's buttons stay
// lively. The tweens change the button's local scale and tilt only; hit-testing follows the
// transform, so a press lands on the button as drawn.
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/MathTypes.h"
#include "platform/tween/Easing.h"
#include "platform/ui/PointerEvents.h"

class ButtonAnimationHandler : public vq::Behaviour,
                               public vq::IPointerEnterHandler,
                               public vq::IPointerExitHandler,
                               public vq::IPointerDownHandler,
                               public vq::IPointerUpHandler {
public:
    vq::Vector3 originalScale{1, 1, 1};
    float hoverScale = 1.1f;
    float clickScale = 0.95f;
    float duration = 0.2f;
    vq::Ease easeType = vq::Ease::OutBack;
    bool isHovering = false;
    bool isClicking = false;
    bool enableIdleAnimation = true;
    float idlePulseScale = 1.05f;
    float idlePulseDuration = 2.0f;
    int idleTweenId = -1;

    void Setup(float hover, float click, float dur, vq::Ease ease, bool idle, float idleScale, float idleDur,
               bool deferIdle = false);
    // The pop-in of the entrance: from nothing to (1, 1, 1) after `delay` seconds. The breathing
    // begins once the button has popped in (a breath started under the pop-in would take the
    // shrunken size as one end of its swing and pulse from nothing for ever).
    void PopIn(float delay, float popDuration);

    void OnPointerEnter(const vq::PointerEventData& e) override;
    void OnPointerExit(const vq::PointerEventData& e) override;
    void OnPointerDown(const vq::PointerEventData& e) override;
    void OnPointerUp(const vq::PointerEventData& e) override;

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    void StartIdleAnimation();
    void StopIdleAnimation();
    bool setUp_ = false;
};

class ButtonAnimator : public vq::Behaviour {
public:
    // -- Animation Settings
    bool animateOnStart = true;
    bool animateAllButtons = true;
    float hoverScale = 1.1f;
    float clickScale = 0.95f;
    float animationDuration = 0.2f;
    vq::Ease easeType = vq::Ease::OutBack;
    // -- Entrance Animation
    bool enableEntranceAnimation = true;
    float entranceDelay = 0.1f;
    float entranceDuration = 0.5f;
    // The latest a button starts to pop in, however many come before it.
    float maxEntranceDelay = 0.8f;
    // -- Idle Animation
    bool enableIdleAnimation = true;
    float idlePulseScale = 1.05f;
    float idlePulseDuration = 2.0f;

    void AnimateAllButtons();
    void RefreshAnimations();
    const std::vector<vq::Ref<ButtonAnimationHandler>>& animatedButtons() const { return animatedButtons_; }

protected:
    void Start() override;

private:
    std::vector<vq::Ref<ButtonAnimationHandler>> animatedButtons_;
};
