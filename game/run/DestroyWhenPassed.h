#pragma once
// Scene data on everything laid along the track (spawned objects, track segments, decor): once the
// ship is more than `distance` units past the object's far end it destroys the object, so that a
// long run keeps a bounded scene.
#include "platform/core/Engine.h"

class DestroyWhenPassed : public vq::Behaviour {
public:
    float distance = 50.0f;
    // How far the object reaches ahead of its own position along z (a track segment's length).
    float length = 0.0f;

protected:
    void Update() override;
};
