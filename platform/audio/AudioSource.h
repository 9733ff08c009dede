#pragma once
// The sound player of a scene object: one clip with volume, pitch and loop, plus any number of
// overlapping one-shots.
//
// Fields are read every frame by the audio module (after LateUpdate): a change of volume, pitch,
// loop, mute or spatial blend reaches the playing clip on the frame it is made. One-shots keep
// the volume and pitch they started with.
#include <vector>

#include "platform/audio/AudioClip.h"
#include "platform/audio/Mixer.h"
#include "platform/core/Behaviour.h"

namespace vq {

struct ListenerPose;
class AudioModule;

class AudioSource : public Behaviour {
public:
    ~AudioSource() override;
    AudioClipPtr clip;
    float volume = 1.0f;        // 0..1
    float pitch = 1.0f;         // 1 = normal speed; 0 holds; negative is treated as 0
    bool loop = false;
    bool playOnAwake = true;    // play the clip when the source is enabled
    bool mute = false;
    float spatialBlend = 0.0f;  // 0 = 2D (at the listener), 1 = 3D at the object's position
    float minDistance = 1.0f;   // 3D: full volume up to here, then minDistance / distance
    float maxDistance = 500.0f; // 3D: no further fall beyond here

    // Plays the clip from the start (or from the time set while stopped); restarts a playing one.
    void Play();
    // Stops the clip and every one-shot of this source.
    void Stop();
    // Pause holds the clip and the one-shots where they are; UnPause goes on from there.
    void Pause();
    void UnPause();
    // Starts `oneShot` on top of whatever plays, at volume × volumeScale and the current pitch.
    void PlayOneShot(const AudioClipPtr& oneShot, float volumeScale = 1.0f);

    // The clip (not the one-shots) is playing and not paused.
    bool isPlaying() const;
    bool isPaused() const { return paused_; }
    // Seconds into the clip; while stopped, the time the next Play starts at (0 unless set).
    float time() const;
    // Seeks the playing clip; while stopped, the next Play starts there.
    void SetTime(float seconds);
    // One-shots still sounding (or paused).
    int oneShotCount() const;

    // Plays `clip` at a world position on a temporary object ("One shot audio", fully 3D) that is
    // destroyed when the clip has finished. Returns the source, or nullptr for an empty clip.
    static AudioSource* PlayClipAtPoint(const AudioClipPtr& clip, const Vector3& position, float volume = 1.0f);

    // When true, the object is destroyed once nothing plays on it any more.
    bool destroyWhenDone = false;

    // Called by the audio module once per frame.
    void Sync(Mixer& mixer, const ListenerPose& listener);
    // The module is going away: forget it and the voices without touching the mixer.
    void DropVoices();

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    Mixer* UseMixer();
    VoiceParams Params(const ListenerPose& listener, float gain, float pitchNow, bool looping) const;
    bool CanPlay(const char* what);
    struct OneShot {
        VoiceId voice;
        float gain;
        float pitch;
    };
    friend class AudioModule;
    AudioModule* module_ = nullptr;
    VoiceId voice_ = 0;
    std::vector<OneShot> oneShots_;
    bool paused_ = false;
    float startAt_ = 0.0f;
};

}  // namespace vq
