/*
 * Plays whole runs of the real game scene without a window and boils each one down to a RunRecord.
 * Setup stores the folders that ResetProfile works from, so it has to succeed before the first
 * Play. Play rebuilds profile, engine and scene, then for each frame lets the pilot act, steps the
 * engine and compares the game's public state with that of the frame before to find spawns,
 * pickups, hits and streaks. The stored setup, the engine and the game's singletons are shared by
 * the whole process, so runs have to follow one another and cannot overlap.
 */
#include "tools/lab/LabRunner.h"

#include <map>
#include <unordered_set>

#include <algorithm>
#include <chrono>
#include <cmath>
#include "game/combos/ComboSystem.h"
#include "game/run/GameManager.h"
#include "game/run/ObstacleSpawner.h"
#include "game/run/PlayerCollisionHandler.h"
#include "game/run/PlayerController.h"
#include "game/powerups/SimplePowerupPickup.h"
#include "game/powerups/SimplePowerupSystem.h"
#include "platform/anim/Animator.h"
#include "platform/audio/AudioModule.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Scene.h"
#include "platform/input/InputModule.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/storage/AssetFolder.h"
#include "platform/storage/DataFolder.h"
#include "platform/storage/Prefs.h"
#include "platform/tween/Tween.h"
#include "platform/ui/Ui.h"
#include "game/scene/GameScene.h"
#include "game/scene/GameTemplates.h"
#include "game/scene/PowerupTemplates.h"
#include "game/scene/ShipCatalogue.h"
#include "game/pilot/Pilot.h"
#include "tools/lab/PatternMatcher.h"
#include "tools/lab/SkilledPilot.h"

