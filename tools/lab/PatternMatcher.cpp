/*
 * Recovers the pattern behind a spawn from nothing but the objects' positions and kinds. KindOf
 * reduces a live object to an entry kind, and Match lays each pattern, plain and then mirrored,
 * over the batch until every entry has an object of its own. The first fit in the set's order
 * wins, so the batch has to hold one complete spawn.
 */
#include "tools/lab/PatternMatcher.h"

#include <algorithm>
#include <cmath>

#include "game/powerups/SimplePowerupPickup.h"
#include "game/run/ObstaclePatternSet.h"
#include "platform/physics/Collider.h"

namespace lab {


PatternMatcher::PatternMatcher(std::shared_ptr<ObstaclePatternSet> set, float laneDistance)
    : set_(std::move(set)), laneDistance_(laneDistance) {}

int KindOf(vq::SceneObject& o) {
    // Asked before the tags, so a pickup is recognised whatever tag it carries.
    if (o.GetComponent<SimplePowerupPickup>()) return static_cast<int>(ObjectType::Powerup);
    if (o.CompareTag("Collectible")) return static_cast<int>(ObjectType::Collectible);
    if (o.CompareTag("SmallHurdle")) return static_cast<int>(ObjectType::Tunnel);
    if (o.CompareTag("Asteroid")) return static_cast<int>(ObjectType::Asteroid);
    // Low and tall blocks share their tag; the tall one's footprint is 8 high, the low one's 2.2.
    auto* col = o.GetComponent<vq::Collider>();
    if (col && col->bounds().max().y - col->bounds().min().y > 4.0f) return static_cast<int>(ObjectType::LargeObstacle);
    return static_cast<int>(ObjectType::Obstacle);
}

std::vector<SpawnOrigin> PatternMatcher::Match(const std::vector<Spawned>& batch) const {
    if (!set_ || batch.empty()) return {};
    float minZ = batch.front().z;
    for (const auto& s : batch) minZ = std::min(minZ, s.z);
    constexpr float kTolerance = 0.05f;
    for (const ObstaclePattern& p : set_->obstaclePatterns) {
        const auto& entries = p.obstacleRelationalData;
        // Equal counts also mean that entries is not empty here, which front() below relies on.
        if (entries.size() != batch.size()) continue;
        int minZPos = entries.front().zPosition;
        for (const auto& e : entries) minZPos = std::min(minZPos, e.zPosition);
        for (bool mirror : {false, true}) {
            std::vector<SpawnOrigin> out(batch.size());
            std::vector<bool> used(batch.size(), false);
            bool ok = true;
            for (const auto& e : entries) {
                // Lane 2 without an offset gives x 4 at a lane distance of 4, or -4 mirrored.
                // Depth is relative: zPosition 3 in a pattern that starts at 1 lies 8 beyond the
                // batch's nearest object.
                float x = laneDistance_ * (static_cast<float>(e.lane - 1) + e.laneOffset);
                if (mirror) x = -x;
                float z = minZ + laneDistance_ * static_cast<float>(e.zPosition - minZPos);
                bool found = false;
                for (std::size_t i = 0; i < batch.size() && !found; ++i) {
                    if (used[i] || batch[i].kind != static_cast<int>(e.objectType)) continue;
                    if (std::fabs(batch[i].x - x) > kTolerance || std::fabs(batch[i].z - z) > kTolerance) continue;
                    used[i] = found = true;
                    // Worked out from the mirrored x, so an entry of lane 2 that was spawned at x
                    // -4 is reported as lane 0.
                    int lane = static_cast<int>(std::lround(x / laneDistance_)) + 1;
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

}  // namespace lab
