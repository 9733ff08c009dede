// The game's audio glue and the settings screen on the null mixer: track transitions, the collect
// chain, button clicks, the settings screen, and the scene's music stand-ins.
#include <cmath>

#include <nlohmann/json.hpp>

#include "tests/game/SceneWorld.h"
#include "game/audio/GameAudioIntegration.h"
#include "game/audio/AudioManager.h"
#include "game/audio/AudioSettingsUI.h"
#include "platform/audio/AudioLowPassFilter.h"
#include "platform/audio/AudioModule.h"
#include "platform/audio/AudioSource.h"
#include "platform/audio/NullMixer.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"
#include "game/scene/GameAudio.h"

using namespace gametest;

namespace {

// Builds a silent 16-bit clip at 44100 Hz. The frame count is truncated to a whole number and
// multiplied by the channels for the sample buffer: 0.4 s in mono is 17640 samples, 20 s in stereo
// is 882000 frames and 1764000 samples.
vq::AudioClipPtr Clip(const std::string& name, float seconds, int channels = 1) {
    const auto frames = static_cast<std::size_t>(seconds * 44100.0f);
    return vq::AudioClip::FromInt16(name, channels, 44100, std::vector<std::int16_t>(frames * channels, 0));
}

// The reference cast throws std::bad_cast when the current mixer is of another kind, so a test
// must have called InstallAudio(true) before it uses this.
vq::NullMixer& Mixer() { return dynamic_cast<vq::NullMixer&>(vq::AudioModule::Current()->mixer()); }

// Takes the highest voice id that still has parameters as the newest sound, which relies on ids
// rising with each voice. The scan goes on past gaps and stops at 4095. With no voice found it
// gives -1, which matches none of the expected pitches.
float LatestVoicePitch() {
    vq::VoiceId latest = 0;
    for (vq::VoiceId id = 1; id < 4096; ++id)
        if (Mixer().Params(id)) latest = id;
    const vq::VoiceParams* p = Mixer().Params(latest);
    return p ? p->pitch : -1.0f;
}

}  // namespace

// A bare run manager (no panels, no ship) and the audio objects, so that the menu flag can be
// driven directly.
class AudioIntegrationWorld : public World {
protected:
    // Audio is installed before the components are made, and the manager gets its clips before
    // EndBuild and the first steps, so its start-up finds a menu track to play.
    void SetUp() override {
        World::SetUp();
        vq::InstallAudio(true);
        vq::Engine::Get().BeginBuild();
        gm = vq::SceneObject::Create("GameManager")->AddComponent<GameManager>();
        auto* obj = vq::SceneObject::Create("AudioManager");
        audio = obj->AddComponent<AudioManager>();
        audio->menuMusic = menu;
        audio->gameMusic = run;
        audio->collectSound = Clip("collect", 0.4f);
        glue = obj->AddComponent<GameAudioIntegration>();
        vq::Engine::Get().EndBuild();
        StepSeconds(0.2);  // past the start-up checks of both
    }
    GameManager* gm = nullptr;
    AudioManager* audio = nullptr;
    GameAudioIntegration* glue = nullptr;
    // Both tracks last 20 s, longer than any test on this fixture steps, so a track never runs out
    // in the middle of a transition.
    vq::AudioClipPtr menu = Clip("menu", 20.0f, 2), run = Clip("run", 20.0f, 2);
};

// Leaving the menu has a delay of 0.5 s and returning to it one of 2 s. Each is checked just
// before and just after it ends.
TEST_F(AudioIntegrationWorld, LeavingAndReturningToTheMenuChangeTracksAfterTheirDelays) {
    ASSERT_TRUE(gm->isInMenu);
    EXPECT_EQ(audio->currentMusic(), menu);
    gm->isInMenu = false;
    Step();
    EXPECT_FALSE(glue->GetWasInMenu());
    // With the single step above this is still short of 0.5 s; the next 0.1 s goes past it.
    StepSeconds(0.45);
    EXPECT_EQ(audio->currentMusic(), menu);
    StepSeconds(0.1);
    // currentMusic() names the requested track at once, while the source keeps the old clip until
    // the fade-out ends. The two differ on purpose during a fade.
    EXPECT_EQ(audio->currentMusic(), run);
    // The menu track still plays, so the change fades: out for 1 s, then the run track comes in.
    EXPECT_EQ(audio->GetMusicSource()->clip, menu);
    EXPECT_LT(audio->GetMusicSource()->volume, 0.7f);
    // About 0.05 s of the fade has already passed, so one more second takes it beyond the 1 s
    // fade-out and the source has changed clips.
    StepSeconds(1.0);
    EXPECT_EQ(audio->GetMusicSource()->clip, run);

    gm->isInMenu = true;
    Step();
    StepSeconds(1.9);
    EXPECT_EQ(audio->currentMusic(), run);
    // About 2.05 s after the return to the menu, just past the 2 s delay.
    StepSeconds(0.15);
    EXPECT_EQ(audio->currentMusic(), menu);
}

