#pragma once
// The sound section of the settings screen: music and effects volume sliders with percentage
// labels, two on/off switches and two test buttons. Every change goes straight to the audio manager,
// which applies and stores it; the screen keeps no state of its own. A switch that is off locks its
// slider.
#include "platform/core/Engine.h"

namespace vq {
class Slider;
class Toggle;
class Text;
class Button;
}  // namespace vq

class AudioSettingsUI : public vq::Behaviour {
public:
    // "UI References"
    vq::Ref<vq::Slider> musicSlider;
    vq::Ref<vq::Slider> sfxSlider;
    vq::Ref<vq::Toggle> musicToggle;  // on = music audible
    vq::Ref<vq::Toggle> sfxToggle;    // on = effects audible
    vq::Ref<vq::Text> musicVolumeText;
    vq::Ref<vq::Text> sfxVolumeText;

    // "Test Buttons"
    vq::Ref<vq::Button> testMusicButton;
    vq::Ref<vq::Button> testSFXButton;

    void SetMusicVolume(float value);
    void SetSFXVolume(float value);
    void MuteAll();
    void UnmuteAll();

protected:
    void Start() override;

private:
    void OnMusicVolumeChanged(float value);
    void OnSFXVolumeChanged(float value);
    void OnMusicToggleChanged(bool isOn);
    void OnSFXToggleChanged(bool isOn);
    void TestMusic();
    void TestSFX();
    void UpdateVolumeTexts();
};
