#pragma once
// The game's synthesised sounds: eleven effects and three music loops, rendered at start-up.
#include <map>
#include <string>
#include <vector>

#include "platform/audio/AudioClip.h"
#include "platform/audio/Synth.h"

namespace vq {

// Names of the effects, in the order the audio manager registers them.
const std::vector<std::string>& GameSoundNames();
// Names of the music loops: "menuMusic", "gameMusic", "bossMusic".
const std::vector<std::string>& GameMusicNames();

// The recipe of one effect (throws std::out_of_range for an unknown name).
synth::Recipe GameSoundRecipe(const std::string& name);
// Renders one effect or one music loop by name (nullptr for an unknown name).
AudioClipPtr RenderGameSound(const std::string& name);

struct GameSoundSet {
    std::map<std::string, AudioClipPtr> effects;  // by effect name
    AudioClipPtr menuMusic, gameMusic, bossMusic;
    AudioClipPtr Find(const std::string& name) const;
};
// Renders everything; the music loops render on worker threads next to the effects.
GameSoundSet RenderGameSounds();
// Process-wide set rendered on first use and kept: the scene asks for it again on every reload.
const GameSoundSet& SharedGameSounds();
// Starts rendering the shared set on a background thread, so that it is ready by the time the
// scene asks for it (call at the top of main, before the window opens). SharedGameSounds waits
// for it if it is still running. Calling it again does nothing.
void PrewarmGameSounds();

// Writes every effect and loop as `<dir>/<name>.wav` (the folder is created). Returns false with a
// message when something could not be written.
bool WriteGameSounds(const std::string& dir, std::string* error = nullptr);

}  // namespace vq
