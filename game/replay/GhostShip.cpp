#include "game/replay/GhostShip.h"

#include <cmath>

#include "game/run/GameManager.h"
#include "game/run/PlayerController.h"
#include "platform/core/SceneObject.h"

vq::Ref<GhostShip> GhostShip::Instance;

bool GhostShip::PositionAt(const Path& p, float t, vq::Vector3* out) {
    if (p.samples.size() < 2 || !(t >= 0) || !(p.interval > 0)) return false;
    const float f = t / p.interval;
    const auto i = static_cast<std::size_t>(f);
    if (i + 1 >= p.samples.size()) return false;
    const float a = f - static_cast<float>(i);
    const auto& s0 = p.samples[i];
    const auto& s1 = p.samples[i + 1];
    *out = {s0.x + (s1.x - s0.x) * a, s0.y + (s1.y - s0.y) * a, s0.z + (s1.z - s0.z) * a};
    return true;
}

void GhostShip::Awake() { Instance = this; }

void GhostShip::OnDestroy() {
    if (Instance.Get() == this) Instance = nullptr;
}

void GhostShip::LateUpdate() {
    bool show = false;
    vq::Vector3 pos{};
    auto gm = GameManager::Instance;
    const bool running = gm && !gm->isInMenu && !gm->isGameOver;
    // The ship flies on in the menu, so the best run's samples stand wherever its session had got
    // to: the path is laid from where this run started, the distance along it kept. Both ends are
    // taken after their run's first frame (the record's first sample is taken at the end of it).
    if (running && !haveStart_) {
        if (auto pc = PlayerController::Instance) {
            runStartZ_ = pc->transform().position().z;
            haveStart_ = true;
        }
    }
    if (gm && gm->isInMenu) haveStart_ = false;
    if (path && enabledSetting && running && haveStart_ && !path->samples.empty()) {
        show = PositionAt(*path, gm->GetGameTime(), &pos);
        pos.z = runStartZ_ + (pos.z - path->samples.front().z);
    }
    if (show) transform().SetPosition(pos);
    if (show != showing_ && visual) visual->SetActive(show);
    showing_ = show;
}
