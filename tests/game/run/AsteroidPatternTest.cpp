// Rock entries: a kind of their own in the pattern file, placed off the lane grid (beside or over
// the ship's path) and mirrored with the pattern; files without the optional placement still read.
#include "tests/game/GameTestSupport.h"
#include "game/run/ObstacleSpawner.h"
#include "game/scene/GameTemplates.h"

using namespace gametest;

class AsteroidPatternTest : public World {};

// A kind may be written by name or by number: the 5 in entry 1 must read as the same kind as
// "Asteroid". Optional keys that are left out read as 0, which entry 1 checks for the offset and
// entry 2 for the height.
TEST_F(AsteroidPatternTest, RockEntriesAreReadWithTheirOptionalPlacementAndWrittenBack) {
    const std::string text = R"({"obstaclePatterns": [{"name": "Rocks", "difficulty": "Medium",
        "obstacleRelationalData": [
            {"objectType": "Asteroid", "lane": 1, "zPosition": 2, "laneOffset": -0.3, "height": 1.4},
            {"objectType": 5, "lane": 0, "zPosition": 3},
            {"objectType": "Obstacle", "lane": 2, "zPosition": 4}]}]})";
    std::string error;
    auto set = ObstaclePatternSet::FromJson(text, &error);
    ASSERT_TRUE(set) << error;
    const auto& e = set->obstaclePatterns[0].obstacleRelationalData;
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].objectType, ObjectType::Asteroid);
    EXPECT_FLOAT_EQ(e[0].laneOffset, -0.3f);
    EXPECT_FLOAT_EQ(e[0].height, 1.4f);
    EXPECT_EQ(e[1].objectType, ObjectType::Asteroid);
    EXPECT_EQ(e[1].laneOffset, 0.0f);
    EXPECT_EQ(e[2].height, 0.0f);

    // Round trip: the written text goes back through the reader, so a key the writer dropped or
    // renamed would show up here as a lost height.
    auto again = ObstaclePatternSet::FromJson(set->ToJson(), &error);
    ASSERT_TRUE(again) << error;
    EXPECT_FLOAT_EQ(again->obstaclePatterns[0].obstacleRelationalData[0].height, 1.4f);
    // On-grid entries are written as before, without the optional keys.
    EXPECT_EQ(set->ToJson().find("laneOffset"), set->ToJson().rfind("laneOffset"));

    struct Bad {
        const char* entry;
        const char* says;
    };
    // An optional key may be left out, but once present it must be a number: null is refused, not
    // taken as absent. An unknown kind name fails the whole file, unlike the unknown kind number
    // tried further down.
    const Bad bad[] = {
        {R"({"objectType": "Asteroid", "lane": 1, "zPosition": 2, "height": "high"})", "bad height"},
        {R"({"objectType": "Asteroid", "lane": 1, "zPosition": 2, "laneOffset": null})", "bad laneOffset"},
        {R"({"objectType": "Comet", "lane": 1, "zPosition": 2})", "bad or missing objectType"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.entry);
        std::string why;
        // Each bad entry is wrapped as the sole entry of a single pattern, so the reason must
        // point at index 0 as well as name the bad key.
        auto broken = ObstaclePatternSet::FromJson(
            std::string(R"({"obstaclePatterns": [{"difficulty": "Easy", "obstacleRelationalData": [)") + b.entry + "]}]}",
            &why);
        EXPECT_FALSE(broken);
        EXPECT_NE(why.find(b.says), std::string::npos) << why;
        EXPECT_NE(why.find("entry 0"), std::string::npos) << why;
    }
    // A kind number past the known ones is refused on its own: the entry goes, the file stays.
    vq::LogCapture cap;
    std::string why;
    auto kept = ObstaclePatternSet::FromJson(
        R"({"obstaclePatterns": [{"difficulty": "Easy", "obstacleRelationalData": [)"
        R"({"objectType": 6, "lane": 1, "zPosition": 2}, {"objectType": "Asteroid", "lane": 0, "zPosition": 4}]}]})",
        &why);
    ASSERT_TRUE(kept) << why;
    // Of the two entries only the second survives, so it moves up to index 0; the logged message
    // still counts by the position in the file.
    ASSERT_EQ(kept->obstaclePatterns.at(0).obstacleRelationalData.size(), 1u);
    EXPECT_EQ(kept->obstaclePatterns[0].obstacleRelationalData[0].objectType, ObjectType::Asteroid);
    EXPECT_TRUE(cap.ContainsSubstring("entry 0: objectType 6 is no known kind"));
}

