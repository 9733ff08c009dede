#pragma once
// The ear of the scene. Sounds are heard from the listener's pose, taken, in this order, from:
//   1. a pose set with SetPoseOverride (a backend or a test that knows where the camera is);
//   2. the first active, enabled AudioListener behaviour (put one on the camera object);
//   3. the active object tagged "MainCamera";
//   4. the world origin, facing +z.
#include "platform/core/Behaviour.h"
#include "platform/core/MathTypes.h"

namespace vq {

struct ListenerPose {
    Vector3 position{0.0f, 0.0f, 0.0f};
    Quaternion rotation{1.0f, 0.0f, 0.0f, 0.0f};
    // World point → listener space (x right, y up, z forward).
    Vector3 ToListenerSpace(const Vector3& world) const;
};

class AudioListener : public Behaviour {
public:
    // Master volume of everything heard, 0..1.
    static inline float volume = 1.0f;

    static void SetPoseOverride(const Vector3& position, const Quaternion& rotation);
    static void ClearPoseOverride();
    static ListenerPose CurrentPose();

protected:
    void OnEnable() override;
    void OnDisable() override;
};

}  // namespace vq
