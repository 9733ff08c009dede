#pragma once
// One hand-made layout of obstacles, collectibles and pickups with its difficulty class.
#include <string>
#include <string_view>
#include <vector>

enum class PatternDifficulty : int { Easy = 0, Medium = 1, Hard = 2 };

// Keys connecting pattern entries to the spawner's templates; what an object does on contact is
// decided by its tag and its own behaviours. `Asteroid` places a rock on purpose (the near misses of
// the combo system are counted against rocks only); `Obstacle` draws any low obstacle look.
enum class ObjectType : int { Obstacle = 0, Collectible = 1, Powerup = 2, Tunnel = 3, LargeObstacle = 4, Asteroid = 5 };

const char* PatternDifficultyName(PatternDifficulty d);
const char* ObjectTypeName(ObjectType t);
// Parses the names above; false when the text names no member.
bool ParsePatternDifficulty(std::string_view text, PatternDifficulty& out);
bool ParseObjectType(std::string_view text, ObjectType& out);

struct ObstaclePattern {
    struct ObstacleRelationalData {
        ObjectType objectType = ObjectType::Obstacle;
        int lane = 1;       // 0 left, 1 middle, 2 right
        int zPosition = 0;  // distance ahead, in units of the lane spacing
        // Optional placement off the lane grid, for rocks that float beside or over the ship's path:
        // a sideways shift in lane spacings (mirrored with the pattern) and a height in world units.
        float laneOffset = 0.0f;
        float height = 0.0f;
    };

    PatternDifficulty difficulty = PatternDifficulty::Easy;
    std::vector<ObstacleRelationalData> obstacleRelationalData;
    // A readable label for the pattern (authoring and test output only; the game never reads it).
    std::string name;
};
