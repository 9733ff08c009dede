#pragma once
// The scene's object templates and data: what the spawner places for each kind, the explosion, the
// track segments, the decor, the ship and the chaser. The automatic pilot and the tests build the
// same objects through these functions.
#include <memory>
#include <string>
#include <vector>

#include "game/run/EnvironmentBuilder.h"
#include "game/run/ObstacleSpawner.h"
#include "platform/core/Engine.h"

namespace scene {

// Collision footprints (box centre and size, relative to the object's root). Every template of one
// kind shares its kind's footprint, so that a pattern plays the same whichever look is drawn.
struct Footprint {
    vq::Vector3 center;
    vq::Vector3 size;
};
inline constexpr Footprint kShipFootprint{{0.0f, 0.6f, 0.0f}, {1.6f, 0.9f, 2.6f}};
inline constexpr Footprint kLowFootprint{{0.0f, 1.1f, 0.0f}, {2.6f, 2.2f, 2.2f}};    // Obstacle: jump or dodge
inline constexpr Footprint kTallFootprint{{0.0f, 4.0f, 0.0f}, {3.0f, 8.0f, 3.0f}};   // LargeObstacle: dodge
inline constexpr Footprint kHurdleFootprint{{0.0f, 1.0f, 0.0f}, {3.4f, 0.6f, 0.5f}}; // Tunnel: slide (or jump)
// The rock's collider is the sphere it is drawn as (its bumps spin around this mean radius), so a
// pass that looks clear is clear: a low obstacle for jumps and dodges, and the only kind close
// passes are counted against.
inline constexpr vq::Vector3 kAsteroidCenter{0.0f, 1.1f, 0.0f};
inline constexpr float kAsteroidRadius = 1.2f;
inline constexpr float kCollectibleRadius = 0.7f;
inline constexpr float kCollectibleHeight = 1.0f;
// Length of the ship's "Slide" dive.
inline constexpr float kSlideSeconds = 0.8f;

// Every template of every spawnable kind (Powerup has none until the powerups arrive).
std::vector<ObjectParameters> SpawnerTemplates();
vq::ObjectTemplate ExplosionTemplate();
std::vector<PlatformEnvironment> TrackSegments();
std::vector<vq::ObjectTemplate> DecorTemplates();

// The player's ship: tag "Player", trigger volume, kinematic body, controller, contact handler,
// menu mover, the animator with the "Slide", sprint and "Caught" states (it poses the child
// "ShipModel"), and "ShipModel" itself, an empty container for the selected ship's model.
vq::SceneObject* BuildShip();
// The starter ship's model (the first ship of the catalogue): a root at the container's origin whose
// "Body" sits 0.6 above it, scaled to the ship's trigger volume.
// Where the starter ship's body sits in its root (the root is the ship's place on the track): lifted
// over the floor, and scaled so that the wings stay close to the trigger volume. The ghost copies it.
inline const vq::Vector3 kShipBodyLift{0, 0.6f, 0};
inline constexpr float kShipBodyScale = 0.8f;
vq::SceneObject* BuildStarterShipModel();
// The chaser drone under its rig; the rig follows `ship`.
vq::SceneObject* BuildChaser(vq::SceneObject* ship);

// The pattern set of the game, from the asset folder (vq::AssetFolder).
std::shared_ptr<ObstaclePatternSet> LoadPatternSet(std::string* error = nullptr);
// The set every scene build hands its spawner: read once per process, so what a maintenance command
// does to it (ArrangeObstaclePatternList) holds across reloads until the game quits. A failed read
// is retried at the next build. ForgetGamePatternSet drops it (tests start from the file).
std::shared_ptr<ObstaclePatternSet> GamePatternSet(std::string* error = nullptr);
void ForgetGamePatternSet();
std::string AssetPath(const std::string& name);

}  // namespace scene
