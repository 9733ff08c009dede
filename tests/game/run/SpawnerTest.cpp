/*
 * Builds spawners around small hand-made pattern sets and checks which patterns are drawn, where
 * their objects land, and how pattern files are read. Spawned objects become children of the
 * spawner, so the tests count and place them through its list of children. The spawner does its
 * start-up work on the first Step while it is enabled, and after that moving the ship along z is
 * what triggers new patterns. The last tests need no scene and pass JSON text straight to the
 * reader, checking what it keeps and what it warns about.
 */
#include "tests/game/GameTestSupport.h"
#include "game/run/ObstacleSpawner.h"

using namespace gametest;

namespace {
using Entry = ObstaclePattern::ObstacleRelationalData;

// An empty list of entries is allowed and serves tests that look only at the difficulty or the
// name.
ObstaclePattern MakePattern(PatternDifficulty d, std::vector<Entry> entries, std::string name = "") {
    ObstaclePattern p;
    p.difficulty = d;
    p.obstacleRelationalData = std::move(entries);
    p.name = std::move(name);
    return p;
}

// A template whose copies are tagged with the kind they realise.
vq::ObjectTemplate Marker(const std::string& name) {
    // The name is captured by value, because the template makes its copies long after this call
    // has returned.
    return vq::ObjectTemplate{name, [name] {
                                  auto* o = vq::SceneObject::Create(name);
                                  o->tag = "Obstacle";
                                  return o;
                              }};
}
}  // namespace

class SpawnerTest : public World {
protected:
    // No frame is run here, so a test can still disable the spawner, raise its difficulty or move
    // the ship before start-up. Each call also makes a new ship and points the member at it, so
    // with two spawners the member moves only the later one's ship.
    ObstacleSpawner* MakeSpawner(std::vector<ObstaclePattern> patterns, bool withTemplates = true) {
        ship = vq::SceneObject::Create("Ship");
        auto* so = vq::SceneObject::Create("ObstacleSpawner");
        auto* s = so->AddComponent<ObstacleSpawner>();
        s->playerTransform = ship;
        auto set = std::make_shared<ObstaclePatternSet>();
        set->obstaclePatterns = std::move(patterns);
        s->SetObstaclePatternSet(set);
        if (withTemplates) {
            s->objectParameters.push_back({Marker("Block"), {0, 0, 0}, {0, 0, 0}, ObjectType::Obstacle});
            // The collectible has a height offset of 1, which shows up as y = 1 where positions
            // are checked. Powerups and tunnels get no template, and one test relies on that.
            s->objectParameters.push_back({Marker("Coin"), {0, 1, 0}, {0, 0, 0}, ObjectType::Collectible});
        }
        return s;
    }
    // Returns a new list in the order of spawning, so front is the oldest object and back the
    // newest. As it is a copy, a caller may destroy the objects while looping over it.
    std::vector<vq::SceneObject*> Spawned(ObstacleSpawner* s) {
        std::vector<vq::SceneObject*> out;
        for (auto* c : s->transform().children()) out.push_back(c->gameObject());
        return out;
    }
    vq::SceneObject* ship = nullptr;
};

// Each row of the table splits the range 0..1 between the classes, and a draw equal to a border
// belongs to the next class. After one step 0.9499 is still Easy and 0.95 is Medium; after 25
// steps Easy is gone, with Medium below 0.2 and Hard from there on.
TEST_F(SpawnerTest, DifficultyDrawsFollowTheRowsOfTheTable) {
    auto* s = MakeSpawner({MakePattern(PatternDifficulty::Easy, {})});
    struct Case {
        int steps;
        float draw;
        PatternDifficulty expected;
    };
    const Case cases[] = {
        {0, 0.0f, PatternDifficulty::Easy},    {0, 1.0f, PatternDifficulty::Hard},
        {0, 0.999f, PatternDifficulty::Easy},  {1, 0.95f, PatternDifficulty::Medium},
        {1, 0.9499f, PatternDifficulty::Easy}, {5, 0.96f, PatternDifficulty::Hard},
        {25, 0.0f, PatternDifficulty::Medium}, {25, 0.2f, PatternDifficulty::Hard},
        {25, 0.1999f, PatternDifficulty::Medium},
    };
    // Steps add up over the cases and cannot be taken back, so the cases have to be listed with
    // rising step counts.
    int done = 0;
    for (const Case& c : cases) {
        while (done < c.steps) s->IncreaseDifficulty(), ++done;
        SCOPED_TRACE(testing::Message() << "steps " << c.steps << " draw " << c.draw);
        EXPECT_EQ(s->DifficultyForDraw(c.draw), c.expected);
    }
    EXPECT_EQ(s->GetCurrentDifficultyIndex(), 25);
}

