#pragma once
// The master stage of a final mix: a gain, then a soft limiter. Several loud effects over the music
// add up past full scale; clamped, that is hard clipping (harsh, broadband). Here a mix whose peak
// stays at or below `threshold` passes untouched (bit for bit at gain 1); above it the level bends
// smoothly towards `ceiling` and never reaches it: the output stays inside (-ceiling, ceiling) for
// any input. The gain follows the mix's peak level: it drops at once when a louder peak arrives (no
// overshoot, no look-ahead delay) and recovers as the level falls over about `releaseSeconds`, the
// channels together (the stereo image holds). Between those changes the wave is only scaled, never
// flattened.
//
//   vq::MixLimiter limiter(44100);
//   limiter.Process(interleaved, 2);   // in place, after the mixer rendered the block
#include <cstddef>
#include <span>

namespace vq {

class MixLimiter {
public:
    struct Settings {
        float gain = 1.0f;        // master gain before the limiter
        float threshold = 0.9f;   // peaks up to here pass unchanged
        float ceiling = 0.99f;    // the output never reaches it
        float releaseSeconds = 0.15f;
    };

    explicit MixLimiter(int sampleRate);
    MixLimiter(int sampleRate, Settings settings);

    // `samples` interleaved, `channels` per frame (1 or more), changed in place.
    void Process(std::span<float> samples, int channels);

    // The gain reduction in force (1: none).
    float reduction() const { return reduction_; }
    const Settings& settings() const { return s_; }
    void SetGain(float gain);
    void Reset() {
        reduction_ = 1.0f;
        envelope_ = 0.0f;
    }

    // The static curve: what a steady peak `x` (≥ 0) comes out at.
    float Curve(float x) const;

private:
    Settings s_;
    float release_ = 0.0f;  // per-sample recovery coefficient
    float reduction_ = 1.0f;
    float envelope_ = 0.0f;  // the mix's recent peak level (after the gain)
};

}  // namespace vq
