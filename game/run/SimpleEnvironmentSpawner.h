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
    const std::vector<vq::Ref<vq::SceneObject>>& GetSpawnedObjects() const { return spawnedObjects; }

protected:
    void Start() override;
    void Update() override;

private:
    void SpawnOne();
    void UpdateObjects();

    float xDistance = 7.0f;
    float nextSpawnZ = 0.0f;
    std::vector<vq::Ref<vq::SceneObject>> spawnedObjects;
};
