// UI tweens run on the engine's tweens: anchored moves and group fades, in real time while paused.
#include "UiTestSupport.h"
#include "platform/core/Time.h"
#include "platform/tween/Tween.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Image.h"
#include "platform/ui/UiFactory.h"
#include "platform/ui/UiTween.h"

namespace vq::test {
namespace {

class UiTweens : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        Engine::Get().AddModule<TweenModule>();
    }
};

TEST_F(UiTweens, MoveAndFadeReachTheirTargetsWhilePaused) {
    Image* icon = UiFactory::CreateImage("Icon", root, Color::White());
    RectTransform* rt = RectTransform::Of(icon->gameObject());
    auto* group = icon->gameObject()->AddComponent<CanvasGroup>();
    Time::timeScale = 0;  // the pause panel
    UiTween::AnchoredMove(rt, {300, -200}, 0.5f).SetIgnoreTimeScale();
    UiTween::Alpha(group, 0.0f, 0.5f).SetIgnoreTimeScale();
    UiTween::Alpha(icon, 0.25f, 0.5f);  // scaled time: frozen
    Step(15);  // 0.25 s
    EXPECT_NEAR(rt->anchoredPosition.x, 150, 1.0);
    EXPECT_NEAR(group->alpha, 0.5f, 0.01);
    Step(30);
    EXPECT_FLOAT_EQ(rt->anchoredPosition.x, 300);
    EXPECT_FLOAT_EQ(rt->anchoredPosition.y, -200);
    EXPECT_FLOAT_EQ(group->alpha, 0.0f);
    EXPECT_FLOAT_EQ(icon->color.a, 1.0f);
    // Destroying the element ends its tweens quietly.
    UiTween::Scale(rt, {2, 2, 1}, 1.0f).SetIgnoreTimeScale();
    Destroy(icon->gameObject());
    Step(3);
    EXPECT_EQ(Tween::IsTweening(rt), false);
}

}  // namespace
}  // namespace vq::test
