#pragma once
// The pattern data asset: the list of hand-made patterns. The first pattern opens every run.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/run/ObstaclePattern.h"

struct ObstaclePatternSet {
    std::vector<ObstaclePattern> obstaclePatterns;

    // Reads the asset's JSON form:
    //   { "obstaclePatterns": [ { "name": "...", "difficulty": "Easy",
    //       "obstacleRelationalData": [ { "objectType": "Obstacle", "lane": 0, "zPosition": 2 } ] } ] }
    // An entry may add "laneOffset" (lane spacings) and "height" (world units) to leave the grid.
    // Enumerations may be given by name or by integer value. Returns null and fills `error` (naming
    // the pattern and entry) when the text is not a valid set.
    static std::shared_ptr<ObstaclePatternSet> FromJson(const std::string& text, std::string* error = nullptr);
    static std::shared_ptr<ObstaclePatternSet> Load(const std::filesystem::path& file, std::string* error = nullptr);
    std::string ToJson() const;
};
