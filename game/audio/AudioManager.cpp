/*
 * Runs the game's sound through three sources: music, effects and interface. Awake claims the
 * single Instance, makes whatever sources are missing, fills the name table and then loads the
 * stored settings, which write their volumes into those sources. Music requests pass through
 * PlayMusic, which either cuts at once or hands over to the FadeMusic routine, while effects are
 * one-shots that are dropped when muted. Each volume or mute change is applied and then saved to
 * the preferences.
 */
#include "game/audio/AudioManager.h"
#include "game/run/RunEvents.h"

#include <algorithm>

#include "game/run/GameManager.h"
#include "platform/audio/AudioLowPassFilter.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Log.h"
#include "platform/core/Time.h"
#include "platform/storage/Prefs.h"

namespace {
// Turns playOnAwake off, so a new source stays silent until the manager plays something on it.
vq::AudioSource* NewSource(vq::SceneObject* parent, const char* name) {
    auto* obj = vq::SceneObject::Create(name);
    obj->transform().SetParent(&parent->transform(), false);
    auto* s = obj->AddComponent<vq::AudioSource>();
    s->playOnAwake = false;
    return s;
}
}  // namespace

void AudioManager::Awake() {
    // A second manager destroys its own object and returns here, before it makes sources or
    // subscribes to run events. OnDestroy and Start make the same identity test, so the duplicate
    // can neither clear Instance nor start music.
    if (Instance && Instance.Get() != this) {
        vq::Destroy(gameObject());
        return;
    }
    Instance = this;
    SetupAudioSources();
    BuildSoundDictionary();
    // Must come after SetupAudioSources, because it ends in ApplyVolumes, which skips sources that
    // do not exist yet.
    LoadAudioSettings();
    RunEvents::Get().difficultyUp.Subscribe(this, [this](const DifficultyUp&) { PlaySound("powerup", 1.0f); });
}

void AudioManager::Start() {
    if (Instance.Get() != this) return;
    StartRoutine(InitialMusicSetup());
}

void AudioManager::OnDestroy() {
    if (Instance.Get() == this) Instance.Reset();
}

// Only stores the references. SetupAudioSources fills just the empty ones, so sources have to be
// handed over before Awake to be used in place of created ones. A music source given here keeps
// its own loop flag, since only a created one has it set.
void AudioManager::UseSources(vq::AudioSource* music, vq::AudioSource* sfx, vq::AudioSource* ui) {
    musicSource = music;
    sfxSource = sfx;
    uiSource = ui;
}

void AudioManager::SetupAudioSources() {
    if (!musicSource) {
        auto* s = NewSource(gameObject(), "Music Source");
        s->loop = true;
        s->volume = musicVolume;
        musicSource = s;
    }
    if (!sfxSource) {
        auto* s = NewSource(gameObject(), "SFX Source");
        s->volume = sfxVolume;
        sfxSource = s;
    }
    if (!uiSource) {
        auto* s = NewSource(gameObject(), "UI Source");
        s->volume = sfxVolume;
        uiSource = s;
    }
}

// Copies the clip pointers as they are at this moment, so a clip field assigned later is not found
// by name until the table is built again.
void AudioManager::BuildSoundDictionary() {
    const std::pair<const char*, const vq::AudioClipPtr*> entries[] = {
        {"collect", &collectSound},     {"jump", &jumpSound},         {"land", &landSound},
        {"powerup", &powerupSound},     {"shieldHit", &shieldHitSound}, {"explosion", &explosionSound},
        {"click", &clickSound},         {"hover", &hoverSound},       {"ShieldsDown", &ShieldsDown},
        {"ShieldsUp", &ShieldsUp},      {"ShieldsBoost", &ShieldsBoost},
    };
    soundDictionary.clear();
    soundNames_.clear();
    for (const auto& [name, clip] : entries) {
        soundDictionary[name] = *clip;
        soundNames_.emplace_back(name);
    }
}

vq::AudioClipPtr AudioManager::FindSound(const std::string& soundName) const {
    auto it = soundDictionary.find(soundName);
    return it == soundDictionary.end() ? nullptr : it->second;
}

