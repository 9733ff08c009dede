/*
 * Deals a fixed task list each day, advances it from reported play and keeps it in a JSON file. At
 * start a routine loads the file, compares the stored date with today, deals a new list if they
 * differ and saves. From then on each return to the menu repeats the date check, and each finished
 * run reports one completed level. Progress passes through UpdateProgressOfGoalType, which picks
 * the counting rule by goal type and writes the file. The title and description texts come from a
 * fixed table, not from the saved tasks.
 */
#include "game/progression/TasksManager.h"
#include "game/run/RunEvents.h"

#include <iterator>

#include <algorithm>
#include <array>

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/device/Clock.h"
#include "platform/storage/DataFolder.h"
#include "platform/storage/FileIO.h"
#include "platform/storage/Prefs.h"

namespace {

// Ties a goal type to its texts, so the table is searched by type and its order does not matter.
struct InfoEntry {
    GoalType type;
    ChallengeInfo info;
};

const std::array<InfoEntry, 15>& InfoTable() {
    // Built once, on first use. A new goal type needs an entry here and a larger array size;
    // without one its tasks show the "Unknown Challenge" texts.
    static const std::array<InfoEntry, 15> table{{
        {GoalType::Login, {"Login", "Log in to the game today"}},
        {GoalType::ShareTheGame, {"Share the Game", "Share the game with a friend today"}},
        {GoalType::LandOnPlatforms, {"Land on Platforms", "Land on {0} platforms today"}},
        {GoalType::CollectShardsAtLest, {"Collect Shards", "Collect {0} shards today"}},
        {GoalType::CollectFuelCansAtLest, {"Collect Fuel Cans", "Collect {0} fuel cans today"}},
        {GoalType::CompleteNewLevel, {"Complete a Level", "Complete {0} levels today"}},
        {GoalType::CompleteWithoutFuel, {"Complete Without Fuel", "Complete a level without using fuel today"}},
        {GoalType::CompleteWihtoutFalling, {"Complete Without Falling", "Complete a level without falling today"}},
        {GoalType::CompleteWithoutLanding, {"Complete Without Landing", "Complete a level without landing today"}},
        {GoalType::AirTime, {"Air Time", "Spend {0} seconds in the air today"}},
        {GoalType::CompleteWithinTimeLimit, {"Complete with Time", "Complete a level within {0} seconds today"}},
        {GoalType::CompleteWithOutHint, {"Complete Without Hints", "Complete a level without using hints today"}},
        {GoalType::ViewLeaderboard, {"View Leaderboard", "Use Level Select to View the Leaderboard"}},
        {GoalType::ViewPersonalLeaderboard,
         {"View Personal Leaderboard", "use the drop down to change from global to personal"}},
        {GoalType::TryHints, {"Try Hints", "Use the Top Right Button to Take a Hint"}},
    }};
    return table;
}

}  // namespace

// Goals default to adding up reports. Air time keeps the best single report, and the time limit is
// met by a report at or below the goal.
UpdateType UpdateTypeOf(GoalType goalType) {
    switch (goalType) {
        case GoalType::AirTime:
            return UpdateType::SetMax;
        case GoalType::CompleteWithinTimeLimit:
            return UpdateType::SetMin;
        default:
            return UpdateType::Increment;
    }
}

const char* GoalTypeName(GoalType g) {
    // Indexed by the enumeration's value, so the names must stay in exactly the order of GoalType.
    // A value outside the list gives null, which callers have to handle.
    static const char* const kNames[] = {"Login",
                                         "ShareTheGame",
                                         "LandOnPlatforms",
                                         "CollectShardsAtLest",
                                         "CollectFuelCansAtLest",
                                         "CompleteNewLevel",
                                         "CompleteWithoutFuel",
                                         "CompleteWihtoutFalling",
                                         "CompleteWithoutLanding",
                                         "AirTime",
                                         "CompleteWithinTimeLimit",
                                         "CompleteWithOutHint",
                                         "ViewLeaderboard",
                                         "ViewPersonalLeaderboard",
                                         "TryHints"};
    const int i = static_cast<int>(g);
    return i >= 0 && i < static_cast<int>(std::size(kNames)) ? kNames[i] : nullptr;
}

