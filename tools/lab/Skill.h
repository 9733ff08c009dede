#pragma once
// How well a pilot of the balance lab plays: how late it reacts to a hazard, how often it fumbles a
// move, how far ahead it sees. The named presets stand for kinds of players.
#include <optional>
#include <string>
#include <vector>

namespace lab {

struct Skill {
    std::string name;
    // Seconds between a hazard coming into sight and the pilot taking it into account.
    double reaction = 0.0;
    // Chance that a move the pilot makes is fumbled (not made, or another one made instead).
    double errorRate = 0.0;
    // How far ahead of the ship hazards and pickups are seen, in world units.
    double lookAhead = 60.0;
};

// The presets, from the weakest to the strongest: novice, casual, expert, perfect.
const std::vector<Skill>& SkillPresets();
// A preset by name, or a custom skill "NAME:REACTION:ERROR:LOOKAHEAD" (e.g. "slow:0.8:0.1:30");
// empty with `error` set when the text is neither.
std::optional<Skill> ParseSkill(const std::string& text, std::string* error);

}  // namespace lab
