// The source state machine on the null mixer: what plays, for how long, with which settings.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/audio/AudioListener.h"
#include "platform/audio/AudioLowPassFilter.h"
#include "platform/audio/AudioModule.h"
#include "platform/audio/AudioSource.h"
#include "platform/audio/NullMixer.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Time.h"
#include "tests/audio/AudioTestUtil.h"

using namespace vq;

namespace {

constexpr double kFrame = 0.02;

class NullMixerSources : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Get().Reset();
        AudioListener::ClearPoseOverride();
        InstallAudio(true);
        mixer = dynamic_cast<NullMixer*>(&AudioModule::Current()->mixer());
        ASSERT_TRUE(mixer);
    }
    void TearDown() override { Engine::Get().Reset(); }

    AudioSource* MakeSource(AudioClipPtr c = nullptr, const char* name = "Speaker") {
        auto* obj = SceneObject::Create(name);
        auto* s = obj->AddComponent<AudioSource>();
        s->playOnAwake = false;
        s->clip = std::move(c);
        return s;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Engine::Get().Frame(kFrame);
    }
    // The parameters of the voice of the source's clip, or of its only one-shot.
    const VoiceParams* Voice(VoiceId id) const { return mixer->Params(id); }

    NullMixer* mixer = nullptr;
    AudioClipPtr second = test::SineClip(440, 1.0);
};

}  // namespace

struct PitchCase {
    float pitch;
    int framesStillPlaying;  // the last frame count after which it still plays
};

class NullMixerPitch : public NullMixerSources, public ::testing::WithParamInterface<PitchCase> {};

TEST_P(NullMixerPitch, ClipEndsAfterItsLengthAtItsPitch) {
    const auto [pitch, lastPlaying] = GetParam();
    auto* s = MakeSource(second);
    s->pitch = pitch;
    s->Play();
    EXPECT_TRUE(s->isPlaying());
    Frames(1);  // the frame it started in: still at its start
    EXPECT_FLOAT_EQ(s->time(), 0.0f);
    Frames(lastPlaying - 1);
    EXPECT_TRUE(s->isPlaying());
    EXPECT_NEAR(s->time(), (lastPlaying - 1) * kFrame * pitch, 1e-4);
    Frames(1);
    EXPECT_FALSE(s->isPlaying());
    EXPECT_EQ(s->time(), 0.0f);
    EXPECT_EQ(mixer->VoiceCount(), 0u);
}

// A 1 s clip: at pitch 1 it has played 0.98 s after 50 frames and ends in the 51st (1.00 s).
INSTANTIATE_TEST_SUITE_P(Pitches, NullMixerPitch,
                         ::testing::Values(PitchCase{1.0f, 50}, PitchCase{2.0f, 25}, PitchCase{0.5f, 100},
                                           PitchCase{1.25f, 40}));

TEST_F(NullMixerSources, LoopKeepsPlayingAndWrapsItsTime) {
    auto* s = MakeSource(test::SineClip(440, 0.5));
    s->loop = true;
    s->Play();
    Frames(1 + 160);  // 3.2 s
    EXPECT_TRUE(s->isPlaying());
    EXPECT_NEAR(s->time(), 0.2, 1e-3);
    s->loop = false;  // the change reaches the voice: it now ends at the end of this pass
    Frames(14);
    EXPECT_TRUE(s->isPlaying());
    Frames(1);
    EXPECT_FALSE(s->isPlaying());
}

TEST_F(NullMixerSources, PauseHoldsTheTimeAndStopRewinds) {
    auto* s = MakeSource(second);
    s->Play();
    Frames(11);
    EXPECT_NEAR(s->time(), 0.2, 1e-4);
    s->Pause();
    EXPECT_FALSE(s->isPlaying());
    EXPECT_TRUE(s->isPaused());
    Frames(100);  // paused far longer than the clip lasts
    EXPECT_NEAR(s->time(), 0.2, 1e-4);
    s->UnPause();
    EXPECT_TRUE(s->isPlaying());
    Frames(10);
    EXPECT_NEAR(s->time(), 0.4, 1e-4);
    s->Stop();
    EXPECT_FALSE(s->isPlaying());
    EXPECT_EQ(s->time(), 0.0f);
    // A time set while stopped is where the next Play starts.
    s->SetTime(0.9f);
    s->Play();
    Frames(6);
    EXPECT_FALSE(s->isPlaying());
}

