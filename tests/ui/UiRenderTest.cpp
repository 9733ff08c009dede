// The demo screen drawn by the real GL renderer offscreen: the play button has its colour and the
// labels put light pixels on the screen.
#include <cstdlib>

#include "UiTestSupport.h"
#include "platform/backend/sdl/Desktop.h"
#include "platform/ui/Button.h"
#include "app/UiDemo.h"

namespace vq::test {
namespace {

class UiPixels : public UiFixture {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        UiFixture::SetUp();
        Screen::width = 540;
        Screen::height = 960;
        BuildUiDemo();
        Step(2);
    }
    void TearDown() override {
        ShutdownOffscreenRenderer();
        UiFixture::TearDown();
    }
    // RGBA at screen (x, y), origin bottom-left.
    std::array<int, 4> At(const std::vector<std::uint8_t>& px, int x, int y) {
        const std::size_t i = (static_cast<std::size_t>(960 - 1 - y) * 540 + static_cast<std::size_t>(x)) * 4;
        return {px[i], px[i + 1], px[i + 2], px[i + 3]};
    }
    int LightPixels(const std::vector<std::uint8_t>& px, const Rect& r) {
        int n = 0;
        for (int y = static_cast<int>(r.y); y < static_cast<int>(r.yMax()); ++y)
            for (int x = static_cast<int>(r.x); x < static_cast<int>(r.xMax()); ++x) {
                const auto c = At(px, x, y);
                n += c[0] > 200 && c[1] > 200 && c[2] > 200;
            }
        return n;
    }
};

TEST_F(UiPixels, ButtonColourAndLabelsShow) {
    std::vector<std::uint8_t> px;
    std::string error;
    ASSERT_TRUE(RenderToPixels(540, 960, px, &error)) << error;
    ASSERT_EQ(px.size(), 540u * 960u * 4u);
    SceneObject* play = SceneObject::Find("PlayButton");
    const Rect box = RectTransform::Of(play)->screenRect();
    // Left of the caption, inside the rounded corners: the button's own blue (0.2, 0.5, 0.95).
    const auto c = At(px, static_cast<int>(box.x + 30), static_cast<int>(box.center().y));
    EXPECT_NEAR(c[0], 51, 3);
    EXPECT_NEAR(c[1], 128, 3);
    EXPECT_NEAR(c[2], 242, 3);
    // The caption "PLAY" is white on the button; the title is white on the panel.
    EXPECT_GT(LightPixels(px, box), 300);
    const Rect title = RectTransform::Of(SceneObject::Find("Title"))->screenRect();
    EXPECT_GT(LightPixels(px, title), 500);
    // A disabled button is drawn in its disabled tint: the blue gets darker and see-through.
    play->GetComponent<Button>()->interactable = false;
    ASSERT_TRUE(RenderToPixels(540, 960, px, &error)) << error;
    const auto d = At(px, static_cast<int>(box.x + 30), static_cast<int>(box.center().y));
    EXPECT_LT(d[2], 200);
}

}  // namespace
}  // namespace vq::test
