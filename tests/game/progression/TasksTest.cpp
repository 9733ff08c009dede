// The daily tasks: the file across launches and days, the day check, reports and their update kinds.
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/game/GameTestSupport.h"
#include "game/progression/TasksManager.h"
#include "platform/device/Clock.h"

using namespace gametest;

namespace {

// Reads raw bytes, so two reads can be compared byte for byte. A file that can't be opened gives
// an empty string, not an error.
std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The store and the task file lie in the test's directory and outlive a Launch, while everything
// in memory is thrown away. A test moves to another time by saving what should survive and calling
// Launch again. Pointers from an earlier Launch must not be used after it.
class TasksTest : public World {
protected:
    // The clock is static and stays where Launch set it, so it is put back here; otherwise the
    // next test would start on this test's day.
    void TearDown() override {
        vq::Clock::Reset();
        World::TearDown();
    }

    // One launch of the app on `now` (local): a fresh engine, the store read back from its file, a
    // task manager started and run for a frame.
    TasksManager* Launch(const char* now) {
        vq::Engine::Get().Reset();
        // Unsaved values are dropped here and only what is in prefs.json comes back, so a test has
        // to save the store before it launches again if the day is to carry over.
        vq::Prefs::ResetForTests();
        vq::Prefs::Load(dir / "prefs.json");
        EXPECT_TRUE(vq::Clock::SetNow(now));
        auto* tm = vq::SceneObject::Create("TasksManager")->AddComponent<TasksManager>();
        Step();
        return tm;
    }
    // The app ends: the store is saved on the way out.
    static void Quit() { vq::Prefs::Save(); }
    // What a later launch would find stored.
    std::string StoredDate() {
        vq::Prefs::Save();
        vq::Prefs::ResetForTests();
        vq::Prefs::Load(dir / "prefs.json");
        return vq::Prefs::GetString("LastDailyDate", "<none>");
    }
    std::filesystem::path TaskFile() const { return dir / "daily_tasks.json"; }
    // ordered_json keeps the keys as they stand in the file; plain json would sort them and hide
    // their order. A missing or damaged file makes parse throw, which fails the test.
    nlohmann::ordered_json FileJson() const { return nlohmann::ordered_json::parse(ReadFile(TaskFile())); }
};

}  // namespace

TEST_F(TasksTest, FirstLaunchWritesTheFiveTasksWithTheLoginDone) {
    Launch("2026-03-07T09:30:00");
    auto j = FileJson();
    ASSERT_TRUE(j.contains("dailyChallenges"));
    const auto& list = j["dailyChallenges"];
    ASSERT_EQ(list.size(), 5u);
    struct Want {
        int goal, goalType, difficulty, progress;
        bool completed;
    };
    // Each row is matched to the task at the same index. The launch itself counts the login, so
    // row 0 is already at 1 of 1. The last three share goal type 5 and differ in goal (3, 5, 7)
    // and difficulty.
    const Want want[] = {
        {1, 0, 0, 1, true}, {1, 1, 0, 0, false}, {3, 5, 1, 0, false}, {5, 5, 2, 0, false}, {7, 5, 3, 0, false}};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const auto& t = list[i];
        std::vector<std::string> keys;
        for (auto it = t.begin(); it != t.end(); ++it) keys.push_back(it.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"goal", "goalType", "taskDifficulty", "ChallengeDate", "isCompleted",
                                                  "rewardClaimed", "progress"}));
        EXPECT_EQ(t["goal"], want[i].goal);
        EXPECT_EQ(t["goalType"], want[i].goalType);
        EXPECT_EQ(t["taskDifficulty"], want[i].difficulty);
        EXPECT_EQ(t["ChallengeDate"], "2026-03-07");
        EXPECT_EQ(t["isCompleted"], want[i].completed);
        EXPECT_EQ(t["rewardClaimed"], false);
        EXPECT_EQ(t["progress"], want[i].progress);
    }
    EXPECT_EQ(StoredDate(), "2026-03-07");
}

TEST_F(TasksTest, SecondLaunchTheSameDayKeepsTheFileAndCountsTheLoginOnce) {
    TasksManager* tm = Launch("2026-03-07T09:30:00");
    tm->UpdateProgressOfGoalType(GoalType::CompleteNewLevel, 2);
    tm->currentData.dailyChallenges[0].rewardClaimed = true;
    tm->Save();
    // The day lies in the store, not in the task file. Left unsaved, it would be lost in the next
    // launch, which could then take the same day for a new one.
    vq::Prefs::Save();
    const std::string before = ReadFile(TaskFile());

    tm = Launch("2026-03-07T21:00:00");
    EXPECT_EQ(ReadFile(TaskFile()), before);
    ASSERT_EQ(tm->currentData.dailyChallenges.size(), 5u);
    EXPECT_EQ(tm->currentData.dailyChallenges[0].progress, 1);
    EXPECT_TRUE(tm->currentData.dailyChallenges[0].rewardClaimed);
    EXPECT_EQ(tm->currentData.dailyChallenges[2].progress, 2);
}

