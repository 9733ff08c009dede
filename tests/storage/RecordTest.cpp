/*
 * Pins down the JSON text that ToJson produces for structs registered with VQ_RECORD, and what
 * FromJson accepts in return. Task mixes integers, enums, a string, flags, a float and an
 * optional, while TaskList holds Tasks in a vector beside a map, so one conversion passes through
 * nested records and containers. Both calls give a result holding either a value or an error text,
 * and the error carries the path to the offending member. The tests compare exact strings, so a
 * change in layout, number format or wording shows up here.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/storage/Record.h"

namespace recordtest {

// The gap before 5 matters: the expected text has 5 for Finish, so writing the enumerator's
// position, 2, would fail.
enum class Goal { Login = 0, Share = 1, Finish = 5 };
// 200 fits an unsigned char but not a signed one, where it would come out as -56.
enum class Level : unsigned char { Low = 0, High = 200 };

struct Task {
    int goal = 0;
    Goal goalType = Goal::Login;
    Level level = Level::Low;
    std::string ChallengeDate;
    bool isCompleted = false;
    bool rewardClaimed = false;
    int progress = 0;
    // A nonzero default lets the missing-member test tell a kept default from a zeroed field.
    float weight = 0.5f;
    std::optional<int> bonus;
};
// The names given here are also the JSON keys, letter case included, and the first test expects
// them in this order.
VQ_RECORD(Task, goal, goalType, level, ChallengeDate, isCompleted, rewardClaimed, progress, weight, bonus);

struct TaskList {
    std::vector<Task> dailyChallenges;
    std::map<std::string, int> counters;
    std::string owner = "nobody";
};
VQ_RECORD(TaskList, dailyChallenges, counters, owner);

}  // namespace recordtest

namespace vq {
namespace {

using recordtest::Goal;
using recordtest::Level;
using recordtest::Task;
using recordtest::TaskList;

TEST(RecordTest, WritesDeclarationOrderWithFourSpaceIndentation) {
    TaskList list;
    Task t;
    t.goal = 3;
    t.goalType = Goal::Finish;
    t.level = Level::High;
    t.ChallengeDate = "2025-03-07";
    t.isCompleted = true;
    t.progress = 1;
    // 0.1f widened to double is about 0.10000000149, so the expected "0.1" requires digits chosen
    // for float precision.
    t.weight = 0.1f;
    list.dailyChallenges.push_back(t);
    // Inserted out of order on purpose: std::map sorts its keys, so alpha is written before zeta.
    list.counters = {{"zeta", 1}, {"alpha", 2}};
    EXPECT_EQ(ToJson(list).value(),
              "{\n"
              "    \"dailyChallenges\": [\n"
              "        {\n"
              "            \"goal\": 3,\n"
              "            \"goalType\": 5,\n"
              "            \"level\": 200,\n"
              "            \"ChallengeDate\": \"2025-03-07\",\n"
              "            \"isCompleted\": true,\n"
              "            \"rewardClaimed\": false,\n"
              "            \"progress\": 1,\n"
              "            \"weight\": 0.1,\n"
              "            \"bonus\": null\n"
              "        }\n"
              "    ],\n"
              "    \"counters\": {\n"
              "        \"alpha\": 2,\n"
              "        \"zeta\": 1\n"
              "    },\n"
              "    \"owner\": \"nobody\"\n"
              "}");
}

TEST(RecordTest, RoundTripKeepsEveryValue) {
    TaskList list;
    for (int i = 0; i < 3; ++i) {
        Task t;
        t.goal = i * 2 + 1;
        t.goalType = i == 0 ? Goal::Login : Goal::Finish;
        t.ChallengeDate = "2025-03-0" + std::to_string(i + 1);
        t.rewardClaimed = i == 2;
        t.progress = -i;
        // Gives 1/3, 0.25 and 0.2; only 0.25 is exact in binary, so the others test whether enough
        // digits are written.
        t.weight = 1.0f / static_cast<float>(i + 3);
        // Only the middle task gets a bonus, so the optional is exercised both as null and as a
        // number.
        if (i == 1) t.bonus = 42;
        list.dailyChallenges.push_back(t);
    }
    // The quotes need escaping, and the last three bytes are a single UTF-8 character that must
    // survive unchanged.
    list.owner = "Bowler\"Ace\"\xE2\x9C\x85";
    auto back = FromJson<TaskList>(ToJson(list).value());
    ASSERT_TRUE(back.ok()) << back.error();
    // The structs define no equality, so their texts are compared. A value lost by the writer
    // would be missing from both texts, hence the direct field checks below.
    EXPECT_EQ(ToJson(*back).value(), ToJson(list).value());
    ASSERT_EQ(back->dailyChallenges.size(), 3u);
    EXPECT_EQ(back->dailyChallenges[2].goalType, Goal::Finish);
    EXPECT_EQ(back->dailyChallenges[1].bonus, 42);
    EXPECT_EQ(back->dailyChallenges[1].weight, 0.25f);
    EXPECT_EQ(back->owner, list.owner);
}

TEST(RecordTest, MissingMembersKeepDefaultsAndUnknownOnesAreIgnored) {
    // Unknown members appear at both depths and hold an array and an object, so the reader has to
    // pass over whole nested values.
    auto r = FromJson<TaskList>(R"({"dailyChallenges": [{"goal": 7, "extra": [1, 2]}], "future": {}})");
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->dailyChallenges.size(), 1u);
    const Task& t = r->dailyChallenges[0];
    EXPECT_EQ(t.goal, 7);
    EXPECT_EQ(t.goalType, Goal::Login);
    EXPECT_FALSE(t.isCompleted);
    EXPECT_EQ(t.weight, 0.5f);
    EXPECT_EQ(r->owner, "nobody");
}

TEST(RecordTest, MalformedTextIsAnErrorValueNamingTheMember) {
    // Each pair is an input and its full error. Indexes count from zero, so the empty but valid
    // first task makes the bad goal dailyChallenges[1]. The numeric limits come from the member's
    // type: 3000000000 exceeds a 32-bit int's 2147483647, 256 is one past unsigned char, and 1e39
    // is a valid double but above float's maximum of about 3.4e38.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "not valid JSON"},
        {"{\"dailyChallenges\": [", "not valid JSON"},
        {"[1, 2]", "the document: expected an object, found array"},
        {R"({"dailyChallenges": {}})", "dailyChallenges: expected an array, found object"},
        {R"({"dailyChallenges": [{}, {"goal": "3"}]})",
         "dailyChallenges[1].goal: expected an integer in range, found string"},
        {R"({"dailyChallenges": [{"goal": 2.5}]})",
         "dailyChallenges[0].goal: expected an integer in range, found number"},
        {R"({"dailyChallenges": [{"goal": 3000000000}]})",
         "dailyChallenges[0].goal: expected an integer in range, found number"},
        {R"({"dailyChallenges": [{"level": 256}]})", "dailyChallenges[0].level: expected an integer, found number"},
        {R"({"dailyChallenges": [{"isCompleted": 1}]})",
         "dailyChallenges[0].isCompleted: expected true or false, found number"},
        {R"({"dailyChallenges": [{"weight": null}]})", "dailyChallenges[0].weight: expected a number, found null"},
        {R"({"dailyChallenges": [{"weight": 1e39}]})",
         "dailyChallenges[0].weight: expected a number in range, found number"},
        {R"({"dailyChallenges": [{"weight": -1e300}]})",
         "dailyChallenges[0].weight: expected a number in range, found number"},
        {R"({"counters": {"a": true}})", "counters.a: expected an integer in range, found boolean"},
        {R"({"owner": 5})", "owner: expected a string, found number"},
    };
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(text);
        auto r = FromJson<TaskList>(text);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), error);
    }
}

TEST(RecordTest, NonFiniteFloatsAreRefusedAtWriteNamingTheMember) {
    // JSON has no literal for infinity or NaN, so the writer must report an error instead of
    // producing text.
    for (float bad : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                      std::numeric_limits<float>::quiet_NaN()}) {
        TaskList list;
        list.dailyChallenges.resize(2);
        // The bad value sits in the second element, so the reported index must come from its real
        // position.
        list.dailyChallenges[1].weight = bad;
        auto text = ToJson(list);
        ASSERT_FALSE(text.ok());
        EXPECT_EQ(text.error(), "dailyChallenges[1].weight: not a finite number");
    }
    // The largest float is in range both ways.
    TaskList list;
    list.dailyChallenges.resize(1);
    list.dailyChallenges[0].weight = std::numeric_limits<float>::max();
    auto text = ToJson(list);
    ASSERT_TRUE(text.ok()) << text.error();
    auto back = FromJson<TaskList>(*text);
    ASSERT_TRUE(back.ok()) << back.error();
    // Exact equality: the decimal text must neither lose digits nor round past the limit and be
    // refused on reading.
    EXPECT_EQ(back->dailyChallenges[0].weight, std::numeric_limits<float>::max());
}

}  // namespace
}  // namespace vq
