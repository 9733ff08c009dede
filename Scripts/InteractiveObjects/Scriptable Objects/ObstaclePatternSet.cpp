/*
 * Converts a set of obstacle patterns to and from JSON text. Load reads a whole file and passes
 * its text to FromJson, which checks each level of the structure and returns either a complete set
 * or null with a message saying which pattern and entry failed. ToJson writes the same keys back,
 * with enum values as names, and leaves out the optional ones that hold nothing.
 */
#include "Scripts/InteractiveObjects/Scriptable Objects/ObstaclePatternSet.h"

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace {

using Json = nlohmann::ordered_json;

// Accepts an enum either as its name, through the given parser, or as its integer value. The count
// is an exclusive upper bound: with 3, the integers 0 to 2 pass and 3 is refused. It has to grow
// with the enum, or new values are rejected when given as numbers.
template <class E>
bool ReadEnum(const Json& j, E& out, bool (*parse)(std::string_view, E&), int count) {
    if (j.is_string()) return parse(j.get<std::string>(), out);
    if (j.is_number_integer()) {
        int v = j.get<int>();
        if (v < 0 || v >= count) return false;
        out = static_cast<E>(v);
        return true;
    }
    return false;
}

}  // namespace

// The first problem ends the read, so a caller never receives a partly filled set. The error
// pointer may be null, and it is written only on failure.
std::shared_ptr<ObstaclePatternSet> ObstaclePatternSet::FromJson(const std::string& text, std::string* error) {
    auto fail = [&](const std::string& why) -> std::shared_ptr<ObstaclePatternSet> {
        if (error) *error = why;
        return nullptr;
    };
    // The last argument turns off parse exceptions: malformed text gives a discarded value, which
    // the next line turns into an ordinary failure.
    Json root = Json::parse(text, nullptr, false);
    if (root.is_discarded()) return fail("not valid JSON");
    if (!root.is_object() || !root.contains("obstaclePatterns") || !root["obstaclePatterns"].is_array())
        return fail("missing the \"obstaclePatterns\" list");
    auto set = std::make_shared<ObstaclePatternSet>();
    int index = 0;
    for (const Json& p : root["obstaclePatterns"]) {
        // Builds the prefix of each message, counting from 0. A third pattern named Gate whose
        // first entry lacks a lane gives "pattern 2 (Gate), entry 0: bad or missing lane".
        std::string where = "pattern " + std::to_string(index);
        if (!p.is_object()) return fail(where + ": not an object");
        ObstaclePattern pattern;
        if (p.contains("name") && p["name"].is_string()) {
            pattern.name = p["name"].get<std::string>();
            where += " (" + pattern.name + ")";
        }
        if (!p.contains("difficulty") || !ReadEnum(p["difficulty"], pattern.difficulty, ParsePatternDifficulty, 3))
            return fail(where + ": bad or missing difficulty");
        if (!p.contains("obstacleRelationalData") || !p["obstacleRelationalData"].is_array())
            return fail(where + ": missing obstacleRelationalData");
        int e = 0;
        for (const Json& d : p["obstacleRelationalData"]) {
            std::string at = where + ", entry " + std::to_string(e++);
            ObstaclePattern::ObstacleRelationalData entry;
            if (!d.is_object() || !d.contains("objectType") ||
                !ReadEnum(d["objectType"], entry.objectType, ParseObjectType, 6))
                return fail(at + ": bad or missing objectType");
            // Only JSON integers are taken for lane and zPosition; 1.0 is a floating-point number
            // to the parser and is refused.
            if (!d.contains("lane") || !d["lane"].is_number_integer()) return fail(at + ": bad or missing lane");
            if (!d.contains("zPosition") || !d["zPosition"].is_number_integer())
                return fail(at + ": bad or missing zPosition");
            entry.lane = d["lane"].get<int>();
            entry.zPosition = d["zPosition"].get<int>();
            // The off-grid placement is optional: files written before it read as on the grid.
            for (auto [key, field] : {std::pair{"laneOffset", &entry.laneOffset}, std::pair{"height", &entry.height}}) {
                if (!d.contains(key)) continue;
                if (!d[key].is_number() || !std::isfinite(d[key].get<double>()))
                    return fail(at + ": bad " + key + " (a finite number)");
                *field = d[key].get<float>();
            }
            pattern.obstacleRelationalData.push_back(entry);
        }
        set->obstaclePatterns.push_back(std::move(pattern));
        ++index;
    }
    return set;
}

std::shared_ptr<ObstaclePatternSet> ObstaclePatternSet::Load(const std::filesystem::path& file, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open " + file.string();
        return nullptr;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return FromJson(ss.str(), error);
}

// The ordered JSON type keeps keys in insertion order, so the order of the assignments here is the
// order in the file.
std::string ObstaclePatternSet::ToJson() const {
    Json root = Json::object();
    Json list = Json::array();
    for (const auto& p : obstaclePatterns) {
        Json jp = Json::object();
        if (!p.name.empty()) jp["name"] = p.name;
        jp["difficulty"] = PatternDifficultyName(p.difficulty);
        Json entries = Json::array();
        for (const auto& d : p.obstacleRelationalData) {
            Json e = {{"objectType", ObjectTypeName(d.objectType)}, {"lane", d.lane}, {"zPosition", d.zPosition}};
            // Offsets of exactly zero are left out, which keeps patterns that sit on the grid
            // short; FromJson accepts entries without these keys.
            if (d.laneOffset != 0.0f) e["laneOffset"] = d.laneOffset;
            if (d.height != 0.0f) e["height"] = d.height;
            entries.push_back(std::move(e));
        }
        jp["obstacleRelationalData"] = std::move(entries);
        list.push_back(std::move(jp));
    }
    root["obstaclePatterns"] = std::move(list);
    return root.dump(2);
}
