/*
 * Wraps component lookups and property writes so that callers with a possibly empty reference need
 * no checks of their own. Lookups give back an empty reference, string or null pointer when there
 * is nothing to find, and the setters accept those same empty values, so a result can be passed
 * straight on. Only the score pop-up runs over time: it is a chain of tweens in which each
 * completion starts the next stage, and hiding it cancels the chain.
 */
#include "game/run/EngineBridge.h"

#include "platform/device/Device.h"
#include "platform/physics/Collider.h"
#include "platform/render/Camera.h"
#include "platform/render/Material.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ParticleSystem.h"

#include "platform/anim/Animator.h"
#include "platform/tween/Tween.h"
#include "platform/ui/Button.h"
#include "platform/ui/Text.h"
#include "platform/audio/AudioSource.h"

namespace bridge {

vq::SceneObject* ColliderObject(vq::Collider& other) { return other.gameObject(); }

void DisableCollider(vq::SceneObject* obj) {
    if (!obj) return;
    if (auto* c = obj->GetComponent<vq::Collider>()) c->SetEnabled(false);
}

void SetLabel(const vq::Ref<vq::Text>& label, const std::string& text) {
    if (label) label->text = text;
}

std::string GetLabel(const vq::Ref<vq::Text>& label) {
    if (label) return label->text;
    return {};
}

void ReplaceClickHandlers(const vq::Ref<vq::Button>& button, std::function<void()> handler) {
    if (!button) return;
    // Clearing first keeps a single handler however often a screen binds its button; adding alone
    // would run the action once per binding on each click.
    button->onClick.RemoveAllListeners();
    button->onClick.AddListener(std::move(handler));
}

vq::Ref<vq::Animator> FindAnimatorInChildren(vq::SceneObject* obj) {
    if (obj) return vq::Ref<vq::Animator>(obj->GetComponentInChildren<vq::Animator>(true));
    return {};
}

vq::Ref<vq::Animator> GetAnimator(vq::SceneObject* obj) {
    if (obj) return vq::Ref<vq::Animator>(obj->GetComponent<vq::Animator>());
    return {};
}

void SetTrigger(const vq::Ref<vq::Animator>& animator, const std::string& name) {
    if (animator) animator->SetTrigger(name);
}

void SetBool(const vq::Ref<vq::Animator>& animator, const std::string& name, bool value) {
    if (animator) animator->SetBool(name, value);
}

std::string CurrentStateName(const vq::Ref<vq::Animator>& animator, int layer) {
    if (animator) return animator->GetCurrentStateName(layer);
    return {};
}

namespace {
// The label's alpha is its colour's alpha.
vq::TweenHandle FadeLabel(vq::Text* label, float to, float duration) {
    // The closures hold a Ref, not the raw pointer, because the label can be destroyed while the
    // tween runs; the getter then yields 0 and the setter does nothing.
    vq::Ref<vq::Text> ref(label);
    return vq::Tween::Value<float>(
        label, [ref] { return ref ? ref->color.a : 0.0f; },
        [ref](const float& a) {
            if (ref) ref->color.a = a;
        },
        to, duration);
}
}  // namespace

void AnimateScorePopUp(const vq::Ref<vq::Text>& label) {
    if (!label) return;
    vq::Text* text = label.Get();
    vq::SceneObject* obj = text->gameObject();
    // A new pop-up replaces the one still showing, including its pending fade-out.
    vq::Tween::Cancel(obj);
    // Only the scale restarts from zero. The alpha is left as it is, so a pop-up that interrupts
    // another fades in from the alpha reached so far.
    obj->transform().SetLocalScale({0, 0, 0});
    FadeLabel(text, 1.0f, 0.5f).SetEase(vq::Ease::OutSine);
    vq::Ref<vq::Text> ref(text);
    vq::Tween::Scale(obj, {1, 1, 1}, 0.5f).SetEase(vq::Ease::OutBack).OnComplete([ref] {
        if (!ref) return;
        // A zero-length fade to the alpha already reached serves as a timer: its one-second delay
        // is the hold, and its completion starts the fade-out. With 0.5 s in, 1 s held and 0.5 s
        // out, the whole pop-up takes about 2 s.
        FadeLabel(ref.Get(), 1.0f, 0.0f).SetDelay(1.0f).OnComplete([ref] {
            if (ref) FadeLabel(ref.Get(), 0.0f, 0.5f).SetEase(vq::Ease::InOutSine);
        });
    });
}

void HideScorePopUp(const vq::Ref<vq::Text>& label) {
    if (!label) return;
    // Cancelled before the alpha is cleared, since a tween still running would write its own alpha
    // over the zero.
    vq::Tween::Cancel(label->gameObject());
    label->color.a = 0.0f;
}

vq::Ref<vq::AudioSource> EnsureAudioSource(vq::SceneObject* obj) {
    if (!obj) return {};
    auto* src = obj->GetComponent<vq::AudioSource>();
    // An existing source is reused, so repeated calls do not pile up components.
    if (!src) src = obj->AddComponent<vq::AudioSource>();
    return vq::Ref<vq::AudioSource>(src);
}

void PlayOneShot(const vq::Ref<vq::AudioSource>& source, const vq::AudioClipPtr& clip, float volumeScale) {
    if (source && clip) source->PlayOneShot(clip, volumeScale);
}

vq::SceneObject* MainCameraObject() {
    vq::Camera* cam = vq::Camera::main();
    return cam ? cam->gameObject() : nullptr;
}

void UseUnscaledTimeForParticles(vq::SceneObject* root) {
    if (!root) return;
    for (auto* ps : root->GetComponentsInChildren<vq::ParticleSystem>(true)) ps->main.useUnscaledTime = true;
}

std::shared_ptr<vq::Material> OwnRendererMaterial(vq::SceneObject* obj) {
    if (!obj) return nullptr;
    auto* r = obj->GetComponent<vq::MeshRenderer>();
    return r ? r->materialPtr() : nullptr;
}

void SetMaterialFloat(const std::shared_ptr<vq::Material>& material, const std::string& name, float value) {
    if (material) material->SetFloat(name, value);
}

std::string DeviceUniqueIdentifier() { return vq::Device::UniqueIdentifier(); }

void QuitApplication() { vq::Device::Quit(); }

}  // namespace bridge
