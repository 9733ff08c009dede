// The audio manager on the null mixer: sources, the sound table, settings, music fades, one-shots,
// pitch and the speed-boost filter.
#include "tests/game/GameTestSupport.h"
#include "game/audio/AudioManager.h"
#include "platform/audio/AudioLowPassFilter.h"
#include "platform/audio/AudioModule.h"
#include "platform/audio/AudioSource.h"
#include "platform/audio/NullMixer.h"

using namespace gametest;

namespace {

// The clip is pure silence, because the tests look at volumes, pitches and positions, not at
// samples. The length sets the frame count and the channels multiply the samples: 20 s in stereo
// is 882000 frames and 1764000 samples.
vq::AudioClipPtr Clip(const std::string& name, float seconds, int channels = 1) {
    const auto frames = static_cast<std::size_t>(seconds * 44100.0f);
    return vq::AudioClip::FromInt16(name, channels, 44100, std::vector<std::int16_t>(frames * channels, 0));
}

}  // namespace

// Runs the manager on the null mixer, which is installed after the base set-up and before a test
// calls Make. The clips are members, so each test gets its own and can compare them by pointer.
class AudioWorld : public World {
protected:
    void SetUp() override {
        World::SetUp();
        vq::InstallAudio(true);
    }
    // The cast is to a reference, so a mixer of another type throws std::bad_cast here instead of
    // giving a null to follow.
    vq::NullMixer& Mixer() { return dynamic_cast<vq::NullMixer&>(vq::AudioModule::Current()->mixer()); }
    // The most recently started voice that still exists (0 when none).
    vq::VoiceId LatestVoice() {
        // Takes the highest id that still has parameters as the newest, which relies on ids being
        // handed out in rising order. Ids from 4096 up are not looked at.
        vq::VoiceId latest = 0;
        for (vq::VoiceId id = 1; id < 4096; ++id)
            if (Mixer().Params(id)) latest = id;
        return latest;
    }
    // As the scene builds it: the fields are set before the manager wakes.
    AudioManager* Make(const std::string& name = "AudioManager") {
        // Between BeginBuild and EndBuild the new manager stays asleep, so the sound table it
        // fills on waking sees these clips. After EndBuild its sources exist, and a test can use
        // them without stepping a frame.
        vq::Engine::Get().BeginBuild();
        auto* obj = vq::SceneObject::Create(name);
        auto* a = obj->AddComponent<AudioManager>();
        a->menuMusic = menu;
        a->gameMusic = run;
        a->collectSound = collect;
        a->jumpSound = jump;
        a->explosionSound = boom;
        vq::Engine::Get().EndBuild();
        return a;
    }
    // Twenty seconds outlasts the fades the tests run through. The 1.25 s of boom sets the
    // lifetime checked in the positional sound test.
    vq::AudioClipPtr menu = Clip("menu", 20.0f, 2), run = Clip("run", 20.0f, 2), collect = Clip("collect", 0.5f),
                     jump = Clip("jump", 0.3f), boom = Clip("boom", 1.25f);
};

