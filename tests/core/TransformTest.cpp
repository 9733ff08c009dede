/*
 * Checks Transform and the Euler conversions against poses worked out by hand or recomposed from
 * local values. The tests build small hierarchies in the engine the fixture empties, change them
 * through setters and read the world values straight back. No frame is stepped here, so a change
 * has to show as soon as the setter returns. Where quaternions are compared, the absolute dot
 * product is used, since q and -q are the same rotation.
 */
#include <glm/gtc/epsilon.hpp>

#include "Fixture.h"
#include "platform/core/Mathf.h"
#include "platform/core/SceneObject.h"

using namespace vq;
using vqtest::EngineTest;

namespace {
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
    // The round trip is judged on the rotation, not on the angles, because different triples can
    // describe the same turn: a yaw of 359 is also a yaw of -1.
    for (Case c : {Case{{10, 20, 30}}, Case{{-45, 170, 5}}, Case{{80, 0, 300}}, Case{{0, 359, 0}}}) {
        Quaternion a = Mathf::Euler(c.euler);
        Quaternion b = Mathf::Euler(Mathf::ToEuler(a));
        // For unit quaternions the dot product is the cosine of half the angle between them, so
        // 0.99999 allows about half a degree.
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
    // Keeping the world pose rewrites the local one: C is (0, 0, 2) away from P, undoing P's yaw
    // gives (-2, 0, 0), and dividing by its scale of 2 gives (-1, 0, 0).
    c->transform().SetParent(&p->transform(), true);
    ExpectNear(c->transform().position(), {10, 0, 2});
    ExpectNear(c->transform().localPosition(), {-1, 0, 0});
    auto* d = SceneObject::Create("D");
    d->transform().SetPosition({0, 0, 1});
    // Here the local pose is kept and the world one changes: (0, 0, 1) is scaled to (0, 0, 2),
    // turned to (2, 0, 0) and moved by P to (12, 0, 0).
    d->transform().SetParent(&p->transform(), false);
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
    o->transform().Translate({1, 0, 0}, Space::World);
    ExpectNear(o->transform().position(), {1, 0, -2});
}

TEST_F(EngineTest, ParentingUnderInactiveParentDeactivatesInHierarchy) {
    auto* p = SceneObject::Create("P");
    p->SetActive(false);
    auto* c = SceneObject::Create("C");
    // C is never switched off itself, so its state in the hierarchy must come from P and recover
    // once it is detached.
    c->transform().SetParent(&p->transform());
    EXPECT_FALSE(c->activeInHierarchy());
    c->transform().SetParent(nullptr);
    EXPECT_TRUE(c->activeInHierarchy());
}

// World values are cached; every way of changing a transform or one of its ancestors must show in
// what its descendants read next.
TEST_F(EngineTest, CachedWorldPoseFollowsEveryChangeUpTheChain) {
    auto* a = SceneObject::Create("A");
    auto* b = SceneObject::Create("B", a);
    auto* c = SceneObject::Create("C", b);
    Transform& ta = a->transform();
    Transform& tb = b->transform();
    Transform& tc = c->transform();
    tb.SetLocalPosition(Vector3(0, 0, 2));
    tc.SetLocalPosition(Vector3(1, 0, 0));

    // Reference: the chain composed by hand from the local values.
    auto expected = [&](const Transform& t) {
        Quaternion q = t.localRotation();
        Vector3 p = t.localPosition();
        // Translation comes last at each level, so an ancestor's scale and rotation act on what
        // hangs below it and not on its own offset. At the start C is at (1, 0, 0) under B at (0,
        // 0, 2), which gives (1, 0, 2).
        for (const Transform* up = t.parent(); up; up = up->parent()) {
            p = up->localPosition() + up->localRotation() * (up->localScale() * p);
            q = up->localRotation() * q;
        }
        return std::pair{p, q};
    };
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        for (Transform* t : {&ta, &tb, &tc}) {
            auto [p, q] = expected(*t);
            ExpectNear(t->position(), p);
            EXPECT_NEAR(std::abs(glm::dot(t->rotation(), q)), 1.0f, 1e-5f);
            ExpectNear(Vector3(t->localToWorldMatrix()[3]), p);
            ExpectNear(t->forward(), q * Vector3(0, 0, 1));
        }
    };
    // Read everything first so that the caches are warm before each change.
    check("start");
    ta.Rotate(Vector3(0, 1, 0), 90, Space::World);
    check("root rotated in world space");
    tb.Rotate(Vector3(1, 0, 0), 30, Space::World);
    check("middle rotated in world space");
    tb.Rotate(Vector3(0, 0, 1), 45, Space::World);
    check("middle rotated twice before any read");
    ta.SetPosition(Vector3(5, 1, -3));
    check("root moved");
    tc.SetRotation(Mathf::Euler(Vector3(10, 20, 30)));
    check("leaf rotation set in world space");
    ExpectNear(tc.eulerAngles(), Vector3(10, 20, 30), 1e-3f);
    ta.SetLocalScale(Vector3(2, 2, 2));
    check("root scaled");
    ta.SetLocalRotation(Quaternion(1, 0, 0, 0));
    check("root rotation reset");
    tc.SetParent(&ta, true);
    check("leaf moved up a level keeping its pose");
    // The leaf has already left the middle for the root; without that step this call would close a
    // loop between the two.
    tb.SetParent(&tc, false);
    check("middle moved under the leaf");
    tb.SetParent(nullptr, true);
    check("middle made a root");
    ta.SetPositionAndRotation(Vector3(0, 0, 0), Mathf::Euler(Vector3(0, 45, 0)));
    check("root posed");
    // World-space sets under a parent that is not turned, then that parent turned before any read.
    ta.SetRotation(Quaternion(1, 0, 0, 0));
    tb.SetParent(&ta, false);
    check("middle back under the unturned root");
    tb.SetRotation(Mathf::Euler(Vector3(0, 30, 0)));
    check("middle set in world space under the unturned root");
    // Under the unturned root the yaw of 60 is both the local and the world rotation of the
    // middle. Turning the root must change only the world one, so a world value kept from the
    // setter would fail.
    tb.SetRotation(Mathf::Euler(Vector3(0, 60, 0)));
    ta.Rotate(Vector3(1, 0, 0), 20, Space::World);
    check("root turned right after the middle was set");
    tb.Rotate(Vector3(0, 1, 0), 15, Space::World);
    check("middle turned in world space under the turned root");
}

