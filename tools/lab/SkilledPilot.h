#pragma once
#include <random>
#include <utility>
#include <vector>

#include "tools/lab/Skill.h"

namespace lab {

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

}  // namespace lab
