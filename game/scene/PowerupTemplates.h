#pragma once
// The powerups' scene data: the three pickup templates the spawner places ("Shield", "SpeedBoost",
// "Magnet"), the speed boost's engine trail, the powerup system itself, and the maintenance spawn of
// one pickup ahead of the ship.
#include <string>
#include <vector>

#include "game/run/ObstacleSpawner.h"
#include "platform/core/Engine.h"

namespace scene {

// Every pickup shares this trigger sphere (root-relative), so a pattern plays the same whichever
// pickup is drawn for a `Powerup` entry.
inline constexpr float kPickupRadius = 0.8f;
inline constexpr float kPickupHeight = 1.0f;

// One template per pickup, all of kind `Powerup`, lifted to kPickupHeight.
std::vector<ObjectParameters> PowerupPickupTemplates();
// The engine trail the ship shows while boosted (placed behind the engines).
vq::ObjectTemplate SpeedEffectTemplate();
// Adds the pickup templates to the spawner's and places the powerup system (with the trail).
void BuildPowerups(ObstacleSpawner* spawner);
// Maintenance: the named pickup ("Shield", "SpeedBoost", "Magnet"; any case) 30 units ahead of the
// ship in its lane, under the spawner. False (with a warning) for an unknown name or a missing ship
// or spawner.
bool SpawnPowerup(const std::string& name);
std::vector<std::string> PowerupPickupNames();

}  // namespace scene
