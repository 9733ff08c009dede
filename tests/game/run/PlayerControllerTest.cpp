/*
 * Flies a single ship through swipes, touches and arrow keys and checks its lane, roll, jump and
 * position. MakeShip places the ship and runs one frame, so the controller has started before a
 * test feeds anything. Input is queued first and read by the next stepped frame, and movement then
 * follows from the 120 frames a second. Lanes count 0, 1, 2 from left to right, with the start in
 * lane 1 and the right lane at x = 4.
 */
#include "tests/game/GameTestSupport.h"
#include "game/run/PlayerController.h"

using namespace gametest;

namespace {
// Plain pointers into the current scene. A test that resets the engine has to make a new ship
// instead of using an old one.
struct Ship {
    vq::SceneObject* obj;
    PlayerController* pc;
};
}  // namespace

class PlayerControllerTest : public World {
protected:
    Ship MakeShip(float x = 0.0f) {
        auto* o = vq::SceneObject::Create("PlayerShip");
        o->tag = "Player";
        // The height of 2 is deliberately off the ground, so that a later y of 0 proves start-up
        // has put the ship down.
        o->transform().SetPosition({x, 2.0f, 0.0f});
        auto* pc = o->AddComponent<PlayerController>();
        Step();
        return {o, pc};
    }
};

TEST_F(PlayerControllerTest, StartPutsTheShipOnTheGroundAndMovesItForward) {
    auto s = MakeShip();
    EXPECT_EQ(PlayerController::Instance.Get(), s.pc);
    StepSeconds(1.0);
    // The default speed covers 10 units in a second. The tolerance of 0.1 is a little more than
    // one frame's travel, 10 / 120 or about 0.083.
    EXPECT_NEAR(s.obj->transform().position().z, 10.0f, 0.1f);
    EXPECT_EQ(s.obj->transform().position().y, 0.0f);
}

