#pragma once
// The online leaderboard. Declared with the one operation the run manager calls; the panel, the
// name and the document store requests come with the leaderboard work. No instance exists yet: the
// run manager logs that at start and warns when the leaderboard button is pressed.
#include "platform/core/Engine.h"

class VelquorLeaderboard : public vq::Behaviour {
public:
    static inline vq::Ref<VelquorLeaderboard> Instance;

    void ShowLeaderboard() {}
};
