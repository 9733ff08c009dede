#pragma once
// Which pattern of the set a batch of objects spawned together came from, and each object's entry.
#include <memory>
#include <string>
#include <vector>

struct ObstaclePatternSet;
namespace vq {
class SceneObject;
}

namespace lab {

// A spawned object's place in its pattern.
struct SpawnOrigin {
    std::string pattern, difficulty, kind;
    int lane = -1;
};

// The pattern entry kind (an ObjectType) a spawned object stands for, from its tag, behaviours and
// footprint.
int KindOf(vq::SceneObject& o);

// Finds which pattern of the set a batch of objects spawned together came from.
class PatternMatcher {
public:
    struct Spawned {
        float x = 0, z = 0;
        int kind = 0;  // the ObjectType it stands for (KindOf)
    };
    explicit PatternMatcher(std::shared_ptr<ObstaclePatternSet> set, float laneDistance = 4.0f);
    // The origin of each object (in the batch's order), or empty when no pattern fits.
    std::vector<SpawnOrigin> Match(const std::vector<Spawned>& batch) const;

private:
    std::shared_ptr<ObstaclePatternSet> set_;
    float laneDistance_;
};

}  // namespace lab
