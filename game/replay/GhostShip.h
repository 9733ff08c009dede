#pragma once
// The best run's ship, drawn translucent beside the player: at every moment of a run it stands where
// the best run stood at the same run time, reckoned from where each run started (the ship flies on
// in the menu, so the sessions' absolute places differ), so the gap between the two ships shows who
// is ahead. Its
// path is the positions the best run's record sampled, interpolated; no second simulation runs, and
// the ghost has no collider, so nothing in the run can touch it.
#include <memory>
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/replay/ReplayFile.h"

class GhostShip : public vq::Behaviour {
public:
    static vq::Ref<GhostShip> Instance;
    struct Path {
        float interval = 0.2f;
        std::vector<vq::replay::GhostSample> samples;
    };
    // The path to follow (shared with the replay store); null hides the ghost.
    std::shared_ptr<const Path> path;
    bool enabledSetting = true;  // the player's "ShowGhost" setting
    vq::SceneObject* visual = nullptr;  // the translucent model, shown only while a path is followed

    // Where the path is after `runSeconds`; false past its end (the best run was over by then).
    static bool PositionAt(const Path& path, float runSeconds, vq::Vector3* out);

    void Awake() override;
    void LateUpdate() override;
    void OnDestroy() override;
    bool showing() const { return showing_; }

private:
    bool showing_ = false;
    bool haveStart_ = false;
    float runStartZ_ = 0.0f;
};
