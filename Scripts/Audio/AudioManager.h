#pragma once
// The owner of all game sound. Declared with what the run core calls and reads; the sources, the
// sound table, fades and settings come with the audio work. The scene places no AudioManager yet,
// so the callers skip every call.
#include <string>

#include "platform/audio/AudioClip.h"
#include "platform/core/Engine.h"

class AudioManager : public vq::Behaviour {
public:
    static inline vq::Ref<AudioManager> Instance;

    vq::AudioClipPtr explosionSound;

    void PlaySound(const std::string& /*soundName*/, float /*volumeScale*/ = 1.0f) {}
    void PlaySound(const vq::AudioClipPtr& /*clip*/, float /*volumeScale*/ = 1.0f) {}
    void PlaySpeedBoostEffect() {}
    void PlaySoundAtPosition(const vq::AudioClipPtr& /*clip*/, const vq::Vector3& /*position*/,
                             float /*volumeScale*/ = 1.0f) {}

protected:
    void Awake() override {
        if (Instance && Instance.Get() != this) {
            vq::Destroy(gameObject());
            return;
        }
        Instance = this;
    }
};
