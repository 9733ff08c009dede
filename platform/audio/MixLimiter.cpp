#include "platform/audio/MixLimiter.h"

#include <algorithm>
#include <cmath>

namespace vq {

MixLimiter::MixLimiter(int sampleRate) : MixLimiter(sampleRate, Settings{}) {}

MixLimiter::MixLimiter(int sampleRate, Settings settings) : s_(settings) {
    s_.gain = std::max(0.0f, s_.gain);
    s_.ceiling = std::clamp(s_.ceiling, 0.01f, 1.0f);
    s_.threshold = std::clamp(s_.threshold, 0.0f, s_.ceiling * 0.999f);
    const double rate = std::max(1, sampleRate);
    const double release = std::max(1e-4, static_cast<double>(s_.releaseSeconds));
    release_ = static_cast<float>(1.0 - std::exp(-1.0 / (release * rate)));
}

void MixLimiter::SetGain(float gain) { s_.gain = std::max(0.0f, gain); }

float MixLimiter::Curve(float x) const {
    if (x <= s_.threshold) return x;
    // Above the knee the rest of the range is bent into what is left below the ceiling:
    // u / (1 + u) has slope 1 at the knee (no corner) and approaches the ceiling without reaching it.
    const double room = static_cast<double>(s_.ceiling) - s_.threshold;
    const double u = (static_cast<double>(x) - s_.threshold) / room;
    const float y = static_cast<float>(s_.threshold + room * (u / (1.0 + u)));
    return std::min(y, std::nextafter(s_.ceiling, 0.0f));
}

void MixLimiter::Process(std::span<float> samples, int channels) {
    if (channels < 1) return;
    const std::size_t n = static_cast<std::size_t>(channels);
    const float gain = s_.gain;
    for (std::size_t i = 0; i + n <= samples.size(); i += n) {
        float peak = 0.0f;
        for (std::size_t c = 0; c < n; ++c) {
            float& v = samples[i + c];
            if (!std::isfinite(v)) v = 0.0f;  // a broken voice must not take the whole mix with it
            v *= gain;
            peak = std::max(peak, std::fabs(v));
        }
        // The envelope jumps up to a louder peak at once and falls back slowly: the gain follows the
        // level, not the waveform, so the wave keeps its shape (no flat tops) and the frame is never
        // louder than the curve allows (peak <= envelope).
        if (peak >= envelope_) envelope_ = peak;
        else envelope_ += (peak - envelope_) * release_;
        if (envelope_ <= s_.threshold) {
            reduction_ = 1.0f;
            continue;
        }
        reduction_ = Curve(envelope_) / envelope_;
        for (std::size_t c = 0; c < n; ++c) samples[i + c] *= reduction_;
    }
}

}  // namespace vq
