/*
 * Renders short sounds with the synth and the step sequencer and measures the samples, comparing
 * them with values worked out by hand instead of stored recordings. Most tests start from one
 * steady layer, change the field under test, and render it either alone into a float buffer or
 * through a recipe or sequencer into a clip. The envelope, limiter and builder tests call their
 * functions directly. Measuring windows are sample offsets that assume 44100 samples per second,
 * so changing the rate or the steady layer's timing moves what they cover.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/audio/Synth.h"
#include "tests/audio/AudioTestUtil.h"

using namespace vq;
using namespace vq::synth;

namespace {

// The length comes from `seconds` alone, not from the envelope: a layer with a one-second gate
// rendered for 0.5 s is cut off while still sounding.
std::vector<float> RenderOne(const Layer& l, float seconds) {
    std::vector<float> out(static_cast<std::size_t>(seconds * kSampleRate), 0.0f);
    RenderLayer(l, out);
    return out;
}

// Full level is reached after 1 ms and kept until the gate closes at 1 s, so a window inside that
// stretch sees the bare waveform. The envelope values are attack, decay, sustain, release and
// curve.
Layer Held(Wave w, float hz) {
    Layer l;
    l.wave = w;
    l.freq = hz;
    l.gate = 1.0f;
    l.env = Envelope{0.001f, 0.0f, 1.0f, 0.01f, 1.0f};
    return l;
}

}  // namespace

struct WaveCase {
    Wave wave;
    float hz;
};

class OscillatorPitch : public ::testing::TestWithParam<WaveCase> {};

TEST_P(OscillatorPitch, RendersItsFrequency) {
    const auto [wave, hz] = GetParam();
    const auto s = RenderOne(Held(wave, hz), 0.5f);
    // Skips the first 2000 samples (45 ms), well past the attack, and stops at 20000 of the 22050
    // rendered. At 220 Hz that leaves about 90 periods to average over.
    const double measured = test::ZeroCrossingHz(std::span(s).subspan(2000, 18000), kSampleRate);
    EXPECT_NEAR(measured, hz, hz * 0.003) << "wave " << static_cast<int>(wave);
    // Held at full level, never beyond it (band-limited edges overshoot only slightly).
    EXPECT_GT(test::Peak(s), 0.9);
    EXPECT_LT(test::Peak(s), 1.15);
}

// The 2000 Hz saw is the hard case: a period is only about 22 samples, and just 11 harmonics fit
// below half the sample rate.
INSTANTIATE_TEST_SUITE_P(Waves, OscillatorPitch,
                         ::testing::Values(WaveCase{Wave::Sine, 220.0f}, WaveCase{Wave::Sine, 1000.0f},
                                           WaveCase{Wave::Square, 440.0f}, WaveCase{Wave::Saw, 330.0f},
                                           WaveCase{Wave::Triangle, 523.25f}, WaveCase{Wave::Saw, 2000.0f}));

TEST(Synth, PitchSweepGoesFromStartToEndFrequency) {
    Layer l = Held(Wave::Sine, 200.0f);
    l.freqEnd = 800.0f;
    l.sweepTime = 0.5f;
    const auto s = RenderOne(l, 1.0f);
    // Early: near 200 Hz; after the sweep: 800 Hz; halfway an exponential glide is at 400 Hz.
    EXPECT_NEAR(test::ZeroCrossingHz(std::span(s).subspan(0, 1500), kSampleRate), 205.0, 15.0);
    // The sweep ends at sample 22050, so a window from 24000 sees only the final pitch.
    EXPECT_NEAR(test::ZeroCrossingHz(std::span(s).subspan(24000, 16000), kSampleRate), 800.0, 4.0);
    // The glide follows 200 * 4^(t / 0.5), which gives 400 Hz at 0.25 s, or sample 11025, the
    // middle of this window. Only about four periods fit in it, hence the wide tolerance.
    EXPECT_NEAR(test::ZeroCrossingHz(std::span(s).subspan(10800, 450), kSampleRate), 400.0, 30.0);
}

TEST(Synth, EnvelopeShapesTheLevel) {
    // With a curve of 1 the segments are straight lines, so the expected levels are plain
    // interpolation: decay runs from 1 to 0.5 between 0.1 s and 0.3 s, giving 0.75 at 0.2 s.
    const Envelope e{0.1f, 0.2f, 0.5f, 0.3f, 1.0f};
    EXPECT_NEAR(EnvelopeAt(e, 0.05f, 1.0f), 0.5f, 1e-5f);   // halfway up the attack
    EXPECT_NEAR(EnvelopeAt(e, 0.2f, 1.0f), 0.75f, 1e-5f);   // halfway down the decay
    EXPECT_NEAR(EnvelopeAt(e, 0.8f, 1.0f), 0.5f, 1e-5f);    // sustained
    EXPECT_NEAR(EnvelopeAt(e, 1.15f, 1.0f), 0.25f, 1e-5f);  // halfway through the release
    EXPECT_EQ(EnvelopeAt(e, 1.31f, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(EnvelopeEnd(e, 1.0f), 1.3f);
    // A gate shorter than attack + decay still plays them out before releasing.
    EXPECT_NEAR(EnvelopeAt(e, 0.3f, 0.0f), 0.5f, 1e-5f);
}

TEST(Synth, StateVariableLowPassKeepsLowsAndCutsHighs) {
    auto through = [](float hz) {
        Layer l = Held(Wave::Sine, hz);
        l.filter = FilterType::LowPass;
        l.cutoff = 1000.0f;
        const auto s = RenderOne(l, 0.5f);
        // Dividing by the RMS of a full-scale sine turns the level into the filter's gain, so 1.0
        // reads as 0 dB. The first 4000 samples are left out so the filter can settle.
        return test::Rms(std::span(s).subspan(4000, 16000)) / (1.0 / std::sqrt(2.0));
    };
    EXPECT_NEAR(test::Db(through(200.0f)), 0.0, 0.5);
    EXPECT_NEAR(test::Db(through(1000.0f)), -3.0, 0.6);
    // Three octaves at 12 dB make about 36 dB of cut; the limit leaves 6 dB of room.
    EXPECT_LT(test::Db(through(8000.0f)), -30.0);  // 12 dB per octave: three octaves up
}

TEST(Synth, NoiseIsDeterministicPerSeed) {
    Layer a = Held(Wave::Noise, 0.0f);
    Layer b = a;
    Layer c = a;
    // This comparison relies on the default seed not being 2.
    c.seed = 2;
    EXPECT_EQ(RenderOne(a, 0.1f), RenderOne(b, 0.1f));
    EXPECT_NE(RenderOne(a, 0.1f), RenderOne(c, 0.1f));
}

TEST(Synth, RenderNormalisesToThePeakAndFadesTheEnd) {
    Recipe r;
    r.name = "loud";
    r.layers = {Held(Wave::Square, 300.0f), Held(Wave::Saw, 450.0f), Held(Wave::Noise, 0.0f)};
    for (auto& l : r.layers) l.gain = 3.0f;  // far beyond full scale before normalising
    r.drive = 2.0f;
    r.peak = 0.7f;
    auto clip = Render(r);
    EXPECT_NEAR(clip->Peak(), 0.7f, 1e-4f);
    EXPECT_EQ(clip->channels(), 1);
    EXPECT_NEAR(clip->length(), 1.01f, 0.001f);  // gate + release
    EXPECT_EQ(clip->Sample(clip->samples() - 1, 0), 0.0f);
}

TEST(Synth, StereoRecipePansLayers) {
    Recipe r;
    r.name = "pan";
    r.channels = 2;
    Layer left = Held(Wave::Sine, 300.0f);
    left.pan = -1.0f;
    r.layers = {left};
    auto clip = Render(r);
    ASSERT_EQ(clip->channels(), 2);
    const auto all = clip->ToFloat();
    EXPECT_GT(test::Rms(test::Channel(all, 2, 0)), 0.5);
    EXPECT_LT(test::Rms(test::Channel(all, 2, 1)), 1e-4);
}

TEST(Sequencer, LoopLengthIsExactAndTailsWrapToTheStart) {
    Sequencer seq(120.0, 4, 4, 2);  // 2 bars at 120 BPM = 4 s
    EXPECT_EQ(seq.loopFrames(), 4 * kSampleRate);
    // The layer frequency of 1 acts as a multiple of the note's pitch: note 69 then sounds at 440
    // Hz, as measured below.
    Instrument tone{"tone", {Held(Wave::Sine, 1.0f)}, false};
    tone.layers[0].env.release = 0.4f;
    // The last sixteenth holds for a whole beat: half a second past the end of the loop.
    seq.Note(tone, seq.totalSteps() - 1, 69, 4, 1.0f);
    auto clip = seq.Render("wrap", 0.2f, 1.0f, 1.0f);
    // The tail must be folded back into the loop, not appended, or the clip would no longer repeat
    // in time.
    ASSERT_EQ(clip->samples(), seq.loopFrames());
    const auto left = test::Channel(clip->ToFloat(), 2, 0);
    // The wrapped part sounds at the start, still at 440 Hz, and nothing is left in between.
    EXPECT_GT(test::Rms(std::span(left).subspan(0, 10000)), 0.5 * test::Peak(left) / std::sqrt(2.0));
    EXPECT_NEAR(test::ZeroCrossingHz(std::span(left).subspan(0, 10000), kSampleRate), 440.0, 2.0);
    // Covers about 1.36 s to 3.17 s, after the wrapped tail has died away and before the last step
    // starts at 3.875 s.
    EXPECT_LT(test::Peak(std::span(left).subspan(60000, 80000)), 1e-6);
}

TEST(Sequencer, PatternsPlaceNotesOnTheirSteps) {
    Sequencer seq(120.0, 4, 4, 1);  // a sixteenth is 0.125 s
    Layer click = Held(Wave::Sine, 1000.0f);
    // The click decays to nothing in about 10 ms, far less than a step, so it cannot leak into the
    // steps expected to be silent.
    click.env = Envelope{0.0005f, 0.01f, 0.0f, 0.001f, 1.0f};
    Instrument inst{"click", {click}, true};
    seq.Pattern(inst, "x...x...o.......", 0, 0, 1.0f, 0, 1);
    auto clip = seq.Render("pattern", 0.01f, 1.0f, 1.0f);
    const auto left = test::Channel(clip->ToFloat(), 2, 0);
    // A sixteenth is 5512.5 samples, so a whole-number step drifts by half a sample each time: 4
    // samples at step 8, tiny beside the window of about 1378.
    const std::size_t step = static_cast<std::size_t>(seq.stepFrames());
    auto energyAt = [&](int s) { return test::Rms(std::span(left).subspan(static_cast<std::size_t>(s) * step, step / 4)); };
    EXPECT_GT(energyAt(0), 0.01);
    EXPECT_NEAR(energyAt(4), energyAt(0), 1e-4);
    EXPECT_NEAR(energyAt(8) / energyAt(0), 0.6, 0.02);  // 'o' plays at 60 %
    EXPECT_LT(energyAt(2), 1e-6);
    EXPECT_LT(energyAt(12), 1e-6);
}

TEST(Synth, SoftLimitIsTransparentBelowTheKneeAndNeverPassesTheCeiling) {
    // Starts below any output the ceiling allows, so the first comparison holds.
    float last = -2.0f;
    for (float x = -3.0f; x <= 3.0f; x += 0.01f) {
        const float y = SoftLimit(x, 0.6f, 0.89f);
        if (std::fabs(x) <= 0.6f) {
            EXPECT_FLOAT_EQ(y, x);
        }
        EXPECT_LE(std::fabs(y), 0.89f);
        EXPECT_GE(y, last);  // monotonic: no fold-over distortion
        last = y;
    }
}

TEST(Synth, PulsesOfEveryWidthHaveNoDcOffset) {
    for (float width : {0.1f, 0.25f, 0.5f, 0.8f}) {
        // Without correction a pulse of width w averages 2w - 1, for example -0.8 at width 0.1.
        // Whole periods matter here because a partial one would add its own offset to the mean.
        Layer l = Held(Wave::Square, 441.0f);  // exactly 100 samples per period
        l.pulseWidth = width;
        const auto out = RenderOne(l, 1.0f);
        // A whole number of periods in the held part.
        const std::span<const float> held(out.data() + 4410, 100 * 300);
        double sum = 0.0;
        for (float v : held) sum += v;
        EXPECT_NEAR(sum / static_cast<double>(held.size()), 0.0, 0.01) << width;
        // Keeps silence from passing as a zero mean. An ideal 0.1-wide pulse with its offset
        // removed still has an RMS of 0.6.
        EXPECT_GT(test::Rms(held), 0.4) << width;
    }
}

TEST(Synth, DefinitionBuildersSetTheirLayerFields) {
    // The designated initialisers must follow the order in which the fields are declared, so
    // reordering those structs breaks this code at compile time.
    Layer l = Osc({.wave = Wave::Saw, .freq = 110.0f, .gain = 0.45f, .attack = 0.05f, .decay = 0.5f, .gate = 0.2f,
                   .start = 0.3f});
    Sweep(l, {.to = 440.0f, .time = 0.45f});
    Filter(l, {.type = FilterType::BandPass, .from = 400.0f, .to = 5000.0f, .q = 1.5f});
    Fm(l, {.ratio = 2.0f, .index = 0.4f, .indexEnd = 0.0f});
    Unison(l, {.voices = 3, .cents = 10.0f});
    EXPECT_EQ(l.wave, Wave::Saw);
    EXPECT_FLOAT_EQ(l.freq, 110.0f);
    EXPECT_FLOAT_EQ(l.gain, 0.45f);
    EXPECT_FLOAT_EQ(l.env.attack, 0.05f);
    EXPECT_FLOAT_EQ(l.env.decay, 0.5f);
    // Sustain, release and curve were not passed to `Osc`, so these three lines pin its defaults;
    // the sweep curve below does the same for `Sweep`.
    EXPECT_FLOAT_EQ(l.env.sustain, 0.0f);
    EXPECT_FLOAT_EQ(l.env.release, 0.02f);
    EXPECT_FLOAT_EQ(l.env.curve, 3.0f);
    EXPECT_FLOAT_EQ(l.gate, 0.2f);
    EXPECT_FLOAT_EQ(l.start, 0.3f);
    EXPECT_FLOAT_EQ(l.freqEnd, 440.0f);
    EXPECT_FLOAT_EQ(l.sweepTime, 0.45f);
    EXPECT_FLOAT_EQ(l.sweepCurve, 1.0f);
    EXPECT_EQ(l.filter, FilterType::BandPass);
    EXPECT_FLOAT_EQ(l.cutoff, 400.0f);
    EXPECT_FLOAT_EQ(l.cutoffEnd, 5000.0f);
    EXPECT_FLOAT_EQ(l.resonance, 1.5f);
    EXPECT_FLOAT_EQ(l.fmRatio, 2.0f);
    EXPECT_FLOAT_EQ(l.fmIndex, 0.4f);
    EXPECT_FLOAT_EQ(l.fmIndexEnd, 0.0f);
    EXPECT_EQ(l.unison, 3);
    EXPECT_FLOAT_EQ(l.detuneCents, 10.0f);
    EXPECT_FLOAT_EQ(At(l, 0.7f).start, 0.7f);
}
