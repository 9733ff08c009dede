#pragma once
// Destroys its own object when the ship touches it.
#include "platform/core/Engine.h"

namespace vq {
class Collider;
}

class CollectibleAutoDestroyer : public vq::Behaviour {
public:
    void OnTriggerEnter(vq::Collider& other) override;
};