TEST_F(AudioIntegrationWorld, TheRunBendsTheMusicPitchAndTheMenuTrackReturnsToNormalPitch) {
    gm->isInMenu = false;
    auto* ship = vq::SceneObject::Create("Ship");
    ship->tag = "Player";
    auto* pc = ship->AddComponent<PlayerController>();
    // The controller is disabled so that it does not run by itself; the glue only has to read the
    // forwardSpeed set below.
    pc->SetEnabled(false);
    pc->forwardSpeed = 30.0f;
    glue->playerController = pc;
    // Long enough for the 0.5 s delay, the change of track and the pitch to settle near 1.2 for a
    // speed of 30.
    StepSeconds(5.0);
    EXPECT_NEAR(audio->GetMusicSource()->pitch, 1.2f, 0.01f);
    gm->isInMenu = true;
    StepSeconds(2.0 + 1.05);  // the delay, then the fade-out half
    EXPECT_EQ(audio->GetMusicSource()->clip, menu);
    // The pitch has to be back at 1 when the menu clip goes in, or the menu track would play at
    // the speed of the run.
    EXPECT_FLOAT_EQ(audio->GetMusicSource()->pitch, 1.0f);
}

TEST_F(AudioIntegrationWorld, CollectChainRisesAndRestartsAfterAPause) {
    // The pitch is 1 plus 0.1 for each collect in the chain, so the first collect already sounds
    // at 1.1.
    const float expected[] = {1.1f, 1.2f, 1.3f};
    for (float pitch : expected) {
        glue->OnCollectItem();
        EXPECT_NEAR(LatestVoicePitch(), pitch, 1e-5f);
        // A gap of 0.5 s keeps the chain alive; together with the 1 s after the loop it becomes
        // the pause that ends it.
        StepSeconds(0.5);
    }
    StepSeconds(1.0);  // 1.5 s since the last collect
    // The count is back at 0 before another collect arrives, so the next one starts again at 1.1
    // and not at 1.4.
    EXPECT_EQ(glue->GetCollectCombo(), 0);
    glue->OnCollectItem();
    EXPECT_NEAR(LatestVoicePitch(), 1.1f, 1e-5f);
}

// The power-up name is matched exactly: the lower-case spelling with a space adds no filter. It is
// tried first, because the filter from the right name would hide a wrong match.
TEST_F(AudioIntegrationWorld, PowerupHooksMuffleOnlyForASpeedBoost) {
    vq::SceneObject* musicObj = audio->GetMusicSource()->gameObject();
    glue->OnPowerupCollected("speed boost");
    EXPECT_EQ(musicObj->GetComponent<vq::AudioLowPassFilter>(), nullptr);
    glue->OnPowerupCollected("SpeedBoost");
    EXPECT_NE(musicObj->GetComponent<vq::AudioLowPassFilter>(), nullptr);

    // Death: the explosion at the spot and the music fading out over 2 s.
    audio->explosionSound = Clip("boom", 1.0f);
    glue->OnPlayerDeath({0, 0, 10});
    EXPECT_NE(vq::SceneObject::Find("TempAudio"), nullptr);
    // Just past the 2 s fade, after which the source must have stopped and not merely be playing
    // at volume 0.
    StepSeconds(2.1);
    EXPECT_FALSE(audio->IsMusicPlaying());
}

TEST_F(AudioIntegrationWorld, HooksWithoutAManagerDoNothing) {
    // The glue sits on the same object as the manager, so both fixture pointers are dead after the
    // step and a new glue is made below.
    vq::Destroy(audio->gameObject());
    Step();
    ASSERT_FALSE(AudioManager::Instance);
    auto* other = vq::SceneObject::Create("Glue")->AddComponent<GameAudioIntegration>();
    other->OnCollectItem();
    other->OnPlayerJump();
    other->PlayButtonClick();
    other->OnPlayerDeath({0, 0, 0});
    other->OnGamePaused();
    Step(2);
    // The death hook creates TempAudio when a manager exists, so its absence shows that the hook
    // ended early.
    EXPECT_EQ(vq::SceneObject::Find("TempAudio"), nullptr);
}