TEST_F(AudioWorld, CreationMakesTheSourcesTheTableAndTheDefaultSettings) {
    AudioManager* a = Make();
    ASSERT_EQ(AudioManager::Instance.Get(), a);
    const auto music = a->GetMusicSource(), sfx = a->GetSfxSource(), ui = a->GetUiSource();
    ASSERT_TRUE(music && sfx && ui);
    EXPECT_EQ(music->gameObject()->name, "Music Source");
    EXPECT_EQ(sfx->gameObject()->name, "SFX Source");
    EXPECT_EQ(ui->gameObject()->name, "UI Source");
    for (const auto& s : {music, sfx, ui}) {
        EXPECT_EQ(s->transform().parent(), &a->transform());
        EXPECT_FALSE(s->playOnAwake);
    }
    EXPECT_TRUE(music->loop);
    EXPECT_FALSE(sfx->loop);
    EXPECT_FALSE(ui->loop);
    // Nothing stored: music at 0.7, effects at 1.0, nothing muted.
    EXPECT_FLOAT_EQ(a->musicVolume, 0.7f);
    EXPECT_FLOAT_EQ(music->volume, 0.7f);
    EXPECT_FLOAT_EQ(sfx->volume, 1.0f);
    EXPECT_FLOAT_EQ(ui->volume, 1.0f);
    EXPECT_FALSE(a->muteMusic);
    EXPECT_FALSE(a->muteSFX);

    // The comparison covers the order as well as the names. Every name is registered whether or
    // not it has a clip; Make supplies clips only for collect, jump and explosion.
    const std::vector<std::string> names = {"collect", "jump",  "land",        "powerup",   "shieldHit",   "explosion",
                                            "click",   "hover", "ShieldsDown", "ShieldsUp", "ShieldsBoost"};
    EXPECT_EQ(a->SoundNames(), names);
    EXPECT_EQ(a->FindSound("collect"), collect);
    EXPECT_EQ(a->FindSound("explosion"), boom);
    EXPECT_FALSE(a->FindSound("land"));     // registered without a clip
    EXPECT_FALSE(a->FindSound("Collect"));  // keys compare case-sensitively
}

TEST_F(AudioWorld, StoredSettingsAreReadAsTheyAreAndApplied) {
    // Stored before Make, because the manager reads its settings as it wakes. Nothing is clamped
    // on this path, unlike in the setters, so 1.4 reaches the effects source unchanged.
    vq::Prefs::SetFloat("MusicVolume", 0.35f);
    vq::Prefs::SetFloat("SFXVolume", 1.4f);  // out of range: used as read
    vq::Prefs::SetInt("MuteMusic", 1);
    vq::Prefs::SetInt("MuteSFX", 2);  // only 1 means muted
    AudioManager* a = Make();
    EXPECT_FLOAT_EQ(a->musicVolume, 0.35f);
    EXPECT_FLOAT_EQ(a->sfxVolume, 1.4f);
    EXPECT_TRUE(a->muteMusic);
    EXPECT_FALSE(a->muteSFX);
    // Muting shows only on the source: musicVolume still holds 0.35, so unmuting has a value to go
    // back to.
    EXPECT_FLOAT_EQ(a->GetMusicSource()->volume, 0.0f);
    EXPECT_FLOAT_EQ(a->GetSfxSource()->volume, 1.4f);
}

TEST_F(AudioWorld, ASecondManagerRemovesItselfAndASuppliedSourceIsKept) {
    AudioManager* first = Make();
    auto firstMusic = first->GetMusicSource();
    Make("Second");
    // The second manager is looked for only after a frame has run, so that its removal has taken
    // effect.
    Step();
    EXPECT_EQ(AudioManager::Instance.Get(), first);
    EXPECT_EQ(vq::SceneObject::Find("Second"), nullptr);
    EXPECT_EQ(first->GetMusicSource(), firstMusic);
    EXPECT_EQ(first->SoundNames().size(), 11u);

    // A manager whose scene data supplies a source leaves it as it is and creates only the others.
    vq::Engine::Get().Reset();
    vq::InstallAudio(true);
    vq::Engine::Get().BeginBuild();
    auto* obj = vq::SceneObject::Create("AudioManager");
    auto* own = vq::SceneObject::Create("My Music")->AddComponent<vq::AudioSource>();
    own->volume = 0.25f;
    own->loop = false;
    auto* a = obj->AddComponent<AudioManager>();
    // Has to come before EndBuild, since the manager fills in the missing sources when it wakes.
    // The two nulls leave the effects and interface sources for it to create.
    a->UseSources(own, nullptr, nullptr);
    vq::Engine::Get().EndBuild();
    EXPECT_EQ(a->GetMusicSource().Get(), own);
    // A music source the manager creates itself loops, so a loop still false shows that the
    // supplied one was not reconfigured.
    EXPECT_FALSE(own->loop);
    EXPECT_EQ(vq::SceneObject::Find("Music Source"), nullptr);
    EXPECT_NE(vq::SceneObject::Find("SFX Source"), nullptr);
}