// A lane gives x = (lane - 1) * 4, so lanes 0, 1, 2 lie at -4, 0, 4, and mirroring turns the sign
// for the whole pattern. Along z each grid row is 4 units: row 3 with the ship at 10 and an offset
// of 5 lands at 10 + 12 + 5 = 27.
TEST_F(SpawnerTest, APatternIsPlacedOnTheLaneGridAndMirroredAsAWhole) {
    auto* s = MakeSpawner({MakePattern(PatternDifficulty::Easy, {{ObjectType::Obstacle, 0, 3},
                                                                 {ObjectType::Obstacle, 1, 0},
                                                                 {ObjectType::Collectible, 2, 1}})});
    Step();
    // The ship moves after the start-up frame and no further frame is run, so only the direct
    // calls below place anything.
    ship->transform().SetPosition({0, 0, 10});
    for (bool mirror : {false, true}) {
        SCOPED_TRACE(mirror);
        // The first round removes what start-up spawned, the second what the unmirrored round
        // left. Immediate destruction matters, since the objects are counted again before any
        // frame has run.
        for (auto* c : Spawned(s)) vq::DestroyImmediate(c);
        s->SpawnObstaclePattern(s->GetObstaclePatternSet()->obstaclePatterns[0], 5.0f, mirror);
        auto objs = Spawned(s);
        ASSERT_EQ(objs.size(), 3u);
        float side = mirror ? 1.0f : -1.0f;
        EXPECT_EQ(objs[0]->transform().position(), vq::Vector3(4.0f * side, 0, 10 + 12 + 5));
        // The middle lane is its own mirror image, so x is 0 in both rounds.
        EXPECT_EQ(objs[1]->transform().position(), vq::Vector3(0, 0, 15));
        EXPECT_EQ(objs[2]->transform().position(), vq::Vector3(-4.0f * side, 1, 10 + 4 + 5));
    }
}

TEST_F(SpawnerTest, StartPlacesTheFirstPatternAndThenOneEveryHundredUnits) {
    // The Easy pattern has its entry in row 0 and the Hard one in row 1, so z shows which was
    // chosen. Both use the middle lane, where mirroring changes nothing. With no difficulty steps
    // the draw is Easy unless it is exactly 1.
    auto* s = MakeSpawner({MakePattern(PatternDifficulty::Easy, {{ObjectType::Obstacle, 1, 0}}),
                           MakePattern(PatternDifficulty::Hard, {{ObjectType::Obstacle, 1, 1}})});
    vq::LogCapture cap;
    Step();
    auto objs = Spawned(s);
    ASSERT_EQ(objs.size(), 1u);
    // The first pattern lies 40 units ahead of the ship; later ones lie 80 ahead, as the z of
    // 180.5 for a ship at 100.5 shows.
    EXPECT_EQ(objs[0]->transform().position().z, 40.0f);

    // The ship's marker starts at 0: nothing until the ship is more than 100 units on.
    ship->transform().SetPosition({0, 0, 100});
    Step(3);
    // At exactly 100 the distance is not yet greater than 100, so nothing new appears.
    EXPECT_EQ(Spawned(s).size(), 1u);
    ship->transform().SetPosition({0, 0, 100.5f});
    Step(3);
    // Three frames have run but only one pattern was added, because the marker moved to 100.5 and
    // the distance starts again from there.
    EXPECT_EQ(Spawned(s).size(), 2u);
    EXPECT_EQ(s->GetLastSpawnZ(), 100.5f);
    EXPECT_EQ(Spawned(s).back()->transform().position().z, 180.5f);
    EXPECT_TRUE(cap.Contains("[PatternDifficulty] Spawning pattern with difficulty: Easy"));
}

