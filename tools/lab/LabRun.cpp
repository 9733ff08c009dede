/*
 * Plays whole runs of the game in-process and turns each into a RunRecord. LabRunner::Setup stores
 * the worker settings that every later Play uses to rebuild its profile, so it has to succeed
 * first. Play resets the engine, loads the scene and then repeats one cycle: SkilledPilot acts,
 * the engine advances a frame, and the resulting state is compared with that of the frame before
 * to find hits, pickups and combos. PatternMatcher labels newly spawned objects with the pattern
 * they came from, and those labels travel with the tracked objects. The game's singletons are the
 * link between pilot, scene and recorder.
 */
#include "tools/lab/LabRun.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_set>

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

namespace lab {

// ---------------------------------------------------------------------------------------------
// Pattern matching

PatternMatcher::PatternMatcher(std::shared_ptr<ObstaclePatternSet> set, float laneDistance)
    : set_(std::move(set)), laneDistance_(laneDistance) {}

// The pickup component is tested before the tags, so it decides the kind whatever tag the object
// carries. An object with no known tag and no collider falls through to Obstacle.
int KindOf(vq::SceneObject& o) {
    if (o.GetComponent<SimplePowerupPickup>()) return static_cast<int>(ObjectType::Powerup);
    if (o.CompareTag("Collectible")) return static_cast<int>(ObjectType::Collectible);
    if (o.CompareTag("SmallHurdle")) return static_cast<int>(ObjectType::Tunnel);
    if (o.CompareTag("Asteroid")) return static_cast<int>(ObjectType::Asteroid);
    // Low and tall blocks share their tag; the tall one's footprint is 8 high, the low one's 2.2.
    auto* col = o.GetComponent<vq::Collider>();
    if (col && col->bounds().max().y - col->bounds().min().y > 4.0f) return static_cast<int>(ObjectType::LargeObstacle);
    return static_cast<int>(ObjectType::Obstacle);
}

// Compares shapes rather than absolute places along the track: both the batch and the pattern are
// measured from their own lowest z. Patterns are tried in set order and the first full fit wins,
// so two patterns with the same layout both report the earlier one's name.
std::vector<SpawnOrigin> PatternMatcher::Match(const std::vector<Spawned>& batch) const {
    if (!set_ || batch.empty()) return {};
    float minZ = batch.front().z;
    for (const auto& s : batch) minZ = std::min(minZ, s.z);
    constexpr float kTolerance = 0.05f;
    for (const ObstaclePattern& p : set_->obstaclePatterns) {
        const auto& entries = p.obstacleRelationalData;
        // Equal sizes make a fit one to one. As the batch isn't empty here, this also guarantees
        // that entries.front() below exists.
        if (entries.size() != batch.size()) continue;
        int minZPos = entries.front().zPosition;
        for (const auto& e : entries) minZPos = std::min(minZPos, e.zPosition);
        // The layout is tried as written and then flipped left to right. A symmetric pattern
        // already fits on the first pass.
        for (bool mirror : {false, true}) {
            std::vector<SpawnOrigin> out(batch.size());
            std::vector<bool> used(batch.size(), false);
            bool ok = true;
            for (const auto& e : entries) {
                // Lane 1 is the centre at x = 0. With a spacing of 4, lane 2 with an offset of
                // 0.25 gives 4 * 1.25 = 5, or -5 when mirrored.
                float x = laneDistance_ * (static_cast<float>(e.lane - 1) + e.laneOffset);
                if (mirror) x = -x;
                // With the batch's lowest z at 100, a spacing of 4 and entries at zPosition 2 and
                // 4, the expected places are 100 and 108.
                float z = minZ + laneDistance_ * static_cast<float>(e.zPosition - minZPos);
                bool found = false;
                for (std::size_t i = 0; i < batch.size() && !found; ++i) {
                    // An object already claimed by an entry is passed over, so two identical
                    // entries need two separate objects.
                    if (used[i] || batch[i].kind != static_cast<int>(e.objectType)) continue;
                    if (std::fabs(batch[i].x - x) > kTolerance || std::fabs(batch[i].z - z) > kTolerance) continue;
                    used[i] = found = true;
                    // The lane is worked out from the mirrored x, so it tells where the object
                    // really stands: x = -5 gives lround(-1.25) + 1 = 0, although the entry said
                    // lane 2.
                    int lane = static_cast<int>(std::lround(x / laneDistance_)) + 1;
                    // Stored at the object's index, not the entry's, which lets the caller pair
                    // results with its batch by position.
                    out[i] = {p.name, PatternDifficultyName(p.difficulty), ObjectTypeName(e.objectType),
                              std::clamp(lane, 0, 2)};
                }
                if (!found) {
                    ok = false;
                    break;
                }
            }
            if (ok) return out;
        }
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// The pilot

SkilledPilot::SkilledPilot(Skill skill, unsigned seed) : skill_(std::move(skill)), rng_(seed * 2654435761u + 17u) {}

// Carries out the current plan one frame at a time. Its clock is frame_, which stands still in
// menus, on pause, after game over or while the controller is disabled, so a plan isn't used up
// while the ship can't be steered.
void SkilledPilot::Tick() {
    auto gm = GameManager::Instance;
    auto pc = PlayerController::Instance;
    if (!gm || !pc || gm->isInMenu || gm->isGameOver || gm->isPaused || !pc->enabled()) return;
    const long frame = frame_++;
    if (frame >= nextLook_) {
        Replan();
        planStart_ = frame;
        // Reaction time becomes frames at 120 per second: 0.25 s gives 30 frames, while 0.05 s
        // would give 6 and is raised to 12.
        nextLook_ = frame + std::max(12L, std::lround(skill_.reaction * 120.0));
    }
    // Zero on the frame of the look itself, so a move planned for offset 0 is made in the same
    // tick. Moves due later than the next look are never made, because Replan clears the list
    // first.
    const long at = frame - planStart_;
    for (const auto& [when, a] : plan_) {
        if (when != at) continue;
        auto act = static_cast<pilot::Act>(a);
        // With an error rate of zero the first test short-circuits and no random number is drawn.
        if (skill_.errorRate > 0 && std::uniform_real_distribution<double>(0, 1)(rng_) < skill_.errorRate) {
            // A fumble: half the time the move is not made, otherwise another one is.
            if (std::uniform_int_distribution<int>(0, 1)(rng_) == 0) continue;
            const pilot::Act others[] = {pilot::Act::Left, pilot::Act::Right, pilot::Act::Jump, pilot::Act::Slide};
            // Drawn again until it differs from the planned move, which leaves the three other
            // moves equally likely.
            pilot::Act wrong = act;
            while (wrong == act) wrong = others[std::uniform_int_distribution<int>(0, 3)(rng_)];
            act = wrong;
        }
        switch (act) {
            case pilot::Act::Left: pc->SwipeLeft(); break;
            case pilot::Act::Right: pc->SwipeRight(); break;
            case pilot::Act::Jump: pc->Jump(); break;
            case pilot::Act::Slide: pc->SwipeDown(); break;
            case pilot::Act::None: break;
        }
    }
}

// Rebuilds plan_ from what is in sight. The old plan is dropped before anything else, so each
// early return leaves an empty plan and the pilot makes no move until its next look.
void SkilledPilot::Replan() {
    plan_.clear();
    auto gm = GameManager::Instance;
    auto pc = PlayerController::Instance;
    auto spawner = gm->GetObstacleSpawner();
    if (!spawner) return;
    const float shipZ = pc->transform().position().z;
    const float sight = static_cast<float>(skill_.lookAhead);
    std::vector<pilot::Hazard> hazards;
    std::optional<pilot::Goal> goal;
    float goalZ = 0;
    bool goalIsPickup = false;
    // How far the search must prove the way clear: at least 12 units ahead, stretched below as
    // hazards are found.
    float endZ = shipZ + 12.0f;
    for (auto* c : spawner->transform().children()) {
        vq::SceneObject* o = c->gameObject();
        if (o->IsDestroyPending() || !o->activeInHierarchy()) continue;
        auto* col = o->GetComponent<vq::Collider>();
        if (!col || !col->enabled()) continue;
        auto b = col->bounds();
        // Objects up to 4 units behind the ship's position still count, since the ship may not yet
        // have cleared their far end.
        if (b.max().z < shipZ - 4.0f || b.min().z > shipZ + sight) continue;
        auto* pickup = o->GetComponent<SimplePowerupPickup>();
        const bool collectible = o->CompareTag("Collectible");
        if (pickup || collectible) {
            // The nearest pickup ahead is worth more than any collectible.
            float z = o->transform().position().z;
            if (z < shipZ + 3.0f || (pickup && !pickup->IsCollectable())) continue;
            // A pickup replaces a collectible at any distance, a collectible never replaces a
            // pickup, and within the same class the nearer one wins.
            bool better = !goal || (pickup && !goalIsPickup) || ((pickup != nullptr) == goalIsPickup && z < goalZ);
            if (!better) continue;
            vq::Vector3 at = o->transform().position();
            if (pickup) {
                at.y = scene::kPickupHeight;
                // The goal covers the full range from bobHeight below to bobHeight above a fixed
                // height, so it doesn't depend on the object's height at the moment of the look.
                vq::Vector3 bob(0, pickup->bobHeight, 0);
                goal = pilot::Goal{at - bob, at + bob, scene::kPickupRadius};
            } else {
                goal = pilot::Goal{at, at, scene::kCollectibleRadius};
            }
            goalZ = z;
            goalIsPickup = pickup != nullptr;
            continue;
        }
        hazards.push_back(pilot::HazardOf(*o, *col));
        // Runs 3 units past the hazard's far end but never beyond sight. With the ship at 100 and
        // a sight of 40, a hazard ending at 120 gives 123, and one ending at 150 gives 140.
        endZ = std::max(endZ, std::min(b.max().z + 3.0f, shipZ + sight));
    }
    if (hazards.empty() && !goal) return;
    pilot::ShipModel model;
    // The model is filled from the live controller at every look, so a plan uses the speed the
    // ship has now and not the one it started with.
    model.speed = pc->forwardSpeed;
    model.laneDistance = pc->laneDistance;
    model.laneChangeSpeed = pc->laneChangeSpeed;
    model.jumpHeight = pc->jumpHeight;
    model.jumpDuration = pc->jumpDuration;
    model.jumpPitchAngle = pc->jumpPitchAngle;
    model.rollSpeed = pc->rollSpeed;
    auto anim = pc->GetAnimator();
    bool sliding = anim && anim->GetCurrentStateName(0) == "Slide";
    pilot::ShipState s = pilot::ReadShip(*pc, sliding);
    if (sliding) s.slideTime = anim->GetCurrentAnimatorStateInfo(0).time;

    std::optional<pilot::Plan> plan;
    // A detour for a pickup or a collectible in another lane, as long as it keeps clear of every
    // hazard in sight (the searches are most of the lab's time: a goal in the ship's lane needs none).
    if (goal && std::fabs(goal->low.x - s.targetX) > 1.0f && goalZ < shipZ + 30.0f) {
        // The horizon is pushed past the goal as well, so that the plan covers reaching it and the
        // 3 units beyond.
        float goalEnd = std::max(endZ, goalZ + goal->radius + 3.0f);
        plan = pilot::SearchTaking(model, s, hazards, *goal, goalEnd, 12, std::nullopt, 1500);
    }
    // Reached when no detour was tried or none was found: avoiding hazards then comes before
    // collecting. With no hazards in sight there is nothing to search for and the plan stays
    // empty.
    if (!plan && !hazards.empty()) plan = pilot::Search(model, s, hazards, endZ, 12, std::nullopt, 20000);
    if (!plan) return;
    for (const auto& [f, a] : plan->actions) plan_.emplace_back(f, static_cast<int>(a));
}

// ---------------------------------------------------------------------------------------------
// The runner

namespace {

// Written by LabRunner::Setup and read by ResetProfile, which takes both the scratch folder and
// the source profile from it.
WorkerSetup g_setup;

const char* ComboTypeName(ComboSystem::ComboType t) {
    switch (t) {
        case ComboSystem::ComboType::None: return "None";
        case ComboSystem::ComboType::Collectible: return "Collectible";
        case ComboSystem::ComboType::NearMiss: return "NearMiss";
        case ComboSystem::ComboType::Speed: return "Speed";
        case ComboSystem::ComboType::Survival: return "Survival";
        case ComboSystem::ComboType::Mixed: return "Mixed";
    }
    return "?";
}

// The profile a run starts from: the given folder's files, or nothing.
bool ResetProfile(std::string* error) {
    namespace fs = std::filesystem;
    vq::Prefs::SetWriteBehind(false);  // waits for the last run's pending save
    std::error_code ec;
    fs::remove_all(g_setup.scratch, ec);
    fs::create_directories(g_setup.scratch, ec);
    if (ec) {
        if (error) *error = "cannot make " + g_setup.scratch.string() + ": " + ec.message();
        return false;
    }
    // Without a profile folder the emptied scratch folder is left as it is, and the run starts
    // with no saved files.
    if (!g_setup.profileDir.empty()) {
        fs::copy(g_setup.profileDir, g_setup.scratch, fs::copy_options::recursive | fs::copy_options::overwrite_existing,
                 ec);
        if (ec) {
            if (error) *error = "cannot copy the profile " + g_setup.profileDir + ": " + ec.message();
            return false;
        }
    }
    // Loaded only once the files are in place, so preferences read after this come from the fresh
    // copy. Write-behind is turned back on afterwards for the run itself.
    vq::Prefs::Load(g_setup.scratch / vq::Prefs::DefaultFileName);
    vq::Prefs::SetWriteBehind(true);
    return true;
}

// 0 a hazard, 1 a collectible, 2 a pickup.
int ClassOf(int kind) {
    return kind == static_cast<int>(ObjectType::Collectible) ? 1 : kind == static_cast<int>(ObjectType::Powerup) ? 2 : 0;
}

// An object the recorder follows from its spawn. The reference can become empty when the object
// goes away, which is why it is tested before use; resolved marks an entry whose outcome has been
// counted, to be erased on the next frame.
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

// Distance from a point to the hazard's surface, zero when the point is inside. For a box from
// (-1, 0, 10) to (1, 2, 12) and the point (4, 1, 11), the clamp gives (1, 1, 11) and the distance
// is 3. A sphere of radius 2 whose centre is 5 away also gives 3.
double DistanceToShip(const pilot::Hazard& h, const vq::Vector3& c) {
    if (h.sphere) return std::max(0.0, static_cast<double>(glm::length(h.center - c) - h.radius));
    vq::Vector3 nearest = glm::clamp(c, h.min, h.max);
    return glm::length(nearest - c);
}

}  // namespace

// The steps depend on their order: the asset override comes before the lookup, and the data folder
// and g_setup are set before the profile is reset. Any failure returns false and, when error isn't
// null, fills it with the cause.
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
    // Tried here so that a bad pattern set stops the worker at once instead of surfacing in the
    // middle of a run.
    if (!scene::GamePatternSet(&patternError)) {
        if (error) *error = "the pattern set cannot be used: " + patternError;
        return false;
    }
    return true;
}

nlohmann::json LabRunner::Catalogue() {
    // Created as arrays so that an empty list is written as [] and not as null.
    nlohmann::json ships = nlohmann::json::array(), patterns = nlohmann::json::array();
    for (const ShipData& s : scene::ShipCatalogue()) ships.push_back({{"name", s.shipName}, {"price", s.price}});
    if (auto set = scene::GamePatternSet())
        for (const auto& p : set->obstaclePatterns)
            patterns.push_back({{"name", p.name}, {"difficulty", PatternDifficultyName(p.difficulty)}});
    return {{"ships", ships}, {"patterns", patterns}};
}

// Runs one game from a clean profile and engine. Time limits and recorded times use the game's own
// clock; the steady clock serves only for wallSeconds.
RunRecord LabRunner::Play(int index, unsigned seed, const Skill& skill, double minutes) {
    using Clock = std::chrono::steady_clock;
    const auto wallStart = Clock::now();
    RunRecord r;
    r.index = index;
    r.seed = seed;
    r.skill = skill.name;
    std::string error;
    if (!ResetProfile(&error)) vq::Log::Error(error);
    // Read after the profile is loaded and before the game can change it, so that the end of the
    // run can report only what was gained.
    const int currencyAtStart = vq::Prefs::GetInt("TotalCollectibles", 0);
    // Every run in an engine of its own, as in a new process: the clocks, the fixed step's phase and
    // the modules' state left by the runs before would otherwise make a run depend on them.
    vq::Engine::Get().Reset();
    // Modules go in after the reset and before the scene is loaded. The random seed and the
    // skip-menu flag are likewise set before the load, so they already apply while the scene
    // starts up.
    vq::InstallInput();
    vq::InstallPhysics();
    vq::InstallUi();
    vq::InstallAudio(true);
    vq::Engine::Get().AddModule<vq::TweenModule>();
    RegisterGameScene();
    vq::Random::InitState(seed);
    GameManager::skipMenuOnLoad = true;
    vq::SceneManager::LoadSceneNow(0);

    PatternMatcher matcher(scene::GamePatternSet());
    // The pilot has its own generator derived from the same seed, so its fumbles take no numbers
    // from the game's random sequence.
    SkilledPilot pilotOf(skill, seed);
    std::unordered_set<std::uint64_t> seen;
    std::vector<Tracked> tracked;
    std::map<std::string, int> met;
    std::vector<NearHazard> near;
    // The state at the end of the previous frame. Hits and combos are recognised by a change
    // against these flags, so a condition that lasts many frames is recorded once.
    bool wasCritical = false, wasIFrame = false, hadShield = false, wasOver = false;
    bool comboActive = false;
    Combo combo;
    double nextSample = 0;
    const double limit = minutes * 60.0;
    const double dt = 1.0 / 120.0;
    // A backstop in case game time lags behind the frames or stops: twice the frames the limit
    // needs, plus 20 seconds' worth. Two minutes give 14400 * 2 + 2400 = 31200 frames.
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
            // Keeps hazards whose extent overlaps the stretch from 6 units behind the ship to 6
            // ahead. The test uses both ends of the box, so a long block counts while the ship is
            // alongside its middle.
            if (b.max().z < shipZ - 6.0f || b.min().z > shipZ + 6.0f) continue;
            near.push_back({t.obj->instanceId(), pilot::HazardOf(*t.obj, *col), &t.origin});
        }
        vq::Engine::Get().Frame(dt);

        auto gm = GameManager::Instance;
        auto pc = PlayerController::Instance;
        // The instances are fetched anew after the frame, and the run ends if either is gone.
        if (!gm || !pc) break;
        auto spawner = gm->GetObstacleSpawner();
        const vq::Vector3 pos = pc->transform().position();
        const double t = gm->GetGameTime();
        // New objects under the spawner: one pattern's spawn.
        if (spawner) {
            std::vector<PatternMatcher::Spawned> batch;
            std::vector<vq::SceneObject*> objs;
            for (auto* c : spawner->transform().children()) {
                vq::SceneObject* o = c->gameObject();
                // Ids stay in seen for the whole run, so an object enters a batch once, on the
                // first frame it appears under the spawner.
                if (!seen.insert(o->instanceId()).second) continue;
                vq::Vector3 p = o->transform().position();
                batch.push_back({p.x, p.z, KindOf(*o)});
                objs.push_back(o);
            }
            if (!batch.empty()) {
                std::vector<SpawnOrigin> origins = matcher.Match(batch);
                if (origins.empty()) {
                    ++r.unmatchedSpawns;
                    // Unmatched objects are still tracked, with only the lane known. It comes from
                    // x at 4 units per lane: 3.9 rounds to 1, giving lane 2.
                    origins.assign(batch.size(), SpawnOrigin{"?", "?", "?", -1});
                    for (std::size_t i = 0; i < batch.size(); ++i)
                        origins[i].lane = std::clamp(static_cast<int>(std::lround(batch[i].x / 4.0f)) + 1, 0, 2);
                } else {
                    // A match gives every object the same pattern, so the first origin speaks for
                    // the batch and the pattern is counted once per spawn.
                    ++met[origins.front().pattern];
                }
                for (std::size_t i = 0; i < objs.size(); ++i)
                    tracked.push_back({vq::Ref<vq::SceneObject>(objs[i]), ClassOf(batch[i].kind), origins[i], false});
            }
        }
        // Collectibles and pickups: taken, or passed by. Hazards are dropped once well behind.
        std::erase_if(tracked, [&](const Tracked& k) {
            // Hazards go 12 units behind the ship or once destroyed. Collectibles and pickups stay
            // until resolved, because their disappearance is what tells that they were taken.
            return k.resolved || (k.cls == 0 && (!k.obj || k.obj->transform().position().z < pos.z - 12.0f));
        });
        for (Tracked& k : tracked) {
            if (k.cls == 0) continue;
            bool gone = !k.obj || k.obj->IsDestroyPending() || !k.obj->activeInHierarchy();
            // A pickup may still exist after it stops being collectable; that already counts as
            // taken.
            if (!gone && k.cls == 2)
                if (auto* p = k.obj->GetComponent<SimplePowerupPickup>(); p && !p->IsCollectable()) gone = true;
            if (gone) {
                k.resolved = true;
                // Only pickups are counted here, as the number of collectibles is read from the
                // game manager when the run ends.
                if (k.cls == 2) ++r.pickupsTaken;
                continue;
            }
            // Still present 3 units behind the ship means missed. Setting resolved keeps it from
            // being counted again.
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
        // At most one outcome per frame, the gravest first: a hit that ends the game is fatal even
        // if the critical state changed too. The shield case needs the shield to vanish on the
        // very frame the invulnerability starts, so a shield that merely runs out isn't taken for
        // a hit.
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
            // Tells whether the ship was already critical before this hit, hence the previous
            // frame's flag.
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
        // Updated only after the comparisons above, which need the old values.
        wasCritical = critical, wasIFrame = iframe, hadShield = shield, wasOver = over;
        // Combos.
        if (auto cs = ComboSystem::Instance) {
            const bool active = cs->IsComboActive();
            // The type is fixed on the combo's first active frame, while the length keeps the
            // highest count seen, so a count that drops before the end doesn't shorten it.
            if (active && !comboActive) combo = {ComboTypeName(cs->GetActiveComboType()), 0, t, 0};
            if (active) combo.length = std::max(combo.length, cs->GetCurrentCombo());
            if (!active && comboActive) {
                combo.duration = t - combo.start;
                r.combos.push_back(combo);
            }
            comboActive = active;
            // A running total, overwritten each frame, so the last value read stands for the run.
            r.nearMisses = cs->GetNearMissCount();
        }
        // One sample at the start and then one about every 5 seconds of game time, taken on the
        // first frame at or past each mark.
        if (t >= nextSample) {
            r.samples.push_back({t, pc->forwardSpeed, spawner ? spawner->GetCurrentDifficultyIndex() : 0});
            nextSample += 5.0;
        }
        // Checked last so that the frame that ends the run still has its hit, combo and sample
        // recorded.
        if (over || t >= limit) break;
    }
    if (comboActive) {
        combo.duration = r.samples.empty() ? 0 : r.samples.back().time - combo.start;
        r.combos.push_back(combo);
    }
    if (auto gm = GameManager::Instance) {
        r.died = gm->isGameOver;
        r.timeAlive = gm->GetGameTime();
        r.score = gm->score;
        r.collectibles = gm->collectibles;
        r.currency = gm->totalCollectibles - currencyAtStart;
        auto pc = PlayerController::Instance;
        auto spawner = gm->GetObstacleSpawner();
        // Adds a closing sample unless the last one already falls at the end, so the series
        // reaches the moment the run stopped.
        if (pc && (r.samples.empty() || r.samples.back().time < r.timeAlive))
            r.samples.push_back({r.timeAlive, pc->forwardSpeed, spawner ? spawner->GetCurrentDifficultyIndex() : 0});
    }
    // The map is ordered by key, so patterns are listed by name and not in the order they were
    // met.
    for (const auto& [name, n] : met) r.patternsMet.emplace_back(name, n);
    r.wallSeconds = std::chrono::duration<double>(Clock::now() - wallStart).count();
    return r;
}

}  // namespace lab
