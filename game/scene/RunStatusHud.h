#pragma once
// The in-run status lines under the score card: each running powerup with the seconds it has left
// ("SHIELD 7s  MAGNET 12s"), and the critical condition with its countdown ("CRITICAL! 23s": one
// more hit ends the run). The labels are rewritten only when their text changes.
#include <array>
#include <string>

#include "platform/core/Engine.h"

namespace vq {
class Text;
}
class PlayerController;
class PlayerCollisionHandler;

class RunStatusHud : public vq::Behaviour {
public:
    vq::Ref<vq::Text> powerupText;
    vq::Ref<vq::Text> criticalText;

    // The lines for the given seconds left (0: off); empty when nothing is on.
    static std::string PowerupLine(float shield, float boost, float magnet);
    static std::string CriticalLine(float left);

protected:
    void Update() override;

private:
    // What the labels show, in whole seconds (0: off): the lines are made again only when one of
    // these changes, about once a second while something runs, not every frame.
    std::array<int, 3> shownPowerups_{};
    int shownCritical_ = 0;
    bool shown_ = false;
    // The ship's collision handler, looked up again only when the ship changes (or it had none).
    vq::Ref<PlayerController> ship_;
    vq::Ref<PlayerCollisionHandler> handler_;
};

namespace scene {
// Places the status lines on the in-run panel ("GamePanel").
void BuildRunStatusHud();
}  // namespace scene