void AudioManager::LoadAudioSettings() {
    musicVolume = vq::Prefs::GetFloat("MusicVolume", 0.7f);
    sfxVolume = vq::Prefs::GetFloat("SFXVolume", 1.0f);
    // Only a stored 1 counts as muted; any other number reads as not muted.
    muteMusic = vq::Prefs::GetInt("MuteMusic", 0) == 1;
    muteSFX = vq::Prefs::GetInt("MuteSFX", 0) == 1;
    ApplyVolumes();
}

void AudioManager::ApplyVolumes() {
    if (musicSource) musicSource->volume = MusicTargetVolume();
    ApplyEffectVolume();
}

// Brings all effect sources to one volume, zero when muted. A registered source that has since
// been destroyed tests false and is passed over.
void AudioManager::ApplyEffectVolume() {
    const float fx = muteSFX ? 0.0f : sfxVolume;
    if (sfxSource) sfxSource->volume = fx;
    if (uiSource) uiSource->volume = fx;
    for (const auto& s : effectSources_)
        if (s) s->volume = fx;
}

void AudioManager::AddEffectSource(vq::AudioSource* source) {
    if (!source) return;
    effectSources_.emplace_back(source);
    // Set at once, as the source would otherwise keep its own volume until the next settings
    // change.
    source->volume = muteSFX ? 0.0f : sfxVolume;
}

void AudioManager::SaveAudioSettings() {
    vq::Prefs::SetFloat("MusicVolume", musicVolume);
    vq::Prefs::SetFloat("SFXVolume", sfxVolume);
    vq::Prefs::SetInt("MuteMusic", muteMusic ? 1 : 0);
    vq::Prefs::SetInt("MuteSFX", muteSFX ? 1 : 0);
    vq::Prefs::Save();
}

// Chooses the first track one frame after Start, by the game manager's menu state. If that state's
// clip is empty nothing plays; the menu track is the fallback only when there is no game manager.
vq::Routine AudioManager::InitialMusicSetup() {
    co_await vq::NextFrame();
    if (auto gm = GameManager::Instance) {
        if (gm->isInMenu && menuMusic)
            PlayMusic(menuMusic, false);
        else if (!gm->isInMenu && gameMusic)
            PlayMusic(gameMusic, false);
    } else if (menuMusic) {
        PlayMusic(menuMusic, false);
    }
}

const vq::AudioClipPtr& AudioManager::Resolve(const vq::AudioClipPtr& clip) const {
    if (!clip) return clip;
    auto it = replaced_.find(clip);
    return it == replaced_.end() ? clip : it->second;
}

void AudioManager::PlayMusic(const vq::AudioClipPtr& requested, bool fade) {
    const vq::AudioClipPtr clip = Resolve(requested);
    if (!clip || !musicSource) return;
    // currentMusic_ already names the incoming track while a fade runs, so asking again for that
    // track leaves the fade undisturbed.
    if (clip == currentMusic_ && musicSource->isPlaying()) return;
    // A fade still under way is stopped first; otherwise it would go on writing the volume and
    // later put its own clip on the source.
    if (currentMusicFade) {
        StopRoutine(currentMusicFade);
        currentMusicFade = {};
    }
    currentMusic_ = clip;
    if (fade && musicSource->isPlaying()) {
        currentMusicFade = StartRoutine(FadeMusic(clip));
        return;
    }
    // The menu track after a run starts at the normal pitch; a run track takes over the pitch the
    // speed sets anyway.
    if (clip == menuMusic) musicSource->pitch = originalMusicPitch;
    musicSource->clip = clip;
    // Needed even for the same settings, because a stopped fade or a finished fade-out may have
    // left the volume low or at zero.
    musicSource->volume = MusicTargetVolume();
    musicSource->Play();
}

