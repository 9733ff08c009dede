#pragma once
// The progression screens and their managers: the ship catalogue and shop (with its 3D preview),
// the daily reward panel and the task screen. Built once per scene load, after the run manager, so
// that the run manager starts first (see BuildProgression).
class GameManager;

namespace scene {

// Builds the survivors' manager (tasks), the ship manager with the catalogue, and the three panels
// opened from the menu buttons "ShopButton", "DailyRewardButton" and "TasksButton".
void BuildProgression(GameManager* gm);

// The panels, built on the scene's canvas (scene/ShopUi.cpp, DailyRewardUi.cpp, TasksUi.cpp).
void BuildShopUI(GameManager* gm);
void BuildDailyRewardUI();
void BuildTasksUI();

}  // namespace scene
