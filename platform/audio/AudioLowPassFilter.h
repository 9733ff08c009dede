#pragma once
// A low-pass filter on the sounds of the audio sources of its scene object. Removing (destroying)
// or disabling the behaviour removes the filter; a change of cutoff applies on the next frame.
#include "platform/core/Behaviour.h"

namespace vq {

class AudioLowPassFilter : public Behaviour {
public:
    float cutoffFrequency = 5000.0f;  // Hz, the -3 dB point; 22000 or more is no filtering
    // Kept for scene data; the EFX low-pass is a shelf without resonance, so it is not used.
    float lowpassResonanceQ = 1.0f;

    AudioLowPassFilter() { ++live_; }
    ~AudioLowPassFilter() override { --live_; }
    // How many exist: a source asks its object for one only while there is any (it asks every frame).
    static int LiveCount() { return live_; }

private:
    static inline int live_ = 0;  // main thread only, as every behaviour
};

}  // namespace vq
