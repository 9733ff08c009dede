// Real mixes: the sources drive OpenAL Soft's loopback device, and the rendered samples are
// measured. The loopback device renders on demand, so these are exact and instant.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/audio/AudioListener.h"
#include "platform/audio/AudioLowPassFilter.h"
#include "platform/audio/AudioModule.h"
#include "platform/audio/AudioSource.h"
#include "platform/backend/sdl/OpenAlMixer.h"
#include "platform/core/Engine.h"
#include "tests/audio/AudioTestUtil.h"

using namespace vq;

namespace {

// Plays synthesised tones through audio sources and checks the level, frequency and channel
// balance of the samples that come out. The fixture resets the engine, installs a loopback mixer
// and makes a tagged main camera, whose turning the positional test relies on. Each test sets up
// sources, then calls Render, which steps the engine and pulls the matching stretch of sound
// through the shared al pointer. Tail then picks one channel's last part, so that start-up and
// transitions stay out of the measurement. A test that swaps the mixer must point al at the new
// one before rendering again.
constexpr int kRate = 44100;
constexpr double kFrame = 0.05;
// Must stay kRate * kFrame (44100 * 0.05 = 2205 samples per channel), or engine time and rendered
// sound drift apart.
constexpr std::size_t kFrameSamples = 2205;

class Loopback : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Get().Reset();
        // A listener pose left over from another test would shift the levels and panning measured
        // here.
        AudioListener::ClearPoseOverride();
        std::string error;
        auto mixer = OpenAlMixer::OpenLoopback(kRate, &error);
        // Skipping in SetUp keeps the test body from running, so no test reaches Render with al
        // still null.
        if (!mixer) GTEST_SKIP() << "no OpenAL loopback device: " << error;
        // Taken before the move below gives the mixer away; the fixture only borrows it from then
        // on.
        al = mixer.get();
        InstallAudio(std::move(mixer));
        camera = SceneObject::Create("Main Camera");
        camera->tag = "MainCamera";
    }
    void TearDown() override { Engine::Get().Reset(); }

    AudioSource* Source(AudioClipPtr clip, float volume = 1.0f) {
        auto* s = SceneObject::Create("Speaker")->AddComponent<AudioSource>();
        s->playOnAwake = false;
        s->clip = std::move(clip);
        s->volume = volume;
        return s;
    }
    // Runs engine frames and renders the same span of sound after each; stereo interleaved.
    std::vector<float> Render(double seconds) {
        std::vector<float> out;
        // The small margin keeps rounding in the repeated additions from adding a frame: 0.5 s
        // gives 10 frames, or 22050 samples per channel. A span that is no multiple of kFrame is
        // rounded up to a whole frame.
        for (double t = 0; t < seconds - 1e-9; t += kFrame) {
            // The engine steps first, so that changes a test made since the last call can reach
            // the mixer before the sound is pulled.
            Engine::Get().Frame(kFrame);
            std::vector<float> chunk(kFrameSamples * 2);
            al->RenderLoopback(chunk);
            out.insert(out.end(), chunk.begin(), chunk.end());
        }
        return out;
    }
    static std::vector<float> Tail(const std::vector<float>& stereo, int ch, double seconds) {
        auto x = test::Channel(stereo, 2, ch);
        // The rendered sound must be at least this long; otherwise the start iterator would lie
        // before the channel's beginning.
        return {x.end() - static_cast<long>(seconds * kRate), x.end()};
    }

    OpenAlMixer* al = nullptr;
    SceneObject* camera = nullptr;
};

}  // namespace

struct PitchGain {
    float pitch;
    float volume;
};

class LoopbackPitch : public Loopback, public ::testing::WithParamInterface<PitchGain> {};

