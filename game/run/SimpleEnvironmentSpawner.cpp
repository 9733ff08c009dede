#include "game/run/SimpleEnvironmentSpawner.h"

#include "platform/core/Log.h"
#include "platform/core/Mathf.h"
#include "platform/core/Random.h"
#include "platform/core/Screen.h"
#include "platform/core/Time.h"

namespace {
bool Gone(const vq::Ref<vq::SceneObject>& o) { return !o || o->IsDestroyPending(); }
}  // namespace

void SimpleEnvironmentSpawner::Start() {
    vq::SceneObject* ship = vq::SceneObject::FindWithTag("Player");
    if (!ship) {
        vq::Log::Error("SimpleEnvironmentSpawner: No player found! Make sure player is tagged 'Player'");
        return;
    }
    playerTransform = ship;
    nextSpawnZ = ship->transform().position().z + 20.0f;
}

void SimpleEnvironmentSpawner::Update() {
    if (!playerTransform) {
        if (vq::SceneObject* ship = vq::SceneObject::FindWithTag("Player")) {
            playerTransform = ship;
            nextSpawnZ = ship->transform().position().z + 20.0f;
        }
        return;
    }
    if (environmentPrefabs.empty()) return;
    if (nextSpawnZ < playerTransform->transform().position().z + spawnAheadDistance) {
        SpawnOne();
        nextSpawnZ += vq::Random::Range(minSpawnInterval, maxSpawnInterval);
    }
    UpdateObjects();
}

void SimpleEnvironmentSpawner::SpawnOne() {
    const vq::ObjectTemplate& t =
        environmentPrefabs[static_cast<std::size_t>(vq::Random::Range(0, static_cast<int>(environmentPrefabs.size())))];
    bool left = vq::Random::value() > 0.5f;
    float j = vq::Random::Range(-1.0f, 1.0f);
    float x = (xDistance + j) * (left ? -1.0f : 1.0f);
    float y = vq::Random::Range(minHeight, maxHeight);
    float ax = static_cast<float>(vq::Random::Range(0, 360));
    float ay = static_cast<float>(vq::Random::Range(0, 360));
    float az = static_cast<float>(vq::Random::Range(0, 360));
    float s = vq::Random::Range(minScale, maxScale);
    if (!t) return;
    vq::SceneObject* copy = vq::Instantiate(t, {x, y, nextSpawnZ}, vq::Mathf::Identity());
    if (!copy) return;
    copy->transform().SetParent(&transform(), true);
    copy->transform().SetRotation(vq::Mathf::Euler(ax, ay, az));
    copy->transform().SetLocalScale({s, s, s});
    spawnedObjects.emplace_back(copy);
}

void SimpleEnvironmentSpawner::UpdateObjects() {
    float shipZ = playerTransform->transform().position().z;
    float spin = rotationSpeed * vq::Time::deltaTime;
    // Decor has no collider: its turning is only seen, and left undone where no frame is shown.
    const bool turnThem = rotateObjects && vq::Screen::drawn;
    // The frame's turn (about world y, then half as much about world z), made once and applied to
    // every piece in one world-space set instead of two rotations each.
    const vq::Quaternion turn = turnThem ? vq::Mathf::AngleAxis(spin * 0.5f, vq::Vector3(0, 0, 1)) *
                                                    vq::Mathf::AngleAxis(spin, vq::Vector3(0, 1, 0))
                                              : vq::Mathf::Identity();
    for (std::size_t i = spawnedObjects.size(); i-- > 0;) {
        vq::Ref<vq::SceneObject>& o = spawnedObjects[i];
        if (Gone(o)) {
            spawnedObjects.erase(spawnedObjects.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (shipZ - o->transform().position().z > removeAfterDistance) {
            vq::Destroy(o);
            spawnedObjects.erase(spawnedObjects.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (turnThem) {
            vq::Transform& t = o->transform();
            t.SetRotation(turn * t.rotation());
        }
    }
}

void SimpleEnvironmentSpawner::ClearAllObjects() {
    for (auto& o : spawnedObjects)
        if (!Gone(o)) vq::Destroy(o);
    spawnedObjects.clear();
}
