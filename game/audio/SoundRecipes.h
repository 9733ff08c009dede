#pragma once
// The game's synthesised sounds: eleven effects and three music loops (scene data for the engine's
// synthesiser). Rendering an effect takes about a millisecond; a loop takes tens of milliseconds on
// several threads, so the scene renders loops in the background (see GameAudio.h).
#include <string>
#include <vector>

#include "platform/audio/AudioClip.h"
#include "platform/audio/Synth.h"

namespace scene {

// Names of the effects, in the order the audio manager registers them.
const std::vector<std::string>& GameSoundNames();
// Names of the music loops: "menuMusic", "gameMusic", "bossMusic".
const std::vector<std::string>& GameMusicNames();

// The recipe of one effect (throws std::out_of_range for an unknown name).
vq::synth::Recipe GameSoundRecipe(const std::string& name);
// Renders one effect or one music loop by name (nullptr for an unknown name).
vq::AudioClipPtr RenderGameSound(const std::string& name);

}  // namespace scene
