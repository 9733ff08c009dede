#pragma once
// The daily tasks: five fixed tasks per calendar day, kept in "daily_tasks.json" in the persistent
// data folder and rewritten whole after every change. Other behaviours report what the player did
// through UpdateProgressOfGoalType; the task screen reads and claims. The manager survives scene
// reloads, so the day check runs once per launch.
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/storage/Record.h"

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

enum class TaskDifficulty : int { Engagement = 0, Easy = 1, Medium = 2, Hard = 3, Extreme = 4 };

// How a report changes a task's progress.
enum class UpdateType : int { Increment = 0, SetMax = 1, SetMin = 2 };

// Declared for task frequencies; only daily tasks exist.
enum class ChallangeFrequency : int { Lifetime = 0, Weekly = 1, Daily = 2 };

UpdateType UpdateTypeOf(GoalType goalType);
const char* TaskDifficultyName(TaskDifficulty d);
// The enumeration member's name ("Login", "ShareTheGame", ...), as analytics reports it.
const char* GoalTypeName(GoalType g);

struct ChallengeInfo {
    const std::string Title;
    const std::string Description;  // {0} is the goal
};

struct ChallengeData {
    int goal = 0;
    GoalType goalType = GoalType::Login;
    TaskDifficulty taskDifficulty = TaskDifficulty::Engagement;
    std::string ChallengeDate;  // local date of creation, "yyyy-MM-dd"
    bool isCompleted = false;
    bool rewardClaimed = false;
    int progress = 0;

    ChallengeData() = default;
    // Dated today (local), open, progress 0.
    ChallengeData(GoalType goalType, int goal, TaskDifficulty taskDifficulty);

    std::string ChallangeTitle() const;
    std::string Description() const;

    // The class-wide title and description table; null for a goal type it does not know.
    static const ChallengeInfo* ChallengeInfoData(GoalType goalType);
};
VQ_RECORD(ChallengeData, goal, goalType, taskDifficulty, ChallengeDate, isCompleted, rewardClaimed, progress);

struct ChallengesStatus {
    std::vector<ChallengeData> dailyChallenges;
};
VQ_RECORD(ChallengesStatus, dailyChallenges);

class TasksManager : public vq::Behaviour {
public:
    static inline vq::Ref<TasksManager> Instance;

    ChallengesStatus currentData;

    // Reports `amount` of `goalType` to every open task of that type, then writes the file.
    void UpdateProgressOfGoalType(GoalType goalType, int amount);
    // Writes currentData to the task file now (atomically: the old file or the new one, never half).
    void Save();

    // The five tasks of a new day, in display order.
    static std::vector<ChallengeData> DailyTaskList();
    // What a claimed task pays in collectibles, by its difficulty (0 for a value no build knows).
    static int RewardFor(TaskDifficulty d);
    // A new calendar day since the tasks were dealt: deal the new day's. Runs at start and on every
    // return to the menu (a launch may span midnight); does nothing before the file has been read.
    void CheckForNewDay();

protected:
    void Awake() override;
    void Start() override;

private:
    std::string savePath() const;
    vq::Routine StartSequence();
    vq::Routine Load();
    vq::Routine CheckNewDay();
    vq::Routine SaveStep();
    vq::Routine DailyReset();
    bool loaded_ = false;
};
