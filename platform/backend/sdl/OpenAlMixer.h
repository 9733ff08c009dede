#pragma once
// The desktop's sound device, OpenAL Soft. One AL source per voice, one AL buffer per clip (uploaded on first
// play, freed once the clip is gone), an EFX low-pass filter per filtered voice.
//
// The listener stays at the origin facing forward: voices arrive in listener space already (see
// AudioListener), which keeps the left-handed world → right-handed OpenAL conversion in one place.
#include <map>
#include <optional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/audio/Mixer.h"
#include "platform/audio/MixLimiter.h"

// OpenAL 1.19 names its opaque handles like this (alc.h typedefs them to ALCdevice / ALCcontext).
struct ALCdevice_struct;
struct ALCcontext_struct;

namespace vq {

class OpenAlMixer final : public Mixer {
public:
    // The system's default output device; nullptr with a reason when there is none.
    static std::unique_ptr<OpenAlMixer> OpenDefault(std::string* error = nullptr);
    // ALC_SOFT_loopback: no real output; RenderLoopback mixes on demand, instantly and
    // deterministically. Stereo float at `sampleRate`.
    static std::unique_ptr<OpenAlMixer> OpenLoopback(int sampleRate = 44100, std::string* error = nullptr);
    ~OpenAlMixer() override;

    // Loopback only: mixes `frames` stereo frames into `out` (interleaved L R), through the master
    // limiter (MixLimiter: peaks up to 0.9 unchanged, nothing reaches 0.99) unless it is turned off.
    void RenderLoopback(std::span<float> out);
    // Off: the raw mix, for measuring the mixer's own levels past full scale.
    void SetLoopbackLimiter(bool on) { limiterOn_ = on; }
    bool loopback() const { return loopback_; }
    const std::string& deviceName() const { return deviceName_; }

    const char* Name() const override { return loopback_ ? "openal-loopback" : "openal"; }
    VoiceId Play(const AudioClipPtr& clip, const VoiceParams& params, double startSeconds = 0.0) override;
    void Update(VoiceId voice, const VoiceParams& params) override;
    void Stop(VoiceId voice) override;
    void Pause(VoiceId voice) override;
    void Resume(VoiceId voice) override;
    VoiceState State(VoiceId voice) const override;
    double Time(VoiceId voice) const override;
    void SetTime(VoiceId voice, double seconds) override;
    void Advance(double realSeconds) override;
    void SetMasterGain(float gain) override;
    std::size_t VoiceCount() const override { return voices_.size(); }

private:
    struct AlVoice {
        unsigned source = 0;
        unsigned filter = 0;  // 0 = none
        AudioClipPtr clip;    // keeps the buffer's clip alive while it plays
        bool paused = false;
    };
    OpenAlMixer() = default;
    bool Init(ALCdevice_struct* device, bool loopback, std::string* error);
    unsigned BufferFor(const AudioClipPtr& clip);
    void Apply(unsigned source, unsigned& filter, const VoiceParams& p, int channels);
    void Release(std::map<VoiceId, AlVoice>::iterator it);

    ALCdevice_struct* device_ = nullptr;
    std::optional<MixLimiter> limiter_;  // the loopback's final stage
    bool limiterOn_ = true;
    ALCcontext_struct* context_ = nullptr;
    bool loopback_ = false;
    bool efx_ = false;
    bool floatBuffers_ = false;
    std::string deviceName_;
    std::map<VoiceId, AlVoice> voices_;
    std::vector<unsigned> freeSources_;
    struct Buffer {
        unsigned id = 0;
        std::weak_ptr<const AudioClip> clip;
    };
    std::unordered_map<std::uint64_t, Buffer> buffers_;  // by clip id; lookup only, never iterated for behaviour
    VoiceId next_ = 0;
};

// The desktop's sound device for InstallAudio: OpenAL's default output (logged by name).
std::unique_ptr<Mixer> OpenDesktopAudioDevice(std::string* error);

}  // namespace vq
