#include "game/run/SimpleEnvironmentSpawner.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Log.h"
#include "platform/core/Mathf.h"
#include "platform/core/Random.h"
#include "platform/core/Screen.h"
#include "platform/core/Time.h"
#include "platform/render/MeshRenderer.h"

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
    if (clearance.halfWidth > 0.0f || clearance.cameraRadii > 0.0f) {
        // The draws above are made as always (the run's random sequence does not depend on the
        // decor's shapes); only the side distance grows, for a piece big enough to be in the way.
        const float side = ClearSideDistance(std::abs(x), y, SpinRadius(*copy));
        if (side > std::abs(x)) {
            vq::Vector3 p = copy->transform().position();
            p.x = left ? -side : side;
            copy->transform().SetPosition(p);
        }
    }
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

float SimpleEnvironmentSpawner::ClearSideDistance(float drawn, float y, float r) const {
    float side = std::max(drawn, clearance.halfWidth + r);
    if (clearance.cameraRadii > 0.0f) {
        // Distance in the cross-section from the camera's path: the height difference counts, so a
        // piece well above or below the camera may stay nearer to the track.
        const float dy = std::max({clearance.cameraMinY - y, y - clearance.cameraMaxY, 0.0f});
        const float need = clearance.cameraRadii * r;
        if (dy < need) side = std::max(side, clearance.cameraHalfWidth + std::sqrt(need * need - dy * dy));
    }
    return side;
}

float SimpleEnvironmentSpawner::SpinRadius(vq::SceneObject& piece) {
    // Each mesh's box corners, placed as they are now, measured from the piece's pivot: the pieces
    // only ever turn about that point, so the farthest corner bounds every orientation.
    const vq::Vector3 pivot = piece.transform().position();
    float r = 0.0f;
    for (auto* renderer : piece.GetComponentsInChildren<vq::MeshRenderer>(true)) {
        if (!renderer->mesh) continue;
        const vq::Bounds& b = renderer->mesh->bounds();
        const vq::Matrix4& m = renderer->transform().localToWorldMatrix();
        for (int c = 0; c < 8; ++c) {
            const vq::Vector3 corner =
                b.center + vq::Vector3(c & 1 ? b.extents.x : -b.extents.x, c & 2 ? b.extents.y : -b.extents.y,
                                       c & 4 ? b.extents.z : -b.extents.z);
            r = std::max(r, glm::length(vq::Vector3(m * vq::Vector4(corner, 1.0f)) - pivot));
        }
    }
    return r;
}

void SimpleEnvironmentSpawner::ClearAllObjects() {
    for (auto& o : spawnedObjects)
        if (!Gone(o)) vq::Destroy(o);
    spawnedObjects.clear();
}