namespace lab {


namespace {

WorkerSetup g_setup;

// Indexed by the same k as counts, starts and streaks in Play, so the order of all four has to
// agree.
const char* const kStreakNames[3] = {"Collectible", "NearMiss", "Survival"};

// The profile a run starts from: the given folder's files, or nothing.
bool ResetProfile(std::string* error) {
    namespace fs = std::filesystem;
    vq::Prefs::SetWriteBehind(false);  // waits for the last run's pending save
    std::error_code ec;
    // The folder is emptied only once writing has stopped, since a late save would put the last
    // run's values back into the new profile.
    fs::remove_all(g_setup.scratch, ec);
    fs::create_directories(g_setup.scratch, ec);
    if (ec) {
        if (error) *error = "cannot make " + g_setup.scratch.string() + ": " + ec.message();
        return false;
    }
    if (!g_setup.profileDir.empty()) {
        fs::copy(g_setup.profileDir, g_setup.scratch, fs::copy_options::recursive | fs::copy_options::overwrite_existing,
                 ec);
        if (ec) {
            if (error) *error = "cannot copy the profile " + g_setup.profileDir + ": " + ec.message();
            return false;
        }
    }
    vq::Prefs::Load(g_setup.scratch / vq::Prefs::DefaultFileName);
    vq::Prefs::SetWriteBehind(true);
    return true;
}

// 0 a hazard, 1 a collectible, 2 a pickup.
int ClassOf(int kind) {
    return kind == static_cast<int>(ObjectType::Collectible) ? 1 : kind == static_cast<int>(ObjectType::Powerup) ? 2 : 0;
}

// A spawned object from the frame it was first seen until it is settled. The object can vanish
// between frames, so obj is tested before use.
struct Tracked {
    vq::Ref<vq::SceneObject> obj;
    int cls = 0;
    SpawnOrigin origin;
    bool resolved = false;
};

struct NearHazard {
    std::uint64_t id;
    pilot::Hazard box;
    const SpawnOrigin* origin;
};

// Gap between the ship's centre and the hazard's surface, 0 when the point is inside. For a box,
// clamping the point to the box gives the nearest spot on it: with x from 1 to 3 and the ship at x
// 0, level in y and z, that is x 1 and a distance of 1.
double DistanceToShip(const pilot::Hazard& h, const vq::Vector3& c) {
    if (h.sphere) return std::max(0.0, static_cast<double>(glm::length(h.center - c) - h.radius));
    vq::Vector3 nearest = glm::clamp(c, h.min, h.max);
    return glm::length(nearest - c);
}

}  // namespace

// Loads the pattern set up front, so that an unusable one stops the worker before any run. The
// engine's modules and the scene are put in by Play, anew for each run.
bool LabRunner::Setup(const WorkerSetup& setup, std::string* error) {
    g_setup = setup;
    if (!setup.assetsDir.empty()) vq::AssetFolder::SetOverride(setup.assetsDir);
    auto assets = vq::AssetFolder::Locate("patterns.json");
    if (!assets) {
        if (error) *error = assets.error();
        return false;
    }
    vq::Log::SetConsole(false);
    vq::DataFolder::SetOverride(setup.scratch);
    if (!ResetProfile(error)) return false;
    std::string patternError;
    if (!scene::GamePatternSet(&patternError)) {
        if (error) *error = "the pattern set cannot be used: " + patternError;
        return false;
    }
    return true;
}

nlohmann::json LabRunner::Catalogue() {
    nlohmann::json ships = nlohmann::json::array(), patterns = nlohmann::json::array();
    for (const ShipData& s : scene::ShipCatalogue()) ships.push_back({{"name", s.shipName}, {"price", s.price}});
    if (auto set = scene::GamePatternSet())
        for (const auto& p : set->obstaclePatterns)
            patterns.push_back({{"name", p.name}, {"difficulty", PatternDifficultyName(p.difficulty)}});
    return {{"ships", ships}, {"patterns", patterns}};
}

RunRecord LabRunner::Play(int index, unsigned seed, const Skill& skill, double minutes) {
    using Clock = std::chrono::steady_clock;
    const auto wallStart = Clock::now();
    RunRecord r;
    r.index = index;
    r.seed = seed;
    r.skill = skill.name;
    std::string error;
    if (!ResetProfile(&error)) vq::Log::Error(error);
    // Taken after the profile reset, as the baseline for the run's gain: a profile holding 500 and
    // a final total of 620 give a currency of 120.
    const int currencyAtStart = vq::Prefs::GetInt("TotalCollectibles", 0);
    // Every run in an engine of its own, as in a new process: the clocks, the fixed step's phase and
    // the modules' state left by the runs before would otherwise make a run depend on them.
    vq::Engine::Get().Reset();
    vq::InstallInput();
    vq::InstallPhysics();
    vq::InstallUi();
    vq::InstallAudio(true);
    vq::Engine::Get().AddModule<vq::TweenModule>();
    RegisterGameScene();
    // Seeded before the scene loads, so that draws made during loading also follow the seed. The
    // pilot gets the same seed for a generator of its own.
    vq::Random::InitState(seed);
    // Has to be set before the load. The pilot makes no move while the game is in its menu, so a
    // run that opened there would stand still.
    GameManager::skipMenuOnLoad = true;
    vq::SceneManager::LoadSceneNow(0);

    PatternMatcher matcher(scene::GamePatternSet());
    SkilledPilot pilotOf(skill, seed);
    std::unordered_set<std::uint64_t> seen;
    std::vector<Tracked> tracked;
    std::map<std::string, int> met;
    std::vector<NearHazard> near;
    bool wasCritical = false, wasIFrame = false, hadShield = false, wasOver = false;
    struct Streak {
        int peak = 0, last = 0, threshold = 1;
        double start = 0;
    } streaks[3];
    double nextSample = 0;
    const double limit = minutes * 60.0;
    const double dt = 1.0 / 120.0;
    // A stop for a game clock that lags or stands still: twice the frames the time limit needs,
    // plus 20 seconds' worth. Five minutes are 36000 frames at 120 a second, so the loop ends
    // after 74400 at the latest.
    const long long maxFrames = static_cast<long long>(limit * 120.0 * 2.0) + 2400;

    auto shipPos = [] {
        auto pc = PlayerController::Instance;
        return pc ? pc->transform().position() : vq::Vector3(0);
    };
    for (long long frame = 0; frame < maxFrames; ++frame) {
        pilotOf.Tick();
        // The hazards beside the ship before the frame: one of them is what a hit of this frame hit.
        near.clear();
        const float shipZ = shipPos().z;
        for (const Tracked& t : tracked) {
            if (t.cls != 0 || !t.obj || t.obj->IsDestroyPending()) continue;
            auto* col = t.obj->GetComponent<vq::Collider>();
            if (!col || !col->enabled()) continue;
            auto b = col->bounds();
            if (b.max().z < shipZ - 6.0f || b.min().z > shipZ + 6.0f) continue;
            near.push_back({t.obj->instanceId(), pilot::HazardOf(*t.obj, *col), &t.origin});
        }
        vq::Engine::Get().Frame(dt);

        auto gm = GameManager::Instance;
        auto pc = PlayerController::Instance;
        if (!gm || !pc) break;
        auto spawner = gm->GetObstacleSpawner();
        const vq::Vector3 pos = pc->transform().position();
        const double t = gm->GetGameTime();
        // New objects under the spawner: one pattern's spawn.
        if (spawner) {
            // batch and objs grow in step: entry i of both is the same object, and Match keeps
            // that order in its result.
            std::vector<PatternMatcher::Spawned> batch;
            std::vector<vq::SceneObject*> objs;
            for (auto* c : spawner->transform().children()) {
                vq::SceneObject* o = c->gameObject();
                if (!seen.insert(o->instanceId()).second) continue;
                vq::Vector3 p = o->transform().position();
                batch.push_back({p.x, p.z, KindOf(*o)});
                objs.push_back(o);
            }
            if (!batch.empty()) {
                std::vector<SpawnOrigin> origins = matcher.Match(batch);
                if (origins.empty()) {
                    ++r.unmatchedSpawns;
                    origins.assign(batch.size(), SpawnOrigin{"?", "?", "?", -1});
                    // The lane comes from x at 4 units a lane: -4, 0 and 4 give 0, 1 and 2, and
                    // anything farther out is clamped to the outer lanes.
                    for (std::size_t i = 0; i < batch.size(); ++i)
                        origins[i].lane = std::clamp(static_cast<int>(std::lround(batch[i].x / 4.0f)) + 1, 0, 2);
                } else {
                    ++met[origins.front().pattern];
                }
                for (std::size_t i = 0; i < objs.size(); ++i)
                    tracked.push_back({vq::Ref<vq::SceneObject>(objs[i]), ClassOf(batch[i].kind), origins[i], false});
            }
        }
        // Collectibles and pickups: taken, or passed by. Hazards are dropped once well behind.
        std::erase_if(tracked, [&](const Tracked& k) {
            // Entries resolved by the loop below leave on the next frame. With the ship at z 100 a
            // hazard goes once its position is below 88, while collectibles and pickups stay until
            // they are resolved.
            return k.resolved || (k.cls == 0 && (!k.obj || k.obj->transform().position().z < pos.z - 12.0f));
        });
        for (Tracked& k : tracked) {
            if (k.cls == 0) continue;
            // An object that disappears before it is 3 units behind the ship counts as taken.
            // Taken collectibles are not added up here, since the game's own count is read after
            // the loop.
            bool gone = !k.obj || k.obj->IsDestroyPending() || !k.obj->activeInHierarchy();
            if (!gone && k.cls == 2)
                if (auto* p = k.obj->GetComponent<SimplePowerupPickup>(); p && !p->IsCollectable()) gone = true;
            if (gone) {
                k.resolved = true;
                if (k.cls == 2) ++r.pickupsTaken;
                continue;
            }
            if (k.obj->transform().position().z < pos.z - 3.0f) {
                k.resolved = true;
                (k.cls == 2 ? r.pickupsMissed : r.collectiblesMissed) += 1;
            }
        }
        // Hits.
        auto* handler = pc->GetComponent<PlayerCollisionHandler>();
        auto powerups = SimplePowerupSystem::Instance;
        const bool critical = handler && handler->GetIsCriticalCondition();
        const bool iframe = handler && handler->HasIFrame();
        const bool shield = powerups && powerups->HasShield();
        const bool over = gm->isGameOver;
        std::string outcome;
        // Each outcome is a change since the last frame, so a lasting state is recorded once. The
        // tests run from worst to mildest and a frame yields one hit at most. Losing the shield
        // counts only when invulnerability starts in the same frame, which tells an absorbed hit
        // from a shield that just ran out.
        if (over && !wasOver)
            outcome = "fatal";
        else if (critical && !wasCritical)
            outcome = "critical";
        else if (iframe && !wasIFrame && hadShield && !shield)
            outcome = "shield";
        if (!outcome.empty()) {
            Hit h;
            h.time = t;
            h.outcome = outcome;
            h.speed = pc->forwardSpeed;
            h.difficultyIndex = spawner ? spawner->GetCurrentDifficultyIndex() : 0;
            h.critical = outcome == "critical" ? false : wasCritical;
            const vq::Vector3 centre = pos + vq::Vector3(0, 0.6f, 0);
            const NearHazard* best = nullptr;
            double bestDistance = 1e9;
            for (const NearHazard& n : near) {
                double d = DistanceToShip(n.box, centre);
                if (d < bestDistance) bestDistance = d, best = &n;
            }
            if (best) {
                h.pattern = best->origin->pattern;
                h.difficulty = best->origin->difficulty;
                h.kind = best->origin->kind;
                h.lane = best->origin->lane;
            } else {
                h.pattern = h.difficulty = h.kind = "?";
            }
            r.hits.push_back(h);
        }
        wasCritical = critical, wasIFrame = iframe, hadShield = shield, wasOver = over;
        // Combos: each streak of the combo system (collectibles, near misses, survival ticks) from
        // its start to its reset is one combo, once it reached the count at which the game calls it one.
        if (auto cs = ComboSystem::Instance) {
            const int counts[3] = {cs->GetCollectibleStreak(), cs->GetNearMissStreak(), cs->GetSurvivalCount()};
            const int starts[3] = {cs->collectibleComboStart, cs->nearMissComboStart, 1};
            for (int k = 0; k < 3; ++k) {
                // A streak ends when its count falls (to 0, or back to 1 when a new one begins at once).
                Streak& st = streaks[k];
                // Counts of 4, 5, 1 close a combo of length 5 and, in the same frame, open a new
                // streak with start t and peak 1. Counts of 4, 5, 0 close it and leave the peak at
                // 0 until the next rise.
                if (counts[k] < st.last && st.peak > 0) {
                    if (st.peak >= starts[k]) r.combos.push_back({kStreakNames[k], st.peak, st.start, t - st.start});
                    st.peak = 0;
                }
                if (counts[k] > 0 && st.peak == 0) st.start = t;
                st.peak = std::max(st.peak, counts[k]);
                st.last = counts[k];
                // Kept for the streaks still open after the loop, when the combo system is no
                // longer asked.
                st.threshold = starts[k];
            }
            r.nearMisses = cs->GetNearMissCount();
        }
        if (t >= nextSample) {
            r.samples.push_back({t, pc->forwardSpeed, spawner ? spawner->GetCurrentDifficultyIndex() : 0});
            nextSample += 5.0;
        }
        // Tested last, so that the final frame's hit, streaks and sample are in the record.
        if (over || t >= limit) break;
    }
    // Streaks still running when the run ends never saw their count fall, so they are closed here
    // with the end time.
    const double end = GameManager::Instance ? GameManager::Instance->GetGameTime() : 0.0;
    for (int k = 0; k < 3; ++k)
        if (streaks[k].peak > 0 && streaks[k].peak >= streaks[k].threshold)
            r.combos.push_back({kStreakNames[k], streaks[k].peak, streaks[k].start, end - streaks[k].start});
    if (auto gm = GameManager::Instance) {
        r.died = gm->isGameOver;
        r.timeAlive = gm->GetGameTime();
        r.score = gm->score;
        r.collectibles = gm->collectibles;
        r.currency = gm->totalCollectibles - currencyAtStart;
        auto pc = PlayerController::Instance;
        auto spawner = gm->GetObstacleSpawner();
        if (pc && (r.samples.empty() || r.samples.back().time < r.timeAlive))
            r.samples.push_back({r.timeAlive, pc->forwardSpeed, spawner ? spawner->GetCurrentDifficultyIndex() : 0});
    }
    for (const auto& [name, n] : met) r.patternsMet.emplace_back(name, n);
    r.wallSeconds = std::chrono::duration<double>(Clock::now() - wallStart).count();
    return r;
}

}  // namespace lab