// With no GameManager in the scene the manager chooses the menu track by itself. It starts at the
// full settings volume of 0.7, as there is no earlier track to fade from.
TEST_F(AudioWorld, InitialMusicIsTheMenuTrackWithoutARunManager) {
    AudioManager* a = Make();
    Step();  // Start: the routine waits one frame
    EXPECT_FALSE(a->IsMusicPlaying());
    Step();
    EXPECT_TRUE(a->IsMusicPlaying());
    EXPECT_EQ(a->currentMusic(), menu);
    EXPECT_FLOAT_EQ(a->GetMusicSource()->volume, 0.7f);
}

TEST_F(AudioWorld, PlayMusicRulesTheSameClipAndTheFade) {
    AudioManager* a = Make();
    auto music = a->GetMusicSource();
    // Nothing plays: the clip starts at once at the settings volume, no fade-in.
    a->PlayMusic(menu, true);
    EXPECT_TRUE(music->isPlaying());
    EXPECT_EQ(music->clip, menu);
    EXPECT_FLOAT_EQ(music->volume, 0.7f);
    StepSeconds(1.0);
    const float at = music->time();
    EXPECT_GT(at, 0.9f);
    // The same clip again: no restart, no fade.
    a->PlayMusic(menu, true);
    Step();
    EXPECT_GE(music->time(), at);
    EXPECT_FLOAT_EQ(music->volume, 0.7f);
    // An empty clip does nothing.
    a->PlayMusic(nullptr, true);
    EXPECT_EQ(a->currentMusic(), menu);

    // A track change: half a second in, the old track is at half volume; after 1 s the new one
    // starts and rises to the settings volume over another second.
    a->PlayMusic(run, true);
    // currentMusic names the requested track at once, while the source keeps the old clip until
    // the fade-out is over. The two differ for the first second of a change.
    EXPECT_EQ(a->currentMusic(), run);
    StepSeconds(0.5);
    EXPECT_EQ(music->clip, menu);
    EXPECT_NEAR(music->volume, 0.35f, 0.02f);
    // Now 1.05 s in, so the new track has risen for only 0.05 s: 0.7 × 0.05 = 0.035, well under
    // the limit of 0.1.
    StepSeconds(0.55);
    EXPECT_EQ(music->clip, run);
    EXPECT_TRUE(music->isPlaying());
    EXPECT_LT(music->volume, 0.1f);
    StepSeconds(0.5);
    // The rise has run for 0.05 + 0.5 = 0.55 s of its one second, which gives 0.385. The tolerance
    // absorbs the whole-frame steps.
    EXPECT_NEAR(music->volume, 0.7f * 0.55f, 0.03f);
    StepSeconds(0.6);
    EXPECT_FLOAT_EQ(music->volume, 0.7f);
}

TEST_F(AudioWorld, ASecondPlayMusicMidFadeStartsFromTheLoweredVolume) {
    AudioManager* a = Make();
    auto music = a->GetMusicSource();
    auto third = Clip("boss", 20.0f, 2);
    Step(2);  // the manager's own start-up has played the menu track
    a->PlayMusic(run, true);
    StepSeconds(0.5);
    const float lowered = music->volume;
    EXPECT_NEAR(lowered, 0.35f, 0.02f);
    // The first fade stops where it stands; the menu track still plays, so a new fade begins there.
    a->PlayMusic(third, true);
    EXPECT_EQ(a->currentMusic(), third);
    // The new fade takes its first step inside the PlayMusic call, so the volume is already a
    // little lower. One frame of 1/120 s takes off about 0.35 / 120 = 0.003, far less than the
    // 0.02 allowed; a jump back to 0.7 would fail.
    EXPECT_LT(music->volume, lowered);
    EXPECT_GT(music->volume, lowered - 0.02f);
    StepSeconds(0.5);
    // The new fade-out again takes a full second, but from the lowered volume: halfway it is at
    // about 0.175, not at 0.35.
    EXPECT_NEAR(music->volume, lowered * 0.5f, 0.02f);
    EXPECT_EQ(music->clip, menu);
    StepSeconds(0.6);
    // The run track never started: the stopped fade cannot swap it in.
    EXPECT_EQ(music->clip, third);
    StepSeconds(1.0);
    EXPECT_EQ(music->clip, third);
    EXPECT_FLOAT_EQ(music->volume, 0.7f);
}

