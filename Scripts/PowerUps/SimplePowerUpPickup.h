#pragma once
// A powerup pickup in the track. The contact handler only needs to recognise it (it never counts as
// a hazard or a collectible); the pickup's own float, spin and contact behaviour come with the
// pickup work.
#include <string>

#include "platform/core/Engine.h"

class SimplePowerupPickup : public vq::Behaviour {
public:
    std::string powerupType = "shield";
};
