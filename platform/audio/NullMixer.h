#pragma once
// A mixer without output. It keeps every voice's state and position exactly as a real device
// would, but time only moves when the engine calls Advance with the frame's time, so a headless
// run (and a test) can assert what plays, bit for bit, whatever the machine.
#include <map>

#include "platform/audio/Mixer.h"

namespace vq {

class NullMixer final : public Mixer {
public:
    const char* Name() const override { return "null"; }
    VoiceId Play(const AudioClipPtr& clip, const VoiceParams& params, double startSeconds = 0.0) override;
    void Update(VoiceId voice, const VoiceParams& params) override;
    void Stop(VoiceId voice) override;
    void Pause(VoiceId voice) override;
    void Resume(VoiceId voice) override;
    VoiceState State(VoiceId voice) const override;
    double Time(VoiceId voice) const override;
    void SetTime(VoiceId voice, double seconds) override;
    void Advance(double realSeconds) override;
    void SetMasterGain(float gain) override { masterGain_ = gain; }
    std::size_t VoiceCount() const override { return voices_.size(); }

    // For tests: the parameters a voice was last given (nullptr when it is gone).
    const VoiceParams* Params(VoiceId voice) const;
    float masterGain() const { return masterGain_; }

private:
    struct Voice {
        AudioClipPtr clip;
        VoiceParams params;
        double position = 0.0;  // seconds into the clip
        bool paused = false;
        bool fresh = true;  // started since the last Advance: begins at its start position
    };
    std::map<VoiceId, Voice> voices_;  // ordered: iteration never depends on hashing
    VoiceId next_ = 0;
    float masterGain_ = 1.0f;
};

}  // namespace vq
