#include "platform/audio/Mixer.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace vq {

float LowPassGainHF(float cutoffHz) {
    // (cutoff Hz, GAINHF) for the -3 dB point of OpenAL Soft's low-pass shelf, measured on the
    // loopback device at 44.1 kHz by bisection on sine tones. Between points the mapping is linear
    // in log-log. Above 6.6 kHz the shelf no longer reaches -3 dB anywhere in the audible band; it
    // fades to no filter at 22 kHz. Below 165 Hz the shelf cannot go any lower.
    static constexpr float kPoints[][2] = {
        {165.0f, 0.001f}, {233.0f, 0.002f}, {369.0f, 0.005f}, {521.0f, 0.01f}, {737.0f, 0.02f},
        {1164.0f, 0.05f}, {1642.0f, 0.1f},  {2314.0f, 0.2f},  {2830.0f, 0.3f}, {3282.0f, 0.4f},
        {3724.0f, 0.5f},  {4223.0f, 0.6f},  {4925.0f, 0.7f},  {6602.0f, 0.8f}, {22000.0f, 1.0f},
    };
    if (!(cutoffHz > kPoints[0][0])) return kPoints[0][1];  // also catches NaN
    for (std::size_t i = 1; i < std::size(kPoints); ++i) {
        if (cutoffHz <= kPoints[i][0]) {
            const float t = std::log(cutoffHz / kPoints[i - 1][0]) / std::log(kPoints[i][0] / kPoints[i - 1][0]);
            return std::exp(std::log(kPoints[i - 1][1]) + t * (std::log(kPoints[i][1]) - std::log(kPoints[i - 1][1])));
        }
    }
    return 1.0f;
}

}  // namespace vq
