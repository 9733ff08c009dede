#pragma once
// What the audio behaviours need from a sound backend: voices that play one clip each.
//
// A voice is started by Play and ends by itself when a non-looping clip has played to its end at
// its pitch, or when it is stopped. Two backends implement it: OpenAlMixer (a real device, or the
// loopback device that tests render by hand) and NullMixer (no sound at all, same state machine,
// advanced by the frame's time so that headless runs are deterministic).
#include <cstddef>
#include <cstdint>

#include "platform/audio/AudioClip.h"
#include "platform/core/MathTypes.h"

namespace vq {

using VoiceId = std::uint64_t;  // 0 = no voice

enum class VoiceState : std::uint8_t { Stopped, Playing, Paused };

struct VoiceParams {
    float gain = 1.0f;         // linear, ≥ 0
    float pitch = 1.0f;        // playback speed; 0 holds the voice still
    bool loop = false;
    bool positional = false;   // false: 2D, heard at the listener at full gain
    // Listener space (x right, y up, z forward, metres) when positional.
    Vector3 position{0.0f, 0.0f, 0.0f};
    float minDistance = 1.0f;  // full volume inside this distance, then falls as minDistance / d
    float maxDistance = 500.0f;
    float lowpassGainHF = 1.0f;  // 1 = no filter; see LowPassGainHF()
};

class Mixer {
public:
    // More voices than this at once are refused (with a warning): a runaway loop that starts a
    // sound every frame must not exhaust the device.
    static constexpr std::size_t kMaxVoices = 64;

    virtual ~Mixer() = default;
    virtual const char* Name() const = 0;
    // Starts `clip` at `startSeconds`; returns 0 (and plays nothing) for an empty clip or when no
    // voice is free.
    virtual VoiceId Play(const AudioClipPtr& clip, const VoiceParams& params, double startSeconds = 0.0) = 0;
    virtual void Update(VoiceId voice, const VoiceParams& params) = 0;
    virtual void Stop(VoiceId voice) = 0;
    virtual void Pause(VoiceId voice) = 0;
    virtual void Resume(VoiceId voice) = 0;
    // Stopped for a voice that ended, was stopped or never existed.
    virtual VoiceState State(VoiceId voice) const = 0;
    // Seconds into the clip (within the clip for a loop); 0 for a stopped voice.
    virtual double Time(VoiceId voice) const = 0;
    virtual void SetTime(VoiceId voice, double seconds) = 0;
    // Once per frame, after every voice was updated: advances the null mixer by `realSeconds`
    // and frees the voices that ended.
    virtual void Advance(double realSeconds) = 0;
    virtual void SetMasterGain(float gain) = 0;
    virtual std::size_t VoiceCount() const = 0;
};

// EFX has no cutoff in Hz: its low-pass is a shelf whose gain at 5 kHz is GAINHF. This maps a
// cutoff (the -3 dB point) to GAINHF through points measured on OpenAL Soft's output.
float LowPassGainHF(float cutoffHz);

}  // namespace vq