TEST_F(NullMixerSources, PlayRestartsFromTheStart) {
    auto* s = MakeSource(second);
    s->Play();
    Frames(30);
    s->Play();
    EXPECT_EQ(s->time(), 0.0f);
    EXPECT_EQ(mixer->VoiceCount(), 1u);
    Frames(50);
    EXPECT_TRUE(s->isPlaying());
}

TEST_F(NullMixerSources, OneShotsOverlapAndKeepTheirStartSettings) {
    auto shortClip = test::SineClip(880, 0.3);
    auto* s = MakeSource(second);
    s->volume = 0.8f;
    s->Play();
    s->PlayOneShot(shortClip, 0.5f);
    s->pitch = 1.5f;
    s->PlayOneShot(shortClip, 1.0f);
    s->pitch = 1.0f;
    // Both one-shots and the clip sound at once; the clip is still the source's clip.
    EXPECT_EQ(s->oneShotCount(), 2);
    EXPECT_EQ(mixer->VoiceCount(), 3u);
    EXPECT_EQ(s->clip, second);
    EXPECT_TRUE(s->isPlaying());
    const VoiceParams* first = mixer->Params(2);
    const VoiceParams* secondShot = mixer->Params(3);
    ASSERT_TRUE(first && secondShot);
    EXPECT_FLOAT_EQ(first->gain, 0.4f);
    EXPECT_FLOAT_EQ(first->pitch, 1.0f);
    EXPECT_FLOAT_EQ(secondShot->gain, 0.8f);
    EXPECT_FLOAT_EQ(secondShot->pitch, 1.5f);
    // A later change of the source's volume moves the clip, not the one-shots.
    s->volume = 0.2f;
    Frames(1);
    EXPECT_FLOAT_EQ(mixer->Params(1)->gain, 0.2f);
    EXPECT_FLOAT_EQ(mixer->Params(2)->gain, 0.4f);
    // The faster one ends first (after 0.2 s at pitch 1.5), the other after 0.3 s.
    Frames(9);
    EXPECT_EQ(s->oneShotCount(), 2);
    Frames(1);
    EXPECT_EQ(s->oneShotCount(), 1);
    Frames(4);
    EXPECT_EQ(s->oneShotCount(), 1);
    Frames(1);
    EXPECT_EQ(s->oneShotCount(), 0);
    EXPECT_TRUE(s->isPlaying());
}

TEST_F(NullMixerSources, StopAndPauseReachTheOneShotsToo) {
    auto* s = MakeSource();
    s->PlayOneShot(second);
    s->PlayOneShot(second);
    EXPECT_FALSE(s->isPlaying());  // isPlaying is about the clip
    s->Pause();
    Frames(100);
    EXPECT_EQ(s->oneShotCount(), 2);
    s->UnPause();
    s->Stop();
    EXPECT_EQ(s->oneShotCount(), 0);
    EXPECT_EQ(mixer->VoiceCount(), 0u);
}

TEST_F(NullMixerSources, VolumeMuteAndPitchAreClampedOnTheVoice) {
    auto* s = MakeSource(second);
    s->loop = true;
    s->Play();
    const struct {
        float volume;
        bool mute;
        float pitch;
        float gain, voicePitch;
    } cases[] = {{0.5f, false, 1.2f, 0.5f, 1.2f}, {1.7f, false, 1.0f, 1.0f, 1.0f}, {-1.0f, false, 1.0f, 0.0f, 1.0f},
                 {0.9f, true, 1.0f, 0.0f, 1.0f},  {1.0f, false, -2.0f, 1.0f, 0.0f}};
    for (const auto& c : cases) {
        s->volume = c.volume;
        s->mute = c.mute;
        s->pitch = c.pitch;
        Frames(1);
        EXPECT_FLOAT_EQ(mixer->Params(1)->gain, c.gain) << c.volume;
        EXPECT_FLOAT_EQ(mixer->Params(1)->pitch, c.voicePitch) << c.pitch;
    }
    // Pitch 0 holds the clip where it is.
    const float t = s->time();
    Frames(10);
    EXPECT_EQ(s->time(), t);
}

