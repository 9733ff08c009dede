// Progression across launches of the real binary: one data folder, a clock on consecutive and
// skipped dates, daily claims, the daily tasks, a purchase and a ship selection; the dumps, the
// preference store and the task file are checked after each launch.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A missing file yields an empty string here, not an error, so callers notice it only when the
// text fails to parse or compare.
std::string ReadText(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

json ReadJson(const fs::path& p) {
    // With exceptions turned off, bad text gives a discarded value. An absent dump reads as empty
    // text, which does not parse either, so it is reported with its path.
    json j = json::parse(ReadText(p), nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << p;
    return j;
}

// A node of a `dump ui` tree by object name, or null.
const json* FindUi(const json& node, const std::string& name) {
    // The search is depth first and tests a node before its children, so when a name occurs twice
    // the first one in dump order wins.
    if (node.contains("name") && node["name"] == name) return &node;
    if (node.contains("children"))
        for (const json& c : node["children"])
            if (const json* f = FindUi(c, name)) return f;
    return nullptr;
}
// The result points into `dump`, so a caller that reads the node keeps the parsed dump in a local
// variable for as long as it uses the pointer.
const json* FindUiIn(const json& dump, const std::string& name) {
    for (const json& c : dump["canvases"])
        if (const json* f = FindUi(c["tree"], name)) return f;
    return nullptr;
}
bool UiActive(const json& dump, const std::string& name) {
    const json* n = FindUiIn(dump, name);
    // An object that is absent from the dump counts as inactive, so a false result alone does not
    // prove that the object exists.
    return n && (*n)["active"].get<bool>();
}

class ProgressionQaTest : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        // The folder is emptied before the test, so the first launch finds no saves. Nothing
        // clears it afterwards, which leaves the last launch's console and dumps on disk.
        dir = fs::path(TEST_WORK_DIR) / "ProgressionQa";
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    // One launch of the game on the shared data folder; false (and a failure) when it fails.
    bool Launch(const std::string& script, const std::string& now) {
        // Dumps of the previous launch are deleted first. Otherwise a script that failed to write
        // one would be checked against old values. The data folder is left alone, because progress
        // has to carry over.
        for (const char* f : {"state-start.json", "state-end.json", "prefs-end.json", "ui-start.json"})
            fs::remove(dir / f);
        // The shell changes into the test folder first, so the relative data and output folders
        // and console.txt all land there. Seed, time zone and clock are fixed on the command line,
        // which keeps a launch independent of the machine's date.
        const std::string cmd = "cd '" + dir.string() +
                                "' && '" VELQUOR_BIN "' --headless --seed 1 --tz +00:00 --now " + now +
                                " --data-dir data --output-dir . --script '" QA_DIR "/progression/" + script + "' > console.txt 2>&1";
        const int rc = std::system(cmd.c_str());
        // std::system returns a wait status, not an exit code. A shell that did not exit normally
        // becomes -1, which fails the check below like any nonzero code.
        const int code = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        EXPECT_EQ(code, 0) << script << " at " << now << ":\n" << ReadText(dir / "console.txt");
        return code == 0;
    }
    json State(const char* name) const { return ReadJson(dir / name); }
    // The file is read again at each call, so the value belongs to the latest launch. An absent
    // key gives a null, which equals no number or string and so fails a comparison.
    json Pref(const char* key) const {
        json p = ReadJson(dir / "prefs-end.json");
        return p["values"].contains(key) ? p["values"][key]["value"] : json();
    }
    json TaskFile() const { return ReadJson(dir / "data" / "daily_tasks.json"); }
};

}  // namespace