TEST_F(AudioWorld, FadeInFollowsAVolumeChangedDuringTheFade) {
    AudioManager* a = Make();
    auto music = a->GetMusicSource();
    Step(2);
    a->PlayMusic(run, true);
    StepSeconds(1.5);
    // Falls half a second into the fade-in. The fade must end at the new 0.2; a target taken once
    // when the fade began would bring the volume back to 0.7.
    a->SetMusicVolume(0.2f);
    StepSeconds(0.7);
    EXPECT_FLOAT_EQ(music->volume, 0.2f);
}

TEST_F(AudioWorld, StopMusicFadesOutAndIsNotStoppedByPlayMusic) {
    AudioManager* a = Make();
    auto music = a->GetMusicSource();
    Step(2);
    // This fade lasts two seconds, twice the fade-out of a track change: half volume after 1 s,
    // and stopped by 2.1 s.
    a->StopMusic(true);
    StepSeconds(1.0);
    EXPECT_NEAR(music->volume, 0.35f, 0.02f);
    EXPECT_TRUE(music->isPlaying());
    StepSeconds(1.1);
    EXPECT_FALSE(music->isPlaying());
    EXPECT_FLOAT_EQ(music->volume, 0.0f);
    // The next PlayMusic starts at the settings volume again.
    a->PlayMusic(run, true);
    // The finished fade left the source at volume 0, so PlayMusic has to set the volume itself or
    // the new track would play unheard.
    EXPECT_TRUE(music->isPlaying());
    EXPECT_FLOAT_EQ(music->volume, 0.7f);

    // Without a fade the music stops within the call, so no frame is stepped before the check.
    a->StopMusic(false);
    EXPECT_FALSE(music->isPlaying());
}

TEST_F(AudioWorld, PauseKeepsThePositionAndResumeGoesOn) {
    AudioManager* a = Make();
    a->PlayMusic(menu, false);
    StepSeconds(1.0);
    a->PauseMusic();
    const float at = a->GetMusicSource()->time();
    // A full second passes while paused and the position must not move. A paused track also counts
    // as not playing.
    StepSeconds(1.0);
    EXPECT_FALSE(a->IsMusicPlaying());
    EXPECT_NEAR(a->GetMusicSource()->time(), at, 1e-4f);
    a->ResumeMusic();
    StepSeconds(0.5);
    EXPECT_TRUE(a->IsMusicPlaying());
    EXPECT_GT(a->GetMusicSource()->time(), at + 0.4f);
}

TEST_F(AudioWorld, PlaySoundByNameByClipAndOnTheInterfaceSource) {
    AudioManager* a = Make();
    vq::LogCapture cap;
    // An unknown name and a registered name without a clip give the same message, and neither
    // starts a voice.
    a->PlaySound("jmp");
    EXPECT_TRUE(cap.Contains("Sound 'jmp' not found!"));
    a->PlaySound("land");  // registered without a clip
    EXPECT_TRUE(cap.Contains("Sound 'land' not found!"));
    EXPECT_EQ(a->GetSfxSource()->oneShotCount(), 0);

    // The gain is the call's volume times that of the effects source, 0.5 × 1.0. No frame is
    // stepped in this test, so the started sounds do not run out and the counts only grow.
    a->PlaySound("jump", 0.5f);
    EXPECT_EQ(a->GetSfxSource()->oneShotCount(), 1);
    const vq::VoiceParams* p = Mixer().Params(LatestVoice());
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->gain, 0.5f);
    a->PlaySound(collect, 1.0f);
    EXPECT_EQ(a->GetSfxSource()->oneShotCount(), 2);
    a->PlayUISound(collect, 0.5f);
    EXPECT_EQ(a->GetUiSource()->oneShotCount(), 1);
    // Empty clips are ignored on both sources, so the counts stay at 2 and 1.
    a->PlaySound(vq::AudioClipPtr(), 1.0f);
    a->PlayUISound(vq::AudioClipPtr(), 1.0f);
    EXPECT_EQ(a->GetSfxSource()->oneShotCount(), 2);
    EXPECT_EQ(a->GetUiSource()->oneShotCount(), 1);

    // Effects muted: silent, and an unknown name is not even reported.
    a->ToggleSFX();
    cap.Clear();
    a->PlaySound("jmp");
    a->PlaySound("jump");
    a->PlaySound(collect);
    a->PlayUISound(collect);
    a->PlaySoundAtPosition(boom, {1, 2, 3});
    EXPECT_TRUE(cap.entries().empty());
    EXPECT_EQ(a->GetSfxSource()->oneShotCount(), 2);
    EXPECT_EQ(a->GetUiSource()->oneShotCount(), 1);
    // The mute is respected before the temporary object is made, so no silent TempAudio is left in
    // the scene.
    EXPECT_EQ(vq::SceneObject::Find("TempAudio"), nullptr);
}