TEST_F(AsteroidPatternTest, RocksArePlacedOffTheGridAndMirroredWithThePattern) {
    auto* ship = vq::SceneObject::Create("Ship");
    auto* s = vq::SceneObject::Create("ObstacleSpawner")->AddComponent<ObstacleSpawner>();
    s->playerTransform = ship;
    // The spawner is disabled and driven by hand, so the children counted below come from the
    // direct calls alone.
    s->SetEnabled(false);
    for (auto& p : scene::SpawnerTemplates())
        if (p.type == ObjectType::Asteroid) s->objectParametersDict[p.type].push_back(p);
    ObstaclePattern pattern;
    // Field order is kind, lane, zPosition, laneOffset, height. The second rock is on the lane
    // grid sideways and off it only in height.
    pattern.obstacleRelationalData = {{ObjectType::Asteroid, 1, 2, 0.3f, 1.4f}, {ObjectType::Asteroid, 0, 0, 0.0f, 6.7f}};
    for (bool mirror : {false, true}) {
        SCOPED_TRACE(mirror ? "mirrored" : "as written");
        s->SpawnObstaclePattern(pattern, 40.0f, mirror);
        auto children = s->transform().children();
        ASSERT_EQ(children.size(), 2u);
        const float sign = mirror ? -1.0f : 1.0f;
        vq::Vector3 a = children[0]->position(), b = children[1]->position();
        // Lanes are 4 units apart with lane 1 at x = 0, and the offset is a fraction of a lane:
        // 0.3 * 4 = 1.2. Rows are also 4 units apart, so zPosition 2 from a start of 40 gives 40 +
        // 2 * 4 = 48. Mirroring flips the sign of x only, offset included.
        EXPECT_NEAR(a.x, sign * 1.2f, 1e-5f);
        EXPECT_NEAR(a.y, 1.4f, 1e-5f);
        EXPECT_NEAR(a.z, 48.0f, 1e-5f);
        EXPECT_NEAR(b.x, sign * -4.0f, 1e-5f);
        EXPECT_NEAR(b.y, 6.7f, 1e-5f);
        for (auto* c : children) {
            EXPECT_EQ(c->gameObject()->tag, "Asteroid");
            // Removed at once, not at the end of a frame, because no frame runs between the passes
            // and the mirrored one must again find exactly two children.
            vq::DestroyImmediate(c->gameObject());
        }
    }
}

TEST_F(AsteroidPatternTest, TheGameSetPlacesRocksOnPurposeInItsRockPatterns) {
    std::string error;
    auto set = scene::LoadPatternSet(&error);
    ASSERT_TRUE(set) << error;
    int rockPatterns = 0;
    for (const char* name : {"Asteroid Field", "Asteroid Rain", "Asteroid Alley", "Rock Arch", "Skyfall", "Meteor Corridor"}) {
        SCOPED_TRACE(name);
        bool found = false;
        for (const auto& p : set->obstaclePatterns) {
            if (p.name != name) continue;
            found = true;
            int rocks = 0;
            for (const auto& e : p.obstacleRelationalData) rocks += e.objectType == ObjectType::Asteroid;
            EXPECT_GE(rocks, 3);
            ++rockPatterns;
        }
        EXPECT_TRUE(found);
    }
    // Counts matches, not names: a name used by two patterns would make this 7, while a missing
    // name already fails the check inside the loop.
    EXPECT_EQ(rockPatterns, 6);
}
