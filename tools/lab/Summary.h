#pragma once
// The balance lab's summary of many runs: totals, Kaplan–Meier survival by skill, deaths by pattern
// and kind, rates per minute, currency and the runs each ship costs, difficulty steps, milestones,
// and the findings a designer should read first.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/lab/RunRecord.h"

namespace lab {

struct SurvivalPoint {
    double time = 0;      // seconds
    double survival = 1;  // the share of runs still alive just after `time`
    int atRisk = 0;       // runs alive just before `time`
    int deaths = 0;       // runs that ended there
};

// The Kaplan–Meier estimate from (time, died) pairs: a run that did not die is censored at its
// time. One point per distinct death time, starting with (0, 1).
std::vector<SurvivalPoint> KaplanMeier(std::vector<std::pair<double, bool>> runs);
// The first time at which the survival falls to 0.5 or below; negative when it never does.
double MedianSurvival(const std::vector<SurvivalPoint>& curve);

struct SummaryInput {
    std::vector<RunRecord> runs;
    std::vector<std::string> skills;  // in order, weakest first
    nlohmann::json catalogue;         // {"ships": [{name, price}], "patterns": [{name, difficulty}]}
    double minutes = 5;
    double difficultyInterval = 30;  // seconds between difficulty steps
    nlohmann::json settings;          // echoed into the summary
};

nlohmann::json Summarize(const SummaryInput& in);

}  // namespace lab