const char* TaskDifficultyName(TaskDifficulty d) {
    switch (d) {
        case TaskDifficulty::Engagement:
            return "Engagement";
        case TaskDifficulty::Easy:
            return "Easy";
        case TaskDifficulty::Medium:
            return "Medium";
        case TaskDifficulty::Hard:
            return "Hard";
        case TaskDifficulty::Extreme:
            return "Extreme";
    }
    // A value read from a hand-edited file: shown as its number, as an enumeration's name would.
    return nullptr;
}

// A new task takes today's date from the clock; its progress and both flags keep the defaults of
// the record.
ChallengeData::ChallengeData(GoalType type, int g, TaskDifficulty difficulty)
    : goal(g), goalType(type), taskDifficulty(difficulty), ChallengeDate(vq::Clock::TodayText()) {}

// The pointer leads into the static table, so it stays valid and the caller must not free it.
const ChallengeInfo* ChallengeData::ChallengeInfoData(GoalType goalType) {
    for (const auto& e : InfoTable())
        if (e.type == goalType) return &e.info;
    return nullptr;
}

// Engagement tasks show the bare title, others add the difficulty: "Complete a Level (Easy)". An
// unknown difficulty of 7 would show as "(7)".
std::string ChallengeData::ChallangeTitle() const {
    const ChallengeInfo* info = ChallengeInfoData(goalType);
    if (!info) return "Unknown Challenge";
    if (taskDifficulty == TaskDifficulty::Engagement) return info->Title;
    const char* name = TaskDifficultyName(taskDifficulty);
    std::string difficulty = name ? name : std::to_string(static_cast<int>(taskDifficulty));
    return vq::Format("{0} ({1})", info->Title, difficulty);
}

std::string ChallengeData::Description() const {
    const ChallengeInfo* info = ChallengeInfoData(goalType);
    if (!info) return "Unknown Challenge Description";
    // The goal fills the {0} of the text: a goal of 3 gives "Complete 3 levels today".
    return vq::Format(info->Description, goal);
}

// Each call builds new tasks with progress 0. The three level tasks share a goal type, so one
// report advances them together: after five levels Easy and Medium are complete and Hard stands at
// 5 of 7.
std::vector<ChallengeData> TasksManager::DailyTaskList() {
    return {
        ChallengeData(GoalType::Login, 1, TaskDifficulty::Engagement),
        ChallengeData(GoalType::ShareTheGame, 1, TaskDifficulty::Engagement),
        ChallengeData(GoalType::CompleteNewLevel, 3, TaskDifficulty::Easy),
        ChallengeData(GoalType::CompleteNewLevel, 5, TaskDifficulty::Medium),
        ChallengeData(GoalType::CompleteNewLevel, 7, TaskDifficulty::Hard),
    };
}

// Only looks up the amount; paying it out and marking the task as claimed is up to the caller.
int TasksManager::RewardFor(TaskDifficulty d) {
    switch (d) {
        case TaskDifficulty::Engagement: return 25;
        case TaskDifficulty::Easy: return 50;
        case TaskDifficulty::Medium: return 100;
        case TaskDifficulty::Hard: return 200;
        case TaskDifficulty::Extreme: return 400;
    }
    return 0;
}

std::string TasksManager::savePath() const { return vq::DataFolder::File("daily_tasks.json").string(); }

void TasksManager::Awake() {
    vq::Log::Info("path: " + vq::DataFolder::Path().string());
    // A duplicate returns before the subscriptions below, so a finished run is not counted twice.
    if (Instance && Instance.Get() != this) {
        vq::Destroy(gameObject());
        return;
    }
    Instance = this;
    // Keeps the object, and with it the loaded tasks and subscriptions, across scene changes.
    vq::DontDestroyOnLoad(gameObject());
    // A finished run is one completed level.
    RunEvents::Get().gameEnded.Subscribe(
        this, [this](const GameEnded&) { UpdateProgressOfGoalType(GoalType::CompleteNewLevel, 1); });
    // A launch may pass midnight: the date is looked at again on every return to the menu.
    RunEvents::Get().menuShown.Subscribe(this, [this](const MenuShown&) { CheckForNewDay(); });
}

void TasksManager::Start() {
    // A later copy of the scene's manager destroyed itself in Awake; it must not load or reset.
    if (Instance.Get() != this) return;
    StartRoutine(StartSequence());
}

// The order matters. Loading replaces currentData, so a list dealt before it would be lost;
// loaded_ holds CheckForNewDay back until then. The closing save writes the file even when the day
// has not changed.
vq::Routine TasksManager::StartSequence() {
    co_await Load();
    loaded_ = true;
    co_await CheckNewDay();
    co_await SaveStep();
}

