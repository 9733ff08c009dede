// The side decor seen through the run camera of the real scene, flown by the automatic pilot: no
// decor piece ever comes between the camera and the ship or the lanes ahead, and none passes
// through the camera's near plane (where a piece is cut open across the whole screen).
#include <algorithm>
#include <cstdio>
#include <cmath>
#include <sstream>

#include "tests/game/SceneWorld.h"
#include "game/pilot/AutoPilot.h"
#include "platform/core/Mathf.h"
#include "platform/render/Camera.h"
#include "platform/render/MeshRenderer.h"

using namespace gametest;

namespace {

// Does the segment from `a` to `b` pass through the box? (Slab test.)
bool SegmentHitsBox(const vq::Vector3& a, const vq::Vector3& b, const vq::Bounds& box) {
    float t0 = 0.0f, t1 = 1.0f;
    const vq::Vector3 d = b - a, lo = box.min(), hi = box.max();
    for (int i = 0; i < 3; ++i) {
        if (std::abs(d[i]) < 1e-6f) {
            if (a[i] < lo[i] || a[i] > hi[i]) return false;
            continue;
        }
        float u = (lo[i] - a[i]) / d[i], v = (hi[i] - a[i]) / d[i];
        if (u > v) std::swap(u, v);
        t0 = std::max(t0, u);
        t1 = std::min(t1, v);
        if (t0 > t1) return false;
    }
    return true;
}

// A renderer's mesh box where it really is (turned and scaled with its object, not the larger
// axis-aligned box around that), as its local box and the matrix that places it.
struct PlacedBox {
    vq::Bounds local;
    vq::Matrix4 toWorld, toLocal;
    bool Hides(const vq::Vector3& from, const vq::Vector3& to) const {
        auto local3 = [&](const vq::Vector3& p) { return vq::Vector3(toLocal * vq::Vector4(p, 1.0f)); };
        return SegmentHitsBox(local3(from), local3(to), local);
    }
    // The smallest sphere around the box: the near plane's test is a distance.
    float DistanceFrom(const vq::Vector3& p, vq::Vector3* centre) const {
        *centre = vq::Vector3(toWorld * vq::Vector4(local.center, 1.0f));
        float r = 0.0f;
        for (int c = 0; c < 8; ++c) {
            const vq::Vector3 corner = local.center + vq::Vector3(c & 1 ? 1 : -1, c & 2 ? 1 : -1, c & 4 ? 1 : -1) * local.extents;
            r = std::max(r, glm::length(vq::Vector3(toWorld * vq::Vector4(corner, 1.0f)) - *centre));
        }
        return glm::length(p - *centre) - r;
    }
};

class DecorViewTest : public SceneWorld {};

TEST_F(DecorViewTest, NoDecorPieceComesBetweenTheCameraAndTheShipOrTheLanesAhead) {
    GameManager::skipMenuOnLoad = true;  // straight into a run, restarts too
    int checkedPieces = 0, framesInOuterLanes[2] = {0, 0};
    for (int seed : {1, 2, 3}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        vq::Random::InitState(static_cast<std::uint32_t>(seed));
        ASSERT_TRUE(vq::SceneManager::LoadSceneNow(0));
        pilot::AutoPilot autopilot;
        int faults = 0;
        std::ostringstream first;
        for (int f = 0; f < 120 * 90; ++f) {
            autopilot.Tick();
            vq::Engine::Get().Frame(kFrame);
            auto gm = GameManager::Instance;
            if (!gm) continue;
            if (gm->isGameOver) {
                gm->RestartGame();
                continue;
            }
            if (gm->isInMenu || f % 4 != 0) continue;
            vq::Camera* cam = vq::Camera::main();
            vq::SceneObject* decor = vq::SceneObject::Find("DecorSpawner");
            auto* ship = PlayerController::Instance ? PlayerController::Instance.Get() : nullptr;
            ASSERT_TRUE(cam && decor && ship);
            const vq::Vector3 eye = cam->transform().position();
            const vq::Vector3 s = ship->transform().position();
            if (s.x < -3.0f) ++framesInOuterLanes[0];
            if (s.x > 3.0f) ++framesInOuterLanes[1];
            // The near plane's corners at the widest window the game is played in (21:9).
            const float tanHalf = std::tan(cam->fieldOfView * 0.5f * vq::Mathf::Deg2Rad);
            const float nearReach = cam->nearClipPlane * std::sqrt(1.0f + tanHalf * tanHalf * (1.0f + 2.4f * 2.4f));
            // What the player must see: the ship (its nose, tail and wing tips) and the three lanes
            // out to 100 units ahead.
            std::vector<vq::Vector3> targets = {s + vq::Vector3(0, 0.5f, 1.2f), s + vq::Vector3(0, 0.5f, -1.2f),
                                                s + vq::Vector3(1.3f, 0.4f, 0), s + vq::Vector3(-1.3f, 0.4f, 0)};
            for (float lane : {-4.0f, 0.0f, 4.0f})
                for (float ahead : {5.0f, 10.0f, 20.0f, 35.0f, 50.0f, 75.0f, 100.0f})
                    targets.emplace_back(lane, 0.3f, s.z + ahead);
            const vq::Vector3 forward = cam->transform().forward();
            // The cone about the view axis that holds the whole view at 21:9 (its corners).
            const float viewCone = std::atan(tanHalf * std::sqrt(1.0f + 2.4f * 2.4f));
            for (auto* child : decor->transform().children()) {
                // The piece as a whole (a rock and its pebble), as the player sees it go by: in
                // view, never more than 17 degrees across its radius.
                const vq::Vector3 pivot = child->position();
                float radius = 0.0f;
                for (auto* r : child->gameObject()->GetComponentsInChildren<vq::MeshRenderer>(false)) {
                    const vq::Bounds& b = r->mesh->bounds();
                    for (int c = 0; c < 8; ++c) {
                        const vq::Vector3 corner = b.center + vq::Vector3(c & 1 ? 1 : -1, c & 2 ? 1 : -1, c & 4 ? 1 : -1) * b.extents;
                        radius = std::max(radius, glm::length(vq::Vector3(r->transform().localToWorldMatrix() *
                                                                          vq::Vector4(corner, 1.0f)) - pivot));
                    }
                }
                const float distance = glm::length(pivot - eye);
                if (distance > radius) {
                    const float size = std::asin(radius / distance);
                    const float off = std::acos(std::clamp(glm::dot(forward, (pivot - eye) / distance), -1.0f, 1.0f));
                    if (off - size < viewCone && size > 17.0f * vq::Mathf::Deg2Rad && faults++ == 0)
                        first << child->gameObject()->name << " looms " << size * vq::Mathf::Rad2Deg
                              << " degrees across its radius at " << off * vq::Mathf::Rad2Deg
                              << " degrees off the view axis (" << pivot.x << ", " << pivot.y << ", " << pivot.z - s.z
                              << " from the ship, radius " << radius << "), at " << vq::Time::time << " s";
                }
                for (auto* r : child->gameObject()->GetComponentsInChildren<vq::MeshRenderer>(false)) {
                    if (!r->visible()) continue;
                    ++checkedPieces;
                    const vq::Matrix4& m = r->transform().localToWorldMatrix();
                    const PlacedBox placed{r->mesh->bounds(), m, glm::inverse(m)};
                    vq::Vector3 centre;
                    std::string what;
                    if (placed.DistanceFrom(eye, &centre) <= nearReach) what = "passes through the near plane";
                    for (const vq::Vector3& t : targets)
                        if (what.empty() && placed.Hides(eye, t))
                            what = "hides (" + std::to_string(t.x) + ", " + std::to_string(t.y) + ", " +
                                   std::to_string(t.z - s.z) + " ahead)";
                    if (what.empty()) continue;
                    if (faults++ == 0)
                        first << child->gameObject()->name << "/" << r->gameObject()->name << " at ("
                              << centre.x << ", " << centre.y << ", " << centre.z - s.z
                              << " from the ship), camera (" << eye.x << ", " << eye.y << ", " << eye.z - s.z
                              << "), ship x " << s.x << ", at " << vq::Time::time << " s: " << what;
                }
            }
        }
        EXPECT_EQ(faults, 0) << "pieces seen in the way: " << faults << "; the first: " << first.str();
    }
    // The check saw decor, and the ship flew the outer lanes too (where the camera is nearest to
    // the decor of that side; the pilot favours the left one).
    std::printf("decor views checked: %d pieces, outer-lane frames %d + %d\n", checkedPieces, framesInOuterLanes[0], framesInOuterLanes[1]);
    EXPECT_GT(checkedPieces, 1000);
    EXPECT_GT(framesInOuterLanes[0] + framesInOuterLanes[1], 200);
}

}  // namespace
