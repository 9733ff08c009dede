/*
 * Checks how the ship's collision handler sorts contacts by tag and what a hit sets off. A first
 * unshielded hit gives one second of invulnerability and a critical condition of 30 seconds,
 * during which the chaser closes in; another hit in that condition, once the invulnerability is
 * over, ends the run. A shield takes a hit without bringing on the chaser. Most tests pass a
 * collider straight to the handler and then step time to see timers, logs and removals; the last
 * one lets the physics step deliver the contact.
 */
#include "game/run/ChaseController.h"
#include "tests/game/RunFixture.h"
#include "game/powerups/SimplePowerupPickup.h"
#include "game/powerups/SimplePowerupSystem.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"

using namespace gametest;

class CollisionTest : public RunWorld {
protected:
    void SetUp() override {
        RunWorld::SetUp();
        // The menu has to be off, since the handler ignores contacts while it shows.
        b = Build([](Built& x) { x.gm->isInMenu = false; });
        auto* rig = vq::SceneObject::Create("ChaserRig");
        // Parented to a rig, so the tests read the chaser's distance as its local z: -12 when off
        // screen, -2 when it has closed in.
        chaser = vq::SceneObject::Create("Chaser", rig)->AddComponent<ChaseController>();
        Step();
    }

    vq::SceneObject* Thing(const char* tag, vq::Vector3 at = {0, 0, 30}) {
        auto* o = vq::SceneObject::Create(tag);
        o->tag = tag;
        o->transform().SetPosition(at);
        o->AddComponent<vq::BoxCollider>();
        return o;
    }
    // Calls the handler as the physics step would, wherever the object stands. The object needs a
    // collider, which Thing adds.
    void Touch(vq::SceneObject* o) { b.handler->OnTriggerEnter(*o->GetComponent<vq::Collider>()); }

    Built b;
    ChaseController* chaser = nullptr;
};

TEST_F(CollisionTest, FirstHitIsAbsorbedAndStartsTheCriticalCondition) {
    vq::LogCapture cap;
    auto* rock = Thing("Asteroid");
    vq::Ref<vq::SceneObject> rockRef(rock);
    Touch(rock);
    EXPECT_TRUE(cap.Contains("[COLLISION] Is Sliding: False"));
    EXPECT_TRUE(cap.Contains("[COLLISION] Player in critical condition, recovering in 30"));
    EXPECT_TRUE(cap.Contains("[COLLISION] Player is invulnerable for 1 seconds"));
    EXPECT_TRUE(b.handler->GetIsCriticalCondition());
    EXPECT_TRUE(b.handler->HasIFrame());
    EXPECT_FALSE(b.gm->isGameOver);
    Step();
    EXPECT_FALSE(rockRef);

    // A second hazard within the invulnerable second only explodes.
    StepSeconds(0.5);
    auto* block = Thing("Obstacle");
    vq::Ref<vq::SceneObject> blockRef(block);
    // The critical condition is already on, so without the invulnerability this touch would end
    // the run.
    Touch(block);
    Step();
    EXPECT_FALSE(blockRef);
    EXPECT_FALSE(b.gm->isGameOver);

    // The chaser has closed in within a second of the first hit.
    StepSeconds(0.6);
    EXPECT_FLOAT_EQ(chaser->transform().localPosition().z, -2.0f);
    EXPECT_TRUE(cap.Contains("[COLLISION] Player is no longer invulnerable"));
    EXPECT_FALSE(b.handler->HasIFrame());
}

TEST_F(CollisionTest, ASecondUnshieldedHitDuringTheCriticalConditionEndsTheRun) {
    Touch(Thing("Obstacle"));
    // Five seconds is past the one second of invulnerability but well inside the 30 of the
    // critical condition, so the next hit counts as the second.
    StepSeconds(5.0);
    auto* second = Thing("Obstacle");
    vq::Ref<vq::SceneObject> secondRef(second);
    Touch(second);
    EXPECT_TRUE(b.gm->isGameOver);
    EXPECT_TRUE(b.handler->HasCollided());
    // The fatal hazard is not exploded by the handler; the run manager explodes at the ship.
    Step();
    EXPECT_TRUE(secondRef);
    // Everything after the fatal hit is ignored until the next run resets the handler.
    auto* coin = Thing("Collectible");
    Touch(coin);
    EXPECT_EQ(b.gm->collectibles, 0);
    // Clears the handler's own flag, which is what blocked the coin above.
    b.handler->ResetCollision();
    EXPECT_FALSE(b.handler->HasCollided());
}

TEST_F(CollisionTest, GameOverStopsTheCriticalCondition) {
    vq::LogCapture cap;
    Touch(Thing("Obstacle"));
    StepSeconds(5.0);
    Touch(Thing("Obstacle"));
    ASSERT_TRUE(b.gm->isGameOver);
    // Taken at the moment of the fatal hit. The recovery would have come 25 seconds into the wait
    // below and sent the chaser back.
    float caughtZ = chaser->transform().localPosition().z;
    // Well past the 30 s the recovery would have taken.
    StepSeconds(40.0);
    EXPECT_FALSE(cap.Contains("[COLLISION] Player recovered from critical condition"));
    EXPECT_FLOAT_EQ(chaser->transform().localPosition().z, caughtZ);
    // Guards the check above: had the chaser been off screen already, an unchanged position would
    // prove nothing.
    EXPECT_NE(caughtZ, chaser->GetOffScreenDistance());
}