void TasksManager::CheckForNewDay() {
    // Any difference counts as a new day, including a clock set back. An absent date reads as
    // empty and so never equals today.
    if (!loaded_ || vq::Prefs::GetString("LastDailyDate", "") == vq::Clock::TodayText()) return;
    vq::Prefs::SetString("LastDailyDate", vq::Clock::TodayText());
    vq::Log::Info("A new day: the daily tasks start again");
    // The old list is replaced whole, so finished tasks whose reward was not claimed go with it.
    currentData.dailyChallenges = DailyTaskList();
    // Reported after the deal so that it reaches the new list: the login task goes from 0 to its
    // goal of 1 and completes. The call also saves the file.
    UpdateProgressOfGoalType(GoalType::Login, 1);
}

// Starts from an empty status, which is what remains when there is no file or it cannot be used.
vq::Routine TasksManager::Load() {
    currentData = ChallengesStatus{};
    const std::filesystem::path path = savePath();
    if (vq::DataFolder::Exists(path)) {
        auto text = vq::DataFolder::ReadText(path);
        // A failed read is turned into the same kind of result as a failed parse, so one branch
        // below handles both.
        auto parsed = text ? vq::FromJson<ChallengesStatus>(*text) : vq::Result<ChallengesStatus>::Fail(text.error());
        if (parsed) {
            currentData = std::move(*parsed);
        } else {
            // Never thrown away: the player's claims may still be read out of it by hand.
            std::string moveError;
            // Moving the file matters because StartSequence saves to the same path right
            // afterwards and would overwrite it. An empty result means the move failed, with the
            // reason in moveError.
            std::filesystem::path aside = vq::MoveAside(path, &moveError);
            if (aside.empty())
                vq::Log::Error("The task file " + path.string() + " cannot be read (" + parsed.error() +
                               ") nor moved aside: " + moveError + "; starting with no tasks");
            else
                vq::Log::Warning("The task file could not be read (" + parsed.error() + "); kept as " +
                                 aside.filename().string() + " and starting with no tasks");
        }
    }
    co_return;
}

// The launch-time form of the date check, run after loading. On a first launch no date is stored,
// so the first list is dealt here.
vq::Routine TasksManager::CheckNewDay() {
    const std::string today = vq::Clock::TodayText();
    if (vq::Prefs::GetString("LastDailyDate", "") != today) {
        vq::Prefs::SetString("LastDailyDate", today);
        co_await DailyReset();
    }
}

// Wraps the plain Save so that StartSequence can await it like its other steps.
vq::Routine TasksManager::SaveStep() {
    Save();
    co_return;
}

vq::Routine TasksManager::DailyReset() {
    // The list must be in place before the login report, which would otherwise count towards the
    // old day's tasks.
    currentData.dailyChallenges = DailyTaskList();
    UpdateProgressOfGoalType(GoalType::Login, 1);
    co_return;
}

// One report may advance several tasks, each judged against its own goal.
void TasksManager::UpdateProgressOfGoalType(GoalType goalType, int amount) {
    for (ChallengeData& task : currentData.dailyChallenges) {
        // Completed tasks are left alone, so their progress stays at the value that completed
        // them.
        if (task.goalType != goalType || task.isCompleted) continue;
        switch (UpdateTypeOf(goalType)) {
            case UpdateType::Increment:
                task.progress += amount;
                break;
            case UpdateType::SetMax:
                // Keeps the best report: after 40 seconds in the air, a later 25 leaves the
                // progress at 40.
                task.progress = std::max(task.progress, amount);
                break;
            case UpdateType::SetMin:
                // A run within the time limit completes the task.
                if (amount <= task.goal) task.progress = task.goal;
                break;
        }
        if (task.progress >= task.goal) task.isCompleted = true;
    }
    // Writes once after the loop, even if no task matched.
    Save();
}

void TasksManager::Save() {
    // WriteTextAtomic logs its own error; the tasks stay in memory and the next change writes again.
    auto json = vq::ToJson(currentData);
    // If the list cannot be turned into JSON, the method returns before writing, so the file on
    // disk keeps its last contents.
    if (!json) {
        vq::Log::Error("The task list cannot be saved: " + json.error());
        return;
    }
    vq::DataFolder::WriteTextAtomic(savePath(), json.value());
}