// Fades the old track out over half of musicFadeTime, swaps clips, then fades the new one in over
// the other half. With 2 seconds each half lasts 1 second: from 0.7, a first frame of 0.25 s gives
// 0.7 * 0.75 = 0.525. With a time of zero both loops are skipped and the change is a plain cut.
vq::Routine AudioManager::FadeMusic(vq::AudioClipPtr newClip) {
    const float half = musicFadeTime * 0.5f;
    float start = musicSource ? musicSource->volume : 0.0f;
    float elapsed = 0.0f;
    while (elapsed < half) {
        elapsed += vq::Time::deltaTime;
        // The source is tested again in every step, since it may be destroyed while the routine
        // waits for the next frame.
        if (!musicSource) co_return;
        musicSource->volume = start * (1.0f - std::clamp(elapsed / half, 0.0f, 1.0f));
        co_await vq::NextFrame();
    }
    if (!musicSource) co_return;
    musicSource->Stop();
    // ReplaceMusicClip may have run during the fade-out, and it cannot reach this routine's own
    // copy of the clip, so the replacement is looked up again.
    newClip = Resolve(newClip);
    if (newClip == menuMusic) musicSource->pitch = originalMusicPitch;
    musicSource->clip = newClip;
    musicSource->Play();
    elapsed = 0.0f;
    while (elapsed < half) {
        elapsed += vq::Time::deltaTime;
        if (!musicSource) co_return;
        // The target is read anew each frame, so a volume or mute change made during the fade-in
        // takes effect in it.
        musicSource->volume = MusicTargetVolume() * std::clamp(elapsed / half, 0.0f, 1.0f);
        co_await vq::NextFrame();
    }
    if (musicSource) musicSource->volume = MusicTargetVolume();
}

// currentMusic_ is kept after a stop. PlayMusic also asks whether the source is playing, so the
// same track can be started again.
void AudioManager::StopMusic(bool fade) {
    if (fade) {
        StartRoutine(FadeOutMusic());
        return;
    }
    if (musicSource) musicSource->Stop();
}

vq::Routine AudioManager::FadeOutMusic() {
    if (!musicSource) co_return;
    const float start = musicSource->volume;
    float elapsed = 0.0f;
    while (elapsed < musicFadeTime) {
        elapsed += vq::Time::deltaTime;
        if (!musicSource) co_return;
        musicSource->volume = start * (1.0f - std::clamp(elapsed / musicFadeTime, 0.0f, 1.0f));
        co_await vq::NextFrame();
    }
    if (musicSource) musicSource->Stop();
}

void AudioManager::PlaySound(const std::string& soundName, float volumeScale) {
    // Tested before the lookup, so a muted game logs no warning for missing sounds. When not
    // muted, an unknown name and a name without a clip both warn.
    if (muteSFX) return;
    vq::AudioClipPtr clip = FindSound(soundName);
    if (!clip) {
        vq::Log::Warning("Sound '" + soundName + "' not found!");
        return;
    }
    if (sfxSource) sfxSource->PlayOneShot(clip, volumeScale);
}

void AudioManager::PlaySound(const vq::AudioClipPtr& clip, float volumeScale) {
    if (muteSFX || !clip || !sfxSource) return;
    sfxSource->PlayOneShot(clip, volumeScale);
}

// Uses the interface source, so the pitch changes PlayCollectSequence makes on the effects source
// do not touch it.
void AudioManager::PlayUISound(const vq::AudioClipPtr& clip, float volumeScale) {
    if (muteSFX || !clip || !uiSource) return;
    uiSource->PlayOneShot(clip, volumeScale);
}

void AudioManager::PlaySoundAtPosition(const vq::AudioClipPtr& clip, const vq::Vector3& position, float volumeScale) {
    if (muteSFX || !clip) return;
    auto* obj = vq::SceneObject::Create("TempAudio");
    obj->transform().SetPosition(position);
    auto* s = obj->AddComponent<vq::AudioSource>();
    s->playOnAwake = false;
    s->clip = clip;
    // Set once for this sound: the temporary source is not registered in effectSources_, so later
    // volume or mute changes do not reach it.
    s->volume = sfxVolume * volumeScale;
    s->spatialBlend = 1.0f;
    s->Play();
    vq::Destroy(obj, clip->length());
}

