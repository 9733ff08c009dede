#pragma once
// The few engine calls the game's behaviours make on animation, tweens, UI, audio and rendering, in
// one place. Each function does nothing when its reference is empty, which is exactly the "missing
// reference makes the step do nothing" rule the behaviours follow.
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "game/run/NumberText.h"
#include "platform/audio/AudioClip.h"
#include "platform/core/Engine.h"
#include "platform/core/Format.h"

namespace vq {
class Animator;
class AudioSource;
class Button;
class Collider;
class Material;
class Text;
}  // namespace vq

namespace bridge {

// The scene object a contact came from.
vq::SceneObject* ColliderObject(vq::Collider& other);
// Switches off the first collider of `obj`, when it has one.
void DisableCollider(vq::SceneObject* obj);

// Text labels.
void SetLabel(const vq::Ref<vq::Text>& label, const std::string& text);
std::string GetLabel(const vq::Ref<vq::Text>& label);
// Removes every click handler of `button` and binds `handler`.
void ReplaceClickHandlers(const vq::Ref<vq::Button>& button, std::function<void()> handler);

// Animation controllers.
vq::Ref<vq::Animator> FindAnimatorInChildren(vq::SceneObject* obj);
vq::Ref<vq::Animator> GetAnimator(vq::SceneObject* obj);
void SetTrigger(const vq::Ref<vq::Animator>& animator, const std::string& name);
void SetBool(const vq::Ref<vq::Animator>& animator, const std::string& name, bool value);
// Empty without a controller.
std::string CurrentStateName(const vq::Ref<vq::Animator>& animator, int layer);

// The milestone pop-up: scale from 0 and fade in over 0.5 s, hold 1 s, fade out over 0.5 s.
void AnimateScorePopUp(const vq::Ref<vq::Text>& label);
// Ends a milestone pop-up at once (its tweens run in scaled time and would otherwise stand frozen
// behind the pause card).
void HideScorePopUp(const vq::Ref<vq::Text>& label);

// Audio playback.
vq::Ref<vq::AudioSource> EnsureAudioSource(vq::SceneObject* obj);
void PlayOneShot(const vq::Ref<vq::AudioSource>& source, const vq::AudioClipPtr& clip, float volumeScale);

// Rendering.
vq::SceneObject* MainCameraObject();
void UseUnscaledTimeForParticles(vq::SceneObject* root);
// The renderer's own material instance of `obj`, or null without a renderer.
std::shared_ptr<vq::Material> OwnRendererMaterial(vq::SceneObject* obj);
void SetMaterialFloat(const std::shared_ptr<vq::Material>& material, const std::string& name, float value);

// Device.
std::string DeviceUniqueIdentifier();
void QuitApplication();

}  // namespace bridge
