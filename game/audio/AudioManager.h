#pragma once
// The one owner of all game sound: a looping music track changed with a fade, effects by name or by
// clip, interface sounds on a source of their own, positional sounds on short-lived "TempAudio"
// objects, a music pitch that follows the ship's speed, a rising collect pitch along a pickup chain,
// a low-pass muffle after a speed boost, and the player's volume and mute settings in the preference
// store. One per scene, published as AudioManager::Instance; it is rebuilt by every scene load.
#include <map>
#include <string>
#include <vector>

#include "platform/audio/AudioClip.h"
#include "platform/core/Engine.h"

namespace vq {
class AudioSource;
class AudioLowPassFilter;
}  // namespace vq

class AudioManager : public vq::Behaviour {
public:
    static inline vq::Ref<AudioManager> Instance;

    // "Music Tracks"
    vq::AudioClipPtr menuMusic;
    vq::AudioClipPtr gameMusic;
    vq::AudioClipPtr bossMusic;  // a third slot; nothing in the game plays it
    float musicVolume = 0.7f;    // replaced at creation by the stored setting
    float musicFadeTime = 2.0f;  // a fade-out; a track change takes as long, half out and half in

    // "Sound Effects"
    vq::AudioClipPtr collectSound, jumpSound, landSound, powerupSound, shieldHitSound, explosionSound, clickSound,
        hoverSound, ShieldsDown, ShieldsUp, ShieldsBoost;
    float sfxVolume = 1.0f;  // effects and interface sounds; replaced at creation by the stored setting

    // "Dynamic Audio"
    bool enableDynamicMusic = true;
    float lowSpeedPitch = 0.9f;
    float highSpeedPitch = 1.2f;
    float speedThreshold = 30.0f;

    // "Audio Settings" (replaced at creation by the stored settings)
    bool muteMusic = false;
    bool muteSFX = false;

    // The pitch the menu track goes back to when it starts again after a run.
    float originalMusicPitch = 1.0f;

    const vq::AudioClipPtr& currentMusic() const { return currentMusic_; }

    void PlayMusic(const vq::AudioClipPtr& clip, bool fade = true);
    void StopMusic(bool fade = true);
    void PlaySound(const std::string& soundName, float volumeScale = 1.0f);
    void PlaySound(const vq::AudioClipPtr& clip, float volumeScale = 1.0f);
    void PlayUISound(const vq::AudioClipPtr& clip, float volumeScale = 1.0f);
    void PlaySoundAtPosition(const vq::AudioClipPtr& clip, const vq::Vector3& position, float volumeScale = 1.0f);
    void UpdateMusicSpeed(float playerSpeed);
    void SetMusicVolume(float volume);
    void SetSFXVolume(float volume);
    void ToggleMusic();
    void ToggleSFX();
    bool IsMusicPlaying() const;
    void PauseMusic();
    void ResumeMusic();
    void PlayCollectSequence(int comboCount);
    void PlaySpeedBoostEffect();

    // Other behaviours' effect sources (the run manager's) that follow the effects volume and mute
    // setting like the manager's own, so that muting effects silences every effect.
    void AddEffectSource(vq::AudioSource* source);

    // Scene data may hand the manager its own sources; an empty one is created at creation.
    void UseSources(vq::AudioSource* music, vq::AudioSource* sfx, vq::AudioSource* ui);
    vq::Ref<vq::AudioSource> GetMusicSource() const { return musicSource; }
    vq::Ref<vq::AudioSource> GetSfxSource() const { return sfxSource; }
    vq::Ref<vq::AudioSource> GetUiSource() const { return uiSource; }
    // The clip a sound name stands for (empty for an unknown or unassigned name).
    vq::AudioClipPtr FindSound(const std::string& soundName) const;
    const std::vector<std::string>& SoundNames() const { return soundNames_; }

    // A track that was still rendering was given to the manager as a silent stand-in; `track` is the
    // finished clip. Every field, request and playing source that held the stand-in takes the track,
    // and a playing stand-in is replaced by the track from its start, at the volume it has reached.
    void ReplaceMusicClip(const vq::AudioClipPtr& standIn, const vq::AudioClipPtr& track);

protected:
    void Awake() override;
    void Start() override;
    void OnDestroy() override;

private:
    void SetupAudioSources();
    void BuildSoundDictionary();
    void LoadAudioSettings();
    void SaveAudioSettings();
    void ApplyVolumes();
    void ApplyEffectVolume();
    float MusicTargetVolume() const { return muteMusic ? 0.0f : musicVolume; }
    const vq::AudioClipPtr& Resolve(const vq::AudioClipPtr& clip) const;
    vq::Routine InitialMusicSetup();
    vq::Routine FadeMusic(vq::AudioClipPtr newClip);
    vq::Routine FadeOutMusic();
    vq::Routine RemoveFilterAfterDelay(vq::Ref<vq::AudioLowPassFilter> filter, float delay);

    // "Audio Sources"
    vq::Ref<vq::AudioSource> musicSource;
    vq::Ref<vq::AudioSource> sfxSource;
    vq::Ref<vq::AudioSource> uiSource;

    vq::RoutineHandle currentMusicFade;
    vq::AudioClipPtr currentMusic_;
    std::map<std::string, vq::AudioClipPtr> soundDictionary;
    std::vector<std::string> soundNames_;  // the dictionary's keys in the order they were added
    std::map<vq::AudioClipPtr, vq::AudioClipPtr> replaced_;
    std::vector<vq::Ref<vq::AudioSource>> effectSources_;  // stand-in → finished track
};
