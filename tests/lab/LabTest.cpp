// The balance lab's parts: the survival estimate, the skill parser, the matching of spawns to
// patterns, the summary's totals and findings, and the worker pool's handling of a dying worker.
#include <gtest/gtest.h>

#include <map>

#include "game/run/ObstaclePatternSet.h"
#include "tools/lab/PatternMatcher.h"
#include "tools/lab/Skill.h"
#include "tools/lab/Summary.h"
#include "tools/lab/WorkerPool.h"

using namespace lab;

TEST(KaplanMeier, CensoredRunsLeaveTheRiskSetWithoutADrop) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, bool>> runs;
        std::vector<std::pair<double, double>> points;  // (time, survival) after the start point
        double median;
    };
    const Case cases[] = {
        // 5 at risk: one dies at 1 (4/5); one censored at 2; at 3 two of the three left die (0.8/3).
        {"mixed", {{1, true}, {2, false}, {3, true}, {3, true}, {4, false}}, {{1, 0.8}, {3, 0.8 / 3.0}}, 3},
        // A censoring at a death's time counts as alive at that time: 1 of 2 at risk dies.
        {"tie", {{2, false}, {2, true}}, {{2, 0.5}}, 2},
        {"none die", {{5, false}, {6, false}}, {}, -1},
        {"all die", {{3, true}, {1, true}}, {{1, 0.5}, {3, 0.0}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto curve = KaplanMeier(c.runs);
        ASSERT_EQ(curve.size(), c.points.size() + 1);
        EXPECT_EQ(curve[0].time, 0.0);
        EXPECT_EQ(curve[0].survival, 1.0);
        for (std::size_t i = 0; i < c.points.size(); ++i) {
            EXPECT_DOUBLE_EQ(curve[i + 1].time, c.points[i].first);
            EXPECT_NEAR(curve[i + 1].survival, c.points[i].second, 1e-12);
        }
        EXPECT_DOUBLE_EQ(MedianSurvival(curve), c.median);
    }
}

TEST(Skill, PresetsAndCustomSkillsParseAndBadOnesSayWhy) {
    std::string error;
    auto novice = ParseSkill("novice", &error);
    ASSERT_TRUE(novice);
    EXPECT_GT(novice->reaction, ParseSkill("expert", nullptr)->reaction);
    auto perfect = ParseSkill("perfect", nullptr);
    ASSERT_TRUE(perfect);
    EXPECT_EQ(perfect->errorRate, 0.0);
    auto custom = ParseSkill("slow:0.8:0.1:30", &error);
    ASSERT_TRUE(custom) << error;
    EXPECT_EQ(custom->name, "slow");
    EXPECT_DOUBLE_EQ(custom->reaction, 0.8);
    EXPECT_DOUBLE_EQ(custom->errorRate, 0.1);
    EXPECT_DOUBLE_EQ(custom->lookAhead, 30.0);
    const std::pair<const char*, const char*> bad[] = {
        {"wizard", "neither a preset"},   {"x:0.5:0.1", "neither a preset"}, {"x:abc:0.1:30", "reaction"},
        {"x:0.5:1.5:30", "error rate"},   {"x:0.5:0.1:1", "look-ahead"},      {":0.5:0.1:30", "name"},
        {"x:0.5:0.1:30x", "look-ahead"},
    };
    for (auto [text, why] : bad) {
        error.clear();
        EXPECT_FALSE(ParseSkill(text, &error)) << text;
        EXPECT_NE(error.find(why), std::string::npos) << text << ": " << error;
    }
}

namespace {
using E = ObstaclePattern::ObstacleRelationalData;
ObstaclePattern Pattern(const std::string& name, PatternDifficulty d, std::vector<E> entries) {
    ObstaclePattern p;
    p.name = name;
    p.difficulty = d;
    p.obstacleRelationalData = std::move(entries);
    return p;
}
}  // namespace

TEST(PatternMatcher, TellsPatternsOfTheSameShapeByTheirKindsAndUndoesTheMirroring) {
    auto set = std::make_shared<ObstaclePatternSet>();
    // The same places; only the kinds differ (blocks to dodge, hurdles to slide under).
    set->obstaclePatterns.push_back(Pattern("Posts", PatternDifficulty::Easy,
                                            {{ObjectType::Obstacle, 0, 3}, {ObjectType::Obstacle, 2, 3},
                                             {ObjectType::Collectible, 1, 1}}));
    set->obstaclePatterns.push_back(Pattern("Hurdles", PatternDifficulty::Medium,
                                            {{ObjectType::Tunnel, 0, 3}, {ObjectType::Tunnel, 2, 3},
                                             {ObjectType::Collectible, 1, 1}}));
    set->obstaclePatterns.push_back(Pattern("Corner", PatternDifficulty::Hard,
                                            {{ObjectType::LargeObstacle, 0, 2}, {ObjectType::Asteroid, 1, 4, 0.5f, 2.0f}}));
    PatternMatcher matcher(set);
    const int tunnel = static_cast<int>(ObjectType::Tunnel), coin = static_cast<int>(ObjectType::Collectible);
    // Spawned 80 ahead of a ship at z 100: the pattern's first row (zPosition 1) lands at 184.
    auto hurdles = matcher.Match({{-4, 192, tunnel}, {4, 192, tunnel}, {0, 184, coin}});
    ASSERT_EQ(hurdles.size(), 3u);
    EXPECT_EQ(hurdles[0].pattern, "Hurdles");
    EXPECT_EQ(hurdles[0].difficulty, "Medium");
    EXPECT_EQ(hurdles[0].kind, "Tunnel");
    EXPECT_EQ(hurdles[2].kind, "Collectible");
    // Mirrored: the tall block in the left lane lands right, the rock half a lane left of the middle.
    const int tall = static_cast<int>(ObjectType::LargeObstacle), rock = static_cast<int>(ObjectType::Asteroid);
    auto corner = matcher.Match({{-2, 188, rock}, {4, 180, tall}});
    ASSERT_EQ(corner.size(), 2u);
    EXPECT_EQ(corner[1].pattern, "Corner");
    EXPECT_EQ(corner[1].lane, 2);
    EXPECT_EQ(corner[0].kind, "Asteroid");
    // Off the grid by a lane's fraction, or a kind that no pattern has there: no match.
    EXPECT_TRUE(matcher.Match({{-3, 192, tunnel}, {4, 192, tunnel}, {0, 184, coin}}).empty());
    EXPECT_TRUE(matcher.Match({{-4, 192, rock}, {4, 192, tunnel}, {0, 184, coin}}).empty());
    EXPECT_TRUE(matcher.Match({}).empty());
}

namespace {
RunRecord Record(int index, const std::string& skill, double time, bool died, const std::string& killer, int step) {
    RunRecord r;
    r.index = index;
    r.skill = skill;
    r.timeAlive = time;
    r.died = died;
    r.score = static_cast<int>(time);
    r.collectibles = index + 1;
    r.currency = (index + 1) * 10;
    r.pickupsTaken = 1;
    r.nearMisses = 2;
    r.combos.push_back({"Survival", 3, 1.0, 2.0});
    r.patternsMet = {{"A", 2}, {"B", 1}, {"C", 1}};
    if (died) {
        r.hits.push_back({time - 5, "critical", killer, "Easy", "Obstacle", 1, 10, step, false});
        r.hits.push_back({time, "fatal", killer, "Easy", "Obstacle", 1, 10, step, true});
    }
    return r;
}
}  // namespace

TEST(Summary, TotalsAreTheRecordsSumsAndTheFindingsNameTheirPatterns) {
    SummaryInput in;
    in.skills = {"novice", "perfect"};
    in.minutes = 2;
    in.catalogue = {{"ships", {{{"name", "Free"}, {"price", 0}}, {{"name", "Dear"}, {"price", 100}}}},
                    {"patterns",
                     {{{"name", "A"}, {"difficulty", "Easy"}}, {{"name", "B"}, {"difficulty", "Easy"}},
                      {{"name", "C"}, {"difficulty", "Hard"}}}}};
    in.runs = {Record(0, "novice", 40, true, "A", 1), Record(1, "novice", 100, true, "A", 3), Record(2, "novice", 120, false, "", 0),
               Record(3, "perfect", 120, false, "", 0), Record(4, "perfect", 70, true, "B", 2),
               Record(5, "perfect", 120, false, "", 0)};
    auto s = Summarize(in);
    const auto& t = s["totals"];
    EXPECT_EQ(t["runs"], 6);
    EXPECT_EQ(t["deaths"], 3);
    EXPECT_EQ(t["collectibles"], 1 + 2 + 3 + 4 + 5 + 6);
    EXPECT_EQ(t["currency"], 210);
    EXPECT_EQ(t["combos"], 6);
    EXPECT_EQ(t["hits"]["fatal"], 3);
    EXPECT_EQ(t["hits"]["critical"], 3);
    EXPECT_DOUBLE_EQ(t["playSeconds"].get<double>(), 570.0);
    EXPECT_EQ(s["bySkill"]["novice"]["runs"], 3);
    EXPECT_EQ(s["bySkill"]["novice"]["medianTimeAlive"], 100.0);
    // Novice: 60 currency over 260 s; the dear ship takes ceil(100 / 20) runs.
    EXPECT_EQ(s["bySkill"]["novice"]["runsToAfford"][1]["runs"], 5);
    std::map<std::string, long long> deaths;
    for (const auto& row : s["deaths"]["byPattern"]) deaths[row["pattern"]] = row["deaths"];
    EXPECT_EQ(deaths["A"], 2);
    EXPECT_EQ(deaths["B"], 1);
    EXPECT_EQ(deaths["C"], 0);
    EXPECT_EQ(s["deaths"]["byKind"]["Obstacle"]["novice"], 2);
    const auto& f = s["findings"];
    ASSERT_EQ(f["unfairPatterns"].size(), 1u);
    EXPECT_EQ(f["unfairPatterns"][0]["pattern"], "B");
    ASSERT_EQ(f["deadWeightPatterns"].size(), 1u);
    EXPECT_EQ(f["deadWeightPatterns"][0]["pattern"], "C");
    EXPECT_EQ(f["deadWeightPatterns"][0]["met"], 6);
    // Milestones: novice's median run (100 s) passes 90 but not 100; perfect's survival never falls
    // to one half (one death in three runs).
    std::map<int, std::string> weakest;
    for (const auto& m : f["milestones"])
        if (!m["weakestSkill"].is_null()) weakest[m["score"].get<int>()] = m["weakestSkill"];
    EXPECT_EQ(weakest[90], "novice");
    EXPECT_EQ(weakest[110], "perfect");
    EXPECT_EQ(weakest.count(150), 0u);  // beyond the two-minute limit
}

TEST(WorkerPool, ARunWhoseWorkerDiesFailsAndTheOthersAreStillRun) {
    // A stand-in worker: greets, echoes each order's index, and dies (signal 9) on order 2.
    WorkerPool pool({"/bin/sh", "-c", "echo hello; while read a b; do [ \"$a\" = 2 ] && kill -9 $$; echo \"$a\"; done"},
                    2);
    std::vector<Order> orders;
    for (int i = 0; i < 6; ++i) orders.push_back({i, std::to_string(i) + " go"});
    int hellos = 0;
    std::map<int, std::string> results, failures;
    std::string error;
    ASSERT_TRUE(pool.Run(
        orders, [&](const std::string& line) { hellos += line == "hello"; },
        [&](int i, const std::string& line) { results[i] = line; }, [&](int i, const std::string& why) { failures[i] = why; },
        &error))
        << error;
    EXPECT_GE(hellos, 2);  // both workers (and a replacement, when orders were left for one)
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[2].find("signal 9"), std::string::npos) << failures[2];
    EXPECT_EQ(results.size(), 5u);
    for (auto& [i, line] : results) EXPECT_EQ(line, std::to_string(i));
}

TEST(WorkerPool, AWorkerThatCannotStartStopsThePoolWithItsReason) {
    WorkerPool pool({"/bin/sh", "-c", "exit 4"}, 2);
    std::vector<Order> orders = {{0, "0"}, {1, "1"}};
    std::string error;
    EXPECT_FALSE(pool.Run(orders, [](const std::string&) {}, [](int, const std::string&) {}, [](int, const std::string&) {},
                          &error));
    EXPECT_NE(error.find("could not start"), std::string::npos) << error;
    EXPECT_NE(error.find("status 4"), std::string::npos) << error;
}