// Each launch builds on the saves of the one before, so the blocks cannot be reordered, and a
// failed launch ends the test. `total` is the expected balance, updated by hand at each claim,
// reward and purchase.
TEST_F(ProgressionQaTest, ElevenLaunchesOverTenDays) {
    // ---- day 1: the panel opens by itself, day 1 is claimed, one run, the login task claimed.
    ASSERT_TRUE(Launch("first_day.qa", "2026-03-01T10:00:00"));
    json start = State("state-start.json");
    EXPECT_TRUE(UiActive(ReadJson(dir / "ui-start.json"), "DailyRewardPanel"));
    EXPECT_EQ(start["canClaimReward"], true);
    EXPECT_EQ(start["rewardStreak"], 0);
    EXPECT_EQ(start["selectedShip"], 0);
    EXPECT_EQ(start["ownedShips"], json::array({0}));
    json over = State("state-over.json");
    ASSERT_EQ(over["isGameOver"], true);
    // The run's pickups are taken from the dump at game over, so the expected balance does not
    // depend on a fixed number of them.
    const int runCollectibles = over["collectibles"].get<int>();
    // Day 1's gift (50), the run's collectibles and the login task's reward (25).
    int total = 50 + runCollectibles + 25;
    json end = State("state-end.json");
    EXPECT_EQ(end["rewardStreak"], 1);
    EXPECT_EQ(end["canClaimReward"], false);
    EXPECT_EQ(end["totalCollectibles"], total);
    EXPECT_EQ(Pref("TotalCollectibles"), total);
    EXPECT_EQ(Pref("DailyReward_Streak"), 1);
    EXPECT_EQ(Pref("DailyReward_LastClaim").get<std::string>().substr(0, 10), "2026-03-01");
    // The shown date is stored as midnight although the launch was at 10:00. The claim entry above
    // is compared only by its first ten characters, the date.
    EXPECT_EQ(Pref("DailyReward_LastShown"), "2026-03-01 00:00:00");
    EXPECT_EQ(Pref("LastDailyDate"), "2026-03-01");
    {
        const json& tasks = end["tasks"];
        ASSERT_EQ(tasks.size(), 5u);
        EXPECT_EQ(tasks[0],
                  (json{{"goalType", 0}, {"goal", 1}, {"progress", 1}, {"completed", true}, {"claimed", true}}));
        // Tasks 2 to 4 have each counted the single run. Task 1 is not checked here.
        for (int i = 2; i < 5; ++i) EXPECT_EQ(tasks[i]["progress"], 1) << i;
        json file = TaskFile();
        EXPECT_EQ(file["dailyChallenges"][0]["rewardClaimed"], true);
        EXPECT_EQ(file["dailyChallenges"][2]["progress"], 1);
        const json* caption = FindUiIn(ReadJson(dir / "ui-tasks.json"), "TaskClaimButton");
        ASSERT_NE(caption, nullptr);
    }

    // ---- day 2, consecutive: day 2 pays 75; a new day's tasks replace the old ones.
    ASSERT_TRUE(Launch("next_day.qa", "2026-03-02T09:00:00"));
    EXPECT_TRUE(UiActive(ReadJson(dir / "ui-start.json"), "DailyRewardPanel"));
    EXPECT_EQ(State("state-start.json")["rewardStreak"], 1);
    total += 75;
    end = State("state-end.json");
    EXPECT_EQ(end["rewardStreak"], 2);
    EXPECT_EQ(Pref("TotalCollectibles"), total);
    EXPECT_EQ(Pref("LastDailyDate"), "2026-03-02");
    {
        json file = TaskFile();
        ASSERT_EQ(file["dailyChallenges"].size(), 5u);
        // The new login task is completed by the launch but not claimed, which is why the balance
        // grew by 75 alone and not by a further 25.
        EXPECT_EQ(file["dailyChallenges"][0]["isCompleted"], true);
        EXPECT_EQ(file["dailyChallenges"][0]["rewardClaimed"], false);
        for (int i = 1; i < 5; ++i) {
            EXPECT_EQ(file["dailyChallenges"][i]["progress"], 0) << i;
            EXPECT_EQ(file["dailyChallenges"][i]["ChallengeDate"], "2026-03-02") << i;
        }
    }
    // The raw text is kept, not the parsed tree, so the next launch must leave the file identical
    // byte for byte.
    const std::string tasksDay2 = ReadText(dir / "data" / "daily_tasks.json");

    // ---- day 2 again: no panel by itself, the claim blocked, the task file as it was.
    ASSERT_TRUE(Launch("same_day.qa", "2026-03-02T20:00:00"));
    EXPECT_FALSE(UiActive(ReadJson(dir / "ui-start.json"), "DailyRewardPanel"));
    {
        json panel = ReadJson(dir / "ui-panel.json");
        EXPECT_TRUE(UiActive(panel, "DailyRewardPanel"));
        const json* claim = FindUiIn(panel, "DailyRewardClaimButton");
        ASSERT_NE(claim, nullptr);
        EXPECT_EQ((*claim)["button"]["interactable"], false);
        const json* timer = FindUiIn(panel, "DailyRewardTimerText");
        ASSERT_NE(timer, nullptr);
        // Only the 16 characters of the fixed prefix are compared, since the remaining time
        // follows them.
        EXPECT_EQ((*timer)["text"].get<std::string>().substr(0, 16), "Next reward in: ");
    }
    EXPECT_EQ(State("state-end.json")["canClaimReward"], false);
    EXPECT_EQ(State("state-end.json")["rewardStreak"], 2);
    EXPECT_EQ(Pref("TotalCollectibles"), total);
    EXPECT_EQ(ReadText(dir / "data" / "daily_tasks.json"), tasksDay2);

    // ---- 3 March skipped: the streak starts again at day 1; then six consecutive days to day 7,
    // buying and selecting the second ship on the way (on the 9th, after the day-6 claim).
    ASSERT_TRUE(Launch("next_day.qa", "2026-03-04T08:00:00"));
    // The stored streak was 2, yet it already reads 0 before the claim: a missed day resets it at
    // startup. Compare the launch after day 7, where the old streak is still shown at the start.
    EXPECT_EQ(State("state-start.json")["rewardStreak"], 0);
    EXPECT_EQ(State("state-start.json")["canClaimReward"], true);
    total += 50;
    EXPECT_EQ(State("state-end.json")["rewardStreak"], 1);
    EXPECT_EQ(Pref("TotalCollectibles"), total);
    EXPECT_EQ(Pref("DailyReward_Streak"), 1);

    const int amounts[] = {75, 100, 125, 150};
    // The launches at 23:30 on the 7th and 00:10 on the 8th are 40 minutes apart but count as two
    // days: the calendar date decides, not the hours elapsed.
    const char* days[] = {"2026-03-05T08:00:00", "2026-03-06T12:00:00", "2026-03-07T23:30:00", "2026-03-08T00:10:00"};
    // Entry i is streak day i + 2: i = 0 is 5 March, day 2, paying 75, and i = 3 is 8 March, day
    // 5, paying 150.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(days[i]);
        ASSERT_TRUE(Launch("next_day.qa", days[i]));
        total += amounts[i];
        EXPECT_EQ(State("state-end.json")["rewardStreak"], i + 2);
        EXPECT_EQ(Pref("TotalCollectibles"), total);
        EXPECT_EQ(TaskFile()["dailyChallenges"][0]["ChallengeDate"], std::string(days[i]).substr(0, 10));
    }

    ASSERT_TRUE(Launch("shop_day.qa", "2026-03-09T18:00:00"));
    total += 200;
    // In this script the start dump already holds the day-6 gift, unlike next_day.qa, whose start
    // dump shows the streak before the claim.
    ASSERT_EQ(State("state-start.json")["totalCollectibles"], total);
    // The gifts and the login reward add up to 850 by now, plus the first run's collectibles, so
    // the price of 500 is covered and at least 350 remains.
    ASSERT_GE(total, 500);
    json bought = State("state-bought.json");
    total -= 500;
    EXPECT_EQ(bought["ownedShips"], json::array({0, 1}));
    EXPECT_EQ(bought["selectedShip"], 0);  // a purchase does not select
    EXPECT_EQ(bought["totalCollectibles"], total);
    end = State("state-end.json");
    EXPECT_EQ(end["selectedShip"], 1);
    EXPECT_FLOAT_EQ(end["forwardSpeed"].get<float>(), 10.5f);
    EXPECT_EQ(Pref("TotalCollectibles"), total);
    EXPECT_EQ(Pref("SelectedShip"), 1);
    EXPECT_EQ(Pref("Ship_0_Unlocked"), 1);
    EXPECT_EQ(Pref("Ship_1_Unlocked"), 1);
    // Locked ships must be stored as 0. A key that was never written would come back as null and
    // fail here.
    EXPECT_EQ(Pref("Ship_2_Unlocked"), 0);
    EXPECT_EQ(Pref("Ship_4_Unlocked"), 0);
    {
        json ui = ReadJson(dir / "ui-shop.json");
        const json* price = FindUiIn(ui, "ShipPriceText");
        ASSERT_NE(price, nullptr);
        EXPECT_EQ((*price)["text"], "OWNED");
        EXPECT_EQ((*FindUiIn(ui, "ShipNameText"))["text"], "Manta");
    }

    ASSERT_TRUE(Launch("next_day.qa", "2026-03-10T07:00:00"));
    total += 500;
    EXPECT_EQ(State("state-end.json")["rewardStreak"], 7);
    EXPECT_EQ(Pref("TotalCollectibles"), total);

    // ---- the day after day 7: day 1 again; the bought ship is still the one that flies.
    ASSERT_TRUE(Launch("new_cycle.qa", "2026-03-11T07:00:00"));
    start = State("state-start.json");
    EXPECT_EQ(start["selectedShip"], 1);
    EXPECT_EQ(start["ownedShips"], json::array({0, 1}));
    // A completed cycle is not reset at startup: the streak still reads 7, and only the claim
    // turns it into 1, as the end dump shows.
    EXPECT_EQ(start["rewardStreak"], 7);
    EXPECT_FLOAT_EQ(start["forwardSpeed"].get<float>(), 10.5f);
    EXPECT_FLOAT_EQ(State("state-running.json")["forwardSpeed"].get<float>(), 10.5f);
    end = State("state-end.json");
    EXPECT_EQ(end["isGameOver"], true);
    EXPECT_EQ(end["rewardStreak"], 1);
    EXPECT_EQ(Pref("DailyReward_Streak"), 1);
    // The day-1 gift and this run's collectibles are added, but no login reward, so a script that
    // also claimed that task would need 25 more here.
    total += 50 + end["collectibles"].get<int>();
    EXPECT_EQ(Pref("TotalCollectibles"), total);
    for (int i = 2; i < 5; ++i) EXPECT_EQ(end["tasks"][i]["progress"], 1) << i;
    EXPECT_EQ(TaskFile()["dailyChallenges"][2]["progress"], 1);
}
