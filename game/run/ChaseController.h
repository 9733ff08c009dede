#pragma once
// The chaser: waits out of sight behind the ship and closes in while the ship is in its critical
// condition; at game over it plays its catching animation.
#include "platform/core/Engine.h"

namespace vq {
class Animator;
}

class ChaseController : public vq::Behaviour {
public:
    static inline vq::Ref<ChaseController> Instance;

    void StartChase();
    void StopChase();
    void StartSpanking();

    float GetZChaseLocation() const { return zChaseLocation; }
    float GetOffScreenDistance() const { return offScreenDistance; }

protected:
    void Awake() override;
    void Start() override;

private:
    vq::Routine ChaseTo(float targetZ);

    float zChaseLocation = -2.0f;
    float offScreenDistance = -12.0f;
    vq::Ref<vq::Animator> animator;
    vq::RoutineHandle approach;
};