TEST_F(SpawnerTest, AClassWithoutPatternsFallsBackToTheFirstWithAWarning) {
    auto* s = MakeSpawner({MakePattern(PatternDifficulty::Easy, {{ObjectType::Obstacle, 0, 0}})});
    // So many steps leave only Medium and Hard to be drawn, and the set has neither. Which of the
    // two comes up is random, so the checks accept both.
    for (int i = 0; i < 30; ++i) s->IncreaseDifficulty();
    Step();
    vq::LogCapture cap;
    ship->transform().SetPosition({0, 0, 101});
    Step(3);
    bool hardOrMedium = cap.Contains("[PatternDifficulty] Spawning pattern with difficulty: Hard") ||
                        cap.Contains("[PatternDifficulty] Spawning pattern with difficulty: Medium");
    EXPECT_TRUE(hardOrMedium);
    EXPECT_TRUE(cap.Contains("No obstacle patterns available for difficulty: Hard") ||
                cap.Contains("No obstacle patterns available for difficulty: Medium"));
    // One object comes from start-up and one from the fallback, so a missing class costs a warning
    // but no gap in the track.
    EXPECT_EQ(Spawned(s).size(), 2u);
}

TEST_F(SpawnerTest, KindsWithoutTemplatesAreSkippedAndEmptySetsAreHarmless) {
    auto* s = MakeSpawner({MakePattern(PatternDifficulty::Easy, {{ObjectType::Powerup, 0, 0},
                                                                 {ObjectType::Tunnel, 1, 0},
                                                                 {ObjectType::Obstacle, 2, 0}})});
    Step();
    // The powerup and the tunnel have no template and are passed over, while the obstacle after
    // them is still placed.
    EXPECT_EQ(Spawned(s).size(), 1u);

    vq::LogCapture cap;
    auto* empty = MakeSpawner({});
    Step();
    // The ship is now the one that belongs to the empty spawner. A distance of 500 is far past the
    // trigger, so the regular path is tried as well as the direct call below.
    ship->transform().SetPosition({0, 0, 500});
    Step(3);
    empty->TestSpawnObstaclePattern();
    EXPECT_TRUE(Spawned(empty).empty());
    EXPECT_TRUE(cap.Contains("ObstacleSpawner: the pattern set is missing or empty; nothing will be spawned"));
}

// Start-up waits until the spawner is enabled and then uses the ship's place at that moment: 300 +
// 40 = 340. Had it run while disabled, the first pattern would lie at 40.
TEST_F(SpawnerTest, ADisabledSpawnerStartsWhenFirstEnabled) {
    auto* s = MakeSpawner({MakePattern(PatternDifficulty::Easy, {{ObjectType::Obstacle, 1, 0}})});
    s->SetEnabled(false);
    ship->transform().SetPosition({0, 0, 300});
    Step(3);
    EXPECT_TRUE(Spawned(s).empty());
    s->SetEnabled(true);
    Step();
    // The number of objects is left open, and only the oldest, placed by start-up, is checked. The
    // list must not be empty, as front needs an element.
    ASSERT_FALSE(Spawned(s).empty());
    EXPECT_EQ(Spawned(s).front()->transform().position().z, 340.0f);
}

TEST_F(SpawnerTest, ArrangingSortsPatternsByDifficulty) {
    auto* s = MakeSpawner({MakePattern(PatternDifficulty::Hard, {}, "h"), MakePattern(PatternDifficulty::Easy, {}, "e"),
                           MakePattern(PatternDifficulty::Medium, {}, "m")});
    // Sorting changes the list inside the set itself, so the result is read back through the same
    // set. The names tell the patterns apart.
    s->ArrangeObstaclePatternList();
    auto& list = s->GetObstaclePatternSet()->obstaclePatterns;
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "e");
    EXPECT_EQ(list[1].name, "m");
    EXPECT_EQ(list[2].name, "h");
}

