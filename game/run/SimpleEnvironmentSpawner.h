#pragma once
// Scatters decorative objects beside the lanes ahead of the ship, spins them slowly and removes them
// once the ship is well past them.
#include <vector>

#include "platform/core/Engine.h"

class SimpleEnvironmentSpawner : public vq::Behaviour {
public:
    // "What to Spawn"
    std::vector<vq::ObjectTemplate> environmentPrefabs;
    // "Where to Spawn"
    float spawnAheadDistance = 100.0f;
    float removeAfterDistance = 50.0f;
    // Room kept free of decor. A piece that would reach into it, however it turns, is moved
    // outwards (further to its side) until it does not; all zero: pieces go where drawn.
    struct Clearance {
        // Half-width of the corridor about the track centre that no part of a piece may enter:
        // the lanes, the ship's wings and the camera's sideways travel.
        float halfWidth = 0.0f;
        // The camera's path, as a cross-section (x within ±cameraHalfWidth, y between cameraMinY and
        // cameraMaxY: following the ship through the lanes and its jumps). A piece keeps its centre
        // this many of its own radii from it, so that it never looms large as it passes the camera
        // (3.5 radii: at most 17 degrees across where it can be seen).
        float cameraHalfWidth = 0.0f;
        float cameraMinY = 0.0f, cameraMaxY = 0.0f;
        float cameraRadii = 0.0f;
    };
    Clearance clearance;
    // "How Often to Spawn"
    float minSpawnInterval = 10.0f;
    float maxSpawnInterval = 30.0f;
    // "Randomization"
    float minHeight = -5.0f;
    float maxHeight = 15.0f;
    float minScale = 0.5f;
    float maxScale = 2.0f;
    // "Animation"
    bool rotateObjects = true;
    float rotationSpeed = 20.0f;
    // "References"
    vq::Ref<vq::SceneObject> playerTransform;

    void ClearAllObjects();

    float GetNextSpawnZ() const { return nextSpawnZ; }
    // The radius about `piece`'s own position that holds all of its meshes in any orientation.
    static float SpinRadius(vq::SceneObject& piece);
    const std::vector<vq::Ref<vq::SceneObject>>& GetSpawnedObjects() const { return spawnedObjects; }

protected:
    void Start() override;
    void Update() override;

private:
    void SpawnOne();
    // The side distance (|x|) a piece of spin radius `r` at height `y` needs, at least `drawn`.
    float ClearSideDistance(float drawn, float y, float r) const;
    void UpdateObjects();

    float xDistance = 7.0f;
    float nextSpawnZ = 0.0f;
    std::vector<vq::Ref<vq::SceneObject>> spawnedObjects;
};