TEST_P(LoopbackPitch, SineComesOutAtItsPitchAndGain) {
    const auto [pitch, volume] = GetParam();
    auto* s = Source(test::SineClip(440.0, 2.0, 0.5f), volume);
    s->pitch = pitch;
    s->loop = true;
    s->Play();
    const auto out = Render(1.0);
    // A sine's RMS is its amplitude over the square root of two: 0.5 gives about 0.354 at full
    // volume and 0.177 at volume 0.5.
    const double expectRms = 0.5 / std::sqrt(2.0) * volume;
    for (int ch = 0; ch < 2; ++ch) {
        const auto x = Tail(out, ch, 0.5);
        // The tolerance is 0.3 % of the expected frequency: at pitch 1.5 that is 660 Hz give or
        // take about 2 Hz.
        EXPECT_NEAR(test::ZeroCrossingHz(x, kRate), 440.0 * pitch, 440.0 * pitch * 0.003) << "channel " << ch;
        EXPECT_NEAR(test::Db(test::Rms(x) / expectRms), 0.0, 0.3) << "channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, LoopbackPitch,
                         ::testing::Values(PitchGain{1.0f, 1.0f}, PitchGain{1.5f, 1.0f}, PitchGain{0.5f, 0.5f},
                                           PitchGain{1.0f, 0.25f}));

// The final mix goes through the master limiter: several loud sources at once come out below full
// scale without flat tops, while the raw mix (limiter off) would have clipped; a quiet mix passes as
// it was mixed.
TEST_F(Loopback, LoudSumsAreLimitedBelowFullScaleAndQuietMixesPassUnchanged) {
    auto* s = Source(nullptr, 1.0f);
    // Four tones of amplitude 0.7 can add up to 2.8, far past full scale.
    for (double hz : {220.0, 330.0, 495.0, 660.0}) s->PlayOneShot(test::SineClip(hz, 1.0, 0.7f), 1.0f);
    const auto out = Render(0.6);
    float peak = 0;
    int flat = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        peak = std::max(peak, std::fabs(out[i]));
        // Samples are interleaved, so i - 2 is the same channel's previous sample. Two equal
        // neighbours near full scale mark a clipped, flat top.
        if (i >= 2 && std::fabs(out[i]) > 0.95f && out[i] == out[i - 2]) ++flat;
    }
    EXPECT_LT(peak, 0.99f);
    EXPECT_GT(peak, 0.9f) << "the sum is loud: the limiter bends it, it does not mute it";
    EXPECT_EQ(flat, 0);

    // The same sum without the limiter passes full scale: the case above is a real one.
    Engine::Get().Reset();
    auto raw = OpenAlMixer::OpenLoopback(kRate);
    ASSERT_TRUE(raw);
    raw->SetLoopbackLimiter(false);
    // Render pulls from al, so it has to follow the newly opened mixer.
    al = raw.get();
    InstallAudio(std::move(raw));
    camera = SceneObject::Create("Main Camera");
    camera->tag = "MainCamera";
    auto* r = Source(nullptr, 1.0f);
    for (double hz : {220.0, 330.0, 495.0, 660.0}) r->PlayOneShot(test::SineClip(hz, 1.0, 0.7f), 1.0f);
    const auto rawOut = Render(0.6);
    float rawPeak = 0;
    for (float v : rawOut) rawPeak = std::max(rawPeak, std::fabs(v));
    EXPECT_GT(rawPeak, 1.2f);

    // A quiet tone comes out at its level, as without the limiter (within the mixer's rounding).
    Engine::Get().Reset();
    auto limited = OpenAlMixer::OpenLoopback(kRate);
    ASSERT_TRUE(limited);
    al = limited.get();
    InstallAudio(std::move(limited));
    camera = SceneObject::Create("Main Camera");
    camera->tag = "MainCamera";
    auto* q = Source(test::SineClip(440.0, 1.0, 0.4f), 1.0f);
    q->Play();
    const auto quiet = Render(0.6);
    EXPECT_NEAR(test::ToneAmplitude(Tail(quiet, 0, 0.4), 440.0, kRate), 0.4, 0.01);
    float quietPeak = 0;
    for (float v : quiet) quietPeak = std::max(quietPeak, std::fabs(v));
    // The tone measure sees only 440 Hz; the peak also catches overshoot or stray sound anywhere
    // in the render.
    EXPECT_LT(quietPeak, 0.45f);
}

TEST_F(Loopback, TwoOneShotsSoundTogether) {
    auto* s = Source(nullptr, 0.8f);
    s->PlayOneShot(test::SineClip(300.0, 1.0, 0.5f), 1.0f);
    s->PlayOneShot(test::SineClip(500.0, 1.0, 0.5f), 0.5f);
    const auto out = Render(0.6);
    const auto x = Tail(out, 0, 0.4);
    EXPECT_NEAR(test::ToneAmplitude(x, 300.0, kRate), 0.5 * 0.8, 0.02);
    EXPECT_NEAR(test::ToneAmplitude(x, 500.0, kRate), 0.5 * 0.8 * 0.5, 0.02);
    // Neither shot contains 400 Hz, so a near-zero reading shows that the two measurements above
    // do not leak into each other.
    EXPECT_LT(test::ToneAmplitude(x, 400.0, kRate), 0.01);
}

TEST_F(Loopback, LoopingSourceKeepsSoundingAndAPlainOneEnds) {
    // A quarter second holds exactly 110 cycles of 440 Hz, so the loop's seam falls between whole
    // cycles and does not disturb the tone.
    auto* looping = Source(test::SineClip(440.0, 0.25, 0.5f));
    looping->loop = true;
    looping->Play();
    auto* once = Source(test::SineClip(660.0, 0.25, 0.5f));
    once->Play();
    const auto out = Render(2.0);
    // The tail starts at 1.5 s, long after the plain clip's 0.25 s have run out.
    const auto x = Tail(out, 0, 0.5);
    EXPECT_NEAR(test::ToneAmplitude(x, 440.0, kRate), 0.5, 0.02);
    EXPECT_LT(test::ToneAmplitude(x, 660.0, kRate), 1e-3);
    EXPECT_TRUE(looping->isPlaying());
    EXPECT_FALSE(once->isPlaying());
    // The finished source must also have given up its voice, not merely gone silent.
    EXPECT_EQ(al->VoiceCount(), 1u);
}

