#pragma once
// The game's screens: the main menu, the in-run panel with its milestone pop-up, the pause panel
// and the game-over panel, laid out to read at phone (portrait) and desktop (landscape) sizes.
#include "platform/core/Engine.h"

class GameManager;

namespace scene {

// Builds the canvas and every panel, fills the run manager's panel and label references and binds
// the buttons. Buttons whose screens come later are present and do nothing yet.
void BuildGameUI(GameManager* gm);

}  // namespace scene
