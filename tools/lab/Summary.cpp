/*
 * Turns a batch of finished run records into one JSON document. Summarize makes several passes
 * over the same records: plain totals, figures for the listed skills, deaths, time bins,
 * difficulty steps, milestones and last the findings. Later blocks lean on earlier ones: the
 * medians kept from the skill pass decide the milestones, and the death rows and flat steps feed
 * the findings, so the order of the blocks matters. KaplanMeier and MedianSurvival supply the
 * survival figures, which allow for runs that ended without a death. Nothing is kept between
 * calls, and the input is only read.
 */
#include "tools/lab/Summary.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "game/run/GameManager.h"

namespace lab {

using nlohmann::json;

// Walks the sorted runs in groups of equal time and multiplies the survival by the share that
// lives through each group. With (10, died), (20, censored), (30, died), three runs are at risk at
// 10, so survival falls to 2/3; the run at 20 adds no point but leaves one at risk, so the death
// at 30 takes survival to 0.
std::vector<SurvivalPoint> KaplanMeier(std::vector<std::pair<double, bool>> runs) {
    // Deaths before censorings at the same time: a run censored at t was alive at t.
    std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) {
        return a.first < b.first || (a.first == b.first && a.second && !b.second);
    });
    // The starting point is there even without runs, so the curve is never empty; the loop, and
    // with it the division by atRisk, is then not entered.
    std::vector<SurvivalPoint> out{{0.0, 1.0, static_cast<int>(runs.size()), 0}};
    double s = 1.0;
    int atRisk = static_cast<int>(runs.size());
    for (std::size_t i = 0; i < runs.size();) {
        const double t = runs[i].first;
        int deaths = 0, leaving = 0;
        // The flag adds 1 for a death and 0 for a censored run, while `leaving` counts the whole
        // group.
        for (; i < runs.size() && runs[i].first == t; ++i, ++leaving) deaths += runs[i].second;
        if (deaths > 0) {
            s *= 1.0 - static_cast<double>(deaths) / static_cast<double>(atRisk);
            out.push_back({t, s, atRisk, deaths});
        }
        // Taken off only after the point is made, so a run censored at this very time still counts
        // as at risk there.
        atRisk -= leaving;
    }
    return out;
}

// Survival never rises along the curve, so the first point at or below one half is the median.
// Callers must test for the negative result before using it as a time.
double MedianSurvival(const std::vector<SurvivalPoint>& curve) {
    for (const SurvivalPoint& p : curve)
        if (p.survival <= 0.5) return p.time;
    return -1.0;
}

namespace {

// Takes its own copy because it sorts. An even count averages the middle two: 3, 5, 8, 9 gives
// 6.5. An empty list gives 0.
double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// `unit` is the number of steps per whole, not the step itself: 1000 keeps three decimals, 10
// keeps one.
double Round(double v, double unit = 1000.0) { return std::round(v * unit) / unit; }

}  // namespace