TEST_F(Loopback, VolumeZeroAndMuteAreSilence) {
    auto* quiet = Source(test::SineClip(440.0, 2.0, 0.9f), 0.0f);
    quiet->Play();
    auto* muted = Source(test::SineClip(550.0, 2.0, 0.9f), 1.0f);
    muted->mute = true;
    muted->Play();
    // Both clips last 2 s, so silence within this half second cannot come from a clip having
    // ended.
    const auto out = Render(0.5);
    EXPECT_LT(test::Peak(out), 1e-6);
    EXPECT_TRUE(quiet->isPlaying());  // silent, yet playing on
}

TEST_F(Loopback, LowPassFilterAtOneKilohertz) {
    auto level = [&](double hz, bool filtered) {
        auto* s = Source(test::SineClip(hz, 2.0, 0.5f));
        s->loop = true;
        if (filtered) s->gameObject()->AddComponent<AudioLowPassFilter>()->cutoffFrequency = 1000.0f;
        s->Play();
        const double rms = test::Rms(Tail(Render(0.5), 0, 0.3));
        // The source loops, so without this it would sound on into the next measurement.
        DestroyImmediate(s->gameObject());
        return rms;
    };
    // The unfiltered run is the reference, so only the filter's own effect counts: -12 dB is about
    // a quarter of the level, -1 dB about nine tenths.
    const double drop8k = test::Db(level(8000.0, true) / level(8000.0, false));
    const double drop200 = test::Db(level(200.0, true) / level(200.0, false));
    EXPECT_LT(drop8k, -12.0);
    EXPECT_GT(drop200, -1.0);
    RecordProperty("drop_8k_db", std::to_string(drop8k));
    RecordProperty("drop_200_db", std::to_string(drop200));
}

TEST_F(Loopback, RemovingTheFilterRemovesItsEffect) {
    auto* s = Source(test::SineClip(8000.0, 3.0, 0.5f));
    s->loop = true;
    auto* f = s->gameObject()->AddComponent<AudioLowPassFilter>();
    f->cutoffFrequency = 1000.0f;
    s->Play();
    const double muffled = test::Rms(Tail(Render(0.5), 0, 0.3));
    Destroy(f);
    // The first 0.2 s after the removal are left out, which gives the change time to take effect.
    const double open = test::Rms(Tail(Render(0.5), 0, 0.3));
    EXPECT_LT(test::Db(muffled / open), -12.0);
    // The ratio alone would also pass if both levels were off, so the open level is held to the
    // clip's own 0.354.
    EXPECT_NEAR(test::Db(open / (0.5 / std::sqrt(2.0))), 0.0, 0.5);
}

TEST_F(Loopback, PositionalSoundToTheRightIsLouderOnTheRight) {
    auto* s = Source(test::SineClip(440.0, 3.0, 0.5f));
    s->transform().SetPosition(Vector3(3, 0, 0));
    s->spatialBlend = 1.0f;
    s->loop = true;
    s->Play();
    auto out = Render(0.5);
    const double l = test::Rms(Tail(out, 0, 0.3)), r = test::Rms(Tail(out, 1, 0.3));
    // 10 dB is a little over three times the level; the floor under l avoids dividing by zero when
    // the left channel is silent.
    EXPECT_GT(test::Db(r / std::max(l, 1e-9)), 10.0);
    // Three metres away at a minimum distance of one: a third of the level.
    EXPECT_NEAR(r, 0.5 / std::sqrt(2.0) / 3.0, 0.01);
    // The camera turns round: the listener follows it, and the sound is on the left.
    camera->transform().SetEulerAngles(Vector3(0, 180, 0));
    out = Render(0.5);
    EXPECT_GT(test::Db(test::Rms(Tail(out, 0, 0.3)) / std::max(test::Rms(Tail(out, 1, 0.3)), 1e-9)), 10.0);
}

TEST_F(Loopback, PausedSourceIsSilentAndResumes) {
    auto* s = Source(test::SineClip(440.0, 3.0, 0.5f));
    s->Play();
    Render(0.5);
    s->Pause();
    const auto paused = Render(0.3);
    // Skips the first frame after the pause (2205 stereo pairs), where the sound may still be
    // dying away.
    EXPECT_LT(test::Peak(std::span(paused).subspan(kFrameSamples * 2)), 1e-6);
    const float at = s->time();
    // The slack is slightly more than one 0.05 s frame.
    EXPECT_NEAR(at, 0.5f, 0.06f);
    s->UnPause();
    const auto resumed = Render(0.3);
    EXPECT_GT(test::Rms(Tail(resumed, 0, 0.2)), 0.3);
    // Resuming carries on from about 0.5 s to 0.8 s; a restart from zero would reach only about
    // 0.3 s and fail here.
    EXPECT_GT(s->time(), at + 0.2f);
}
