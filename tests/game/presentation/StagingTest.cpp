/*
 * Checks camera follow, the chaser's approach and retreat, and the menu ship's drift by stepping
 * the engine and reading transforms back. Tests build their own scene objects, let a first step
 * run, then change a target or flag and advance time by a known amount. Expected positions are
 * literal numbers, so changing an offset, speed or duration in the components means changing them
 * here too.
 */
#include "game/run/ChaseController.h"
#include "tests/game/RunFixture.h"
#include "game/presentation/MenuSpacecraftMover.h"

using namespace gametest;

class StagingTest : public World {
protected:
    // Sets the smoothing flag before the target, and both before any frame runs, so the first
    // update already sees the chosen mode.
    CameraFollow* MakeCamera(vq::SceneObject* ship, bool smooth) {
        auto* cam = vq::SceneObject::Create("Camera");
        auto* f = cam->AddComponent<CameraFollow>();
        f->useSmoothFollow = smooth;
        f->SetTarget(ship);
        return f;
    }
};

TEST_F(StagingTest, TheCameraSitsAtTheOffsetOrClosesHalfTheGapAtATenthOfASecond) {
    auto* ship = vq::SceneObject::Create("Ship");
    auto* hard = MakeCamera(ship, false);
    auto* soft = MakeCamera(ship, true);
    Step();
    ship->transform().SetPosition({2, 0, 10});
    // Read after the ship moves but before the frame, so it is the true starting point of the
    // blend.
    vq::Vector3 before = soft->transform().position();
    vq::Engine::Get().Frame(0.1);
    EXPECT_EQ(hard->transform().position(), vq::Vector3(2, 5, 0));
    // Ship (2, 0, 10) plus an offset of (0, 5, -10) gives (2, 5, 0). The smooth camera covers half
    // of what remains in a 0.1 s frame.
    vq::Vector3 goal(2, 5, 0);
    vq::Vector3 expected = before + (goal - before) * 0.5f;
    EXPECT_NEAR(soft->transform().position().x, expected.x, 1e-4f);
    EXPECT_NEAR(soft->transform().position().z, expected.z, 1e-4f);
}

TEST_F(StagingTest, BoundsClampTheCameraAndAShakeLeavesTheOffsetAsItWas) {
    auto* ship = vq::SceneObject::Create("Ship");
    ship->transform().SetPosition({15, 0, 0});
    auto* f = MakeCamera(ship, false);
    f->useBounds = true;
    Step(2);
    // The ship's x of 15 is cut to the bound of 10.
    EXPECT_EQ(f->transform().position().x, 10.0f);
    f->offset = {0, 4, -7};
    f->ShakeCamera(0.5f, 0.1f);
    Step();
    EXPECT_NE(f->offset, vq::Vector3(0, 4, -7));
    // The shake moves the offset itself but leaves z alone.
    EXPECT_EQ(f->offset.z, -7.0f);
    // Outlasts the 0.5 s shake, after which the offset must be restored exactly.
    StepSeconds(0.6);
    EXPECT_EQ(f->offset, vq::Vector3(0, 4, -7));
}

TEST_F(StagingTest, WithoutAShipTheCameraComplainsAndStaysPut) {
    vq::LogCapture cap;
    auto* cam = vq::SceneObject::Create("Camera");
    cam->transform().SetPosition({1, 2, 3});
    cam->AddComponent<CameraFollow>();
    Step(3);
    EXPECT_TRUE(cap.Contains("No player assigned to camera follow script!"));
    EXPECT_EQ(cam->transform().position(), vq::Vector3(1, 2, 3));
}

TEST_F(StagingTest, TheChaserClosesInWithinASecondAndFallsBack) {
    auto* rig = vq::SceneObject::Create("Rig");
    // A distant parent keeps local and world z apart, so the checks below prove the chaser moves
    // in local space.
    rig->transform().SetPosition({0, 0, 100});
    auto* chaserObj = vq::SceneObject::Create("Chaser", rig);
    chaserObj->transform().SetLocalPosition({1, 2, 0});
    auto* c = chaserObj->AddComponent<ChaseController>();
    Step();
    EXPECT_EQ(chaserObj->transform().localPosition(), vq::Vector3(1, 2, -12));
    c->StartChase();
    StepSeconds(0.5);
    float mid = chaserObj->transform().localPosition().z;
    EXPECT_GT(mid, -12.0f);
    EXPECT_LT(mid, -2.0f);
    // Brings the total to 1.1 s, just past the one-second approach from -12 to -2.
    StepSeconds(0.6);
    EXPECT_EQ(chaserObj->transform().localPosition(), vq::Vector3(1, 2, -2));
    // Falling back midway starts from where the chaser is.
    c->StopChase();
    StepSeconds(1.1);
    EXPECT_EQ(chaserObj->transform().localPosition().z, -12.0f);
}

TEST_F(StagingTest, TheMenuShipFliesAndTurnsOnlyInTheMenu) {
    auto* ship = vq::SceneObject::Create("MenuShip");
    auto* mover = ship->AddComponent<MenuSpacecraftMover>();
    (void)mover;
    Step(12);
    EXPECT_EQ(ship->transform().position().z, 0.0f);  // no run manager: stays still

    auto* gmo = vq::SceneObject::Create("GameManager");
    auto* gm = gmo->AddComponent<GameManager>();
    // The replacement ship is created once a GameManager exists, so its mover starts with one
    // present.
    vq::DestroyImmediate(ship);
    ship = vq::SceneObject::Create("MenuShip");
    ship->AddComponent<MenuSpacecraftMover>();
    Step();
    vq::Vector3 p0 = ship->transform().position();
    StepSeconds(1.0);
    EXPECT_NEAR(ship->transform().position().z - p0.z, 10.0f, 0.1f);
    // Absolute yaw rather than a difference from a baseline, so the tolerance also absorbs the
    // turn made in the earlier step.
    EXPECT_NEAR(ship->transform().eulerAngles().y, 30.0f, 0.5f);
    gm->isInMenu = false;
    vq::Vector3 p1 = ship->transform().position();
    StepSeconds(0.5);
    EXPECT_EQ(ship->transform().position(), p1);
}
