/*
 * Destroys registered collectibles once the ship has left them far enough behind on z, and drops
 * entries whose objects are already gone.
 */
#include "game/run/CollectibleCleanupManager.h"

#include <algorithm>

void CollectibleCleanupManager::Start() { playerTransform = vq::SceneObject::FindWithTag("Player"); }

void CollectibleCleanupManager::RegisterCollectible(vq::SceneObject* collectible) {
    if (!collectible) return;
    // Registering an object twice keeps one entry.
    bool known = std::any_of(activeCollectibles.begin(), activeCollectibles.end(),
                             [&](const vq::Ref<vq::SceneObject>& r) { return r.Get() == collectible; });
    if (!known) activeCollectibles.emplace_back(collectible);
}

void CollectibleCleanupManager::Update() {
    if (!playerTransform) return;
    float shipZ = playerTransform->transform().position().z;
    // Walking backwards keeps the indices still to be visited valid after an erase.
    for (std::size_t i = activeCollectibles.size(); i-- > 0;) {
        auto& o = activeCollectibles[i];
        if (!o) {
            activeCollectibles.erase(activeCollectibles.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (shipZ - o->transform().position().z > cleanupDistance) {
            // Distance counts behind the ship alone: for an object ahead, the difference is
            // negative.
            vq::Destroy(o);
            activeCollectibles.erase(activeCollectibles.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

// Destroys what is left regardless of distance, then empties the list.
void CollectibleCleanupManager::ClearAllCollectibles() {
    for (auto& o : activeCollectibles)
        if (o) vq::Destroy(o);
    activeCollectibles.clear();
}
