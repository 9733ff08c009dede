#pragma once
// What the balance lab keeps of one run, and its JSON form (one line per run in runs.jsonl).
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lab {

// A hazard that touched the ship.
struct Hit {
    double time = 0;          // run time, seconds
    std::string outcome;      // "shield" (absorbed), "critical" (the first unprotected hit), "fatal"
    std::string pattern;      // the pattern it belongs to ("?" when it matched none)
    std::string difficulty;   // that pattern's class
    std::string kind;         // the entry's kind (Obstacle, LargeObstacle, Tunnel, Asteroid)
    int lane = -1;            // the entry's lane as the ship saw it (after mirroring), 0..2
    double speed = 0;         // the ship's forward speed
    int difficultyIndex = 0;  // the spawner's difficulty step
    bool critical = false;    // the ship was in the critical condition when it was hit
};

struct Combo {
    std::string type;  // the streak: "Collectible", "NearMiss" or "Survival"
    int length = 0;    // the highest count the streak reached (at least the game's combo start)
    double start = 0, duration = 0;
};

struct Sample {
    double time = 0, speed = 0;
    int difficultyIndex = 0;
};

struct RunRecord {
    int index = 0;
    unsigned seed = 0;
    std::string skill;
    bool died = false;        // false: the run reached the time limit (a censored survival time)
    double timeAlive = 0;     // run time at the end, seconds
    int score = 0;
    int collectibles = 0;     // taken in the run
    int collectiblesMissed = 0;
    int currency = 0;         // the currency total's gain over the run
    int pickupsTaken = 0, pickupsMissed = 0;
    int nearMisses = 0;
    std::vector<Combo> combos;
    std::vector<Hit> hits;
    std::vector<Sample> samples;  // every five seconds of run time, and at the end
    // Patterns met (spawned ahead of the ship): name → times.
    std::vector<std::pair<std::string, int>> patternsMet;
    int unmatchedSpawns = 0;  // spawns that matched no pattern of the set
    double wallSeconds = 0;

    // The fatal hit, when the run ended with one.
    const Hit* Death() const;
};

nlohmann::json ToJson(const RunRecord& r);
// Throws nlohmann::json::exception on a malformed record.
RunRecord RunRecordFromJson(const nlohmann::json& j);

}  // namespace lab
