#include "tools/lab/Skill.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace lab {

const std::vector<Skill>& SkillPresets() {
    // A person looks again at the track a third of a second (a practised player) to about a second
    // (a first-timer, busy with the controls) after the last look, reads less of it ahead the less
    // practised they are, and fumbles more swipes. `perfect` is the pilot of the pattern tests: it
    // looks every tenth of a second, sees 60 units ahead and never fumbles. The weaker presets were
    // set so that their runs spread over the first minutes of today's game (see docs/lab.md).
    static const std::vector<Skill> presets = {
        {"novice", 0.90, 0.20, 25.0},
        {"casual", 0.60, 0.12, 35.0},
        {"expert", 0.35, 0.05, 45.0},
        {"perfect", 0.0, 0.0, 60.0},
    };
    return presets;
}

namespace {
bool ReadNumber(const std::string& text, double lo, double hi, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(out) && out >= lo && out <= hi;
}
}  // namespace

std::optional<Skill> ParseSkill(const std::string& text, std::string* error) {
    for (const Skill& s : SkillPresets())
        if (s.name == text) return s;
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ':');) parts.push_back(part);
    auto fail = [&](const std::string& why) -> std::optional<Skill> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (parts.size() != 4)
        return fail("'" + text + "' is neither a preset (novice, casual, expert, perfect) nor NAME:REACTION:ERROR:LOOKAHEAD");
    Skill s;
    s.name = parts[0];
    if (s.name.empty() || s.name.find_first_of(" \t\",") != std::string::npos)
        return fail("'" + text + "': the name must be a word");
    if (!ReadNumber(parts[1], 0.0, 5.0, s.reaction)) return fail("'" + text + "': the reaction must be 0 to 5 seconds");
    if (!ReadNumber(parts[2], 0.0, 1.0, s.errorRate)) return fail("'" + text + "': the error rate must be 0 to 1");
    if (!ReadNumber(parts[3], 5.0, 200.0, s.lookAhead))
        return fail("'" + text + "': the look-ahead must be 5 to 200 world units");
    return s;
}

}  // namespace lab