TEST_F(AudioWorld, PositionalSoundsLiveOnATempObjectForTheClipsLength) {
    AudioManager* a = Make();
    a->SetSFXVolume(0.8f);
    a->PlaySoundAtPosition(boom, {4, 0, 30}, 0.5f);
    vq::SceneObject* temp = vq::SceneObject::Find("TempAudio");
    ASSERT_NE(temp, nullptr);
    // The object stands at the root, not under the manager, so its position is the world position
    // that was passed in.
    EXPECT_EQ(temp->transform().parent(), nullptr);
    EXPECT_EQ(temp->transform().position(), vq::Vector3(4, 0, 30));
    auto* s = temp->GetComponent<vq::AudioSource>();
    ASSERT_NE(s, nullptr);
    // The settings volume times the call's volume: 0.8 × 0.5 = 0.4.
    EXPECT_FLOAT_EQ(s->volume, 0.4f);
    EXPECT_FLOAT_EQ(s->spatialBlend, 1.0f);
    EXPECT_TRUE(s->isPlaying());
    // The clip lasts 1.25 s: the object is still there at 1.1 s and gone by 1.35 s.
    StepSeconds(1.1);
    EXPECT_NE(vq::SceneObject::Find("TempAudio"), nullptr);
    StepSeconds(0.25);
    EXPECT_EQ(vq::SceneObject::Find("TempAudio"), nullptr);
    a->PlaySoundAtPosition(nullptr, {0, 0, 0});
    EXPECT_EQ(vq::SceneObject::Find("TempAudio"), nullptr);
}

TEST_F(AudioWorld, SettersClampApplyAndStoreMuteKeepsTheVolume) {
    AudioManager* a = Make();
    auto music = a->GetMusicSource();
    // The setters clamp to 0 to 1 and store the clamped value: 1.5 becomes 1.0 and -0.2 becomes
    // 0.0. The default of -1 lies outside that range, so a value that was never stored would show.
    a->SetMusicVolume(1.5f);
    EXPECT_FLOAT_EQ(a->musicVolume, 1.0f);
    EXPECT_FLOAT_EQ(music->volume, 1.0f);
    EXPECT_FLOAT_EQ(vq::Prefs::GetFloat("MusicVolume", -1), 1.0f);
    a->SetSFXVolume(-0.2f);
    EXPECT_FLOAT_EQ(a->sfxVolume, 0.0f);
    EXPECT_FLOAT_EQ(a->GetSfxSource()->volume, 0.0f);
    EXPECT_FLOAT_EQ(a->GetUiSource()->volume, 0.0f);
    EXPECT_FLOAT_EQ(vq::Prefs::GetFloat("SFXVolume", -1), 0.0f);

    a->SetMusicVolume(0.6f);
    a->ToggleMusic();
    EXPECT_TRUE(a->muteMusic);
    EXPECT_FLOAT_EQ(music->volume, 0.0f);
    EXPECT_FLOAT_EQ(a->musicVolume, 0.6f);
    EXPECT_EQ(StoredIntOnDisk("MuteMusic"), 1);
    // While muted a new volume is stored but not heard.
    a->SetMusicVolume(0.4f);
    EXPECT_FLOAT_EQ(music->volume, 0.0f);
    // Unmuting applies the volume set during the mute, 0.4, not the 0.6 that was heard before it.
    a->ToggleMusic();
    EXPECT_FLOAT_EQ(music->volume, 0.4f);
    EXPECT_EQ(StoredIntOnDisk("MuteMusic"), 0);
    EXPECT_FLOAT_EQ(vq::Prefs::GetFloat("MusicVolume", -1), 0.4f);

    // The effects and interface sources share one volume and one mute, so both are checked after
    // each change.
    a->SetSFXVolume(0.9f);
    a->ToggleSFX();
    EXPECT_FLOAT_EQ(a->GetSfxSource()->volume, 0.0f);
    EXPECT_FLOAT_EQ(a->GetUiSource()->volume, 0.0f);
    a->ToggleSFX();
    EXPECT_FLOAT_EQ(a->GetSfxSource()->volume, 0.9f);
    EXPECT_FLOAT_EQ(a->GetUiSource()->volume, 0.9f);
    EXPECT_EQ(StoredIntOnDisk("MuteSFX"), 0);
}