TEST_F(CollisionTest, TheCriticalConditionEndsAfterThirtySeconds) {
    vq::LogCapture cap;
    Touch(Thing("Obstacle"));
    StepSeconds(29.9);
    EXPECT_TRUE(b.handler->GetIsCriticalCondition());
    // 29.9 + 0.2 = 30.1 seconds since the hit, just past the limit. The further second below gives
    // the chaser time to drop back to -12.
    StepSeconds(0.2);
    EXPECT_FALSE(b.handler->GetIsCriticalCondition());
    EXPECT_TRUE(cap.Contains("[COLLISION] Player recovered from critical condition"));
    StepSeconds(1.0);
    EXPECT_FLOAT_EQ(chaser->transform().localPosition().z, -12.0f);
    // Healthy again: the next hit is survivable.
    Touch(Thing("Obstacle"));
    EXPECT_FALSE(b.gm->isGameOver);
    EXPECT_TRUE(b.handler->GetIsCriticalCondition());
}

TEST_F(CollisionTest, AShieldAbsorbsAHitWithoutTheChaser) {
    auto* ps = vq::SceneObject::Find("PowerupSystem");
    ASSERT_NE(ps, nullptr);
    // The old system must be gone before the new one is created, so that Instance, which the next
    // check reads, is the one given the shield.
    vq::DestroyImmediate(ps);
    auto* shield = vq::SceneObject::Create("Shield")->AddComponent<SimplePowerupSystem>();
    ASSERT_EQ(SimplePowerupSystem::Instance.Get(), shield);
    shield->ActivatePowerup("shield");
    auto* rock = Thing("Asteroid");
    vq::Ref<vq::SceneObject> rockRef(rock);
    Touch(rock);
    EXPECT_FALSE(shield->HasShield());
    EXPECT_TRUE(b.handler->HasIFrame());
    EXPECT_FALSE(b.handler->GetIsCriticalCondition());
    // Longer than the second the chaser needs to close in, so finding it still at -12 shows it
    // never set off.
    StepSeconds(1.2);
    EXPECT_FALSE(rockRef);
    EXPECT_FLOAT_EQ(chaser->transform().localPosition().z, -12.0f);
}

TEST_F(CollisionTest, ContactsThatAreNotHazards) {
    auto* pickup = Thing("Untagged");
    pickup->AddComponent<SimplePowerupPickup>();
    Touch(pickup);
    Touch(Thing("Powerup"));
    Touch(Thing("Untagged"));
    // One check covers the three contacts above: any of them taken for a hazard would have started
    // the condition.
    EXPECT_FALSE(b.handler->GetIsCriticalCondition());

    auto* coin = Thing("Collectible");
    vq::Ref<vq::SceneObject> coinRef(coin);
    Touch(coin);
    EXPECT_EQ(b.gm->collectibles, 1);
    Step();
    EXPECT_FALSE(coinRef);
    EXPECT_FALSE(b.handler->GetIsCriticalCondition());
}

TEST_F(CollisionTest, WithoutASlideAHurdleIsAHazard) {
    // No animation controller: the ship is never sliding.
    Touch(Thing("SmallHurdle"));
    EXPECT_TRUE(b.handler->GetIsCriticalCondition());
}

TEST_F(CollisionTest, NothingCountsWhileTheMenuShows) {
    // Undoes what SetUp set. The same two contacts outside the menu would add a coin and start the
    // critical condition.
    b.gm->isInMenu = true;
    Touch(Thing("Collectible"));
    Touch(Thing("Obstacle"));
    EXPECT_EQ(b.gm->collectibles, 0);
    EXPECT_FALSE(b.handler->GetIsCriticalCondition());
}

TEST_F(CollisionTest, ContactsArriveThroughThePhysicsStep) {
    // The ship's trigger volume and kinematic body, as the scene builds them.
    auto* box = b.ship->AddComponent<vq::BoxCollider>(vq::Vector3(0, 0.6f, 0), vq::Vector3(1.6f, 0.9f, 2.6f));
    box->SetIsTrigger(true);
    b.ship->AddComponent<vq::Rigidbody>()->SetIsKinematic(true);
    auto* block = Thing("Obstacle", {0, 0.5f, 8});
    vq::Ref<vq::SceneObject> blockRef(block);
    // Nothing here calls the handler: the contact with the block 8 units ahead has to come out of
    // stepping the world for this one second.
    StepSeconds(1.0);
    EXPECT_TRUE(b.handler->GetIsCriticalCondition());
    EXPECT_FALSE(blockRef);
}
