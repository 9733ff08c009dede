#pragma once
// Lays track segments end to end so that the track is always built 1000 units ahead of the ship.
#include <vector>

#include "platform/core/Engine.h"

struct PlatformEnvironment {
    vq::ObjectTemplate platformPrefab;
    vq::Vector3 offsetPos{0, 0, 0};  // x and y place the segment; z is added to its start
    vq::Vector3 offsetRot{0, 0, 0};  // Euler angles, degrees
    float Length = 0.0f;
    bool Enabled = true;
};

class EnvironmentBuilder : public vq::Behaviour {
public:
    vq::Ref<vq::SceneObject> playerTransform;
    float nextSpawnZ = 0.0f;
    float lastLength = 0.0f;
    std::vector<PlatformEnvironment> platformEnvironments;

    // Lays one segment (also the maintenance command "SpawnPlatforms").
    void SpawnPlatforms();

    static constexpr float buildAheadDistance = 1000.0f;

protected:
    void Start() override;
    void FixedUpdate() override;
};