TEST_F(TasksTest, ALaterDayReplacesEveryTaskClaimedOrNot) {
    TasksManager* tm = Launch("2026-03-07T23:59:00");
    // Three reports of 1 finish the third task (3 of 3) and leave the next two at 3 of 5 and 3 of
    // 7. With the login claimed below, the day change meets a claimed task, a finished unclaimed
    // one and open ones.
    for (int i = 0; i < 3; ++i) tm->UpdateProgressOfGoalType(GoalType::CompleteNewLevel, 1);
    tm->currentData.dailyChallenges[0].rewardClaimed = true;
    tm->Save();
    vq::Prefs::Save();

    tm = Launch("2026-03-09T08:00:00");
    const auto& list = tm->currentData.dailyChallenges;
    ASSERT_EQ(list.size(), 5u);
    // Starts at 1 because the launch completes the new login at once; its cleared claim, checked
    // below, shows that it was replaced too.
    for (std::size_t i = 1; i < 5; ++i) {
        EXPECT_EQ(list[i].progress, 0) << i;
        EXPECT_FALSE(list[i].isCompleted) << i;
        EXPECT_FALSE(list[i].rewardClaimed) << i;
        EXPECT_EQ(list[i].ChallengeDate, "2026-03-09");
    }
    EXPECT_TRUE(list[0].isCompleted);
    EXPECT_FALSE(list[0].rewardClaimed);
    EXPECT_EQ(FileJson()["dailyChallenges"][2]["progress"], 0);
    EXPECT_EQ(StoredDate(), "2026-03-09");
}

TEST_F(TasksTest, AnUnreadableFileIsKeptAsideAndTreatedAsMissing) {
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"not JSON", "{\"dailyChallenges\": [ {\"goal\": 3,"},
        {"wrong type", "{\"dailyChallenges\": [{\"goal\": \"three\"}]}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty directory, so no day is stored and the damaged file gets
        // the number 1 again.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        vq::Prefs::ResetForTests();
        {
            std::ofstream out(TaskFile(), std::ios::binary);
            out << c.text;
        }
        vq::LogCapture cap;
        // A new day: the reset builds the list again after the damaged file went aside.
        TasksManager* tm = Launch("2026-04-01T10:00:00");
        EXPECT_EQ(tm->currentData.dailyChallenges.size(), 5u);
        EXPECT_EQ(ReadFile(dir / "daily_tasks.json.corrupt-1"), c.text);
        EXPECT_EQ(FileJson()["dailyChallenges"].size(), 5u);
        EXPECT_TRUE(cap.ContainsSubstring("kept as daily_tasks.json.corrupt-1"));
        // Stores the day of the last case, 2026-04-01, so that the launch after the loop falls on
        // the same day.
        Quit();
    }
    // The same day again, with a damaged file: kept aside, the list stays empty until tomorrow.
    {
        std::ofstream out(TaskFile(), std::ios::binary);
        out << "garbage";
    }
    // The stored day equals today, so no reset runs and nothing fills the list. The kept file ends
    // in 2 because the one from the last case is still in the directory.
    TasksManager* tm = Launch("2026-04-01T18:00:00");
    EXPECT_TRUE(tm->currentData.dailyChallenges.empty());
    EXPECT_EQ(ReadFile(dir / "daily_tasks.json.corrupt-2"), "garbage");
    EXPECT_EQ(FileJson()["dailyChallenges"].size(), 0u);
}

TEST_F(TasksTest, EachReportUpdatesEveryOpenTaskOfItsType) {
    TasksManager* tm = Launch("2026-03-07T09:30:00");
    const auto& list = tm->currentData.dailyChallenges;
    const int completesAfter[] = {0, 0, 3, 5, 7};
    // Eight reports are one more than the largest goal, so even the last task gets a report after
    // its completion. At report 4, for example, goal 3 is complete and held at 3, while goal 5 is
    // open at 4.
    for (int report = 1; report <= 8; ++report) {
        tm->UpdateProgressOfGoalType(GoalType::CompleteNewLevel, 1);
        for (std::size_t i = 2; i < 5; ++i) {
            SCOPED_TRACE(testing::Message() << "report " << report << " task " << i);
            EXPECT_EQ(list[i].isCompleted, report >= completesAfter[i]);
            // Progress stops with the completion.
            EXPECT_EQ(list[i].progress, std::min(report, list[i].goal));
        }
    }
    // Written after every report.
    EXPECT_EQ(FileJson()["dailyChallenges"][4]["progress"], 7);
    EXPECT_EQ(FileJson()["dailyChallenges"][4]["isCompleted"], true);
    // A type no task has changes nothing, and the file is still written.
    std::filesystem::remove(TaskFile());
    tm->UpdateProgressOfGoalType(GoalType::TryHints, 1);
    EXPECT_EQ(FileJson()["dailyChallenges"].size(), 5u);
}