TEST_F(SpawnerTest, PatternSetsReadTheirJsonAndNameTheirFaults) {
    std::string error;
    // Kinds and difficulties can be given by name or by number. The two entries use one form each,
    // and the number 1 reads as Collectible.
    auto set = ObstaclePatternSet::FromJson(
        R"({"obstaclePatterns":[{"name":"a","difficulty":"Medium","obstacleRelationalData":[
            {"objectType":"Tunnel","lane":2,"zPosition":3},{"objectType":1,"lane":0,"zPosition":0}]}]})",
        &error);
    ASSERT_TRUE(set) << error;
    ASSERT_EQ(set->obstaclePatterns.size(), 1u);
    const auto& p = set->obstaclePatterns[0];
    EXPECT_EQ(p.difficulty, PatternDifficulty::Medium);
    ASSERT_EQ(p.obstacleRelationalData.size(), 2u);
    EXPECT_EQ(p.obstacleRelationalData[0].objectType, ObjectType::Tunnel);
    EXPECT_EQ(p.obstacleRelationalData[1].objectType, ObjectType::Collectible);
    // The written text is read back and written again. Equal texts show that no field the writer
    // puts out is lost or altered on the way.
    auto again = ObstaclePatternSet::FromJson(set->ToJson(), &error);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->ToJson(), set->ToJson());

    EXPECT_FALSE(ObstaclePatternSet::FromJson("{", &error));
    EXPECT_EQ(error, "not valid JSON");
    // A valid file with an empty list is refused too, so a set that was read holds at least one
    // pattern.
    EXPECT_FALSE(ObstaclePatternSet::FromJson(R"({"obstaclePatterns":[]})", &error));
    // A set of which nothing can be read is a broken file, named by its last fault.
    EXPECT_FALSE(ObstaclePatternSet::FromJson(
        R"({"obstaclePatterns":[{"name":"b","difficulty":"Easy","obstacleRelationalData":[{"objectType":"Wall","lane":0,"zPosition":0}]}]})",
        &error));
    EXPECT_EQ(error, "no usable pattern (pattern 0 (b), entry 0: bad or missing objectType, so the whole pattern)");
}

// A missing field, a wrong type or an unknown name costs the whole pattern, unlike a whole number
// outside its range, which costs only its entry. A height beyond its limits belongs to the strict
// group.
TEST_F(SpawnerTest, ABadValueInOnePatternDropsThatPatternOnlyWithAWarningNamingIt) {
    struct Case {
        const char* pattern;  // the middle one of three
        const char* warning;
    };
    const Case cases[] = {
        {R"({"name":"bad","difficulty":"Easy","obstacleRelationalData":[{"objectType":"Wall","lane":0,"zPosition":0}]})",
         "Pattern file: pattern 1 (bad), entry 0: bad or missing objectType, so the whole pattern; left out"},
        {R"({"name":"bad","difficulty":"Easy","obstacleRelationalData":[{"objectType":0,"lane":1,"zPosition":1},{"objectType":0,"lane":"x","zPosition":1}]})",
         "Pattern file: pattern 1 (bad), entry 1: bad or missing lane, so the whole pattern; left out"},
        {R"({"name":"bad","difficulty":"Easy","obstacleRelationalData":[{"objectType":0,"lane":1}]})",
         "Pattern file: pattern 1 (bad), entry 0: bad or missing zPosition, so the whole pattern; left out"},
        {R"({"name":"bad","difficulty":"Easy","obstacleRelationalData":[{"objectType":0,"lane":1,"zPosition":1,"height":1e300}]})",
         "Pattern file: pattern 1 (bad), entry 0: bad height (a number within -100..100), so the whole pattern; left out"},
        {R"({"name":"bad","difficulty":"Impossible","obstacleRelationalData":[]})",
         "Pattern file: pattern 1 (bad): bad or missing difficulty; left out"},
        {R"({"name":"bad","difficulty":"Easy"})", "Pattern file: pattern 1 (bad): missing obstacleRelationalData; left out"},
        {R"(42)", "Pattern file: pattern 1: not an object; left out"},
    };
    // Patterns and entries are counted from 0 in the warnings, so the middle pattern is number 1.
    // The bare 42 has no name to show, and its warning gives the number alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        const std::string text =
            std::string(R"({"obstaclePatterns":[{"name":"first","difficulty":"Easy","obstacleRelationalData":[{"objectType":1,"lane":0,"zPosition":0}]},)") +
            c.pattern + R"(,{"name":"last","difficulty":"Hard","obstacleRelationalData":[{"objectType":0,"lane":2,"zPosition":5}]}]})";
        vq::LogCapture cap;
        std::string error;
        auto set = ObstaclePatternSet::FromJson(text, &error);
        ASSERT_TRUE(set) << error;
        EXPECT_TRUE(cap.Contains(c.warning));
        // The good patterns on both sides must survive, which shows that reading goes on after the
        // fault and does not stop at it.
        ASSERT_EQ(set->obstaclePatterns.size(), 2u);
        EXPECT_EQ(set->obstaclePatterns[0].name, "first");
        EXPECT_EQ(set->obstaclePatterns[1].name, "last");
    }
}