// A turn chained every frame for five minutes of play (36,000 frames at 120 per second) stays a unit
// quaternion and ends where the summed angle says, in both spaces and under a turned parent.
TEST_F(EngineTest, ChainedTurnsStayUnitAndOnAngle) {
    SceneObject* turned = SceneObject::Create("Turned");
    turned->transform().SetRotation(Mathf::Euler(Vector3(0, 30, 0)));
    struct Case {
        const char* name;
        Space space;
        Transform* parent;
        Vector3 axis;
        float step;
    };
    for (const Case& c : {Case{"self, y", Space::Self, nullptr, {0, 1, 0}, 0.75f},
                          Case{"world, z", Space::World, nullptr, {0, 0, 1}, -1.3f},
                          Case{"world under a turned parent", Space::World, &turned->transform(), {0, 1, 0}, 0.4f},
                          Case{"self, slanted axis", Space::Self, nullptr, glm::normalize(Vector3(1, 2, 3)), 2.9f}}) {
        SCOPED_TRACE(c.name);
        SceneObject* o = SceneObject::Create("Spinner");
        if (c.parent) o->transform().SetParent(c.parent, false);
        const Quaternion start = o->transform().rotation();
        const int frames = 36000;
        for (int i = 0; i < frames; ++i) o->transform().Rotate(c.axis, c.step, c.space);
        const Quaternion q = o->transform().localRotation();
        // The dot product of q with itself is its squared length, so rounding left to pile up over
        // 36,000 products would show here.
        EXPECT_NEAR(glm::dot(q, q), 1.0f, 2e-6f);
        // The steps add up to whole turns in each case (0.75 * 36000 = 27000 degrees, or 75
        // turns), so the spinner must be back where it started. Taking the remainder first keeps
        // the angle small for the float trigonometry.
        const float total = std::fmod(c.step * static_cast<float>(frames), 360.0f);
        const Quaternion turn = Mathf::AngleAxis(total, c.axis);
        // A turn about the object's own axes multiplies on the right, one about world axes on the
        // left.
        const Quaternion expected = c.space == Space::Self ? start * turn : turn * start;
        EXPECT_NEAR(std::abs(glm::dot(o->transform().rotation(), expected)), 1.0f, 1e-5f);
    }
}
