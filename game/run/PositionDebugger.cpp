#include "game/run/PositionDebugger.h"

#include <cmath>

#include "game/run/GameManager.h"
#include "game/run/PlayerController.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"

void PositionDebugger::Start() {
    lastY_ = transform().position().y;
    vq::Log::Info(vq::Format("[PositionDebugger] Starting Y position: {0}", lastY_));
}

void PositionDebugger::Update() {
    const vq::Vector3 p = transform().position();
    const float y = p.y;
    // A jump's arc (its landing frame included) is the height changing as it should: only a change
    // that no jump explains is worth a line. A slide moves the model, never the ship's own height.
    if (!controller_) controller_ = gameObject()->GetComponent<PlayerController>();
    // As GetComponent answers: a controller on its way out counts as none.
    const PlayerController* pc = controller_ && !controller_->IsDestroyPending() ? controller_.Get() : nullptr;
    const bool jumping = pc && pc->IsJumping();
    const bool explained = jumping || wasJumping_;
    wasJumping_ = jumping;
    if (explained) {
        lastY_ = y;
    } else if (std::fabs(y - lastY_) > 0.01f) {
        vq::Log::Warning(vq::Format("[PositionDebugger] Y position changed from {0} to {1} (Delta: {2})", lastY_, y,
                                    y - lastY_));
        if (!hasWarned_) {
            vq::Log::Warning("Y Position is changing! Check the stack trace above.");
            hasWarned_ = true;
        }
        lastY_ = y;
    }
    auto gm = GameManager::Instance;
    if (gm && y != 0.0f && gm->isInMenu) {
        transform().SetPosition({p.x, 0.0f, p.z});
        vq::Log::Info("[PositionDebugger] Forced Y back to 0 in menu");
    }
}