// The real scene, headless.
class GameAudioScene : public SceneWorld {
protected:
    // The null mixer goes in before a test calls Load(), so the scene starts up on a device that
    // is not audible.
    void SetUp() override {
        SceneWorld::SetUp();
        vq::InstallAudio(true);
    }
    static AudioSettingsUI* Screen() {
        return vq::FindObjectOfType<AudioSettingsUI>(true);
    }
};

TEST_F(GameAudioScene, TheSceneAssignsEveryClipAndHeadlessPlaysTheStandIns) {
    Load();
    Step(2);
    auto audio = AudioManager::Instance;
    ASSERT_TRUE(audio);
    for (const auto& name : audio->SoundNames()) EXPECT_TRUE(audio->FindSound(name)) << name;
    ASSERT_TRUE(audio->menuMusic && audio->gameMusic && audio->bossMusic);
    // No audible device: nothing is rendered, the menu "track" is its silent stand-in (unless an
    // earlier test in this process rendered the real one).
    EXPECT_EQ(audio->currentMusic(), audio->menuMusic);
    EXPECT_EQ(audio->menuMusic->name(), "menuMusic");
    if (!scene::MusicLibrary::Shared().Ready("menuMusic")) {
        EXPECT_LT(audio->menuMusic->length(), 0.2f);
    }
    EXPECT_TRUE(audio->IsMusicPlaying());
    auto* loader = audio->GetComponent<scene::MusicTrackLoader>();
    ASSERT_NE(loader, nullptr);
    EXPECT_FALSE(loader->renderTracks);
    // Remembered and compared at the end instead of expecting false, because an earlier test may
    // already have requested the track.
    const bool renderedBefore = scene::MusicLibrary::Shared().Requested("gameMusic");

    // The run: the run track 0.5 s after leaving the menu.
    Press("PlayButton");
    StepSeconds(0.6);
    EXPECT_EQ(audio->currentMusic(), audio->gameMusic);
    const auto state = nlohmann::json::parse(scene::RunStateJson());
    EXPECT_EQ(state["music"], "gameMusic");
    EXPECT_FLOAT_EQ(state["musicVolume"].get<float>(), 0.7f);
    EXPECT_EQ(state["sfxVolume"], 1.0);
    EXPECT_EQ(state["muteMusic"], false);
    EXPECT_EQ(state["muteSFX"], false);
    EXPECT_TRUE(state.contains("musicPitch"));
    // Still nothing asked of the renderer.
    EXPECT_EQ(scene::MusicLibrary::Shared().Requested("gameMusic"), renderedBefore);
}

TEST_F(GameAudioScene, AButtonInactiveAtStartClicksOnceShown) {
    Load();
    auto audio = AudioManager::Instance;
    ASSERT_TRUE(audio);
    vq::SceneObject* close = vq::SceneObject::Find("SettingsCloseButton");
    EXPECT_EQ(close, nullptr);  // inside the hidden settings panel
    Press("SettingsButton");
    Step();
    // Counted after the settings button was pressed, so that its own click is not included in the
    // one expected below.
    const int before = audio->GetUiSource()->oneShotCount();
    Press("SettingsCloseButton");
    EXPECT_EQ(audio->GetUiSource()->oneShotCount(), before + 1);
    EXPECT_EQ(vq::SceneObject::Find("SettingsPanel"), nullptr);
}

