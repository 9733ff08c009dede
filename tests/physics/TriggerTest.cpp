// Trigger-enter contacts: once per new pair, on both objects, exact shapes, and safe against
// destruction and disabling from inside the callbacks.
#include "PhysicsFixture.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/core/Log.h"

using namespace vq;
using vqtest::Contacts;

namespace {

class TriggerTest : public vqtest::PhysicsTest {
protected:
    std::vector<std::string> j;
    // A trigger ship (sphere r 0.5) far from the obstacles, and solid unit boxes along z.
    SceneObject* ship = nullptr;
    void SetUp() override {
        PhysicsTest::SetUp();
        ship = Make("Ship", Vector3(0, 0, -50));
        ship->AddComponent<SphereCollider>(0.5f)->SetIsTrigger(true);
        ship->AddComponent<Contacts>(&j);
    }
    SceneObject* Obstacle(const std::string& name, Vector3 pos) {
        auto* o = Make(name, pos);
        o->AddComponent<BoxCollider>();
        o->AddComponent<Contacts>(&j);
        return o;
    }
    void MoveShip(Vector3 p) { ship->transform().SetPosition(p); }
};

TEST_F(TriggerTest, EnterIsRaisedOncePerPairAndAgainAfterSeparation) {
    Obstacle("Rock", Vector3(0, 0, 0));
    Step();
    EXPECT_TRUE(j.empty());

    MoveShip(Vector3(0, 0, -0.8f));  // sphere reaches z = -0.3, the box starts at -0.5
    Step(3);
    EXPECT_EQ(j, (std::vector<std::string>{"Ship <- Rock", "Rock <- Ship"}));

    MoveShip(Vector3(0, 0, -0.6f));  // still touching, moving inside
    Step(2);
    EXPECT_EQ(j.size(), 2u);

    MoveShip(Vector3(0, 0, -3));
    Step();
    MoveShip(Vector3(0, 0, 0));
    Step();
    EXPECT_EQ(j, (std::vector<std::string>{"Ship <- Rock", "Rock <- Ship", "Ship <- Rock", "Rock <- Ship"}));
}

TEST_F(TriggerTest, TwoOverlapsInOneStepGiveTwoCallsOnEachSide) {
    Obstacle("A", Vector3(-0.6f, 0, 0));
    Obstacle("B", Vector3(0.6f, 0, 0));
    auto* second = ship->AddComponent<Contacts>(&j, "Ship2");
    Step();
    MoveShip(Vector3(0, 0, 0));  // the sphere touches both boxes (each 0.1 away from the centre)
    Step();
    // Pairs in creation order; for each pair first the ship's behaviours, then the other's.
    EXPECT_EQ(j, (std::vector<std::string>{"Ship <- A", "Ship2 <- A", "A <- Ship", "Ship <- B", "Ship2 <- B",
                                           "B <- Ship"}));
    EXPECT_EQ(second->count, 2);
}

TEST_F(TriggerTest, ExactShapesDecideNotBoundingBoxes) {
    // A unit box turned 45° about y: its corners point along x and z (0.707 out), its faces along
    // the diagonals (0.5 out).
    auto* diamond = Obstacle("Diamond", Vector3(0, 0, 0));
    diamond->transform().SetEulerAngles(Vector3(0, 45, 0));
    // 1.06 out along a diagonal: the bounding boxes overlap, the sphere stays 0.06 clear of the face.
    MoveShip(Vector3(0.75f, 0, 0.75f));
    Step(2);
    EXPECT_TRUE(j.empty());
    // Straight in along x: the corner at 0.707 reaches into the sphere (centre 1.1, radius 0.5).
    MoveShip(Vector3(1.1f, 0, 0));
    Step();
    EXPECT_EQ(j.size(), 2u);
}

TEST_F(TriggerTest, SolidsWithoutTriggerRaiseNothing) {
    Obstacle("A", Vector3(0, 0, 0));
    auto* b = Obstacle("B", Vector3(0.5f, 0, 0));
    Step();
    b->transform().SetPosition(Vector3(0.2f, 0, 0));
    Step();
    EXPECT_TRUE(j.empty());
}

TEST_F(TriggerTest, TriggersTouchingEachOtherRaiseEnter) {
    auto* coin = Make("Coin", Vector3(0, 0, 0));
    coin->AddComponent<SphereCollider>(0.3f)->SetIsTrigger(true);
    coin->AddComponent<Contacts>(&j);
    MoveShip(Vector3(0, 0, 0.7f));
    Step();
    EXPECT_EQ(j, (std::vector<std::string>{"Ship <- Coin", "Coin <- Ship"}));
}

TEST_F(TriggerTest, CallbackThatDestroysTheOtherObjectIsSafe) {
    for (bool immediate : {false, true}) {
        SCOPED_TRACE(immediate ? "DestroyImmediate" : "Destroy");
        j.clear();
        MoveShip(Vector3(0, 0, -50));
        Step();
        auto* rock = Obstacle("Rock", Vector3(0, 0, 0));
        auto* rockOther = Obstacle("Rock2", Vector3(0.9f, 0, 0));
        auto* handler = ship->GetComponent<Contacts>();
        handler->action = [immediate](Collider& other) {
            if (immediate)
                DestroyImmediate(other.gameObject());
            else
                Destroy(other.gameObject());
        };
        Ref<SceneObject> rockRef(rock), otherRef(rockOther);
        MoveShip(Vector3(0, 0, 0));
        Step();
        handler->action = nullptr;
        // Neither destroyed rock hears of the contact: the ship's handler destroyed each first.
        EXPECT_EQ(j, (std::vector<std::string>{"Ship <- Rock", "Ship <- Rock2"}));
        EXPECT_FALSE(rockRef);
        EXPECT_FALSE(otherRef);
        EXPECT_EQ(module->touchingPairCount(), 0u);
    }
}

TEST_F(TriggerTest, CallbackThatDestroysItsOwnObjectIsSafe) {
    auto* a = Obstacle("A", Vector3(-0.6f, 0, 0));
    Obstacle("B", Vector3(0.6f, 0, 0));
    // A second behaviour on A that would run after the destroying one.
    a->AddComponent<Contacts>(&j, "A-late");
    a->GetComponent<Contacts>()->action = [a](Collider&) { Destroy(a); };
    MoveShip(Vector3(0, 0, 0));
    Step();
    // No "A-late": A was destroyed by its first behaviour. The ship still hears of B.
    EXPECT_EQ(j, (std::vector<std::string>{"Ship <- A", "A <- Ship", "Ship <- B", "B <- Ship"}));
    Step();
    EXPECT_EQ(module->colliderCount(), 2u);  // ship and B
}

TEST_F(TriggerTest, DisablingAColliderMidContactForgetsItsPairs) {
    auto* rock = Obstacle("Rock", Vector3(0, 0, 0));
    MoveShip(Vector3(0, 0, -0.5f));
    Step();
    ASSERT_EQ(j.size(), 2u);
    auto* box = rock->GetComponent<BoxCollider>();
    box->SetEnabled(false);
    EXPECT_EQ(module->touchingPairCount(), 0u);
    MoveShip(Vector3(0, 0, -0.3f));  // deeper, but the rock has no collider now
    Step(2);
    EXPECT_EQ(j.size(), 2u);
    auto hits = Physics::OverlapSphere(Vector3(0), 0.1f);
    EXPECT_EQ(std::find(hits.begin(), hits.end(), box), hits.end());
    box->SetEnabled(true);  // still overlapping: a new contact
    Step();
    EXPECT_EQ(j.size(), 4u);

    rock->SetActive(false);  // an inactive object is out of the world too
    Step();
    rock->SetActive(true);
    Step();
    EXPECT_EQ(j.size(), 6u);
}

TEST_F(TriggerTest, CallbackThatDisablesTheOtherColliderStopsThatPair) {
    auto* coin = Obstacle("Coin", Vector3(0, 0, 0));
    // Like collecting: the ship's handler deactivates what it touched.
    ship->GetComponent<Contacts>()->action = [](Collider& other) { other.gameObject()->SetActive(false); };
    auto* late = ship->AddComponent<Contacts>(&j, "ShipLate");
    MoveShip(Vector3(0, 0, 0));
    Step();
    EXPECT_EQ(j, (std::vector<std::string>{"Ship <- Coin"}));
    EXPECT_EQ(late->count, 0);
    EXPECT_FALSE(coin->activeInHierarchy());
}

TEST_F(TriggerTest, DisabledBehavioursAreSkippedAndExceptionsAreContained) {
    auto* rock = Obstacle("Rock", Vector3(0, 0, 0));
    auto* off = rock->AddComponent<Contacts>(&j, "Off");
    off->SetEnabled(false);
    ship->GetComponent<Contacts>()->action = [](Collider&) { throw std::runtime_error("boom"); };
    LogCapture cap;
    MoveShip(Vector3(0, 0, 0));
    Step();
    EXPECT_EQ(j, (std::vector<std::string>{"Ship <- Rock", "Rock <- Ship"}));
    EXPECT_TRUE(cap.ContainsSubstring("boom"));
}

TEST_F(TriggerTest, ColliderAddedAtRunTimeTakesPart) {
    // Like a pickup that gives itself a trigger sphere at start.
    struct GivesItselfATrigger : Behaviour {
        void Start() override { AddComponent<SphereCollider>(0.8f)->SetIsTrigger(true); }
    };
    auto* pickup = Make("Pickup", Vector3(0, 0, 0));
    pickup->AddComponent<GivesItselfATrigger>();
    pickup->AddComponent<Contacts>(&j);
    MoveShip(Vector3(0, 0, 1.2f));  // 1.2 apart: only the 0.8 sphere reaches the ship
    Step();
    EXPECT_EQ(j, (std::vector<std::string>{"Ship <- Pickup", "Pickup <- Ship"}));
}

TEST_F(TriggerTest, CollidersFollowParentsAndScale) {
    auto* parent = Make("Parent", Vector3(10, 0, 0));
    auto* child = SceneObject::Create("Child", parent);
    child->transform().SetLocalPosition(Vector3(0, 0, 5));
    child->AddComponent<SphereCollider>(0.5f);
    child->AddComponent<Contacts>(&j);
    MoveShip(Vector3(0, 0, 5));
    Step();
    EXPECT_TRUE(j.empty());
    parent->transform().SetPosition(Vector3(3, 0, 0));  // child now at (3, 0, 5): 3 apart, r 0.5 + 0.5
    Step();
    EXPECT_TRUE(j.empty());
    parent->transform().SetLocalScale(Vector3(5));  // child at (3, 0, 25), radius 2.5
    MoveShip(Vector3(0.5f, 0, 25));
    Step();
    EXPECT_EQ(j.size(), 2u);
}

TEST_F(TriggerTest, SettingsChangedWhileInTheWorldTakeEffect) {
    auto* rock = Obstacle("Rock", Vector3(0, 0, 0));
    MoveShip(Vector3(0, 0, -2));
    Step();
    rock->GetComponent<BoxCollider>()->SetSize(Vector3(1, 1, 3.2f));  // now reaches z = -1.6
    Step();
    EXPECT_EQ(j.size(), 2u);
    // A solid made a trigger is still seen by the ship's trigger.
    auto* wall = Obstacle("Wall", Vector3(5, 0, 0));
    wall->GetComponent<BoxCollider>()->SetIsTrigger(true);
    MoveShip(Vector3(4.2f, 0, 0));
    Step();
    EXPECT_EQ(j.size(), 4u);
}

TEST_F(TriggerTest, InvalidShapeSettingsAreRefusedWithAnError) {
    auto* rock = Obstacle("Rock", Vector3(0, 0, 0));
    auto* sphere = rock->AddComponent<SphereCollider>(1.0f);
    LogCapture cap;
    sphere->SetRadius(-2.0f);
    sphere->SetRadius(std::nanf(""));
    rock->GetComponent<BoxCollider>()->SetSize(Vector3(1, -1, 1));
    EXPECT_EQ(sphere->radius(), 1.0f);
    EXPECT_EQ(rock->GetComponent<BoxCollider>()->size(), Vector3(1));
    EXPECT_TRUE(cap.Contains("SphereCollider.radius: refused -2 (must be finite and not negative)"));
    EXPECT_EQ(cap.entries().size(), 3u);
}

}  // namespace
