#include "game/scene/ProgressionUI.h"

#include "game/run/GameManager.h"
#include "game/progression/ShipManager.h"
#include "game/progression/TasksManager.h"
#include "game/scene/ShipCatalogue.h"

namespace scene {

void BuildProgression(GameManager* gm) {
    // Every load builds one; the copy of a reload destroys itself and the first one lives on.
    vq::SceneObject::Create("TasksManager")->AddComponent<TasksManager>();

    // Start order: behaviours start in the order they woke, and a scene wakes in creation order, so
    // the ship manager, created after the run manager, starts after it. The run manager's menu
    // set-up puts the controller's default speed in place; the ship manager then adds the selected
    // ship's bonus, in the menu and after a restart alike.
    auto* ships = vq::SceneObject::Create("ShipManager")->AddComponent<ShipManager>();
    ships->availableShips = ShipCatalogue();
    if (gm) ships->playerGameObject = gm->player;

    BuildShopUI(gm);
    BuildDailyRewardUI();
    BuildTasksUI();
}

}  // namespace scene
