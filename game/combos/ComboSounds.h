#pragma once
// The combo system's four synthesised sounds: a combo starts, rises, breaks, and a rock is passed
// close. Rendered once per process on first use and shared by every scene reload.
#include <string>
#include <vector>

#include "platform/audio/AudioClip.h"
#include "platform/audio/Synth.h"

namespace scene {

struct ComboSounds {
    vq::AudioClipPtr start, increase, breakOff, nearMiss;
};

// Names of the recipes: "comboStart", "comboIncrease", "comboBreak", "nearMiss".
const std::vector<std::string>& ComboSoundNames();
// The recipe of one sound (throws std::out_of_range for an unknown name).
vq::synth::Recipe ComboSoundRecipe(const std::string& name);
const ComboSounds& SharedComboSounds();

}  // namespace scene