// Muting only lowers the volume and does not pause. After 0.5 s heard and 1 s muted the position
// is near 1.5 s, and unmuting goes on from there.
TEST_F(AudioWorld, MutedMusicKeepsPlayingSilently) {
    AudioManager* a = Make();
    a->PlayMusic(menu, false);
    StepSeconds(0.5);
    a->ToggleMusic();
    StepSeconds(1.0);
    EXPECT_TRUE(a->IsMusicPlaying());
    EXPECT_GT(a->GetMusicSource()->time(), 1.4f);
    a->ToggleMusic();
    EXPECT_FLOAT_EQ(a->GetMusicSource()->volume, 0.7f);
}

TEST_F(AudioWorld, MusicPitchGlidesTowardTheTargetForTheSpeed) {
    AudioManager* a = Make();
    auto music = a->GetMusicSource();
    // The target runs in a straight line from 0.9 at speed 0 to 1.2 at speed 30, so 15 gives 0.9 +
    // 0.3 × 0.5 = 1.05. Speeds outside that range get the target of the nearer end.
    const std::pair<float, float> cases[] = {{0.0f, 0.9f}, {15.0f, 1.05f}, {30.0f, 1.2f}, {-5.0f, 0.9f}, {45.0f, 1.2f}};
    for (const auto& [speed, target] : cases) {
        Step();
        music->pitch = 1.0f;
        // One step covers 2 × frame time of the gap.
        a->UpdateMusicSpeed(speed);
        // At 120 frames a second one call closes 2/120 of the gap: for speed 0 the pitch goes from
        // 1.0 to about 0.9983.
        EXPECT_NEAR(music->pitch, 1.0f + (target - 1.0f) * (2.0f / 120.0f), 1e-5f) << speed;
        // Ten seconds of steps, each leaving 59/60 of the gap, bring the pitch far inside the
        // tolerance.
        for (int i = 0; i < 1200; ++i) {
            Step();
            a->UpdateMusicSpeed(speed);
        }
        EXPECT_NEAR(music->pitch, target, 1e-3f) << speed;
    }
    a->enableDynamicMusic = false;
    a->UpdateMusicSpeed(0.0f);
    // The last case left the pitch at 1.2. With the feature on, one call at speed 0 would lower it
    // by 0.3 / 60 = 0.005, more than the tolerance, so even a single step would be noticed.
    EXPECT_NEAR(music->pitch, 1.2f, 1e-3f);
}

