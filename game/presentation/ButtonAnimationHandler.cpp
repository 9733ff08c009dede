#include "game/presentation/ButtonAnimationHandler.h"

#include <algorithm>

#include <random>

#include "game/audio/AudioManager.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/tween/Tween.h"
#include "platform/ui/Button.h"

// ------------------------------------------------------------------ handler

namespace {
// The press tilt draws from its own generator: pressing a button must not shift the game's random
// sequence (patterns and decor stay the same for a seed whatever the player clicks).
float RandomTilt() {
    static std::minstd_rand gen(20261224u);
    return std::uniform_real_distribution<float>(-2.0f, 2.0f)(gen);
}
}  // namespace

void ButtonAnimationHandler::Setup(float hover, float click, float dur, vq::Ease ease, bool idle, float idleScale,
                                   float idleDur, bool deferIdle) {
    hoverScale = hover;
    clickScale = click;
    duration = dur;
    easeType = ease;
    enableIdleAnimation = idle;
    idlePulseScale = idleScale;
    idlePulseDuration = idleDur;
    originalScale = transform().localScale();
    setUp_ = true;
    if (enableIdleAnimation && !deferIdle) StartIdleAnimation();
}

void ButtonAnimationHandler::PopIn(float delay, float popDuration) {
    StopIdleAnimation();
    transform().SetLocalScale({0, 0, 0});
    vq::Ref<ButtonAnimationHandler> self(this);
    vq::Tween::Scale(gameObject(), {1, 1, 1}, popDuration)
        .SetDelay(delay)
        .SetEase(vq::Ease::OutBack)
        .SetIgnoreTimeScale()
        .OnComplete([self] {
            if (self && self->enableIdleAnimation && !self->isHovering && !self->isClicking) self->StartIdleAnimation();
        });
}

void ButtonAnimationHandler::StartIdleAnimation() {
    StopIdleAnimation();
    idleTweenId = vq::Tween::Scale(gameObject(), originalScale * idlePulseScale, idlePulseDuration)
                      .SetEase(vq::Ease::InOutSine)
                      .SetLoopPingPong()
                      .SetIgnoreTimeScale()
                      .id();
}

void ButtonAnimationHandler::StopIdleAnimation() {
    if (idleTweenId != -1) vq::Tween::Cancel(idleTweenId);
    idleTweenId = -1;
}

void ButtonAnimationHandler::OnPointerEnter(const vq::PointerEventData&) {
    if (!setUp_ || isClicking) return;
    isHovering = true;
    StopIdleAnimation();
    vq::Tween::Cancel(gameObject());
    vq::Tween::Scale(gameObject(), originalScale * hoverScale, duration).SetEase(easeType).SetIgnoreTimeScale();
    if (auto audio = AudioManager::Instance) audio->PlayUISound(audio->hoverSound, 0.5f);
}

void ButtonAnimationHandler::OnPointerExit(const vq::PointerEventData&) {
    if (!setUp_ || isClicking) return;
    isHovering = false;
    vq::Tween::Cancel(gameObject());
    idleTweenId = -1;
    vq::Ref<ButtonAnimationHandler> self(this);
    vq::Tween::Scale(gameObject(), originalScale, duration)
        .SetEase(vq::Ease::OutCubic)
        .SetIgnoreTimeScale()
        .OnComplete([self] {
            if (self && self->enableIdleAnimation && !self->isHovering && !self->isClicking) self->StartIdleAnimation();
        });
}

void ButtonAnimationHandler::OnPointerDown(const vq::PointerEventData&) {
    if (!setUp_) return;
    isClicking = true;
    StopIdleAnimation();
    vq::Tween::Cancel(gameObject());
    vq::Tween::Scale(gameObject(), originalScale * clickScale, duration * 0.5f)
        .SetEase(vq::Ease::OutCubic)
        .SetIgnoreTimeScale();
    // No click sound here: the audio integration clicks on every button's press (keys and pads
    // included), and a second one here made each press click twice.
    vq::Tween::RotateZ(gameObject(), RandomTilt(), duration * 0.5f)
        .SetEase(vq::Ease::OutCubic)
        .SetIgnoreTimeScale();
}

void ButtonAnimationHandler::OnPointerUp(const vq::PointerEventData&) {
    if (!setUp_) return;
    isClicking = false;
    vq::Tween::Cancel(gameObject());
    idleTweenId = -1;
    vq::Ref<ButtonAnimationHandler> self(this);
    vq::Tween::Scale(gameObject(), isHovering ? originalScale * hoverScale : originalScale, duration)
        .SetEase(vq::Ease::OutBack)
        .SetIgnoreTimeScale()
        .OnComplete([self] {
            if (self && self->enableIdleAnimation && !self->isHovering) self->StartIdleAnimation();
        });
    vq::Tween::RotateZ(gameObject(), 0.0f, duration).SetEase(vq::Ease::OutBack).SetIgnoreTimeScale();
}

void ButtonAnimationHandler::OnEnable() {
    // A panel shown again: its buttons breathe again from their rest size.
    if (setUp_ && enableIdleAnimation && idleTweenId == -1 && !isHovering && !isClicking) StartIdleAnimation();
}

void ButtonAnimationHandler::OnDisable() {
    StopIdleAnimation();
    if (setUp_) transform().SetLocalScale(originalScale);
    // A hidden panel keeps no press or hover: the pointer events that would end them never come.
    isHovering = false;
    isClicking = false;
}

void ButtonAnimationHandler::OnDestroy() {
    if (gameObject()) vq::Tween::Cancel(gameObject());
}

// ------------------------------------------------------------------ animator

void ButtonAnimator::Start() {
    if (animateOnStart) AnimateAllButtons();
}

void ButtonAnimator::RefreshAnimations() { AnimateAllButtons(); }

void ButtonAnimator::AnimateAllButtons() {
    for (auto& h : animatedButtons_)
        if (h) vq::Destroy(h.Get());
    animatedButtons_.clear();

    std::vector<vq::Button*> buttons = animateAllButtons ? vq::FindObjectsOfType<vq::Button>(true)
                                                         : gameObject()->GetComponentsInChildren<vq::Button>(true);
    vq::Log::Info(vq::Format("[ButtonAnimator] Found {0} buttons to animate", static_cast<int>(buttons.size())));
    int n = 0;
    for (vq::Button* b : buttons) {
        vq::SceneObject* obj = b->gameObject();
        // A handler asked to go this frame still answers GetComponent; it is being replaced.
        if (auto* existing = obj->GetComponent<ButtonAnimationHandler>(); existing && !existing->IsDestroyPending())
            continue;
        const bool popIn = enableEntranceAnimation && obj->activeInHierarchy();
        auto* h = obj->AddComponent<ButtonAnimationHandler>();
        h->Setup(hoverScale, clickScale, animationDuration, easeType, enableIdleAnimation, idlePulseScale,
                 idlePulseDuration, popIn);
        animatedButtons_.push_back(h);
        // Only the buttons that pop in take a place in the stagger, and it is capped: counting
        // the hidden ones too left a late button of the menu (WATCH BEST RUN) an empty, dead slot
        // for seconds.
        if (popIn) h->PopIn(std::min(entranceDelay * static_cast<float>(n++), maxEntranceDelay), entranceDuration);
    }
}
