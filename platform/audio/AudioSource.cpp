/*
 * Turns a source's fields and calls into mixer voices: one tracked voice for the clip and a list
 * of voices for one-shots. Play and PlayOneShot attach the source to the current module if needed,
 * build parameters from the fields and the listener pose, and keep the returned voice ids. Sync
 * then runs each frame, forgets voices that have ended and sends fresh parameters to the rest. An
 * id of 0 means no clip voice, and module_ must be set before the mixer is reached.
 */
#include "platform/audio/AudioSource.h"

#include <algorithm>
#include <string>

#include "platform/audio/AudioListener.h"
#include "platform/audio/AudioLowPassFilter.h"
#include "platform/audio/AudioModule.h"
#include "platform/core/Log.h"

namespace vq {

// Registration is retried on each call while module_ is null, so a source that woke before the
// module was installed can still join it later. Returns nullptr when there is none.
Mixer* AudioSource::UseMixer() {
    if (!module_)
        if (AudioModule* m = AudioModule::Current()) m->Register(this);
    return module_ ? &module_->mixer() : nullptr;
}

bool AudioSource::CanPlay(const char* what) {
    if (!isActiveAndEnabled()) {
        // The key holds the action but not the object, so the warning names only the first source
        // that hits it.
        Log::WarnOnce(std::string("audio.disabled.") + what,
                      fmt::format("AudioSource: cannot {} on a disabled audio source ({})", what, DebugName()));
        return false;
    }
    return true;
}

VoiceParams AudioSource::Params(const ListenerPose& listener, float gain, float pitchNow, bool looping) const {
    VoiceParams p;
    // Mute is applied here and not to the stored gain, so one-shots fall silent too and come back
    // at their own level.
    p.gain = mute ? 0.0f : gain;
    p.pitch = std::max(0.0f, pitchNow);
    p.loop = looping;
    // With a blend of 0.5, a source 10 units from the listener is placed 5 away; at minDistance 1
    // it plays at 1/5 instead of 1/10.
    const float blend = std::clamp(spatialBlend, 0.0f, 1.0f);
    p.positional = blend > 0.0f;
    if (p.positional) {
        // A partial blend pulls the sound toward the listener: it is heard nearer the centre and
        // louder, which is how a half-2D sound should feel.
        p.position = blend * listener.ToListenerSpace(transform().position());
        p.minDistance = minDistance;
        p.maxDistance = maxDistance;
    }
    // Spares the component lookup for every voice on every frame while no filter exists.
    if (AudioLowPassFilter::LiveCount() == 0) return p;
    if (auto* f = gameObject()->GetComponent<AudioLowPassFilter>(); f && f->enabled() && !f->IsDestroyPending())
        p.lowpassGainHF = LowPassGainHF(f->cutoffFrequency);
    return p;
}

void AudioSource::Play() {
    if (!CanPlay("play")) return;
    Mixer* mixer = UseMixer();
    if (!mixer) {
        Log::WarnOnce("audio.none", "Audio: no audio module is installed; sounds are not played");
        return;
    }
    if (voice_) mixer->Stop(voice_);
    voice_ = 0;
    // One-shots paused earlier must resume here: once paused_ is false, UnPause returns early and
    // they would stay held.
    if (paused_) {
        for (const OneShot& o : oneShots_) mixer->Resume(o.voice);
        paused_ = false;
    }
    if (!clip) return;
    // The start time is used up by one Play; without a clip the return above keeps it for the
    // next.
    const float start = startAt_;
    startAt_ = 0.0f;
    voice_ = mixer->Play(clip, Params(module_->listener(), std::clamp(volume, 0.0f, 1.0f), pitch, loop), start);
}

void AudioSource::PlayOneShot(const AudioClipPtr& oneShot, float volumeScale) {
    if (!oneShot || !CanPlay("play a one-shot")) return;
    Mixer* mixer = UseMixer();
    if (!mixer) {
        Log::WarnOnce("audio.none", "Audio: no audio module is installed; sounds are not played");
        return;
    }
    // Only volume is capped at 1: volume 0.5 with a scale of 3 gives a gain of 1.5.
    const float gain = std::clamp(volume, 0.0f, 1.0f) * std::max(0.0f, volumeScale);
    const VoiceId v = mixer->Play(oneShot, Params(module_->listener(), gain, pitch, false));
    if (v) oneShots_.push_back({v, gain, pitch});
}

void AudioSource::Stop() {
    if (module_) {
        Mixer& m = module_->mixer();
        if (voice_) m.Stop(voice_);
        for (const OneShot& o : oneShots_) m.Stop(o.voice);
    }
    voice_ = 0;
    oneShots_.clear();
    paused_ = false;
    startAt_ = 0.0f;
}

void AudioSource::Pause() {
    if (!module_ || (!voice_ && oneShots_.empty())) return;
    Mixer& m = module_->mixer();
    if (voice_) m.Pause(voice_);
    for (const OneShot& o : oneShots_) m.Pause(o.voice);
    paused_ = true;
}

void AudioSource::UnPause() {
    if (!module_ || !paused_) return;
    Mixer& m = module_->mixer();
    if (voice_) m.Resume(voice_);
    for (const OneShot& o : oneShots_) m.Resume(o.voice);
    paused_ = false;
}

// Asks the mixer, so a clip that has ended reads as not playing even before Sync clears its id.
bool AudioSource::isPlaying() const {
    return voice_ && module_ && module_->mixer().State(voice_) == VoiceState::Playing;
}

int AudioSource::oneShotCount() const {
    if (!module_) return 0;
    const Mixer& m = module_->mixer();
    return static_cast<int>(std::count_if(oneShots_.begin(), oneShots_.end(),
                                          [&](const OneShot& o) { return m.State(o.voice) != VoiceState::Stopped; }));
}

float AudioSource::time() const {
    if (voice_ && module_) return static_cast<float>(module_->mixer().Time(voice_));
    return startAt_;
}

void AudioSource::SetTime(float seconds) {
    seconds = std::max(0.0f, seconds);
    if (voice_ && module_) module_->mixer().SetTime(voice_, seconds);
    else startAt_ = seconds;
}

void AudioSource::Sync(Mixer& mixer, const ListenerPose& listener) {
    if (voice_) {
        if (mixer.State(voice_) == VoiceState::Stopped) voice_ = 0;
        else mixer.Update(voice_, Params(listener, std::clamp(volume, 0.0f, 1.0f), pitch, loop));
    }
    // Ended one-shots are erased first, so the updates below reach only live voices.
    std::erase_if(oneShots_, [&](const OneShot& o) { return mixer.State(o.voice) == VoiceState::Stopped; });
    for (const OneShot& o : oneShots_) mixer.Update(o.voice, Params(listener, o.gain, o.pitch, false));
    if (!voice_ && oneShots_.empty()) paused_ = false;
    // Paused voices are not Stopped, so a paused temporary object survives. The pending check
    // avoids a second Destroy.
    if (destroyWhenDone && !voice_ && oneShots_.empty() && !gameObject()->IsDestroyPending()) Destroy(gameObject());
}

// Clearing module_ keeps later Stop and destructor calls away from the departing module, and lets
// the next Play join a new one.
void AudioSource::DropVoices() {
    voice_ = 0;
    oneShots_.clear();
    paused_ = false;
    module_ = nullptr;
}

AudioSource* AudioSource::PlayClipAtPoint(const AudioClipPtr& clip, const Vector3& position, float volume) {
    if (!clip) return nullptr;
    SceneObject* obj = SceneObject::Create("One shot audio");
    obj->transform().SetPosition(position);
    // The clip is assigned after this call, so an OnEnable run inside it finds no clip and starts
    // nothing with default settings.
    auto* src = obj->AddComponent<AudioSource>();
    src->clip = clip;
    src->volume = volume;
    src->spatialBlend = 1.0f;
    src->destroyWhenDone = true;
    src->Play();
    // Without a module nothing would ever notice the end of the sound.
    if (!src->module_) Destroy(obj);
    // Callers should not keep this pointer: Sync destroys the object once the sound ends.
    return src;
}

AudioSource::~AudioSource() {
    // Normally OnDestroy did this; a source freed without ever waking (its scene build was
    // abandoned) must not stay in the module's list either.
    Stop();
    if (module_) module_->Unregister(this);
}

void AudioSource::Awake() { UseMixer(); }

void AudioSource::OnEnable() {
    if (playOnAwake && clip) Play();
}

void AudioSource::OnDisable() { Stop(); }

// Voices are stopped while module_ is still set, since Stop needs it to reach the mixer.
void AudioSource::OnDestroy() {
    Stop();
    if (module_) module_->Unregister(this);
}

}  // namespace vq