// Moves the pitch part of the way to its target on each call. At speed 15 of 30, t is 0.5 and the
// target 0.9 + 0.3 * 0.5 = 1.05; with a frame of 0.02 s, k is 0.04, so a pitch of 1.0 becomes
// 1.002. Clamping k to 1 keeps a long frame from overshooting.
void AudioManager::UpdateMusicSpeed(float playerSpeed) {
    if (!enableDynamicMusic || !musicSource) return;
    const float t = std::clamp(playerSpeed / speedThreshold, 0.0f, 1.0f);
    const float target = lowSpeedPitch + (highSpeedPitch - lowSpeedPitch) * t;
    const float k = std::clamp(2.0f * vq::Time::deltaTime, 0.0f, 1.0f);
    musicSource->pitch += (target - musicSource->pitch) * k;
}

void AudioManager::SetMusicVolume(float volume) {
    musicVolume = std::clamp(volume, 0.0f, 1.0f);
    // While muted only the stored value changes; ToggleMusic applies it when the music is switched
    // on again.
    if (!muteMusic && musicSource) musicSource->volume = musicVolume;
    SaveAudioSettings();
}

void AudioManager::SetSFXVolume(float volume) {
    sfxVolume = std::clamp(volume, 0.0f, 1.0f);
    if (!muteSFX) ApplyEffectVolume();
    SaveAudioSettings();
}

void AudioManager::ToggleMusic() {
    muteMusic = !muteMusic;
    if (musicSource) musicSource->volume = MusicTargetVolume();
    SaveAudioSettings();
}

void AudioManager::ToggleSFX() {
    muteSFX = !muteSFX;
    ApplyEffectVolume();
    SaveAudioSettings();
}

bool AudioManager::IsMusicPlaying() const { return musicSource && musicSource->isPlaying(); }

void AudioManager::PauseMusic() {
    if (musicSource) musicSource->Pause();
}

void AudioManager::ResumeMusic() {
    if (musicSource) musicSource->UnPause();
}

void AudioManager::PlayCollectSequence(int comboCount) {
    if (!sfxSource) return;
    // A combo of 1 gives pitch 1.1, and 10 or more stays at 2.0. The pitch goes back to 1
    // afterwards because other effects share this source.
    sfxSource->pitch = std::clamp(1.0f + 0.1f * static_cast<float>(comboCount), 1.0f, 2.0f);
    PlaySound("collect", 1.0f);
    sfxSource->pitch = 1.0f;
}

void AudioManager::PlaySpeedBoostEffect() {
    if (!musicSource) return;
    vq::SceneObject* obj = musicSource->gameObject();
    // A boost during an active filter adds no second one, and the removal stays timed from the
    // first.
    if (obj->GetComponent<vq::AudioLowPassFilter>()) return;
    auto* filter = obj->AddComponent<vq::AudioLowPassFilter>();
    filter->cutoffFrequency = 5000.0f;
    StartRoutine(RemoveFilterAfterDelay(filter, 8.0f));
}

// Takes a Ref so that a filter destroyed during the wait, for instance with its object, is noticed
// and not destroyed twice.
vq::Routine AudioManager::RemoveFilterAfterDelay(vq::Ref<vq::AudioLowPassFilter> filter, float delay) {
    co_await vq::WaitSeconds(delay);
    if (filter) vq::Destroy(filter.Get());
}

void AudioManager::ReplaceMusicClip(const vq::AudioClipPtr& standIn, const vq::AudioClipPtr& track) {
    if (!standIn || !track || standIn == track) return;
    replaced_[standIn] = track;
    for (vq::AudioClipPtr* slot : {&menuMusic, &gameMusic, &bossMusic, &currentMusic_})
        if (*slot == standIn) *slot = track;
    if (musicSource && musicSource->clip == standIn) {
        // Both states are read before the clip is changed. A paused source is played and paused
        // again, which leaves the new track ready for ResumeMusic.
        const bool playing = musicSource->isPlaying();
        const bool paused = musicSource->isPaused();
        musicSource->clip = track;
        if (playing || paused) {
            musicSource->Play();
            if (paused) musicSource->Pause();
        }
    }
}