TEST_F(AudioWorld, CollectPitchRisesWithTheChainAndTheSourceGoesBack) {
    AudioManager* a = Make();
    // Each item in the chain adds 0.1 to a pitch of 1, held between 1 and 2: 5 gives 1.5, 14 stays
    // at 2.0 and -3 at 1.0.
    const std::pair<int, float> cases[] = {{1, 1.1f}, {5, 1.5f}, {10, 2.0f}, {14, 2.0f}, {0, 1.0f}, {-3, 1.0f}};
    for (const auto& [count, pitch] : cases) {
        a->PlayCollectSequence(count);
        const vq::VoiceParams* p = Mixer().Params(LatestVoice());
        ASSERT_NE(p, nullptr);
        EXPECT_NEAR(p->pitch, pitch, 1e-5f) << count;
        // The started voice keeps the raised pitch while the source is back at 1 before the call
        // returns, so later effects on it are not raised too.
        EXPECT_FLOAT_EQ(a->GetSfxSource()->pitch, 1.0f);
    }
}

TEST_F(AudioWorld, ASecondSpeedBoostDoesNotExtendTheFilter) {
    AudioManager* a = Make();
    vq::SceneObject* musicObj = a->GetMusicSource()->gameObject();
    a->PlaySpeedBoostEffect();
    auto* filter = musicObj->GetComponent<vq::AudioLowPassFilter>();
    ASSERT_NE(filter, nullptr);
    EXPECT_FLOAT_EQ(filter->cutoffFrequency, 5000.0f);
    StepSeconds(4.0);
    a->PlaySpeedBoostEffect();
    // Counts the filters on the object, since a second boost could also go wrong by adding another
    // one beside the first.
    int filters = 0;
    for (auto* c : musicObj->GetComponents<vq::AudioLowPassFilter>()) filters += c ? 1 : 0;
    EXPECT_EQ(filters, 1);
    // The filter lasts 8 s from the first boost: it is there at 7.9 s and gone at 8.1 s. Had the
    // second boost at 4 s restarted the time, it would stay until 12 s.
    StepSeconds(3.9);
    EXPECT_NE(musicObj->GetComponent<vq::AudioLowPassFilter>(), nullptr);
    StepSeconds(0.2);
    EXPECT_EQ(musicObj->GetComponent<vq::AudioLowPassFilter>(), nullptr);
    // Afterwards a new boost muffles again.
    a->PlaySpeedBoostEffect();
    EXPECT_NE(musicObj->GetComponent<vq::AudioLowPassFilter>(), nullptr);
}

TEST_F(AudioWorld, AStandInTrackIsReplacedFromItsStartAtTheVolumeReached) {
    AudioManager* a = Make();
    auto music = a->GetMusicSource();
    auto standIn = Clip("gameMusic", 0.1f, 2), track = Clip("gameMusic", 30.0f, 2);
    a->gameMusic = standIn;
    Step(2);  // the menu track is playing
    a->PlayMusic(a->gameMusic, true);
    StepSeconds(0.5);
    // Finished while the menu track fades out: the swap a moment later takes the track itself.
    a->ReplaceMusicClip(standIn, track);
    EXPECT_EQ(a->gameMusic, track);
    EXPECT_EQ(a->currentMusic(), track);
    StepSeconds(0.6);
    EXPECT_EQ(music->clip, track);

    // Finished while the stand-in plays: the track starts from its beginning at the current volume.
    auto standIn2 = Clip("menuMusic", 0.1f, 2), track2 = Clip("menuMusic", 30.0f, 2);
    a->menuMusic = standIn2;
    a->PlayMusic(standIn2, false);
    StepSeconds(1.0);
    // Set on the source directly, to a value that differs from the settings volume of 0.7, so the
    // check below shows that the replacement leaves the volume alone.
    music->volume = 0.3f;
    a->ReplaceMusicClip(standIn2, track2);
    EXPECT_EQ(music->clip, track2);
    EXPECT_TRUE(music->isPlaying());
    EXPECT_FLOAT_EQ(music->volume, 0.3f);
    EXPECT_LT(music->time(), 0.01f);
    EXPECT_EQ(a->menuMusic, track2);
    // A request that still names the stand-in plays the track.
    a->PlayMusic(standIn2, false);
    EXPECT_EQ(a->currentMusic(), track2);
}
