#include "platform/audio/AudioModule.h"

#include <algorithm>
#include <string>

#include "platform/audio/AudioSource.h"
#include "platform/audio/NullMixer.h"
#include "platform/core/Log.h"
#include "platform/core/Time.h"

namespace vq {

namespace {
AudioModule* g_current = nullptr;
}

AudioModule::AudioModule(std::unique_ptr<Mixer> mixer)
    : mixer_(std::move(mixer)), lastTime_(Time::unscaledTimeAsDouble) {
    if (!mixer_) mixer_ = std::make_unique<NullMixer>();
    g_current = this;
}

AudioModule::~AudioModule() {
    // Sources outlive the module, so each must forget its voice ids and module pointer before the
    // mixer goes. DropVoices does not call Unregister, which would change this list during the
    // loop.
    for (AudioSource* s : sources_) s->DropVoices();
    sources_.clear();
    // Only the current module clears the pointer, so a late destruction cannot unset a successor.
    if (g_current == this) g_current = nullptr;
}

AudioModule* AudioModule::Current() { return g_current; }

bool AudioModule::audible() const { return dynamic_cast<const NullMixer*>(mixer_.get()) == nullptr; }

void AudioModule::Register(AudioSource* s) {
    if (s->module_ == this) return;
    if (s->module_) s->module_->Unregister(s);
    s->module_ = this;
    sources_.push_back(s);
}

void AudioModule::Unregister(AudioSource* s) {
    std::erase(sources_, s);
    if (s->module_ == this) s->module_ = nullptr;
}

void AudioModule::Step(double realSeconds) {
    listener_ = AudioListener::CurrentPose();
    mixer_->SetMasterGain(backgrounded_ ? 0.0f : std::clamp(AudioListener::volume, 0.0f, 1.0f));
    // A source may destroy its object here; destruction is deferred, so the list stays intact.
    for (AudioSource* s : sources_) s->Sync(*mixer_, listener_);
    // Voices get their new settings before time moves on; one that ends during this call is
    // noticed by the next Step's Sync.
    mixer_->Advance(realSeconds);
}

void AudioModule::OnAfterLateUpdate() {
    // Real (unscaled) frame time: a paused game (time scale 0) still plays its menu music. Taken
    // from the double-precision clock so that clip ends do not drift with float rounding.
    const double now = Time::unscaledTimeAsDouble;
    // A last time of 10.000 and a present time of 10.016 advance by 0.016 s; a clock that went
    // back advances by 0.
    Step(std::max(0.0, now - lastTime_));
    lastTime_ = now;
}

AudioModule* InstallAudio(std::unique_ptr<Mixer> mixer) {
    Engine& e = Engine::Get();
    if (AudioModule* old = e.GetModule<AudioModule>()) e.RemoveModule(old);
    return e.AddModule<AudioModule>(std::move(mixer));
}

void InstallAudio(bool headless, const AudioDeviceOpener& open) {
    std::unique_ptr<Mixer> mixer;
    if (!headless) {
        std::string why = open ? "" : "this build opens no audio device";
        if (auto m = open ? open(&why) : nullptr) {
            mixer = std::move(m);
        } else {
            // Not a fault a player can act on: one plain line says what the game does instead.
            Log::Info("sound: {}, silent mixer", why.empty() ? "no device" : why);
        }
    }
    if (!mixer) mixer = std::make_unique<NullMixer>();
    InstallAudio(std::move(mixer));
}

void ShutdownAudio() {
    Engine& e = Engine::Get();
    if (AudioModule* m = e.GetModule<AudioModule>()) e.RemoveModule(m);
}

}  // namespace vq