TEST_F(NullMixerSources, PlayOnAwakeAndDisabling) {
    auto* obj = SceneObject::Create("Auto");
    Engine::Get().BeginBuild();
    auto* s = obj->AddComponent<AudioSource>();
    s->clip = second;
    Engine::Get().EndBuild();
    EXPECT_TRUE(s->isPlaying());  // play on creation is on by default

    obj->SetActive(false);
    EXPECT_FALSE(s->isPlaying());
    LogCapture cap;
    s->Play();
    EXPECT_FALSE(s->isPlaying());
    EXPECT_TRUE(cap.ContainsSubstring("cannot play on a disabled audio source"));
    obj->SetActive(true);  // enabled again: plays from the start once more
    EXPECT_TRUE(s->isPlaying());
    EXPECT_EQ(s->time(), 0.0f);
}

TEST_F(NullMixerSources, DestroyedSourceStopsItsVoices) {
    auto* s = MakeSource(second);
    s->Play();
    s->PlayOneShot(second);
    EXPECT_EQ(mixer->VoiceCount(), 2u);
    DestroyImmediate(s->gameObject());
    EXPECT_EQ(mixer->VoiceCount(), 0u);
    Frames(2);  // and the module no longer touches it
}

TEST_F(NullMixerSources, PositionalOneShotIsATemporaryObjectGoneWhenTheClipEnds) {
    const std::size_t before = Engine::Get().liveObjectCount();
    AudioSource* s = AudioSource::PlayClipAtPoint(test::SineClip(300, 0.1), Vector3(4, 0, 0), 0.6f);
    ASSERT_TRUE(s);
    Ref<SceneObject> obj(s->gameObject());
    EXPECT_EQ(obj->name, "One shot audio");
    const VoiceParams* p = mixer->Params(1);
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->positional);
    EXPECT_FLOAT_EQ(p->gain, 0.6f);
    Frames(5);
    EXPECT_TRUE(obj);
    Frames(2);
    EXPECT_FALSE(obj);
    EXPECT_EQ(Engine::Get().liveObjectCount(), before);
    EXPECT_FALSE(AudioSource::PlayClipAtPoint(nullptr, Vector3(0, 0, 0)));
}

TEST_F(NullMixerSources, ListenerFollowsTheMainCamera) {
    auto* cam = SceneObject::Create("Main Camera");
    cam->tag = "MainCamera";
    cam->transform().SetPosition(Vector3(0, 2, -10));
    auto* s = MakeSource(second);
    s->transform().SetPosition(Vector3(3, 2, -10));
    s->spatialBlend = 1.0f;
    s->loop = true;
    s->Play();
    Frames(1);
    EXPECT_NEAR(mixer->Params(1)->position.x, 3.0f, 1e-5f);  // to the camera's right
    EXPECT_NEAR(mixer->Params(1)->position.z, 0.0f, 1e-5f);
    // The camera turns to face +x: the sound is now straight ahead.
    cam->transform().SetEulerAngles(Vector3(0, 90, 0));
    Frames(1);
    EXPECT_NEAR(mixer->Params(1)->position.x, 0.0f, 1e-4f);
    EXPECT_NEAR(mixer->Params(1)->position.z, 3.0f, 1e-4f);
    // A listener behaviour wins over the tag, an explicit pose over both.
    auto* ear = SceneObject::Create("Ear");
    ear->transform().SetPosition(Vector3(3, 2, -11));
    ear->AddComponent<AudioListener>();
    Frames(1);
    EXPECT_NEAR(mixer->Params(1)->position.z, 1.0f, 1e-4f);
    AudioListener::SetPoseOverride(Vector3(3, 2, -10), Quaternion(1, 0, 0, 0));
    Frames(1);
    EXPECT_NEAR(glm::length(mixer->Params(1)->position), 0.0f, 1e-4f);
    AudioListener::ClearPoseOverride();
    // Without the listener behaviour the camera is the ear again.
    ear->SetActive(false);
    Frames(1);
    EXPECT_NEAR(mixer->Params(1)->position.z, 3.0f, 1e-4f);
    // 2D sounds ignore where anything is.
    s->spatialBlend = 0.0f;
    Frames(1);
    EXPECT_FALSE(mixer->Params(1)->positional);
}

