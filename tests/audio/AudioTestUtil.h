#pragma once
// Measurements on rendered samples, shared by the audio tests.
#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

#include "platform/audio/AudioClip.h"

namespace vq::test {

// One channel of interleaved samples.
inline std::vector<float> Channel(std::span<const float> interleaved, int channels, int ch) {
    std::vector<float> out(interleaved.size() / static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = interleaved[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(ch)];
    return out;
}

inline double Rms(std::span<const float> x) {
    double s = 0.0;
    for (float v : x) s += static_cast<double>(v) * v;
    return x.empty() ? 0.0 : std::sqrt(s / static_cast<double>(x.size()));
}

inline double Peak(std::span<const float> x) {
    double p = 0.0;
    for (float v : x) p = std::max(p, static_cast<double>(std::fabs(v)));
    return p;
}

inline double Db(double ratio) { return 20.0 * std::log10(ratio); }

// Frequency from rising zero crossings, interpolated between samples. Exact enough (well under
// 0.5 %) for a steady periodic wave of a few hundred periods.
inline double ZeroCrossingHz(std::span<const float> x, int sampleRate) {
    double first = -1.0, last = -1.0;
    int count = 0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0) first = t;
            else ++count;
            last = t;
        }
    }
    return count > 0 ? count * sampleRate / (last - first) : 0.0;
}

// Amplitude of the component at `hz` (Goertzel over the whole span, Hann window).
inline double ToneAmplitude(std::span<const float> x, double hz, int sampleRate) {
    const double w = 2.0 * std::numbers::pi * hz / sampleRate;
    const double c = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0, wsum = 0.0;
    const auto n = x.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double win = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1));
        wsum += win;
        const double s = x[i] * win + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double re = s1 - s2 * std::cos(w), im = s2 * std::sin(w);
    return 2.0 * std::sqrt(re * re + im * im) / wsum;
}

inline AudioClipPtr SineClip(double hz, double seconds, float amplitude = 0.5f, int sampleRate = 44100) {
    std::vector<float> s(static_cast<std::size_t>(seconds * sampleRate));
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / sampleRate));
    return AudioClip::FromFloat("sine", 1, sampleRate, std::move(s));
}

}  // namespace vq::test
