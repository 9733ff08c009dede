/*
 * Turns the JSON text of a pattern list into an ObstaclePatternSet and back. Load reads a file
 * whole and passes it to FromJson, which builds each pattern in a local object and adds it to the
 * set only when all its checks are done. Faults cost as little as possible: a malformed value
 * drops its pattern, an entry's number outside its range drops only that entry, and null is
 * returned only when the text has no pattern list or no pattern is left.
 */
#include "game/run/ObstaclePatternSet.h"

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/core/Log.h"

namespace {

using Json = nlohmann::ordered_json;

// Lanes are 0 (left), 1 (middle), 2 (right); an entry may sit at most this many lane spacings ahead
// of the pattern's start (400 units: the far end of what the camera shows).
constexpr long long kMaxZPosition = 100;

// Bad is a value of the wrong kind or an unknown name; OutOfRange is a proper integer beyond the
// limits. FromJson treats them differently: objectType "Rock" drops the whole pattern, objectType
// 9 only its entry.
enum class Read { Ok, Bad, OutOfRange };

// An integer of the file in [lo, hi], without the silent truncation of get<int>() on 64-bit values.
Read ReadInt(const Json& j, long long lo, long long hi, int& out) {
    // A number written as 2.0 is a float to the parser and so is Bad, although it is whole.
    if (!j.is_number_integer()) return Read::Bad;
    // The library counts unsigned values as integers too. They are compared as unsigned first,
    // because 18446744073709551615 read as a signed value would become -1. The cast of `hi` needs
    // a limit that is not negative.
    if (j.is_number_unsigned()) {
        auto u = j.get<unsigned long long>();
        if (u > static_cast<unsigned long long>(hi)) return Read::OutOfRange;
        // `u` is at most `hi` here, so the cast to signed cannot overflow.
        if (static_cast<long long>(u) < lo) return Read::OutOfRange;
        out = static_cast<int>(u);
        return Read::Ok;
    }
    auto v = j.get<long long>();
    if (v < lo || v > hi) return Read::OutOfRange;
    out = static_cast<int>(v);
    return Read::Ok;
}

// Takes a name through `parse` or an integer in 0..count-1. The cast is right only while the
// enumerators run from 0 without gaps, and `count` must grow with the enumeration. `out` keeps its
// value unless the result is Ok.
template <class E>
Read ReadEnum(const Json& j, E& out, bool (*parse)(std::string_view, E&), int count) {
    if (j.is_string()) return parse(j.get<std::string>(), out) ? Read::Ok : Read::Bad;
    int v = 0;
    Read r = ReadInt(j, 0, count - 1, v);
    if (r == Read::Ok) out = static_cast<E>(v);
    return r;
}

// Only logs; the caller does the skipping.
void Refuse(const std::string& what) { vq::Log::Warning("Pattern file: " + what + "; left out"); }

}  // namespace

