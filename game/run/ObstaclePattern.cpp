/*
 * Converts the two pattern enumerations to text and back. The parsers compare the text with what
 * the name functions return, so each spelling is kept in one place and a written name reads back
 * as the same value.
 */
#include "game/run/ObstaclePattern.h"

const char* PatternDifficultyName(PatternDifficulty d) {
    switch (d) {
        case PatternDifficulty::Easy: return "Easy";
        case PatternDifficulty::Medium: return "Medium";
        case PatternDifficulty::Hard: return "Hard";
    }
    // Reached only by a value outside the enumeration, such as one cast from an integer.
    return "Easy";
}

const char* ObjectTypeName(ObjectType t) {
    switch (t) {
        case ObjectType::Obstacle: return "Obstacle";
        case ObjectType::Collectible: return "Collectible";
        case ObjectType::Powerup: return "Powerup";
        case ObjectType::Tunnel: return "Tunnel";
        case ObjectType::LargeObstacle: return "LargeObstacle";
        case ObjectType::Asteroid: return "Asteroid";
    }
    return "Obstacle";
}

bool ParsePatternDifficulty(std::string_view text, PatternDifficulty& out) {
    // A new enumerator must join this list as well as the switch above, or its name would not
    // parse. The match is exact: "easy" is refused.
    for (auto d : {PatternDifficulty::Easy, PatternDifficulty::Medium, PatternDifficulty::Hard})
        if (text == PatternDifficultyName(d)) {
            out = d;
            return true;
        }
    return false;
}

bool ParseObjectType(std::string_view text, ObjectType& out) {
    for (auto t : {ObjectType::Obstacle, ObjectType::Collectible, ObjectType::Powerup, ObjectType::Tunnel,
                   ObjectType::LargeObstacle, ObjectType::Asteroid})
        if (text == ObjectTypeName(t)) {
            out = t;
            return true;
        }
    // `out` is written only on a match, so the caller's default survives a failure.
    return false;
}
