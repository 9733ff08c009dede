#pragma once
// Destroys registered collectibles that the ship has left more than cleanupDistance behind.
#include <vector>

#include "platform/core/Engine.h"

class CollectibleCleanupManager : public vq::Behaviour {
public:
    float cleanupDistance = 20.0f;

    void RegisterCollectible(vq::SceneObject* collectible);
    void ClearAllCollectibles();

    std::size_t GetActiveCount() const { return activeCollectibles.size(); }

protected:
    void Start() override;
    void Update() override;

private:
    std::vector<vq::Ref<vq::SceneObject>> activeCollectibles;
    vq::Ref<vq::SceneObject> playerTransform;
};