TEST_F(TasksTest, SetMaxAndSetMinReports) {
    TasksManager* tm = Launch("2026-03-07T09:30:00");
    struct Case {
        GoalType type;
        int goal, start;
        int report;
        int progress;
        bool completed;
    };
    // SetMax keeps the larger value and isn't cut to the goal: 6 and 12 give 12 for goal 10.
    // SetMin changes nothing while the report is over the limit; 25 or 30 against a limit of 30
    // completes the task and stores the goal, 30, not the report. The login row adds: 1 + (-1) =
    // 0.
    const Case cases[] = {
        {GoalType::AirTime, 10, 6, 4, 6, false},  // the larger stays
        {GoalType::AirTime, 10, 6, 9, 9, false},
        {GoalType::AirTime, 10, 6, 12, 12, true},
        {GoalType::CompleteWithinTimeLimit, 30, 0, 40, 0, false},  // too slow: unchanged
        {GoalType::CompleteWithinTimeLimit, 30, 0, 25, 30, true},  // within the limit: complete
        {GoalType::CompleteWithinTimeLimit, 30, 0, 30, 30, true},
        {GoalType::Login, 3, 1, -1, 0, false},  // amounts are used as passed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.type) << " report " << c.report);
        ChallengeData task(c.type, c.goal, TaskDifficulty::Easy);
        task.progress = c.start;
        tm->currentData.dailyChallenges = {task};
        tm->UpdateProgressOfGoalType(c.type, c.report);
        EXPECT_EQ(tm->currentData.dailyChallenges[0].progress, c.progress);
        EXPECT_EQ(tm->currentData.dailyChallenges[0].isCompleted, c.completed);
    }
    EXPECT_EQ(UpdateTypeOf(GoalType::AirTime), UpdateType::SetMax);
    EXPECT_EQ(UpdateTypeOf(GoalType::CompleteWithinTimeLimit), UpdateType::SetMin);
    EXPECT_EQ(UpdateTypeOf(GoalType::ShareTheGame), UpdateType::Increment);
}

TEST_F(TasksTest, TitlesAndDescriptions) {
    // No manager is needed here: the constructor stamps the task with the clock's day, so the
    // clock is set first.
    vq::Clock::SetNow("2026-03-07T09:30:00");
    struct Case {
        GoalType type;
        int goal;
        TaskDifficulty difficulty;
        const char* title;
        const char* description;
    };
    // Engagement tasks show no difficulty in the title. 42 matches no goal type and has to give
    // the fallback texts.
    const Case cases[] = {
        {GoalType::Login, 1, TaskDifficulty::Engagement, "Login", "Log in to the game today"},
        {GoalType::ShareTheGame, 1, TaskDifficulty::Engagement, "Share the Game", "Share the game with a friend today"},
        {GoalType::CompleteNewLevel, 3, TaskDifficulty::Easy, "Complete a Level (Easy)", "Complete 3 levels today"},
        {GoalType::CompleteNewLevel, 7, TaskDifficulty::Hard, "Complete a Level (Hard)", "Complete 7 levels today"},
        {GoalType::AirTime, 12, TaskDifficulty::Extreme, "Air Time (Extreme)", "Spend 12 seconds in the air today"},
        {static_cast<GoalType>(42), 1, TaskDifficulty::Easy, "Unknown Challenge", "Unknown Challenge Description"},
    };
    for (const Case& c : cases) {
        ChallengeData d(c.type, c.goal, c.difficulty);
        EXPECT_EQ(d.ChallangeTitle(), c.title);
        EXPECT_EQ(d.Description(), c.description);
        EXPECT_EQ(d.ChallengeDate, "2026-03-07");
    }
}

TEST_F(TasksTest, ACopyOfTheManagerInAReloadedSceneDestroysItselfAndTheFirstLivesOn) {
    TasksManager* first = Launch("2026-03-07T09:30:00");
    // A Ref turns false once its object is destroyed, so it can be tested after the frame, when
    // the raw secondObj no longer can be used.
    vq::Ref<TasksManager> ref(first);
    auto* secondObj = vq::SceneObject::Create("TasksManager");
    vq::Ref<vq::SceneObject> secondRef(secondObj);
    secondObj->AddComponent<TasksManager>();
    Step();
    EXPECT_TRUE(ref);
    EXPECT_FALSE(secondRef);
    EXPECT_EQ(TasksManager::Instance.Get(), first);
    EXPECT_TRUE(first->gameObject()->dontDestroyOnLoad());
}
