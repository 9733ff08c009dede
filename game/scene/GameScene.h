#pragma once
// The one game scene (build index 0, "Game").
#include "game/scene/DevTools.h"
#include "game/scene/RunState.h"

// Registers the scene builder, the run's `dump state` snapshot and the maintenance commands
// (`command NAME` in QA scripts; F5, F6, F7 on the desktop; both only with the dev tools on).
void RegisterGameScene();
// Builds every object, template, panel, material and the pattern set of the game.
void BuildGameScene();
