#pragma once
// The daily tasks. Declared with the goal types (their integer values are stored in the task file)
// and the one report the run core makes; the task list, the file and the day check come with the
// tasks work. No TasksManager exists yet, so the report is skipped.
#include "platform/core/Engine.h"

enum class GoalType : int {
    Login = 0,
    ShareTheGame = 1,
    LandOnPlatforms = 2,
    CollectShardsAtLest = 3,
    CollectFuelCansAtLest = 4,
    CompleteNewLevel = 5,
    CompleteWithoutFuel = 6,
    CompleteWihtoutFalling = 7,
    CompleteWithoutLanding = 8,
    AirTime = 9,
    CompleteWithinTimeLimit = 10,
    CompleteWithOutHint = 11,
    ViewLeaderboard = 12,
    ViewPersonalLeaderboard = 13,
    TryHints = 14,
};

class TasksManager : public vq::Behaviour {
public:
    static inline vq::Ref<TasksManager> Instance;

    void UpdateProgressOfGoalType(GoalType /*goalType*/, int /*amount*/) {}
};
