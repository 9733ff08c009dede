/*
 * Moves the camera toward the ship's position plus an offset, after the frame's other updates. The
 * target is computed per axis, then bounded, then smoothed, and a shake works by disturbing the
 * shared offset.
 */
#include "game/run/CameraFollow.h"
#include "game/run/RunEvents.h"

#include "platform/core/Log.h"
#include "platform/core/Mathf.h"
#include "platform/core/Random.h"
#include "platform/core/Time.h"

void CameraFollow::Awake() {
    Instance = this;
    // A hit the ship survives shakes the view; the one that ends the run leaves it to the game-over.
    RunEvents::Get().playerHit.Subscribe(this, [this](const PlayerHit& hit) {
        if (!hit.fatal) ShakeCamera(0.5f, 0.1f);
    });
}

void CameraFollow::Start() {
    if (!player) player = vq::SceneObject::FindWithTag("Player");
    if (!player) {
        vq::Log::Error("No player assigned to camera follow script!");
        return;
    }
    // The first placement is direct, so the view does not glide in from wherever the camera stood.
    transform().SetPosition(DesiredPosition());
    if (lookAtPlayer) transform().LookAt(player->transform().position() + lookAtOffset);
}

// The player must exist: both callers check it first. An axis that is not followed keeps the
// camera's own coordinate.
vq::Vector3 CameraFollow::DesiredPosition() const {
    vq::Vector3 cam = transform().position();
    vq::Vector3 ship = player->transform().position();
    return {followX ? ship.x + offset.x : cam.x, followY ? ship.y + offset.y : cam.y,
            followZ ? ship.z + offset.z : cam.z};
}

void CameraFollow::LateUpdate() {
    if (!player) return;
    vq::Vector3 p = DesiredPosition();
    if (useBounds) {
        p.x = vq::Mathf::Clamp(p.x, minX, maxX);
        p.y = vq::Mathf::Clamp(p.y, minY, maxY);
    }
    if (useSmoothFollow) {
        // At speed 5 and a frame of 0.02 s, t is 0.1, a tenth of the gap. The clamp stops a long
        // frame from overshooting.
        float t = vq::Mathf::Clamp(smoothSpeed * vq::Time::deltaTime, 0.0f, 1.0f);
        vq::Vector3 c = transform().position();
        p = c + (p - c) * t;
    }
    transform().SetPosition(p);
    if (lookAtPlayer) transform().LookAt(player->transform().position() + lookAtOffset);
}

void CameraFollow::ShakeCamera(float duration, float magnitude) { StartRoutine(Shake(duration, magnitude)); }

vq::Routine CameraFollow::Shake(float duration, float magnitude) {
    vq::Vector3 remembered = offset;
    float elapsed = 0.0f;
    while (elapsed < duration) {
        // The offset is shaken rather than the position, which LateUpdate would overwrite.
        offset.x = remembered.x + vq::Random::Range(-1.0f, 1.0f) * magnitude;
        offset.y = remembered.y + vq::Random::Range(-1.0f, 1.0f) * magnitude;
        elapsed += vq::Time::deltaTime;
        co_await vq::NextFrame{};
    }
    offset = remembered;
}
