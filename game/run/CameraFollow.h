#pragma once
// Keeps the main camera behind the ship: an offset, smoothed, optionally bounded, looking at the
// ship, with a shake on crashes. Runs after every per-frame update so the ship has already moved.
#include "platform/core/Engine.h"

class CameraFollow : public vq::Behaviour {
public:
    // The last camera follower created.
    static inline vq::Ref<CameraFollow> Instance;

    // "Target Settings"
    vq::Ref<vq::SceneObject> player;
    // "Camera Position"
    vq::Vector3 offset{0.0f, 5.0f, -10.0f};
    bool followX = true, followY = true, followZ = true;
    // "Smoothing"
    float smoothSpeed = 5.0f;
    bool useSmoothFollow = true;
    // "Look At Settings"
    bool lookAtPlayer = true;
    vq::Vector3 lookAtOffset{0.0f, 0.0f, 0.0f};
    // "Camera Bounds (Optional)"
    bool useBounds = false;
    float minX = -10.0f, maxX = 10.0f;
    float minY = 0.0f, maxY = 20.0f;

    void ShakeCamera(float duration, float magnitude);
    void SetOffset(const vq::Vector3& newOffset) { offset = newOffset; }
    void SetSmoothSpeed(float newSpeed) { smoothSpeed = newSpeed; }
    void SetTarget(vq::SceneObject* newTarget) { player = newTarget; }

protected:
    void Awake() override;
    void Start() override;
    void LateUpdate() override;

private:
    vq::Vector3 DesiredPosition() const;
    vq::Routine Shake(float duration, float magnitude);
};
