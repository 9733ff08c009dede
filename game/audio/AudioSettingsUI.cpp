/*
 * Connects the sound settings widgets to the audio manager. Start copies the manager's values into
 * the widgets and then binds the handlers; from there a user's change goes from widget to handler
 * to manager, and the labels are refreshed from what the manager kept. The setters and the mute
 * calls act on the widgets alone and rely on those handlers to carry the change on. Each widget
 * reference may be empty, and its part is then skipped.
 */
#include "game/audio/AudioSettingsUI.h"

#include <cmath>
#include <string>

#include "game/audio/AudioManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"

namespace {
// "{0}%" of a 0..1 volume, rounded to the nearest percent with halves to the even neighbour.
std::string Percent(float volume) {
    // For example, 0.125 gives 12.5 and so "12%", while 0.375 gives 37.5 and so "38%".
    return std::to_string(static_cast<long>(std::nearbyint(static_cast<double>(volume) * 100.0))) + "%";
}
}  // namespace

void AudioSettingsUI::Start() {
    // The manager is the screen's only state; without one there is nothing to show or change.
    auto audio = AudioManager::Instance;
    if (!audio) return;
    // The handlers hold this Ref and not a bare pointer, so an event that arrives after the screen
    // is destroyed does nothing.
    vq::Ref<AudioSettingsUI> self(this);
    // Every value is set before its handler is bound, so showing the screen writes no settings.
    if (musicSlider) {
        musicSlider->SetValue(audio->musicVolume);
        musicSlider->onValueChanged.AddListener([self](float v) {
            if (self) self->OnMusicVolumeChanged(v);
        });
    }
    if (sfxSlider) {
        sfxSlider->SetValue(audio->sfxVolume);
        sfxSlider->onValueChanged.AddListener([self](float v) {
            if (self) self->OnSFXVolumeChanged(v);
        });
    }
    if (musicToggle) {
        // The switch means audible and the manager stores muted, hence the negation.
        musicToggle->SetIsOn(!audio->muteMusic);
        musicToggle->onValueChanged.AddListener([self](bool on) {
            if (self) self->OnMusicToggleChanged(on);
        });
    }
    if (sfxToggle) {
        sfxToggle->SetIsOn(!audio->muteSFX);
        sfxToggle->onValueChanged.AddListener([self](bool on) {
            if (self) self->OnSFXToggleChanged(on);
        });
    }
    if (testMusicButton)
        testMusicButton->onClick.AddListener([self] {
            if (self) self->TestMusic();
        });
    if (testSFXButton)
        testSFXButton->onClick.AddListener([self] {
            if (self) self->TestSFX();
        });
    // The handlers were not bound while the sliders were being set, so the labels need this first
    // fill.
    UpdateVolumeTexts();
}

void AudioSettingsUI::SetMusicVolume(float value) {
    if (musicSlider) musicSlider->SetValue(value);
}

void AudioSettingsUI::SetSFXVolume(float value) {
    if (sfxSlider) sfxSlider->SetValue(value);
}

// Mutes by way of the switches, so a channel without a switch keeps its setting.
void AudioSettingsUI::MuteAll() {
    if (musicToggle) musicToggle->SetIsOn(false);
    if (sfxToggle) sfxToggle->SetIsOn(false);
}

void AudioSettingsUI::UnmuteAll() {
    if (musicToggle) musicToggle->SetIsOn(true);
    if (sfxToggle) sfxToggle->SetIsOn(true);
}

void AudioSettingsUI::OnMusicVolumeChanged(float value) {
    if (auto audio = AudioManager::Instance) audio->SetMusicVolume(value);
    // Comes after the manager has clamped the value, so the label shows the volume in force and
    // not the raw input.
    UpdateVolumeTexts();
}

void AudioSettingsUI::OnSFXVolumeChanged(float value) {
    if (auto audio = AudioManager::Instance) audio->SetSFXVolume(value);
    UpdateVolumeTexts();
}

void AudioSettingsUI::OnMusicToggleChanged(bool isOn) {
    // The manager can only toggle, so it is called just when the two disagree: switch on while
    // muteMusic is true, or off while it is false. Where they already agree, a toggle would turn
    // the setting the wrong way.
    if (auto audio = AudioManager::Instance; audio && isOn == audio->muteMusic) audio->ToggleMusic();
    if (musicSlider) musicSlider->interactable = isOn;
}

void AudioSettingsUI::OnSFXToggleChanged(bool isOn) {
    if (auto audio = AudioManager::Instance; audio && isOn == audio->muteSFX) audio->ToggleSFX();
    if (sfxSlider) sfxSlider->interactable = isOn;
}

void AudioSettingsUI::TestMusic() {
    // Starts without a fade; if the menu track is already playing, PlayMusic leaves it as it is.
    if (auto audio = AudioManager::Instance; audio && audio->menuMusic) audio->PlayMusic(audio->menuMusic, false);
}

void AudioSettingsUI::TestSFX() {
    if (auto audio = AudioManager::Instance) audio->PlaySound("collect", 1.0f);
}

// Shows the chosen volumes even while muted, because muting does not change them.
void AudioSettingsUI::UpdateVolumeTexts() {
    auto audio = AudioManager::Instance;
    if (!audio) return;
    if (musicVolumeText) musicVolumeText->text = Percent(audio->musicVolume);
    if (sfxVolumeText) sfxVolumeText->text = Percent(audio->sfxVolume);
}
