/*
 * Feeds raw events into the static Input class and reads back what a game would see. Feed calls
 * queue events between frames, BeginFrame turns them into the state of the next frame, and the
 * getters report that state until the following BeginFrame. A test must therefore call BeginFrame
 * after feeding and before checking. Input and Screen are static, so the fixture puts them in a
 * known state around each test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "platform/core/Screen.h"
#include "platform/input/Input.h"

using namespace vq;

namespace {
class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        Input::Reset();
        // The swipe test depends on this size: its expected start, (270, 480), is half of 540 by
        // 960. TearDown leaves these values in place.
        Screen::width = 540;
        Screen::height = 960;
    }
    void TearDown() override { Input::Reset(); }
};
}  // namespace

TEST_F(InputTest, KeyIsDownForOneFrameHeldUntilReleased) {
    Input::FeedKey(KeyCode::P, true);
    Input::BeginFrame();
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::P));
    EXPECT_TRUE(Input::GetKey(KeyCode::P));
    // Nothing is fed before this frame, so the down edge expires while the held state carries
    // over.
    Input::BeginFrame();
    EXPECT_FALSE(Input::GetKeyDown(KeyCode::P));
    EXPECT_TRUE(Input::GetKey(KeyCode::P));
    Input::FeedKey(KeyCode::P, false);
    Input::BeginFrame();
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::P));
    EXPECT_FALSE(Input::GetKey(KeyCode::P));
}

TEST_F(InputTest, TapBetweenTwoFramesIsStillSeen) {
    Input::FeedKey(KeyCode::Escape, true);
    // Press and release both arrive before one BeginFrame. The press is reported first and the
    // release waits for the next frame, otherwise a fast tap would cancel itself out.
    Input::FeedKey(KeyCode::Escape, false);
    Input::BeginFrame();
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::Escape));
    Input::BeginFrame();
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::Escape));
    EXPECT_FALSE(Input::GetKey(KeyCode::Escape));
}

TEST_F(InputTest, SwipeIsATouchDragFromTheCentreOverFourFrames) {
    Input::SynthesiseSwipe(SwipeDirection::Up);
    std::vector<Touch> seen;
    // Six frames for five expected touches, so the last pass also covers the frame after the swipe
    // has ended.
    for (int i = 0; i < 6; ++i) {
        Input::BeginFrame();
        if (Input::touchCount() > 0) seen.push_back(Input::GetTouch(0));
    }
    // Must be fatal: front(), back() and the indexing below are undefined on too short a vector.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen.front().phase, TouchPhase::Began);
    EXPECT_EQ(seen.front().position, Vector2(270, 480));
    EXPECT_EQ(seen[2].phase, TouchPhase::Moved);
    EXPECT_EQ(seen.back().phase, TouchPhase::Ended);
    EXPECT_EQ(seen.back().position, Vector2(270, 780));  // y up: an upward swipe adds to y
    // The swipe travels 780 - 480 = 300 in four equal steps after Began, and 300 / 4 = 75.
    EXPECT_FLOAT_EQ(seen[1].deltaPosition.y, 75.0f);
    EXPECT_FALSE(Input::swipeInProgress());
}

TEST_F(InputTest, MouseActsAsTouchZeroAndTouchesGoStationary) {
    Input::FeedMouseButton(0, true, {10, 20});
    Input::BeginFrame();
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    // No event since the last frame, so the held touch turns Stationary.
    Input::BeginFrame();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Stationary);
    Input::FeedMouseMove({30, 20});
    Input::BeginFrame();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
    // The delta is measured from the previous frame's position: (30, 20) - (10, 20) = (20, 0).
    EXPECT_EQ(Input::GetTouch(0).deltaPosition, Vector2(20, 0));
    Input::FeedMouseButton(0, false, {30, 20});
    Input::BeginFrame();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    // An ended touch stays listed for one frame, then is dropped.
    Input::BeginFrame();
    EXPECT_EQ(Input::touchCount(), 0);
}

TEST_F(InputTest, TypedTextLastsOneFrame) {
    Input::FeedText("Zoë");
    Input::BeginFrame();
    EXPECT_EQ(Input::inputString(), "Zoë");
    Input::BeginFrame();
    EXPECT_EQ(Input::inputString(), "");
}

TEST_F(InputTest, KeyNames) {
    EXPECT_EQ(Input::ParseKey("P"), KeyCode::P);
    EXPECT_EQ(Input::ParseKey("Escape"), KeyCode::Escape);
    EXPECT_EQ(Input::ParseKey("Z"), KeyCode::Z);
    EXPECT_EQ(Input::ParseKey("7"), KeyCode::Alpha7);
    // Names are case-sensitive, and one that matches no key gives None.
    EXPECT_EQ(Input::ParseKey("p"), KeyCode::None);
}

TEST_F(InputTest, QuickTapBetweenFramesShowsBeganThenEnded) {
    Input::FeedTouch(3, TouchPhase::Began, {100, 100});
    Input::FeedTouch(3, TouchPhase::Moved, {140, 100});
    // Finger id 3 is read back below at index 0, since GetTouch takes a position in the list, not
    // an id. The move to 140 gets no frame of its own; the second frame shows the end at 200.
    Input::FeedTouch(3, TouchPhase::Ended, {200, 100});
    Input::BeginFrame();
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    Input::BeginFrame();
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    EXPECT_EQ(Input::GetTouch(0).position, Vector2(200, 100));
    Input::BeginFrame();
    EXPECT_EQ(Input::touchCount(), 0);
}

TEST_F(InputTest, AMouseIsPresentFromTheFrameThatSeesItsFirstEvent) {
    // Each kind of mouse event shows the mouse; touches, keys and directions do not.
    const std::vector<std::pair<const char*, std::function<void()>>> mouseEvents{
        {"move", [] { Input::FeedMouseMove({5, 5}); }},
        {"button", [] { Input::FeedMouseButton(1, true, {5, 5}); }},
        {"wheel", [] { Input::FeedScroll(1.0f); }},
    };
    for (const auto& [name, feed] : mouseEvents) {
        SCOPED_TRACE(name);
        // Presence persists once set, so without this reset the second case would fail its first
        // check.
        Input::Reset();
        Input::FeedTouch(0, TouchPhase::Began, {5, 5});
        Input::FeedKey(KeyCode::Space, true);
        Input::FeedDirection(SwipeDirection::Left);
        Input::BeginFrame();
        EXPECT_FALSE(Input::mousePresent());
        feed();
        EXPECT_FALSE(Input::mousePresent()) << "read in a frame, not between frames";
        Input::BeginFrame();
        EXPECT_TRUE(Input::mousePresent());
        Input::BeginFrame();
        EXPECT_TRUE(Input::mousePresent()) << "it stays";
    }
}
