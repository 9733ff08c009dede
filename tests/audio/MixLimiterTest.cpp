// The master stage: quiet mixes pass bit for bit, loud ones bend below the ceiling and never clip,
// the gain recovers after a loud moment, and the channels are limited together.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/audio/MixLimiter.h"

using vq::MixLimiter;

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// Stereo interleaved: a sine of `amp` at `hz` in both channels (the right at `rightScale`).
std::vector<float> Sine(double hz, float amp, double seconds, float rightScale = 1.0f) {
    const auto n = static_cast<std::size_t>(seconds * kRate);
    std::vector<float> out(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        const float v = amp * static_cast<float>(std::sin(2 * kPi * hz * static_cast<double>(i) / kRate));
        out[2 * i] = v;
        out[2 * i + 1] = v * rightScale;
    }
    return out;
}

float Peak(const std::vector<float>& x, std::size_t from = 0) {
    float p = 0;
    for (std::size_t i = from; i < x.size(); ++i) p = std::max(p, std::fabs(x[i]));
    return p;
}

TEST(MixLimiter, QuietMixesPassUnchanged) {
    for (float amp : {0.0f, 0.1f, 0.5f, 0.9f}) {
        MixLimiter limiter(kRate);
        auto x = Sine(440, amp, 0.5);
        const auto before = x;
        limiter.Process(x, 2);
        EXPECT_EQ(x, before) << amp;
        EXPECT_EQ(limiter.reduction(), 1.0f);
    }
}

TEST(MixLimiter, LoudSumsStayBelowTheCeilingWithoutFlatTops) {
    const float ceiling = MixLimiter(kRate).settings().ceiling;
    for (float amp : {1.0f, 1.5f, 2.0f, 4.0f, 40.0f}) {
        MixLimiter limiter(kRate);
        // Three loud tones on top of each other, as effects over music.
        auto x = Sine(220, amp * 0.5f, 1.0);
        const auto b = Sine(331, amp * 0.3f, 1.0), c = Sine(1250, amp * 0.2f, 1.0);
        for (std::size_t i = 0; i < x.size(); ++i) x[i] += b[i] + c[i];
        limiter.Process(x, 2);
        EXPECT_LT(Peak(x), ceiling) << amp;
        // Hard clipping holds the same value sample after sample at the top (runs of three and more);
        // a limiter that only scales the wave does not.
        int flat = 0;
        for (std::size_t i = 4; i < x.size(); i += 2)
            flat += std::fabs(x[i]) > 0.95f * ceiling && x[i] == x[i - 2] && x[i] == x[i - 4];
        EXPECT_EQ(flat, 0) << amp;
        EXPECT_LT(limiter.reduction(), 1.0f);
    }
}

TEST(MixLimiter, TheGainRecoversAfterALoudMomentAndQuietSoundThenPassesAgain) {
    MixLimiter limiter(kRate);
    auto loud = Sine(300, 3.0f, 0.2);
    limiter.Process(loud, 2);
    ASSERT_LT(limiter.reduction(), 0.5f);
    auto quiet = Sine(300, 0.3f, 2.0);
    const auto before = quiet;
    limiter.Process(quiet, 2);
    // Just after the loud part the quiet one is still turned down (no pumping straight back)...
    EXPECT_LT(std::fabs(quiet[200]), std::fabs(before[200]) * 0.99f + 1e-6f);
    // ...and after about a second it passes exactly again.
    const std::size_t lastHalf = quiet.size() / 2;
    EXPECT_TRUE(std::equal(quiet.begin() + static_cast<long>(lastHalf), quiet.end(), before.begin() + static_cast<long>(lastHalf)));
    EXPECT_EQ(limiter.reduction(), 1.0f);
}

TEST(MixLimiter, ChannelsAreLimitedTogetherAndTheMasterGainComesFirst) {
    MixLimiter limiter(kRate);
    auto x = Sine(500, 2.0f, 0.3, 0.25f);  // loud left, quiet right
    limiter.Process(x, 2);
    // The right keeps its ratio to the left: the image does not lean.
    for (std::size_t i = 2 * 4000; i < x.size(); i += 2)
        if (std::fabs(x[i]) > 0.1f) {
            ASSERT_NEAR(x[i + 1] / x[i], 0.25f, 1e-4f) << i;
        }

    MixLimiter half(kRate, {.gain = 0.5f});
    auto y = Sine(500, 1.6f, 0.3);
    const auto before = y;
    half.Process(y, 2);  // 0.8 after the gain: below the knee
    for (std::size_t i = 0; i < y.size(); ++i) ASSERT_FLOAT_EQ(y[i], before[i] * 0.5f);
}

TEST(MixLimiter, BrokenSamplesBecomeSilenceAndTheCurveIsSmooth) {
    MixLimiter limiter(kRate);
    std::vector<float> x = {NAN, 0.2f, INFINITY, -INFINITY, 0.3f, 0.3f};
    limiter.Process(x, 2);
    EXPECT_EQ(x[0], 0.0f);
    EXPECT_EQ(x[2], 0.0f);
    EXPECT_EQ(x[3], 0.0f);
    EXPECT_FLOAT_EQ(x[1], 0.2f);
    // No corner at the knee, ever rising, below the ceiling.
    const float t = limiter.settings().threshold, c = limiter.settings().ceiling;
    const float slopeBelow = (limiter.Curve(t) - limiter.Curve(t - 1e-3f)) / 1e-3f;
    const float slopeAbove = (limiter.Curve(t + 1e-3f) - limiter.Curve(t)) / 1e-3f;
    EXPECT_NEAR(slopeAbove, slopeBelow, 0.02f);
    float prev = 0;
    for (float v = 0; v < 100; v += 0.01f) {
        const float y = limiter.Curve(v);
        ASSERT_GE(y, prev);
        ASSERT_LT(y, c);
        prev = y;
    }
}

}  // namespace
