#pragma once
// The combo system of the scene: its object, the combo panel (kind, count, multiplier and the
// window's timer bar) in the screen's top-right corner under the collectible counter, away from
// the lanes, its four sounds and the burst shown at the ship on each increase.
#include "platform/core/Engine.h"

class GameManager;

namespace scene {

// Builds the combo system and its panel on the scene's canvas (built first by BuildGameUI) and
// hands the panel to the run manager as its combo panel.
void BuildComboUI(GameManager* gm);

// The burst created at the ship on each combo increase; each copy removes itself once its
// particles have died.
vq::ObjectTemplate ComboBurstTemplate();

// Registers the QA script command `pattern NAME`: spawns the named pattern of the spawner's set,
// as written (not mirrored), 40 units ahead of the ship (the nearest any pattern appears in play).
void RegisterComboScriptCommands();

}  // namespace scene
