/*
 * Extends the track by one randomly chosen segment whenever its built end is nearer to the player
 * than the build distance.
 */
#include "game/run/EnvironmentBuilder.h"

#include <algorithm>

#include "platform/core/Mathf.h"
#include "platform/core/Random.h"

void EnvironmentBuilder::Start() {
    // Dropped once here, so that the random pick can draw from the whole list without testing the
    // flag.
    std::erase_if(platformEnvironments, [](const PlatformEnvironment& p) { return !p.Enabled; });
}

void EnvironmentBuilder::FixedUpdate() {
    if (!playerTransform) return;
    // At most one segment per physics step; a larger shortfall is made up over the following
    // steps.
    if (nextSpawnZ < playerTransform->transform().position().z + buildAheadDistance) SpawnPlatforms();
}

void EnvironmentBuilder::SpawnPlatforms() {
    if (platformEnvironments.empty()) return;
    const PlatformEnvironment& p =
        platformEnvironments[static_cast<std::size_t>(vq::Random::Range(0, static_cast<int>(platformEnvironments.size())))];
    if (p.platformPrefab) {
        vq::SceneObject* copy = vq::Instantiate(p.platformPrefab, {p.offsetPos.x, p.offsetPos.y, nextSpawnZ + p.offsetPos.z},
                                                vq::Mathf::Euler(p.offsetRot));
        if (copy) copy->transform().SetParent(&transform(), true);
    }
    // The next start moves on by the segment's length alone; offsetPos.z shifts the copy without
    // adding to it.
    nextSpawnZ += p.Length;
    lastLength = p.Length;
}
