#include "game/replay/GhostShip.h"

#include <cmath>

#include "game/run/GameManager.h"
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
    if (path && enabledSetting)
        if (auto gm = GameManager::Instance; gm && !gm->isInMenu && !gm->isGameOver)
            show = PositionAt(*path, gm->GetGameTime(), &pos);
    if (show) transform().SetPosition(pos);
    if (show != showing_ && visual) visual->SetActive(show);
    showing_ = show;
}
