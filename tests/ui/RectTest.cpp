// Rectangle maths: anchors, pivot, sizes, canvas scaling, the Transform's extras, and conversions
// between screen points and local points.
#include <cmath>

#include "UiTestSupport.h"
#include "platform/core/Mathf.h"
#include "platform/ui/UiFactory.h"

namespace vq::test {
namespace {

// One row of the table below. The first five values go to Set in this order and the last is the
// rectangle that must come out. Rows are brace-initialised by position, so swapping two Vector2
// fields would still compile and quietly change what each row tests.
struct RectCase {
    const char* what;
    Vector2 anchorMin, anchorMax, pivot, pos, size;
    Rect expectScreen;  // screen pixels on a 1080 × 1920 screen (scale 1)
};

class RectMath : public UiFixture {};

TEST_F(RectMath, AnchorsPivotAndSizeGiveTheExpectedScreenRectangle) {
    // The size is added to the span between the anchors. In the full stretch row the span is 1080
    // × 1920, so -100 and -200 leave 980 × 1720, and the centred pivot splits the margins into 50
    // and 100. In the top strip the vertical span is 0, so the height is 90; the pivot is the top
    // edge at 1920 - 30 = 1890, which puts the bottom at 1800.
    const RectCase cases[] = {
        {"centred fixed size", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {200, 100}, {440, 910, 200, 100}},
        {"bottom-left corner", {0, 0}, {0, 0}, {0, 0}, {10, 20}, {100, 50}, {10, 20, 100, 50}},
        {"full stretch with margins", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-100, -200}, {50, 100, 980, 1720}},
        {"top strip (a list row)", {0, 1}, {1, 1}, {0.5f, 1}, {0, -30}, {0, 90}, {0, 1800, 1080, 90}},
        {"top-right badge", {1, 1}, {1, 1}, {1, 1}, {-20, -20}, {100, 100}, {960, 1800, 100, 100}},
        {"pivot off-centre moves the box", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 1}, {0, 0}, {200, 100}, {540, 860, 200, 100}},
        {"partial stretch, horizontal", {0.25f, 0.5f}, {0.75f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {0, 60}, {270, 930, 540, 60}},
    };
    for (const auto& c : cases) {
        // Rectangles from earlier rows stay under root, so a row also relies on its siblings not
        // moving it.
        auto* rt = UiFactory::CreateRect(c.what, root);
        rt->Set(c.anchorMin, c.anchorMax, c.pivot, c.pos, c.size);
        const Rect r = rt->screenRect();
        EXPECT_NEAR(r.x, c.expectScreen.x, 1e-3) << c.what;
        EXPECT_NEAR(r.y, c.expectScreen.y, 1e-3) << c.what;
        EXPECT_NEAR(r.width, c.expectScreen.width, 1e-3) << c.what;
        EXPECT_NEAR(r.height, c.expectScreen.height, 1e-3) << c.what;
        // The local rectangle is relative to the pivot and has the same size.
        EXPECT_NEAR(rt->rect().x, -c.pivot.x * c.expectScreen.width, 1e-3) << c.what;
        EXPECT_NEAR(rt->rect().height, c.expectScreen.height, 1e-3) << c.what;
    }
}

TEST_F(RectMath, NestedChildIsPlacedInsideItsParent) {
    auto* parent = UiFactory::CreateRect("Parent", root);
    parent->Set({0, 0}, {0, 0}, {0, 0}, {100, 200}, {400, 300});
    auto* child = UiFactory::CreateRect("Child", parent->gameObject());
    // The arguments are the left, bottom, right and top margins. The parent covers x 100…500 and y
    // 200…500, so the child covers x 110…470 and y 220…460.
    child->Stretch(10, 20, 30, 40);
    const auto corners = child->GetWorldCorners();
    // bottom-left, top-left, top-right, bottom-right
    EXPECT_NEAR(corners[0].x, 110, 1e-3);
    EXPECT_NEAR(corners[0].y, 220, 1e-3);
    EXPECT_NEAR(corners[1].y, 460, 1e-3);
    EXPECT_NEAR(corners[2].x, 470, 1e-3);
    EXPECT_NEAR(corners[3].y, 220, 1e-3);
    // The child is 240 high before this call. The argument is the final height, not a change added
    // to it.
    child->SetSizeWithCurrentAnchors(RectAxis::Vertical, 100);
    EXPECT_NEAR(child->rect().height, 100, 1e-3);
}

TEST_F(RectMath, SafeAreaAnchorsOfATallPhoneCoverTheSafePixels) {
    Screen::width = 1080;
    Screen::height = 2400;
    Screen::safeInsetBottom = 80;
    Screen::safeInsetTop = 80;
    const Rect safe = Screen::safeArea();
    EXPECT_EQ(safe, Rect(0, 80, 1080, 2240));
    auto* panel = UiFactory::CreateRect("SafePanel", root);
    // Anchors are fractions of the parent, and root covers the whole screen, so dividing by the
    // screen size gives the same pixels at any canvas scale. With zero position and size the panel
    // is exactly the anchored span: 80 / 2400 up to 2320 / 2400.
    panel->Set({safe.x / 1080.0f, safe.y / 2400.0f}, {safe.xMax() / 1080.0f, safe.yMax() / 2400.0f}, {0.5f, 0.5f}, {0, 0},
               {0, 0});
    EXPECT_FLOAT_EQ(panel->anchorMin.y, 80.0f / 2400.0f);
    EXPECT_FLOAT_EQ(panel->anchorMax.y, 2320.0f / 2400.0f);
    const Rect r = panel->screenRect();
    EXPECT_NEAR(r.y, 80, 1e-2);
    EXPECT_NEAR(r.yMax(), 2320, 1e-2);
    EXPECT_NEAR(r.width, 1080, 1e-2);
}

TEST_F(RectMath, CanvasScaleFollowsTheMatchSetting) {
    // The expected scales compare the screen with 1080 × 1920. At 1280 × 720 the width ratio is
    // about 1.185 and the height ratio 0.375. Match 0 takes the width and 1 the height, while 0.5
    // gives their geometric mean, about 0.667, not the plain average of 0.78. Expand takes the
    // smaller ratio and Shrink the larger.
    struct Case {
        int w, h;
        ScreenMatchMode mode;
        float match, expect;
    } cases[] = {
        {1080, 1920, ScreenMatchMode::MatchWidthOrHeight, 0.5f, 1.0f},
        {540, 960, ScreenMatchMode::MatchWidthOrHeight, 0.5f, 0.5f},
        {1280, 720, ScreenMatchMode::MatchWidthOrHeight, 0.0f, 1280.0f / 1080.0f},
        {1280, 720, ScreenMatchMode::MatchWidthOrHeight, 1.0f, 0.375f},
        {1280, 720, ScreenMatchMode::MatchWidthOrHeight, 0.5f, std::sqrt(1280.0f / 1080.0f * 0.375f)},
        {1280, 720, ScreenMatchMode::Expand, 0.5f, 0.375f},
        {1280, 720, ScreenMatchMode::Shrink, 0.5f, 1280.0f / 1080.0f},
    };
    for (const auto& c : cases) {
        // No frame runs between these assignments and the checks, so the scale and the root
        // rectangle must follow the new values at once.
        Screen::width = c.w;
        Screen::height = c.h;
        canvas->screenMatchMode = c.mode;
        canvas->matchWidthOrHeight = c.match;
        EXPECT_NEAR(canvas->scaleFactor(), c.expect, 1e-4) << c.w << "x" << c.h << " match " << c.match;
        // The canvas rectangle always covers the screen.
        const Rect r = RectTransform::Of(root)->screenRect();
        EXPECT_NEAR(r.width, static_cast<float>(c.w), 1e-2);
        EXPECT_NEAR(r.height, static_cast<float>(c.h), 1e-2);
    }
}

TEST_F(RectMath, TransformScaleAndRotationApplyAboutThePivot) {
    auto* rt = UiFactory::CreateRect("Icon", root);
    rt->Set({0, 0}, {0, 0}, {0.5f, 0.5f}, {300, 400}, {100, 50});
    // The pivot stays at (300, 400) while the width doubles from 100 to 200, so the left edge
    // moves from 250 to 300 - 100 = 200.
    rt->transform().SetLocalScale({2, 2, 1});
    Rect r = rt->screenRect();
    EXPECT_NEAR(r.x, 200, 1e-3);
    EXPECT_NEAR(r.width, 200, 1e-3);
    EXPECT_NEAR(r.height, 100, 1e-3);
    // The scale goes back to 1 first, so that the next sizes show the rotation alone: a quarter
    // turn swaps 100 × 50 into 50 × 100 around the same centre.
    rt->transform().SetLocalScale({1, 1, 1});
    rt->transform().SetLocalEulerAngles({0, 0, 90});
    r = rt->screenRect();
    EXPECT_NEAR(r.width, 50, 1e-2);
    EXPECT_NEAR(r.height, 100, 1e-2);
    EXPECT_NEAR(r.center().x, 300, 1e-2);
    EXPECT_NEAR(r.center().y, 400, 1e-2);
    // The Transform's local position is an extra offset on top of anchoredPosition.
    rt->transform().SetLocalEulerAngles({0, 0, 0});
    rt->transform().SetLocalPosition({5, -7, 0});
    EXPECT_NEAR(rt->screenRect().center().x, 305, 1e-3);
    EXPECT_NEAR(rt->screenRect().center().y, 393, 1e-3);
}

TEST_F(RectMath, ScreenPointsConvertToLocalPointsAndBack) {
    Screen::width = 540;
    Screen::height = 960;  // canvas scale 0.5
    auto* rt = UiFactory::CreateRect("Turned", root);
    rt->Set({0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {100, -50}, {300, 200});
    rt->transform().SetLocalEulerAngles({0, 0, 30});
    rt->transform().SetLocalScale({1.5f, 1.5f, 1});
    // Local points are measured from the pivot, here the centre, so the 300 × 200 box runs from
    // -150 to 150 and from -100 to 100. The second point is its top-right corner.
    const Vector2 locals[] = {{0, 0}, {150, 100}, {-120, 40}};
    for (Vector2 l : locals) {
        const Vector2 screen = rt->localToScreen().Apply(l);
        Vector2 back;
        ASSERT_TRUE(RectTransform::ScreenPointToLocalPointInRectangle(rt, screen, back));
        EXPECT_NEAR(back.x, l.x, 1e-2);
        EXPECT_NEAR(back.y, l.y, 1e-2);
    }
    // Both points are given in local units and then turned and scaled to the screen. The half
    // width is 150, so x = 140 is inside and x = 160 outside.
    EXPECT_TRUE(RectTransform::RectangleContainsScreenPoint(rt, rt->localToScreen().Apply({140, 90})));
    EXPECT_FALSE(RectTransform::RectangleContainsScreenPoint(rt, rt->localToScreen().Apply({160, 90})));
    // A zero-scale element has no local space.
    rt->transform().SetLocalScale({0, 0, 1});
    Vector2 out;
    // At zero scale every local point lands on the same screen point, so there is nothing to
    // invert. The failure comes back as the return value, which callers must check before they use
    // the output.
    EXPECT_FALSE(RectTransform::ScreenPointToLocalPointInRectangle(rt, {10, 10}, out));
}

TEST_F(RectMath, ScreenPointOnTheCanvasPlacesAnIconThere) {
    // The fly-to-counter path: a screen point → the canvas's local point → an icon's anchored position.
    Screen::width = 540;
    Screen::height = 960;
    const Vector2 screenPoint{400, 700};
    Vector2 local;
    ASSERT_TRUE(RectTransform::ScreenPointToLocalPointInRectangle(RectTransform::Of(root), screenPoint, local));
    EXPECT_NEAR(local.x, (400 - 270) / 0.5f, 1e-3);  // canvas origin is the screen centre
    auto* icon = UiFactory::CreateRect("Icon", root);
    // The local point can serve as the anchored position because both are measured from the canvas
    // centre. Here it is (260, 440), and at scale 0.5 that leads back to 270 + 130 = 400 and 480 +
    // 220 = 700. An icon anchored to a corner would need an offset.
    icon->SetAnchoredPosition(local);
    EXPECT_NEAR(Centre(icon->gameObject()).x, 400, 1e-3);
    EXPECT_NEAR(Centre(icon->gameObject()).y, 700, 1e-3);
}

}  // namespace
}  // namespace vq::test

#include "platform/ui/Ui.h"

namespace vq::test {
namespace {

TEST_F(RectMath, SafeAreaOptionSetsTheInsets) {
    // The screen size has to be set before the option is applied: the top inset comes from it,
    // 2400 - 80 - 2240 = 80.
    Screen::width = 1080;
    Screen::height = 2400;
    std::string error;
    ASSERT_TRUE(ApplySafeAreaOption("0,80,1080,2240", &error)) << error;
    EXPECT_EQ(Screen::safeArea(), Rect(0, 80, 1080, 2240));
    EXPECT_FLOAT_EQ(Screen::safeInsetTop, 80);
    // In order: too few numbers, no numbers, too many, a width of 2000 on a 1080 screen, empty
    // text, and an empty field between commas.
    for (const char* bad : {"0,80,1080", "a,b,c,d", "0,80,1080,2240,5", "0,80,2000,2240", "", "0,,10,10"}) {
        EXPECT_FALSE(ApplySafeAreaOption(bad, &error)) << bad;
        EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(Screen::safeArea(), Rect(0, 80, 1080, 2240)) << "a rejected option changes nothing";
}

}  // namespace
}  // namespace vq::test