// Ranges are checked on the full number before it is narrowed. Cut to 32 bits, lane 4294967297
// would become 1 and objectType 4294967296 would become 0, both valid, so a late check would let
// them in unnoticed.
TEST_F(SpawnerTest, PatternValuesOutOfRangeAreLeftOutWithAWarningAndTheRestIsKept) {
    struct Case {
        const char* entry;
        const char* warning;
    };
    // Each bad entry sits between two good ones in a pattern that is followed by a good pattern.
    const Case cases[] = {
        {R"({"objectType":0,"lane":-2147483648,"zPosition":1})",
         "Pattern file: pattern 0 (p), entry 1: lane -2147483648 is outside 0..2; left out"},
        {R"({"objectType":0,"lane":3,"zPosition":1})",
         "Pattern file: pattern 0 (p), entry 1: lane 3 is outside 0..2; left out"},
        {R"({"objectType":0,"lane":4294967297,"zPosition":1})",
         "Pattern file: pattern 0 (p), entry 1: lane 4294967297 is outside 0..2; left out"},
        {R"({"objectType":0,"lane":1,"zPosition":18446744073709551615})",
         "Pattern file: pattern 0 (p), entry 1: zPosition 18446744073709551615 is outside 0..100; left out"},
        {R"({"objectType":0,"lane":1,"zPosition":-1})",
         "Pattern file: pattern 0 (p), entry 1: zPosition -1 is outside 0..100; left out"},
        {R"({"objectType":4294967296,"lane":1,"zPosition":1})",
         "Pattern file: pattern 0 (p), entry 1: objectType 4294967296 is no known kind; left out"},
        {R"({"objectType":-1,"lane":1,"zPosition":1})",
         "Pattern file: pattern 0 (p), entry 1: objectType -1 is no known kind; left out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        std::string text =
            std::string(R"({"obstaclePatterns":[{"name":"p","difficulty":"Easy","obstacleRelationalData":[
            {"objectType":1,"lane":0,"zPosition":0},)") +
            c.entry + R"(,{"objectType":1,"lane":2,"zPosition":100}]},
            {"name":"q","difficulty":2,"obstacleRelationalData":[{"objectType":0,"lane":1,"zPosition":5}]}]})";
        vq::LogCapture cap;
        std::string error;
        auto set = ObstaclePatternSet::FromJson(text, &error);
        ASSERT_TRUE(set) << error;
        EXPECT_TRUE(cap.Contains(c.warning));
        ASSERT_EQ(set->obstaclePatterns.size(), 2u);
        const auto& kept = set->obstaclePatterns[0].obstacleRelationalData;
        // Only the middle entry is gone. The last one sits at zPosition 100, which shows that the
        // upper bound itself is allowed.
        ASSERT_EQ(kept.size(), 2u);
        EXPECT_EQ(kept[0].lane, 0);
        EXPECT_EQ(kept[1].lane, 2);
        EXPECT_EQ(kept[1].zPosition, 100);
        // The second pattern gives its difficulty as the number 2, which reads as Hard.
        EXPECT_EQ(set->obstaclePatterns[1].difficulty, PatternDifficulty::Hard);
    }

    // A pattern of an unknown difficulty class goes as a whole; the next one stays.
    vq::LogCapture cap;
    std::string error;
    auto set = ObstaclePatternSet::FromJson(
        R"({"obstaclePatterns":[{"name":"x","difficulty":9223372036854775807,"obstacleRelationalData":[]},
            {"name":"y","difficulty":1,"obstacleRelationalData":[]}]})",
        &error);
    ASSERT_TRUE(set) << error;
    EXPECT_TRUE(
        cap.Contains("Pattern file: pattern 0 (x): difficulty 9223372036854775807 is no known class; left out"));
    // The pattern that stays has no entries at all, so an empty list counts as usable. Only a
    // missing list drops a pattern.
    ASSERT_EQ(set->obstaclePatterns.size(), 1u);
    EXPECT_EQ(set->obstaclePatterns[0].name, "y");
}
