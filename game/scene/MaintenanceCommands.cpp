/*
 * Maps a command name to a method on a component found in the current scene. Nothing is cached:
 * each call searches again, so a command works on whatever the scene holds at that moment. A
 * missing component, an unmet condition or an unknown name logs a warning and returns false.
 */
#include "game/scene/MaintenanceCommands.h"

#include "game/progression/TutorialManager.h"
#include "game/run/EnvironmentBuilder.h"
#include "game/run/ObstacleSpawner.h"
#include "platform/core/Log.h"

namespace scene {

// True means the target method was called, not that it had an effect, since no result is read from
// it. Names are matched exactly, including case.
bool RunMaintenanceCommand(const std::string& name) {
    if (name == "SpawnObstaclePattern" || name == "ArrangeObstaclePatternList") {
        auto* spawner = vq::FindObjectOfType<ObstacleSpawner>(true);
        if (!spawner) {
            vq::Log::Warning("Maintenance command " + name + ": no ObstacleSpawner in the scene");
            return false;
        }
        if (name == "SpawnObstaclePattern")
            spawner->TestSpawnObstaclePattern();
        else
            spawner->ArrangeObstaclePatternList();
        return true;
    }
    if (name == "SpawnPlatforms") {
        auto* builder = vq::FindObjectOfType<EnvironmentBuilder>(true);
        if (!builder) {
            vq::Log::Warning("Maintenance command SpawnPlatforms: no EnviormentBuilder in the scene");
            return false;
        }
        builder->SpawnPlatforms();
        return true;
    }
    if (name == "SpawnPowerup") {
        vq::Log::Warning("Maintenance command SpawnPowerup needs a pickup name");
        return false;
    }
    if (name == "ResetTutorial" || name == "ForceNextStep") {
        auto* tutorial = vq::FindObjectOfType<TutorialManager>(true);
        if (!tutorial) {
            vq::Log::Warning("Maintenance command " + name + ": no TutorialManager in the scene");
            return false;
        }
        if (name == "ResetTutorial") {
            tutorial->ResetTutorial();
        } else {
            // Advancing needs a tutorial on screen, whereas the reset above runs in either state.
            if (!tutorial->isShowing()) {
                vq::Log::Warning("Maintenance command ForceNextStep: the tutorial is not showing");
                return false;
            }
            tutorial->ForceNextStep();
        }
        return true;
    }
    vq::Log::Warning("Unknown maintenance command: " + name);
    return false;
}

// Kept by hand alongside the comparisons in RunMaintenanceCommand, so a new command must be added
// in both places.
std::vector<std::string> MaintenanceCommandNames() {
    return {"SpawnObstaclePattern", "ArrangeObstaclePatternList", "SpawnPlatforms", "SpawnPowerup", "ResetTutorial",
            "ForceNextStep"};
}

}  // namespace scene
