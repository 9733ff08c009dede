#pragma once
// The automatic pilot playing the real scene: every tenth of a second it reads the hazards ahead
// from the obstacle spawner, searches a way through on the ship model and performs the first
// decision of that plan through the controller's swipe actions.
#include "game/pilot/Pilot.h"

namespace pilot {

class AutoPilot {
public:
    // Call between frames, once per frame.
    void Tick();
    int replans() const { return replans_; }
    int failures() const { return failures_; }

private:
    int frame_ = 0;
    int replans_ = 0;
    int failures_ = 0;
};

}  // namespace pilot