TEST_F(GameAudioScene, ShowingTheSettingsWritesNothingAndShowsTheStoredValues) {
    vq::Prefs::SetFloat("MusicVolume", 0.35f);
    // 0.125 is exact in binary, so the percentage is a true tie at 12.5 and the rounding rule
    // decides the text.
    vq::Prefs::SetFloat("SFXVolume", 0.125f);
    vq::Prefs::Save();
    const auto file = vq::Prefs::FilePath();
    Load();
    // Removed after loading and before the screen opens: any write caused by showing the values
    // would bring the file back.
    std::filesystem::remove(file);
    Press("SettingsButton");
    Step(3);
    AudioSettingsUI* screen = Screen();
    ASSERT_NE(screen, nullptr);
    EXPECT_FLOAT_EQ(screen->musicSlider->value(), 0.35f);
    EXPECT_EQ(screen->musicVolumeText->text, "35%");
    EXPECT_EQ(screen->sfxVolumeText->text, "12%");  // 12.5 goes to the even neighbour
    EXPECT_TRUE(screen->musicToggle->isOn());
    EXPECT_TRUE(screen->musicSlider->interactable);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(GameAudioScene, SwitchesMuteStoreAndLockTheirSliders) {
    Load();
    Press("SettingsButton");
    Step(2);
    AudioSettingsUI* screen = Screen();
    ASSERT_NE(screen, nullptr);
    auto audio = AudioManager::Instance;

    // The switch is on when music is audible, so turning it off stores MuteMusic as 1.
    screen->musicToggle->SetIsOn(false);
    EXPECT_TRUE(audio->muteMusic);
    EXPECT_EQ(StoredIntOnDisk("MuteMusic"), 1);
    EXPECT_FALSE(screen->musicSlider->interactable);
    EXPECT_FLOAT_EQ(audio->GetMusicSource()->volume, 0.0f);
    screen->musicToggle->SetIsOn(true);
    EXPECT_FALSE(audio->muteMusic);
    EXPECT_TRUE(screen->musicSlider->interactable);
    // Muting silences only the source. The chosen volume is kept, so 0.7 returns when the switch
    // goes back on.
    EXPECT_FLOAT_EQ(audio->GetMusicSource()->volume, 0.7f);

    // Effects muted: the slider stores a new volume without making effects audible, and the test
    // button stays silent.
    screen->sfxToggle->SetIsOn(false);
    // The run manager's collect and explosion sounds are effects too.
    ASSERT_TRUE(GameManager::Instance->GetAudioSource());
    EXPECT_FLOAT_EQ(GameManager::Instance->GetAudioSource()->volume, 0.0f);
    screen->SetSFXVolume(0.4f);
    EXPECT_FLOAT_EQ(audio->sfxVolume, 0.4f);
    EXPECT_FLOAT_EQ(vq::Prefs::GetFloat("SFXVolume", -1), 0.4f);
    EXPECT_EQ(screen->sfxVolumeText->text, "40%");
    EXPECT_FLOAT_EQ(audio->GetSfxSource()->volume, 0.0f);
    const int shots = audio->GetSfxSource()->oneShotCount();
    screen->testSFXButton->Press();
    EXPECT_EQ(audio->GetSfxSource()->oneShotCount(), shots);

    // Everything muted already: MuteAll changes and stores nothing.
    screen->MuteAll();
    ASSERT_TRUE(audio->muteMusic && audio->muteSFX);
    const auto file = vq::Prefs::FilePath();
    // Pending writes go out before the file is removed; otherwise a late one could recreate it and
    // look like a write by the second MuteAll.
    vq::Prefs::Flush();
    std::filesystem::remove(file);
    screen->MuteAll();
    vq::Prefs::Flush();
    EXPECT_TRUE(audio->muteMusic && audio->muteSFX);
    EXPECT_FALSE(std::filesystem::exists(file));
    screen->UnmuteAll();
    EXPECT_FALSE(audio->muteMusic || audio->muteSFX);
    // The 0.4 set while effects were muted takes effect now, on the run manager's source too.
    EXPECT_FLOAT_EQ(GameManager::Instance->GetAudioSource()->volume, 0.4f);
    EXPECT_TRUE(screen->sfxSlider->interactable);
    screen->testSFXButton->Press();
    EXPECT_EQ(audio->GetSfxSource()->oneShotCount(), shots + 1);
}

TEST_F(GameAudioScene, TheMusicTestButtonPlaysTheMenuTrackWithoutAFade) {
    Load();
    auto audio = AudioManager::Instance;
    Press("SettingsButton");
    Step(2);
    // Puts the run track on the source first, so that the button has a track to replace.
    audio->PlayMusic(audio->gameMusic, false);
    Step();
    Press("TestMusicButton");
    // Checked without a step in between: with a fade the source would still hold the run track
    // here.
    EXPECT_EQ(audio->GetMusicSource()->clip, audio->menuMusic);
    EXPECT_FLOAT_EQ(audio->GetMusicSource()->volume, 0.7f);
}
