#pragma once
// One process's side of the balance lab: the real game scene, headless at the game's fixed step,
// played by a pilot of a given skill, watched frame by frame to make a RunRecord.
//
// Nothing in the game is changed for the lab: hits are read from the contact handler's and the
// powerup system's public state, their cause from the hazards that were beside the ship before the
// frame, the pattern of each spawned object by matching the spawn against the pattern set.
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tools/lab/RunRecord.h"
#include "tools/lab/Skill.h"

struct ObstaclePatternSet;
namespace vq {
class SceneObject;
}

namespace lab {

// A spawned object's place in its pattern.
struct SpawnOrigin {
    std::string pattern, difficulty, kind;
    int lane = -1;
};

// The pattern entry kind (an ObjectType) a spawned object stands for, from its tag, behaviours and
// footprint.
int KindOf(vq::SceneObject& o);

// Finds which pattern of the set a batch of objects spawned together came from.
class PatternMatcher {
public:
    struct Spawned {
        float x = 0, z = 0;
        int kind = 0;  // the ObjectType it stands for (KindOf)
    };
    explicit PatternMatcher(std::shared_ptr<ObstaclePatternSet> set, float laneDistance = 4.0f);
    // The origin of each object (in the batch's order), or empty when no pattern fits.
    std::vector<SpawnOrigin> Match(const std::vector<Spawned>& batch) const;

private:
    std::shared_ptr<ObstaclePatternSet> set_;
    float laneDistance_;
};

// The pilot: the pattern tests' search, with a person's limits. It looks at the track and makes a
// plan only every `reaction` seconds (at least every tenth of a second) and flies that plan blind in
// between; it sees hazards and pickups only `lookAhead` units ahead; each move it makes is fumbled
// (not made, or another made instead) with chance `errorRate`, which it notices at its next look.
// Where the way ahead allows, it steers for the nearest pickup, else the nearest collectible.
class SkilledPilot {
public:
    SkilledPilot(Skill skill, unsigned seed);
    // Call between frames, once per frame.
    void Tick();

private:
    void Replan();

    Skill skill_;
    std::mt19937 rng_;
    long frame_ = 0, planStart_ = 0, nextLook_ = 0;
    std::vector<std::pair<int, int>> plan_;  // (frame from the plan's start, action)
};

struct WorkerSetup {
    std::string assetsDir;        // empty: the default search
    std::string profileDir;       // empty: a fresh profile for every run
    std::filesystem::path scratch;  // the folder every run's profile lives in (emptied per run)
};

class LabRunner {
public:
    // Installs the engine's modules and the game scene once for the process.
    static bool Setup(const WorkerSetup& setup, std::string* error);
    // The ships (name, price) and patterns (name, class) the scene plays with.
    static nlohmann::json Catalogue();
    // Plays one run from the profile until the ship is caught or `minutes` of run time have passed.
    static RunRecord Play(int index, unsigned seed, const Skill& skill, double minutes);
};

}  // namespace lab