std::shared_ptr<ObstaclePatternSet> ObstaclePatternSet::FromJson(const std::string& text, std::string* error) {
    auto fail = [&](const std::string& why) -> std::shared_ptr<ObstaclePatternSet> {
        if (error) *error = why;
        return nullptr;
    };
    // The last argument turns parse exceptions off: malformed text gives a discarded value, tested
    // next.
    Json root = Json::parse(text, nullptr, false);
    if (root.is_discarded()) return fail("not valid JSON");
    // The order matters: `contains` comes before the lookup because operator[] on this non-const
    // object would insert a missing key.
    if (!root.is_object() || !root.contains("obstaclePatterns") || !root["obstaclePatterns"].is_array())
        return fail("missing the \"obstaclePatterns\" list");
    auto set = std::make_shared<ObstaclePatternSet>();
    int index = 0;
    // The reason of the latest dropped pattern; it reaches the caller's `error` only if the set
    // ends up empty.
    std::string lastFault;
    // A fault inside one pattern costs that pattern only (named in a warning), never the set.
    auto drop = [&](const std::string& why) {
        Refuse(why);
        lastFault = why;
    };
    for (const Json& p : root["obstaclePatterns"]) {
        // Counts from 0 and includes dropped patterns, so the number in a warning is the position
        // in the file.
        std::string where = "pattern " + std::to_string(index++);
        if (!p.is_object()) {
            drop(where + ": not an object");
            continue;
        }
        ObstaclePattern pattern;
        if (p.contains("name") && p["name"].is_string()) {
            pattern.name = p["name"].get<std::string>();
            where += " (" + pattern.name + ")";
        }
        // `p` is const, and looking up a missing key in a const object is undefined, so `contains`
        // guards each lookup here and in the entries below.
        Read difficulty =
            p.contains("difficulty") ? ReadEnum(p["difficulty"], pattern.difficulty, ParsePatternDifficulty, 3) : Read::Bad;
        // An out-of-range difficulty passes this test and is refused after the entries, so a
        // malformed entry is reported first.
        if (difficulty == Read::Bad) {
            drop(where + ": bad or missing difficulty");
            continue;
        }
        if (!p.contains("obstacleRelationalData") || !p["obstacleRelationalData"].is_array()) {
            drop(where + ": missing obstacleRelationalData");
            continue;
        }
        // Holds the first malformed value among the entries; once it is set, reading of this
        // pattern stops.
        std::string broken;
        int e = 0;
        for (const Json& d : p["obstacleRelationalData"]) {
            std::string at = where + ", entry " + std::to_string(e++);
            ObstaclePattern::ObstacleRelationalData entry;
            Read kind = d.is_object() && d.contains("objectType")
                            ? ReadEnum(d["objectType"], entry.objectType, ParseObjectType, 6)
                            : Read::Bad;
            if (kind == Read::Bad) {
                broken = at + ": bad or missing objectType";
                break;
            }
            Read lane = d.contains("lane") ? ReadInt(d["lane"], 0, 2, entry.lane) : Read::Bad;
            if (lane == Read::Bad) {
                broken = at + ": bad or missing lane";
                break;
            }
            Read z = d.contains("zPosition") ? ReadInt(d["zPosition"], 0, kMaxZPosition, entry.zPosition) : Read::Bad;
            if (z == Read::Bad) {
                broken = at + ": bad or missing zPosition";
                break;
            }
            // The off-grid placement is optional: files written before it read as on the grid.
            for (auto [key, field] : {std::pair{"laneOffset", &entry.laneOffset}, std::pair{"height", &entry.height}}) {
                // A missing key leaves the default 0 in the entry.
                if (!d.contains(key)) continue;
                // A placement far off the track is no placement (and would overflow a float).
                if (!d[key].is_number() || !(std::fabs(d[key].get<double>()) <= 100.0)) {
                    broken = at + ": bad " + key + " (a number within -100..100)";
                    break;
                }
                *field = d[key].get<float>();
            }
            // The `break` in the placement loop leaves only that loop; this one leaves the entry
            // loop.
            if (!broken.empty()) break;
            // One warning per entry, for the first value out of range. With lanes 0, 5 and 2 in a
            // pattern, the middle entry is left out and the other two stay. A pattern may keep no
            // entries at all and still join the set.
            if (kind == Read::OutOfRange) Refuse(at + ": objectType " + d["objectType"].dump() + " is no known kind");
            else if (lane == Read::OutOfRange) Refuse(at + ": lane " + d["lane"].dump() + " is outside 0..2");
            else if (z == Read::OutOfRange)
                Refuse(at + ": zPosition " + d["zPosition"].dump() + " is outside 0.." + std::to_string(kMaxZPosition));
            else pattern.obstacleRelationalData.push_back(entry);
        }
        if (!broken.empty()) {
            // Half a pattern could put a hazard where its missing part made the way through.
            drop(broken + ", so the whole pattern");
            continue;
        }
        if (difficulty == Read::OutOfRange) {
            Refuse(where + ": difficulty " + p["difficulty"].dump() + " is no known class");
            continue;
        }
        set->obstaclePatterns.push_back(std::move(pattern));
    }
    // A run without patterns is no game: a set of which nothing could be read is a broken file.
    if (set->obstaclePatterns.empty())
        return fail(lastFault.empty() ? std::string("no pattern in the \"obstaclePatterns\" list")
                                      : "no usable pattern (" + lastFault + ")");
    return set;
}

std::shared_ptr<ObstaclePatternSet> ObstaclePatternSet::Load(const std::filesystem::path& file, std::string* error) {
    // Binary mode hands the bytes to the parser without newline translation.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open " + file.string();
        return nullptr;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return FromJson(ss.str(), error);
}

std::string ObstaclePatternSet::ToJson() const {
    Json root = Json::object();
    Json list = Json::array();
    for (const auto& p : obstaclePatterns) {
        Json jp = Json::object();
        // Name, laneOffset and height are written only when they differ from their defaults, which
        // FromJson restores for missing keys.
        if (!p.name.empty()) jp["name"] = p.name;
        jp["difficulty"] = PatternDifficultyName(p.difficulty);
        Json entries = Json::array();
        for (const auto& d : p.obstacleRelationalData) {
            // Each inner pair starts with a string, so the library builds an object from this
            // list, not an array.
            Json e = {{"objectType", ObjectTypeName(d.objectType)}, {"lane", d.lane}, {"zPosition", d.zPosition}};
            if (d.laneOffset != 0.0f) e["laneOffset"] = d.laneOffset;
            if (d.height != 0.0f) e["height"] = d.height;
            entries.push_back(std::move(e));
        }
        jp["obstacleRelationalData"] = std::move(entries);
        list.push_back(std::move(jp));
    }
    root["obstaclePatterns"] = std::move(list);
    // The ordered JSON type keeps keys in the order they were added, so the name, if there is one,
    // comes first in its pattern.
    return root.dump(2);
}
