// Overlap-sphere queries: exact shapes, triggers and solids alike, layers, and what is never seen.
#include "PhysicsFixture.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/core/Log.h"

using namespace vq;

namespace {

class QueryTest : public vqtest::PhysicsTest {};

enum class Shape { Box, Sphere, Capsule };

struct Placement {
    const char* name;
    Shape shape;
    bool trigger;
    Vector3 at;  // where the collider's object stands; the query is a sphere of radius 1 at the origin
    bool expected;
};

// Every shape is 1 unit across (the capsule 1 wide, 3 long along x); its near face, surface or cap is
// `at` minus half a unit (the capsule's cap 1.5) from its centre.
const Placement kPlacements[] = {
    {"box inside", Shape::Box, false, Vector3(0.2f, 0, 0), true},
    {"box touching the edge", Shape::Box, false, Vector3(1.5f, 0, 0), true},
    {"box just outside", Shape::Box, false, Vector3(1.52f, 0, 0), false},
    {"box corner outside, bounds overlap", Shape::Box, true, Vector3(1.3f, 1.3f, 0), false},
    {"box corner inside", Shape::Box, true, Vector3(1.1f, 1.1f, 0), true},
    {"trigger sphere inside", Shape::Sphere, true, Vector3(0, 0, 0), true},
    {"trigger sphere touching the edge", Shape::Sphere, true, Vector3(0, 0, 1.5f), true},
    {"solid sphere outside", Shape::Sphere, false, Vector3(0, 1.6f, 0), false},
    {"sphere diagonal, bounds overlap", Shape::Sphere, false, Vector3(1.1f, 1.1f, 0), false},
    {"capsule end reaching in", Shape::Capsule, false, Vector3(2.4f, 0, 0), true},
    {"capsule touching the edge", Shape::Capsule, true, Vector3(2.5f, 0, 0), true},
    {"capsule outside", Shape::Capsule, false, Vector3(2.6f, 0, 0), false},
    {"capsule side outside", Shape::Capsule, true, Vector3(0, 1.55f, 0), false},
};

TEST_F(QueryTest, OverlapSphereAgainstPlacements) {
    for (const Placement& p : kPlacements) {
        SCOPED_TRACE(p.name);
        auto* o = Make(p.name, p.at);
        Collider* c = nullptr;
        switch (p.shape) {
            case Shape::Box: c = o->AddComponent<BoxCollider>(); break;
            case Shape::Sphere: c = o->AddComponent<SphereCollider>(0.5f); break;
            case Shape::Capsule: c = o->AddComponent<CapsuleCollider>(0.5f, 3.0f, CapsuleCollider::XAxis); break;
        }
        c->SetIsTrigger(p.trigger);
        Step();
        auto hits = Physics::OverlapSphere(Vector3(0), 1.0f);
        EXPECT_EQ(hits.size(), p.expected ? 1u : 0u);
        if (p.expected && !hits.empty()) {
            EXPECT_EQ(hits[0], c);
        }
        DestroyImmediate(o);
    }
}

TEST_F(QueryTest, ResultsAreEachColliderOnceInCreationOrderAndFollowTheLayerMask) {
    auto* a = Make("A", Vector3(0.5f, 0, 0));
    auto* ca = a->AddComponent<BoxCollider>();
    auto* cb = a->AddComponent<SphereCollider>(0.5f);  // a second collider on the same object
    auto* b = Make("B", Vector3(-0.5f, 0, 0));
    b->layer = 8;
    auto* cc = b->AddComponent<SphereCollider>(0.5f);
    cc->SetIsTrigger(true);

    EXPECT_EQ(Physics::OverlapSphere(Vector3(0), 1.0f), (std::vector<Collider*>{ca, cb, cc}));
    EXPECT_EQ(Physics::OverlapSphere(Vector3(0), 1.0f, Layers::Mask(8)), (std::vector<Collider*>{cc}));
    EXPECT_EQ(Physics::OverlapSphere(Vector3(0), 1.0f, ~Layers::Mask(8)), (std::vector<Collider*>{ca, cb}));

    std::vector<Collider*> reused{nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(Physics::OverlapSphere(Vector3(0), 1.0f, reused, Layers::Mask(0)), 2u);
    EXPECT_EQ(reused, (std::vector<Collider*>{ca, cb}));
}

TEST_F(QueryTest, MovedStaticColliderIsSeenAtItsNewPlace) {
    auto* rock = Make("Rock", Vector3(0, 0, 0));
    auto* box = rock->AddComponent<BoxCollider>();
    Step(3);  // long asleep
    EXPECT_EQ(Physics::OverlapSphere(Vector3(0), 0.2f).size(), 1u);

    rock->transform().SetPosition(Vector3(0, 0, 100));  // no step in between
    EXPECT_TRUE(Physics::OverlapSphere(Vector3(0), 0.2f).empty());
    EXPECT_EQ(Physics::OverlapSphere(Vector3(0, 0, 100), 0.2f), (std::vector<Collider*>{box}));

    // And a trigger that sits still finds the rock where it went.
    std::vector<std::string> j;
    auto* gate = Make("Gate", Vector3(0, 0, 200));
    gate->AddComponent<SphereCollider>(0.5f)->SetIsTrigger(true);
    gate->AddComponent<vqtest::Contacts>(&j);
    Step(3);
    rock->transform().SetPosition(Vector3(0, 0, 199.2f));
    Step();
    EXPECT_EQ(j, (std::vector<std::string>{"Gate <- Rock"}));

    // Bounds follow too.
    EXPECT_NEAR(box->bounds().center.z, 199.2f, 1e-4f);
    EXPECT_NEAR(box->bounds().extents.x, 0.5f, 1e-6f);
}

// A collider or body moved just before a step is bounded by that step's broadphase pass alone:
// queries after the step, with nothing moved since, still find it where it went.
TEST_F(QueryTest, ObjectsMovedRightBeforeAStepAreQueriedAtTheirNewPlaceAfterIt) {
    auto* rock = Make("Rock", Vector3(0, 0, 0));
    auto* box = rock->AddComponent<BoxCollider>();
    auto* cart = Make("Cart", Vector3(10, 0, 0));
    auto* sphere = cart->AddComponent<SphereCollider>(0.5f);
    cart->AddComponent<Rigidbody>()->SetIsKinematic(true);
    Step(3);
    for (int round = 1; round <= 3; ++round) {
        const float z = 20.0f * static_cast<float>(round);
        rock->transform().SetPosition(Vector3(0, 0, z));
        cart->transform().SetPosition(Vector3(10, 0, z));
        Step();
        EXPECT_TRUE(Physics::OverlapSphere(Vector3(0, 0, z - 20.0f), 0.2f).empty()) << "round " << round;
        EXPECT_TRUE(Physics::OverlapSphere(Vector3(10, 0, z - 20.0f), 0.2f).empty()) << "round " << round;
        EXPECT_EQ(Physics::OverlapSphere(Vector3(0, 0, z), 0.2f), (std::vector<Collider*>{box})) << "round " << round;
        EXPECT_EQ(Physics::OverlapSphere(Vector3(10, 0, z), 0.2f), (std::vector<Collider*>{sphere})) << "round " << round;
        Step(2);  // asleep again: still there
        EXPECT_EQ(Physics::OverlapSphere(Vector3(0, 0, z), 0.2f), (std::vector<Collider*>{box})) << "round " << round;
    }
}

// Runs a function once, in the Update of the next frame (deferred destruction only waits inside one).
struct InUpdate : Behaviour {
    std::function<void()> fn;
    void Update() override {
        if (auto f = std::move(fn)) f();
        fn = nullptr;
    }
};

TEST_F(QueryTest, DisabledInactiveAndDestroyedCollidersAreNeverSeen) {
    auto* a = Make("A");
    auto* ca = a->AddComponent<BoxCollider>();
    auto* b = Make("B");
    b->AddComponent<BoxCollider>();
    auto* c = Make("C");
    c->AddComponent<BoxCollider>();
    auto* d = Make("D");
    auto* cd = d->AddComponent<BoxCollider>();
    auto* parent = Make("Parent");
    auto* e = SceneObject::Create("E", parent);
    e->AddComponent<BoxCollider>();
    EXPECT_EQ(Physics::OverlapSphere(Vector3(0), 1.0f).size(), 5u);

    std::vector<Collider*> seen;
    std::size_t countWhilePending = 0;
    auto* runner = Make("Runner", Vector3(0, 50, 0))->AddComponent<InUpdate>();
    runner->fn = [&] {
        b->SetActive(false);
        Destroy(c);  // pending until the end of the frame: already invisible
        cd->SetEnabled(false);
        parent->SetActive(false);  // inactive through its parent
        seen = Physics::OverlapSphere(Vector3(0), 1.0f);
        countWhilePending = module->colliderCount();
    };
    Step();
    EXPECT_EQ(seen, (std::vector<Collider*>{ca}));
    EXPECT_EQ(countWhilePending, 2u);  // A and the pending C
    EXPECT_EQ(module->colliderCount(), 1u);
}

TEST_F(QueryTest, ScaledAndRotatedShapes) {
    auto* o = Make("Long", Vector3(0, 0, 0));
    o->transform().SetLocalScale(Vector3(1, 1, 10));   // a box 10 long along z
    o->AddComponent<BoxCollider>();
    EXPECT_EQ(Physics::OverlapSphere(Vector3(0, 0, 5.4f), 0.5f).size(), 1u);
    o->transform().SetEulerAngles(Vector3(0, 90, 0));  // now along x
    EXPECT_TRUE(Physics::OverlapSphere(Vector3(0, 0, 5.4f), 0.5f).empty());
    EXPECT_EQ(Physics::OverlapSphere(Vector3(5.4f, 0, 0), 0.5f).size(), 1u);

    auto* ball = Make("Ball", Vector3(0, 20, 0));
    ball->AddComponent<SphereCollider>(0.5f, Vector3(0, 1, 0));  // centre offset, scaled with the object
    ball->transform().SetLocalScale(Vector3(2));                  // radius 1 at (0, 22, 0)
    EXPECT_EQ(Physics::OverlapSphere(Vector3(0, 23.4f, 0), 0.5f).size(), 1u);
    EXPECT_TRUE(Physics::OverlapSphere(Vector3(0, 20.4f, 0), 0.5f).empty());
}

TEST_F(QueryTest, InvalidSpheresAreRefusedWithAnError) {
    Make("A")->AddComponent<BoxCollider>();
    LogCapture cap;
    EXPECT_TRUE(Physics::OverlapSphere(Vector3(0), -1.0f).empty());
    EXPECT_TRUE(Physics::OverlapSphere(Vector3(NAN, 0, 0), 1.0f).empty());
    EXPECT_TRUE(Physics::OverlapSphere(Vector3(0), INFINITY).empty());
    EXPECT_EQ(cap.entries().size(), 3u);
    EXPECT_TRUE(cap.Contains("Physics.OverlapSphere: invalid sphere (centre 0, 0, 0; radius -1)"));
    // Radius 0 is a point test.
    EXPECT_EQ(Physics::OverlapSphere(Vector3(0.1f, 0, 0), 0.0f).size(), 1u);
}

TEST(PhysicsWithoutModule, QueriesWarnAndFindNothing) {
    Engine::Get().Reset();
    auto* o = SceneObject::Create("A");
    LogCapture cap;
    o->AddComponent<BoxCollider>();
    EXPECT_TRUE(Physics::OverlapSphere(Vector3(0), 1.0f).empty());
    // Installed later, the module adopts the colliders that are already enabled.
    InstallPhysics();
    EXPECT_EQ(Physics::OverlapSphere(Vector3(0), 1.0f).size(), 1u);
    EXPECT_EQ(InstallPhysics(), PhysicsModule::Current());
    Engine::Get().Reset();
    EXPECT_EQ(PhysicsModule::Current(), nullptr);
}

}  // namespace
