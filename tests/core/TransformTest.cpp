/*
 * Checks rotation order, parenting and movement of transforms against poses worked out by hand.
 * The axes are left-handed with +z forward, so a yaw of 90 degrees takes +z to +x and +x to -z;
 * the expected positions rest on that.
 */
#include <glm/gtc/epsilon.hpp>

#include "Fixture.h"
#include "platform/core/Mathf.h"
#include "platform/core/SceneObject.h"

using namespace vq;
using vqtest::EngineTest;

namespace {
// Rotations leave small float errors, so components are compared within eps. A failure is reported
// at these lines rather than at the caller's.
void ExpectNear(const Vector3& a, const Vector3& b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}
}  // namespace

TEST_F(EngineTest, EulerOrderIsRollThenPitchThenYaw) {
    // Roll 90 about z maps x to y; then pitch 90 about x maps y to z; then yaw 90 about y maps z to x.
    Quaternion q = Mathf::Euler(90, 90, 90);
    ExpectNear(q * Vector3(1, 0, 0), Vector3(1, 0, 0));
    struct Case {
        Vector3 euler;
    };
    for (Case c : {Case{{10, 20, 30}}, Case{{-45, 170, 5}}, Case{{80, 0, 300}}, Case{{0, 359, 0}}}) {
        Quaternion a = Mathf::Euler(c.euler);
        Quaternion b = Mathf::Euler(Mathf::ToEuler(a));
        // Different angles can describe one rotation, and q and -q are the same rotation, so the
        // quaternions are compared by the size of their dot product. The limit 0.99999 allows a
        // difference of about half a degree.
        EXPECT_GT(std::fabs(glm::dot(a, b)), 0.99999f) << c.euler.x << "," << c.euler.y << "," << c.euler.z;
    }
    // Yaw 90 turns forward (+z) to the right (+x): the world is left-handed.
    ExpectNear(Mathf::Euler(0, 90, 0) * Vector3(0, 0, 1), Vector3(1, 0, 0));
}

TEST_F(EngineTest, ParentingKeepsOrResetsWorldPose) {
    auto* p = SceneObject::Create("P");
    p->transform().SetPosition({10, 0, 0});
    p->transform().SetEulerAngles({0, 90, 0});
    p->transform().SetLocalScale({2, 2, 2});
    auto* c = SceneObject::Create("C");
    c->transform().SetPosition({10, 0, 2});
    c->transform().SetParent(&p->transform(), true);
    ExpectNear(c->transform().position(), {10, 0, 2});
    // The world offset from the parent is (0,0,2); undoing the yaw gives (-2,0,0), and dividing by
    // the scale of 2 gives (-1,0,0).
    ExpectNear(c->transform().localPosition(), {-1, 0, 0});
    auto* d = SceneObject::Create("D");
    d->transform().SetPosition({0, 0, 1});
    d->transform().SetParent(&p->transform(), false);
    // Without keeping the world pose, (0,0,1) becomes the local position: scaled to (0,0,2),
    // turned to (2,0,0), then added to the parent's (10,0,0).
    ExpectNear(d->transform().position(), {12, 0, 0});
    ExpectNear(d->transform().forward(), {1, 0, 0});
    p->transform().SetPosition({0, 0, 0});
    ExpectNear(d->transform().position(), {2, 0, 0}, 1e-4f);
    EXPECT_EQ(p->transform().Find("D"), &d->transform());
    EXPECT_EQ(p->transform().childCount(), 2);
}

TEST_F(EngineTest, LookAtRotateAndTranslate) {
    auto* o = SceneObject::Create("O");
    o->transform().LookAt({5, 0, 0});
    ExpectNear(o->transform().forward(), {1, 0, 0});
    o->transform().Rotate(Vector3(0, 90, 0), Space::World);
    ExpectNear(o->transform().forward(), {0, 0, -1});
    o->transform().Translate({0, 0, 2});
    ExpectNear(o->transform().position(), {0, 0, -2});
    // In the object's own space, the default, this move would go to -x, as the object is now
    // turned by 180 degrees.
    o->transform().Translate({1, 0, 0}, Space::World);
    ExpectNear(o->transform().position(), {1, 0, -2});
}

TEST_F(EngineTest, ParentingUnderInactiveParentDeactivatesInHierarchy) {
    auto* p = SceneObject::Create("P");
    p->SetActive(false);
    auto* c = SceneObject::Create("C");
    c->transform().SetParent(&p->transform());
    EXPECT_FALSE(c->activeInHierarchy());
    c->transform().SetParent(nullptr);
    EXPECT_TRUE(c->activeInHierarchy());
}
