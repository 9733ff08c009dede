#pragma once
// The engine side of audio: owns the mixer, and after LateUpdate each frame moves the listener,
// brings every source's settings to its voices and advances the mixer.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioListener.h"
#include "platform/audio/Mixer.h"
#include "platform/core/Engine.h"

namespace vq {

class AudioSource;

class AudioModule final : public EngineModule {
public:
    explicit AudioModule(std::unique_ptr<Mixer> mixer);
    ~AudioModule() override;

    // The installed module, or nullptr.
    static AudioModule* Current();
    Mixer& mixer() { return *mixer_; }
    // A real device is open (false for the null mixer).
    bool audible() const;

    void OnAfterLateUpdate() override;
    // In the background the game is silent; sounds go on (and end) as if heard.
    void OnApplicationPause(bool paused) override { backgrounded_ = paused; }
    const char* ModuleName() const override { return "audio"; }

    // Brings sources to their voices and advances the mixer by `realSeconds` (what a frame does;
    // public so that tests driving a loopback mixer can do it between renders).
    void Step(double realSeconds);

    void Register(AudioSource* s);
    void Unregister(AudioSource* s);
    // The listener pose of the latest frame.
    const ListenerPose& listener() const { return listener_; }

private:
    std::unique_ptr<Mixer> mixer_;
    bool backgrounded_ = false;
    double lastTime_ = 0.0;  // Time::unscaledTimeAsDouble at the previous frame
    ListenerPose listener_;
    std::vector<AudioSource*> sources_;  // in registration order
};

// Installs the audio module. Headless: the null mixer. Otherwise the device `open` opens (the
// desktop backend's OpenDesktopAudioDevice; tests: one that fails, as on a machine without a sound
// card), and the null mixer with a warning when there is none: the game plays on, silent. The engine
// itself links no sound library. Installing again replaces the earlier module.
using AudioDeviceOpener = std::function<std::unique_ptr<Mixer>(std::string* error)>;
void InstallAudio(bool headless, const AudioDeviceOpener& open = {});
// Installs a module around a given mixer (tests: a loopback mixer). Returns it.
AudioModule* InstallAudio(std::unique_ptr<Mixer> mixer);
// Stops every sound and closes the device; call at quit, before the process ends.
void ShutdownAudio();

}  // namespace vq
