/*
 * Supplies the position and rotation from which sound is heard. CurrentPose tries the override,
 * then the first usable enabled listener, then the object tagged "MainCamera", and finally a
 * default pose.
 */
#include "platform/audio/AudioListener.h"

#include <optional>
#include <vector>

#include "platform/core/Engine.h"

namespace vq {

namespace {
std::optional<ListenerPose> g_override;
// Enabled listeners in the order they were enabled: found without a search of the scene.
std::vector<AudioListener*> g_listeners;
}  // namespace

void AudioListener::OnEnable() { g_listeners.push_back(this); }

// Takes the raw pointer out, so the list does not keep a listener past its disabling.
void AudioListener::OnDisable() { std::erase(g_listeners, this); }

Vector3 ListenerPose::ToListenerSpace(const Vector3& world) const {
    // Undoes the translation first, then the rotation.
    return glm::inverse(rotation) * (world - position);
}

void AudioListener::SetPoseOverride(const Vector3& position, const Quaternion& rotation) {
    g_override = ListenerPose{position, rotation};
}

void AudioListener::ClearPoseOverride() { g_override.reset(); }

ListenerPose AudioListener::CurrentPose() {
    if (g_override) return *g_override;
    for (AudioListener* l : g_listeners)
        if (l->isActiveAndEnabled() && !l->IsDestroyPending()) return {l->transform().position(), l->transform().rotation()};
    if (SceneObject* cam = SceneObject::FindWithTag("MainCamera"))
        return {cam->transform().position(), cam->transform().rotation()};
    return {};
}

}  // namespace vq