// The catalogue must be a JSON object, since value() throws on other types; an absent key gives an
// empty list. Totals cover every run, while the per-skill figures cover only the skills named in
// `in.skills`.
json Summarize(const SummaryInput& in) {
    const auto& runs = in.runs;
    json out;
    out["settings"] = in.settings;
    out["patterns"] = in.catalogue.value("patterns", json::array());
    out["ships"] = in.catalogue.value("ships", json::array());

    // Totals: straight sums over the per-run records.
    long long collectibles = 0, missed = 0, currency = 0, taken = 0, pickMissed = 0, nearMisses = 0, combos = 0,
              deaths = 0, unmatched = 0, score = 0;
    // Seeded with zeros so that these three outcomes appear in the summary even when no hit had
    // them.
    std::map<std::string, long long> hitsByOutcome{{"shield", 0}, {"critical", 0}, {"fatal", 0}};
    double play = 0;
    for (const RunRecord& r : runs) {
        collectibles += r.collectibles, missed += r.collectiblesMissed, currency += r.currency;
        taken += r.pickupsTaken, pickMissed += r.pickupsMissed, nearMisses += r.nearMisses;
        combos += static_cast<long long>(r.combos.size()), deaths += r.died, unmatched += r.unmatchedSpawns;
        score += r.score, play += r.timeAlive;
        for (const Hit& h : r.hits) hitsByOutcome[h.outcome] += 1;
    }
    out["totals"] = {{"runs", runs.size()},
                     {"deaths", deaths},
                     {"reachedTimeLimit", static_cast<long long>(runs.size()) - deaths},
                     {"playSeconds", Round(play)},
                     {"score", score},
                     {"collectibles", collectibles},
                     {"collectiblesMissed", missed},
                     {"currency", currency},
                     {"pickupsTaken", taken},
                     {"pickupsMissed", pickMissed},
                     {"nearMisses", nearMisses},
                     {"combos", combos},
                     {"hits", hitsByOutcome},
                     {"unmatchedSpawns", unmatched}};

    // Per skill.
    const double limit = in.minutes * 60.0;
    std::vector<int> milestones;
    // The last milestone is its own successor, which is what ends this walk; the check has to come
    // after the push so that the last one is kept too.
    for (ScoreMilestone m = ScoreMilestone::FirstSix;; m = NextScoreMilestone(m)) {
        milestones.push_back(static_cast<int>(m));
        if (NextScoreMilestone(m) == m) break;
    }
    json bySkill = json::object();
    std::map<std::string, double> medianOf;
    for (const std::string& skill : in.skills) {
        std::vector<std::pair<double, bool>> km;
        std::vector<double> lengths;
        double minutes = 0, cur = 0, col = 0, pt = 0, pm = 0, nm = 0, cb = 0, sc = 0;
        int n = 0, died = 0;
        std::map<std::string, std::vector<int>> comboLengths;
        for (const RunRecord& r : runs) {
            if (r.skill != skill) continue;
            ++n, died += r.died;
            // A run that did not die enters as censored at its end time, so it still counts as at
            // risk up to then.
            km.emplace_back(r.timeAlive, r.died);
            lengths.push_back(r.timeAlive);
            minutes += r.timeAlive / 60.0;
            cur += r.currency, col += r.collectibles, pt += r.pickupsTaken, pm += r.pickupsMissed;
            nm += r.nearMisses, cb += static_cast<double>(r.combos.size()), sc += r.score;
            for (const Combo& c : r.combos) comboLengths[c.type].push_back(c.length);
        }
        // A skill without runs gets no entry here or in medianOf, which keeps the divisions by n
        // below valid and makes the milestones pass over it.
        if (n == 0) continue;
        auto curve = KaplanMeier(km);
        double median = MedianSurvival(curve);
        medianOf[skill] = median;
        json points = json::array();
        for (const auto& p : curve) points.push_back({Round(p.time), Round(p.survival, 1e6), p.atRisk, p.deaths});
        // Rates divide the skill's total by its total minutes rather than averaging the runs' own
        // rates, so long runs weigh more. No play time gives 0.
        auto perMinute = [&](double v) { return minutes > 0 ? Round(v / minutes) : 0.0; };
        const double perRun = cur / n;
        json afford = json::array();
        for (const auto& ship : in.catalogue.value("ships", json::array())) {
            int price = ship.value("price", 0);
            json a = {{"ship", ship.value("name", "?")}, {"price", price}};
            // Runs are rounded up to whole ones, minutes are not. With 400 currency from 10 runs
            // over 20 minutes, a price of 100 takes ceil(100 / 40) = 3 runs but 100 / 20 = 5.0
            // minutes.
            if (price <= 0)
                a["runs"] = 0, a["minutes"] = 0.0;
            else if (perRun > 0)
                a["runs"] = static_cast<long long>(std::ceil(price / perRun)), a["minutes"] = Round(price / (cur / minutes), 10);
            else
                a["runs"] = nullptr, a["minutes"] = nullptr;  // never, at this rate
            afford.push_back(a);
        }
        json comboStats = json::object();
        // A type gets an entry only when a length is pushed to it, so no list is empty here and
        // max_element can be dereferenced.
        for (auto& [type, ls] : comboLengths) {
            std::vector<double> d(ls.begin(), ls.end());
            comboStats[type] = {{"count", ls.size()}, {"medianLength", Median(d)},
                                {"longest", *std::max_element(ls.begin(), ls.end())}};
        }
        // A negative median means that survival stayed above one half: the median is then null,
        // and the run limit stands in as its lower bound.
        bySkill[skill] = {{"runs", n},
                          {"deaths", died},
                          {"medianTimeAlive", median < 0 ? json(nullptr) : json(Round(median))},
                          {"medianTimeAliveAtLeast", median < 0 ? limit : median},
                          {"meanTimeAlive", Round(minutes * 60.0 / n)},
                          {"meanScore", Round(sc / n)},
                          {"survival", points},
                          {"playMinutes", Round(minutes)},
                          {"perMinute",
                           {{"currency", perMinute(cur)},
                            {"collectibles", perMinute(col)},
                            {"pickupsTaken", perMinute(pt)},
                            {"pickupsMissed", perMinute(pm)},
                            {"nearMisses", perMinute(nm)},
                            {"combos", perMinute(cb)}}},
                          {"currencyPerRun", Round(perRun)},
                          {"runsToAfford", afford},
                          {"combos", comboStats}};
    }
    out["bySkill"] = bySkill;

    // Deaths by pattern (with how often each was met) and by kind, per skill.
    std::map<std::string, long long> metTotal;
    // Keyed first by pattern or kind, then by skill. laneDeaths below is the other way round,
    // skill first and then lane.
    std::map<std::string, std::map<std::string, long long>> killsBySkill, kindBySkill, firstHitsBy;
    std::map<std::string, std::map<int, long long>> laneDeaths;
    for (const RunRecord& r : runs) {
        for (const auto& [name, times] : r.patternsMet) metTotal[name] += times;
        if (const Hit* d = r.Death()) {
            killsBySkill[d->pattern][r.skill] += 1;
            kindBySkill[d->kind][r.skill] += 1;
            laneDeaths[r.skill][d->lane] += 1;
        }
        for (const Hit& h : r.hits)
            if (h.outcome == "critical") firstHitsBy[h.pattern][r.skill] += 1;
    }
    json byPattern = json::array();
    // Rows follow the catalogue, so a pattern that was never met still gets one, with zeros.
    // Indexing the maps by name adds empty entries, which is harmless to the sums.
    for (const auto& p : in.catalogue.value("patterns", json::array())) {
        const std::string name = p.value("name", "");
        long long k = 0, fh = 0;
        for (auto& [s, c] : killsBySkill[name]) k += c;
        for (auto& [s, c] : firstHitsBy[name]) fh += c;
        byPattern.push_back({{"pattern", name},
                             {"difficulty", p.value("difficulty", "?")},
                             {"met", metTotal[name]},
                             {"deaths", k},
                             {"firstHits", fh},
                             {"deathsBySkill", killsBySkill[name]}});
    }
    // Deaths recorded under "?" get a row of their own. Testing with count() first avoids creating
    // the key, so the row appears only when there were such deaths.
    if (killsBySkill.count("?")) {
        long long k = 0;
        for (auto& [s, c] : killsBySkill["?"]) k += c;
        byPattern.push_back({{"pattern", "?"}, {"difficulty", "?"}, {"met", 0}, {"deaths", k}, {"firstHits", 0},
                             {"deathsBySkill", killsBySkill["?"]}});
    }
    json byKind = json::object();
    for (auto& [kind, m] : kindBySkill) byKind[kind] = m;
    json byLane = json::object();
    for (auto& [skill, m] : laneDeaths) {
        json l = json::object();
        for (auto& [lane, c] : m) l[std::to_string(lane)] = c;
        byLane[skill] = l;
    }
    out["deaths"] = {{"byPattern", byPattern}, {"byKind", byKind}, {"byLane", byLane}};

    // Speed and difficulty over run time: the mean over the runs still going, in 5 s bins.
    json overTime = json::object();
    // The extra bin takes samples at the limit itself: 300 s gives 60 + 1 bins, and a sample at
    // 300 falls in bin 60.
    const int bins = static_cast<int>(std::ceil(limit / 5.0)) + 1;
    for (const std::string& skill : in.skills) {
        std::vector<double> speed(static_cast<std::size_t>(bins), 0), diff(static_cast<std::size_t>(bins), 0);
        std::vector<int> count(static_cast<std::size_t>(bins), 0);
        for (const RunRecord& r : runs) {
            if (r.skill != skill) continue;
            for (const Sample& s : r.samples) {
                // The small addition keeps a time just short of a boundary through rounding, such
                // as 4.999999, in the bin it belongs to, here bin 1. The clamp keeps later samples
                // in the last bin.
                int b = std::clamp(static_cast<int>(std::floor(s.time / 5.0 + 1e-6)), 0, bins - 1);
                speed[static_cast<std::size_t>(b)] += s.speed, diff[static_cast<std::size_t>(b)] += s.difficultyIndex;
                count[static_cast<std::size_t>(b)] += 1;
            }
        }
        json rows = json::array();
        for (int b = 0; b < bins; ++b) {
            auto i = static_cast<std::size_t>(b);
            // Empty bins are left out, so readers must take the time from a row's first value, not
            // from its position. The last value counts samples.
            if (count[i] == 0) continue;
            rows.push_back({b * 5, Round(speed[i] / count[i]), Round(diff[i] / count[i]), count[i]});
        }
        if (!rows.empty()) overTime[skill] = rows;
    }
    out["overTime"] = overTime;

    // Difficulty steps: deaths per minute played at each step, over every skill but `perfect`
    // (whose deaths are the patterns' fault, reported apart).
    const double interval = in.difficultyInterval;
    // The interval must be above zero, as it divides the limit and so sets the size of both
    // vectors.
    const int steps = static_cast<int>(std::ceil(limit / interval)) + 1;
    std::vector<double> exposure(static_cast<std::size_t>(steps), 0);
    std::vector<long long> stepDeaths(static_cast<std::size_t>(steps), 0);
    for (const RunRecord& r : runs) {
        if (r.skill == "perfect") continue;
        // Splits a run's time over the steps it passed through: 75 s at an interval of 30 adds
        // 0.5, 0.5 and 0.25 minutes to steps 0, 1 and 2, and nothing after.
        for (int k = 0; k < steps; ++k)
            exposure[static_cast<std::size_t>(k)] += std::clamp(r.timeAlive - k * interval, 0.0, interval) / 60.0;
        // The death goes to the step recorded in the hit, not to one worked out from the time.
        if (const Hit* d = r.Death())
            stepDeaths[static_cast<std::size_t>(std::clamp(d->difficultyIndex, 0, steps - 1))] += 1;
    }
    json stepRows = json::array(), flat = json::array();
    // Negative until a first rate is known, so step 0 is never judged flat. The tenth is relative:
    // after 2.0 deaths per minute, 2.15 is flat (the bound is 2.2) and 2.3 is not.
    double lastRate = -1;
    for (int k = 0; k < steps; ++k) {
        auto i = static_cast<std::size_t>(k);
        // A run reaches a step only by playing through those before it, so no step after an
        // unplayed one has play time either.
        if (exposure[i] <= 0) break;
        double rate = static_cast<double>(stepDeaths[i]) / exposure[i];
        stepRows.push_back({{"step", k}, {"playMinutes", Round(exposure[i])}, {"deaths", stepDeaths[i]},
                            {"deathsPerMinute", Round(rate)}});
        // A step that adds nothing: the death rate did not rise by a tenth over the step before,
        // with at least a minute of play in both to tell.
        if (k > 0 && lastRate >= 0 && exposure[i] >= 1.0 && exposure[i - 1] >= 1.0 && rate <= lastRate * 1.1)
            flat.push_back({{"step", k}, {"deathsPerMinute", Round(rate)}, {"previous", Round(lastRate)}});
        lastRate = rate;
    }
    out["difficultySteps"] = stepRows;

    // Milestones: the weakest skill whose median run reaches each.
    json ms = json::array();
    for (int m : milestones) {
        json row = {{"milestone", ScoreMilestoneName(static_cast<ScoreMilestone>(m))}, {"score", m}};
        // Milestones are compared with the limit in seconds. Reaching one takes a score above it,
        // so one equal to the limit counts as out of range.
        if (m >= limit) {
            row["weakestSkill"] = nullptr;
            row["note"] = "beyond the run limit";
        } else {
            row["weakestSkill"] = nullptr;
            // The skills come weakest first, so the first match is the answer. A negative median,
            // with survival still above one half, passes any milestone below the limit. A median
            // of 60.9 floors to 60 and does not pass 60; 61.0 does.
            for (const std::string& skill : in.skills) {
                auto it = medianOf.find(skill);
                if (it == medianOf.end()) continue;
                // The score is whole seconds, and a milestone is passed once the score exceeds it.
                bool reaches = it->second < 0 || std::floor(it->second) > m;
                if (reaches) {
                    row["weakestSkill"] = skill;
                    break;
                }
            }
        }
        ms.push_back(row);
    }
    out["milestones"] = ms;

    // Findings.
    json unfair = json::array(), deadWeight = json::array();
    for (const auto& row : byPattern) {
        const std::string name = row["pattern"];
        auto& bs = killsBySkill[name];
        // Looks up with find() so that no zero entry for `perfect` is added.
        if (auto it = bs.find("perfect"); it != bs.end() && it->second > 0)
            unfair.push_back({{"pattern", name}, {"deaths", it->second}, {"met", row["met"]}});
        // Also lists patterns that were never met; `met` tells them from those that were met and
        // killed nobody.
        if (name != "?" && row["deaths"].get<long long>() == 0)
            deadWeight.push_back(
                {{"pattern", name}, {"difficulty", row["difficulty"]}, {"met", row["met"]}, {"firstHits", row["firstHits"]}});
    }
    out["findings"] = {{"unfairPatterns", unfair},
                       {"deadWeightPatterns", deadWeight},
                       {"flatDifficultySteps", flat},
                       {"milestones", ms}};
    return out;
}

}  // namespace lab
