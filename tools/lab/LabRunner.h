#pragma once
// One process's side of the balance lab: the real game scene, headless at the game's fixed step,
// played by a pilot of a given skill, watched frame by frame to make a RunRecord.
//
// Nothing in the game is changed for the lab: hits are read from the contact handler's and the
// powerup system's public state, their cause from the hazards that were beside the ship before the
// frame, the pattern of each spawned object by matching the spawn against the pattern set.
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/lab/RunRecord.h"
#include "tools/lab/Skill.h"

namespace lab {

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
