#pragma once
// The run's phase flags: the part of the run manager that the ship's controller and the combo
// system read every frame (both hold still in the menu, while paused and after the crash). The run
// manager is the one RunPhase of the scene and publishes itself as RunPhase::Current next to its
// own Instance, so a reader of the flags needs neither the run manager's header nor its other parts.
#include "platform/core/Engine.h"

class RunPhase : public vq::Behaviour {
public:
    static inline vq::Ref<RunPhase> Current;

    // "Game State"
    bool isGameOver = false;
    bool isPaused = false;
    bool isInMenu = true;
};