TEST_F(NullMixerSources, LowPassFilterBehaviourMapsItsCutoffAndGoesAwayWithIt) {
    auto* s = MakeSource(second);
    s->loop = true;
    s->Play();
    auto* f = s->gameObject()->AddComponent<AudioLowPassFilter>();
    f->cutoffFrequency = 1000.0f;
    Frames(1);
    EXPECT_FLOAT_EQ(mixer->Params(1)->lowpassGainHF, LowPassGainHF(1000.0f));
    f->cutoffFrequency = 22000.0f;
    Frames(1);
    EXPECT_FLOAT_EQ(mixer->Params(1)->lowpassGainHF, 1.0f);
    f->cutoffFrequency = 5000.0f;
    f->SetEnabled(false);
    Frames(1);
    EXPECT_FLOAT_EQ(mixer->Params(1)->lowpassGainHF, 1.0f);
    f->SetEnabled(true);
    Frames(1);
    EXPECT_LT(mixer->Params(1)->lowpassGainHF, 0.8f);
    Destroy(f);
    Frames(2);
    EXPECT_FLOAT_EQ(mixer->Params(1)->lowpassGainHF, 1.0f);
}

TEST(LowPassMapping, FollowsTheMeasuredCurve) {
    // Monotonic, clamped at both ends, and through the measured points.
    float last = 0.0f;
    for (float hz = 50.0f; hz < 30000.0f; hz *= 1.1f) {
        const float g = LowPassGainHF(hz);
        EXPECT_GE(g, last) << hz;
        last = g;
    }
    EXPECT_FLOAT_EQ(LowPassGainHF(10.0f), 0.001f);
    EXPECT_FLOAT_EQ(LowPassGainHF(std::nanf("")), 0.001f);
    EXPECT_NEAR(LowPassGainHF(1164.0f), 0.05f, 1e-5f);
    EXPECT_FLOAT_EQ(LowPassGainHF(22000.0f), 1.0f);
    EXPECT_FLOAT_EQ(LowPassGainHF(40000.0f), 1.0f);
}

TEST_F(NullMixerSources, RunsOnUnscaledTimeAndRefusesRunawayVoices) {
    Time::timeScale = 0.0f;  // the game is paused; its menu music is not
    auto* s = MakeSource(second);
    s->Play();
    Frames(11);
    EXPECT_NEAR(s->time(), 0.2, 1e-4);
    Time::timeScale = 1.0f;

    LogCapture cap;
    for (int i = 0; i < 80; ++i) s->PlayOneShot(second);
    EXPECT_EQ(mixer->VoiceCount(), Mixer::kMaxVoices);
    EXPECT_TRUE(cap.ContainsSubstring("too many sounds"));
}

TEST(AudioInstall, FallsBackToSilenceWhenThereIsNoDevice) {
    Engine::Get().Reset();
    LogCapture cap;
    InstallAudio(false, [](std::string* why) -> std::unique_ptr<Mixer> {
        *why = "no device";
        return nullptr;
    });
    ASSERT_TRUE(AudioModule::Current());
    EXPECT_FALSE(AudioModule::Current()->audible());
    EXPECT_TRUE(cap.Contains("sound: no device, silent mixer"));
    // The game plays on: sources still run their state machine.
    auto* s = SceneObject::Create("S")->AddComponent<AudioSource>();
    s->clip = test::SineClip(440, 0.1);
    s->Play();
    EXPECT_TRUE(s->isPlaying());
    ShutdownAudio();
    EXPECT_FALSE(AudioModule::Current());
    EXPECT_FALSE(s->isPlaying());
    s->Play();  // no module any more: a warning, no crash
    EXPECT_TRUE(cap.ContainsSubstring("no audio module is installed"));
    Engine::Get().Reset();
}

TEST_F(NullMixerSources, BackgroundSilencesTheMixAndComingBackRestoresIt) {
    AudioListener::volume = 0.8f;
    Frames(1);
    EXPECT_FLOAT_EQ(mixer->masterGain(), 0.8f);
    Engine::Get().SendApplicationPause(true);
    Frames(1);
    EXPECT_FLOAT_EQ(mixer->masterGain(), 0.0f);
    Engine::Get().SendApplicationPause(false);
    Frames(1);
    EXPECT_FLOAT_EQ(mixer->masterGain(), 0.8f);
    AudioListener::volume = 1.0f;
}
