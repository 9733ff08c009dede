#pragma once
// The maintenance commands of the game scene: run by name from QA scripts (`command NAME`) and by
// the desktop's F5, F6, F7 keys. They live apart from the scene builder so the small behaviour
// that reads those keys need not know how the scene is built.
#include <string>
#include <vector>

namespace scene {
// "SpawnObstaclePattern", "ArrangeObstaclePatternList", "SpawnPlatforms", "SpawnPowerup",
// "ResetTutorial", "ForceNextStep". Returns false (and logs a warning) for an unknown name or
// when the scene lacks the object.
bool RunMaintenanceCommand(const std::string& name);
std::vector<std::string> MaintenanceCommandNames();
}  // namespace scene