// A swipe counts from a length of 50. Angles from 45 to 135 degrees inclusive are up, above 135 to
// 225 are left, between 225 and 315 are down, and the rest are right. The four diagonal cases sit
// exactly on those borders, and (-60, 10), at about 170 degrees, lies well inside left.
TEST_F(PlayerControllerTest, SwipesAreClassifiedByLengthAndAngle) {
    struct Case {
        float dx, dy;
        const char* line;  // nullptr: no swipe
        int lane;
        bool jumping;
    };
    const Case cases[] = {
        {49, 0, nullptr, 1, false},
        {50, 0, "Swipe Right detected!", 2, false},
        {100, 100, "Swipe Up detected!", 1, true},     // exactly 45 degrees
        {-100, 100, "Swipe Up detected!", 1, true},    // exactly 135 degrees
        {-100, -100, "Swipe Left detected!", 0, false},  // exactly 225 degrees
        {100, -100, "Swipe Right detected!", 2, false},  // exactly 315 degrees
        {0, -80, "Swipe Down detected!", 1, false},
        {-60, 10, "Swipe Left detected!", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        // Each case needs a fresh ship in lane 1, and the input state is reset separately from the
        // engine so that no touch carries over.
        vq::Engine::Get().Reset();
        vq::Input::Reset();
        vq::InstallInput();
        auto s = MakeShip();
        vq::LogCapture cap;
        SwipeBy(c.dx, c.dy);
        int swipeLines = 0;
        // Each matching message adds one, so a swipe reported twice fails as surely as one not
        // reported at all.
        for (auto& m : cap.Messages()) swipeLines += m.starts_with("Swipe ");
        EXPECT_EQ(swipeLines, c.line ? 1 : 0);
        if (c.line) {
            EXPECT_TRUE(cap.Contains(c.line));
        }
        EXPECT_EQ(s.pc->GetCurrentLane(), c.lane);
        EXPECT_EQ(s.pc->IsJumping(), c.jumping);
    }
}

TEST_F(PlayerControllerTest, ATouchEndingWithoutABeginningIsIgnored) {
    auto s = MakeShip();
    vq::Input::FeedTouch(0, vq::TouchPhase::Began, {100, 100});
    Step();
    vq::Input::FeedTouch(0, vq::TouchPhase::Canceled, {100, 100});
    Step();
    // The touch ends 300 to the right of where it began, which would be a clear right swipe if the
    // cancelled start were still remembered.
    vq::Input::FeedTouch(0, vq::TouchPhase::Ended, {400, 100});
    Step();
    EXPECT_EQ(s.pc->GetCurrentLane(), 1);
}

TEST_F(PlayerControllerTest, LaneChangesStopAtTheOuterLanesAndRollOnce) {
    auto s = MakeShip();
    SwipeBy(200, 0);
    EXPECT_EQ(s.pc->GetCurrentLane(), 2);
    EXPECT_TRUE(s.pc->IsRolling());
    StepSeconds(1.0);
    EXPECT_FALSE(s.pc->IsRolling());
    // Each frame leaves 11/12 of the gap, so after 120 frames the gap of 4 has shrunk to about
    // 0.0001, well within the tolerance.
    EXPECT_NEAR(s.obj->transform().position().x, 4.0f, 0.01f);
    // Back at zero after the roll to -360.
    EXPECT_EQ(s.pc->GetCurrentRollAngle(), 0.0f);

    // A right swipe in the right lane changes nothing but the target, and starts no roll.
    SwipeBy(200, 0);
    EXPECT_EQ(s.pc->GetCurrentLane(), 2);
    EXPECT_FALSE(s.pc->IsRolling());
    // The target is still the right lane's x, so the outer lane holds and the ship does not drift
    // past it.
    EXPECT_EQ(s.pc->GetTargetX(), 4.0f);
}

TEST_F(PlayerControllerTest, TwoQuickSwipesCrossTwoLanesWithOneRoll) {
    auto s = MakeShip(-4.0f);
    SwipeBy(-200, 0);
    StepSeconds(1.0);
    // The ship must really be in the left lane first, or the two right swipes would not have two
    // lanes to cross.
    ASSERT_EQ(s.pc->GetCurrentLane(), 0);
    SwipeBy(200, 0);
    // The angle is read while the first roll is running. It is below zero because a move to the
    // right rolls towards -360.
    float rollAfterFirst = s.pc->GetCurrentRollAngle();
    SwipeBy(200, 0);
    EXPECT_EQ(s.pc->GetCurrentLane(), 2);
    EXPECT_TRUE(s.pc->IsRolling());
    StepSeconds(0.3);
    // One roll of -360 is under way; the second swipe did not add another.
    StepSeconds(0.3);
    EXPECT_FALSE(s.pc->IsRolling());
    EXPECT_LT(rollAfterFirst, 0.0f);
    EXPECT_EQ(s.pc->GetCurrentRollAngle(), 0.0f);
    StepSeconds(1.0);
    EXPECT_NEAR(s.obj->transform().position().x, 4.0f, 0.01f);
}

// The share is 10 times the frame time, 10 / 120 or one twelfth, so a gap of 3.6 shrinks to 3.3 in
// one frame. The ship therefore moves fast at first and slows as it nears the lane.
TEST_F(PlayerControllerTest, LaneApproachClosesAShareOfTheGapEachFrame) {
    auto s = MakeShip();
    SwipeBy(200, 0);  // the frame that reads the swipe already moved a share
    float x0 = s.obj->transform().position().x;
    Step();
    float x1 = s.obj->transform().position().x;
    EXPECT_NEAR(4.0f - x1, (4.0f - x0) * (1.0f - 10.0f / 120.0f), 1e-4f);
}

TEST_F(PlayerControllerTest, AJumpLastsOneSecondAndPeaksAtHalfTime) {
    auto s = MakeShip();
    s.pc->Jump();
    float peak = 0.0f, peakTime = 0.0f, t = 0.0f;
    int frames = 0;
    // The limit of 400 frames, over three seconds, makes a jump that never ends fail the checks
    // below instead of hanging.
    while (s.pc->IsJumping() && frames < 400) {
        Step();
        ++frames;
        t += static_cast<float>(kFrame);
        float y = s.obj->transform().position().y;
        // Only a strictly greater height replaces the peak, so of equal heights the first one
        // gives the time.
        if (y > peak) peak = y, peakTime = t;
        // A swipe up during the jump is ignored (the timer is not restarted).
        if (frames == 30) s.pc->Jump();
    }
    // Had the second call at frame 30 restarted the timer, the jump would have lasted about 150
    // frames, or 1.25 s, far outside the two frames allowed.
    EXPECT_NEAR(frames / 120.0f, 1.0f, 2.0f / 120.0f);
    EXPECT_NEAR(peak, 5.0f, 0.01f);
    // The peak is expected one frame after the half second and may be off by one and a half
    // frames, which allows about 0.496 to 0.521 s.
    EXPECT_NEAR(peakTime, 0.5f + 1.0f / 120.0f, 1.5f / 120.0f);
    StepSeconds(0.05);
    EXPECT_EQ(s.obj->transform().position().y, 0.0f);
}

// Input sets the lane, the target and the jump state even while time stands still. Movement is
// scaled by the frame time, which is 0 here, so the position and the jump timer stay exactly as
// they were.
TEST_F(PlayerControllerTest, NothingMovesAtTimeScaleZeroButSwipesAreRead) {
    auto s = MakeShip();
    vq::Time::timeScale = 0.0f;
    vq::Vector3 before = s.obj->transform().position();
    SwipeBy(200, 0);
    SwipeBy(0, 200);
    Step(10);
    EXPECT_EQ(s.obj->transform().position(), before);
    EXPECT_EQ(s.pc->GetCurrentLane(), 2);
    EXPECT_EQ(s.pc->GetTargetX(), 4.0f);
    EXPECT_TRUE(s.pc->IsJumping());
    EXPECT_EQ(s.pc->GetJumpTimer(), 0.0f);
}

TEST_F(PlayerControllerTest, ADisabledControllerNeitherMovesNorReadsInput) {
    auto s = MakeShip();
    s.pc->SetEnabled(false);
    vq::Vector3 before = s.obj->transform().position();
    SwipeBy(200, 0);
    // The extra frames make sure that the swipe was not merely put off until a later frame.
    Step(10);
    EXPECT_EQ(s.obj->transform().position(), before);
    EXPECT_EQ(s.pc->GetCurrentLane(), 1);
}

TEST_F(PlayerControllerTest, ArrowKeysMoveOnTheirFrameAndEveryPressCounts) {
    struct Case {
        const char* what;
        std::vector<vq::KeyCode> presses;  // one press (down, up) every `gapFrames` frames
        // At 120 frames a second 7 frames are about 58 ms. A gap of 0 feeds all presses before a
        // single frame, which tests that they are counted and not merged into one.
        int gapFrames;
        int lane;
        bool jumping;
    };
    using K = vq::KeyCode;
    const Case cases[] = {
        {"right then left, 60 ms apart", {K::RightArrow, K::LeftArrow}, 7, 1, false},
        {"left, left 60 ms apart", {K::LeftArrow, K::LeftArrow}, 7, 0, false},
        {"two lefts between two frames", {K::LeftArrow, K::LeftArrow}, 0, 0, false},
        {"four quick rights stop at the edge", {K::RightArrow, K::RightArrow, K::RightArrow, K::RightArrow}, 2, 2, false},
        {"up jumps", {K::UpArrow}, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vq::Engine::Get().Reset();
        vq::Input::Reset();
        vq::InstallInput();
        auto s = MakeShip();
        for (vq::KeyCode k : c.presses) {
            vq::Input::FeedKey(k, true);
            // Down and up are fed together, so the key is already released when the frame reads
            // it. The press has to count even though the key is no longer held.
            vq::Input::FeedKey(k, false);
            if (c.gapFrames == 0) continue;
            Step();
            for (int f = 1; f < c.gapFrames; ++f) Step();
        }
        // With no gap the loop ran no frame at all, so this one reads all the presses together.
        if (c.gapFrames == 0) Step();
        EXPECT_EQ(s.pc->GetCurrentLane(), c.lane);
        EXPECT_EQ(s.pc->IsJumping(), c.jumping);
    }
    // One press changes the lane on the very frame it is seen.
    vq::Engine::Get().Reset();
    vq::Input::Reset();
    vq::InstallInput();
    auto s = MakeShip();
    // No release is fed here, so the lane change must come from the press itself.
    vq::Input::FeedKey(K::LeftArrow, true);
    Step();
    EXPECT_EQ(s.pc->GetCurrentLane(), 0);
}
