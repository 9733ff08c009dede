/*
 * Answers which hit ended a run and carries a RunRecord to JSON and back. The two conversions
 * share their key names and the order of values in a sample, so a change to one has to be made in
 * the other as well. The death entry is written for readers of the JSON only: reading skips it,
 * because Death finds the same hit again from the list.
 */
#include "tools/lab/RunRecord.h"

namespace lab {

// The pointer leads into hits, so it holds only until that vector is changed or the record goes
// away.
const Hit* RunRecord::Death() const {
    for (const Hit& h : hits)
        if (h.outcome == "fatal") return &h;
    return nullptr;
}

nlohmann::json ToJson(const RunRecord& r) {
    using nlohmann::json;
    // Created with their types, so a run without hits or combos writes empty lists and not null.
    json hits = json::array(), combos = json::array(), samples = json::array(), met = json::object();
    for (const Hit& h : r.hits)
        hits.push_back({{"time", h.time}, {"outcome", h.outcome}, {"pattern", h.pattern}, {"difficulty", h.difficulty},
                        {"kind", h.kind}, {"lane", h.lane}, {"speed", h.speed}, {"difficultyIndex", h.difficultyIndex},
                        {"critical", h.critical}});
    for (const Combo& c : r.combos)
        combos.push_back({{"type", c.type}, {"length", c.length}, {"start", c.start}, {"duration", c.duration}});
    // Stored as a bare triple of time, speed and difficulty index, which the reader picks out by
    // position.
    for (const Sample& s : r.samples) samples.push_back({s.time, s.speed, s.difficultyIndex});
    for (const auto& [name, n] : r.patternsMet) met[name] = n;
    json j = {{"index", r.index},
              {"seed", r.seed},
              {"skill", r.skill},
              {"died", r.died},
              {"timeAlive", r.timeAlive},
              {"score", r.score},
              {"collectibles", r.collectibles},
              {"collectiblesMissed", r.collectiblesMissed},
              {"currency", r.currency},
              {"pickupsTaken", r.pickupsTaken},
              {"pickupsMissed", r.pickupsMissed},
              {"nearMisses", r.nearMisses},
              {"combos", combos},
              {"hits", hits},
              {"samples", samples},
              {"patternsMet", met},
              {"unmatchedSpawns", r.unmatchedSpawns},
              {"wallSeconds", r.wallSeconds}};
    // The JSON list was filled in the order of r.hits, so the pointer's distance from the first
    // hit is also the index there: a fatal third hit gives 2.
    if (const Hit* d = r.Death()) j["death"] = hits[static_cast<std::size_t>(d - r.hits.data())];
    return j;
}

// A missing key or a wrong type throws from at or get, except for wallSeconds, which falls back to
// 0. Combos, hits and samples are filled by position, so the values have to follow the field order
// of their structs.
RunRecord RunRecordFromJson(const nlohmann::json& j) {
    RunRecord r;
    r.index = j.at("index").get<int>();
    r.seed = j.at("seed").get<unsigned>();
    r.skill = j.at("skill").get<std::string>();
    r.died = j.at("died").get<bool>();
    r.timeAlive = j.at("timeAlive").get<double>();
    r.score = j.at("score").get<int>();
    r.collectibles = j.at("collectibles").get<int>();
    r.collectiblesMissed = j.at("collectiblesMissed").get<int>();
    r.currency = j.at("currency").get<int>();
    r.pickupsTaken = j.at("pickupsTaken").get<int>();
    r.pickupsMissed = j.at("pickupsMissed").get<int>();
    r.nearMisses = j.at("nearMisses").get<int>();
    for (const auto& c : j.at("combos"))
        r.combos.push_back({c.at("type").get<std::string>(), c.at("length").get<int>(), c.at("start").get<double>(),
                            c.at("duration").get<double>()});
    for (const auto& h : j.at("hits"))
        r.hits.push_back({h.at("time").get<double>(), h.at("outcome").get<std::string>(),
                          h.at("pattern").get<std::string>(), h.at("difficulty").get<std::string>(),
                          h.at("kind").get<std::string>(), h.at("lane").get<int>(), h.at("speed").get<double>(),
                          h.at("difficultyIndex").get<int>(), h.at("critical").get<bool>()});
    for (const auto& s : j.at("samples"))
        r.samples.push_back({s.at(0).get<double>(), s.at(1).get<double>(), s.at(2).get<int>()});
    for (const auto& [name, n] : j.at("patternsMet").items()) r.patternsMet.emplace_back(name, n.get<int>());
    r.unmatchedSpawns = j.at("unmatchedSpawns").get<int>();
    r.wallSeconds = j.value("wallSeconds", 0.0);
    return r;
}

}  // namespace lab
