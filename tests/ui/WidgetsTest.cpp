// Sliders, switches, the input field and the scrolling list, driven through the pointer and keys.
#include "UiTestSupport.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UiFactory.h"
#include "platform/ui/UiModule.h"
#include "platform/ui/VerticalLayoutGroup.h"

namespace vq::test {
namespace {

class Widgets : public UiFixture {};

TEST_F(Widgets, SliderFollowsPressAndDragAndNotifies) {
    Slider* s = UiFactory::CreateSlider("Volume", root, {600, 60});  // centred: x 240…840
    std::vector<float> seen;
    s->onValueChanged.AddListener([&seen](float v) { seen.push_back(v); });
    Step();
    // The handle slides over the track inset by half the handle (30 px each side): 270…810.
    const float left = 270, width = 540;
    Press({left + width * 0.25f, 960});
    EXPECT_NEAR(s->value(), 0.25f, 1e-3);
    MoveTo({left + width * 0.75f, 975});
    EXPECT_NEAR(s->value(), 0.75f, 1e-3);
    MoveTo({2000, 975});  // beyond the end: clamped
    EXPECT_FLOAT_EQ(s->value(), 1.0f);
    Release({2000, 975});
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_NEAR(seen[0], 0.25f, 1e-3);
    // The fill and the handle follow the value.
    EXPECT_FLOAT_EQ(s->fillRect->anchorMax.x, 1.0f);
    EXPECT_FLOAT_EQ(s->handleRect->anchorMin.x, 1.0f);
}

TEST_F(Widgets, SliderSetFromCodeNotifiesUnlessAskedNotTo) {
    Slider* s = UiFactory::CreateSlider("Music", root);
    int calls = 0;
    float last = -1;
    s->onValueChanged.AddListener([&](float v) { ++calls, last = v; });
    s->SetValue(0.35f);
    EXPECT_EQ(calls, 1);
    EXPECT_FLOAT_EQ(last, 0.35f);
    s->SetValue(0.35f);  // unchanged: no notification
    EXPECT_EQ(calls, 1);
    s->SetValueWithoutNotify(0.8f);
    EXPECT_EQ(calls, 1);
    EXPECT_FLOAT_EQ(s->value(), 0.8f);
    s->SetValue(7.0f);  // clamped to max
    EXPECT_FLOAT_EQ(last, 1.0f);
    s->minValue = 0, s->maxValue = 10, s->wholeNumbers = true;
    s->SetValue(3.4f);
    EXPECT_FLOAT_EQ(s->value(), 3.0f);
    // A locked slider ignores the pointer.
    s->interactable = false;
    Step();
    Press({300, 960});
    Release({300, 960});
    EXPECT_FLOAT_EQ(s->value(), 3.0f);
}

TEST_F(Widgets, ToggleFlipsOnClickAndShowsItsCheckMark) {
    Toggle* t = UiFactory::CreateToggle("Music", root, "Music");
    std::vector<bool> seen;
    t->onValueChanged.AddListener([&seen](bool on) { seen.push_back(on); });
    Step();
    ASSERT_TRUE(t->isOn());
    const Vector2 box = Centre(t->gameObject()->transform().Find("Background")->gameObject());
    Click(box);
    EXPECT_FALSE(t->isOn());
    EXPECT_FALSE(t->graphic->enabled());
    Click(box);
    EXPECT_TRUE(t->isOn());
    EXPECT_TRUE(t->graphic->enabled());
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
    t->SetIsOn(true);  // no change, no call
    t->SetIsOnWithoutNotify(false);
    t->SetIsOn(true);
    EXPECT_EQ(seen, (std::vector<bool>{false, true, true}));
}

TEST_F(Widgets, InputFieldTypesWithinItsLimitAndEndsOnReturn) {
    InputField* f = UiFactory::CreateInputField("Name", root, "Player name");
    f->characterLimit = 8;
    std::vector<std::string> changes, ends;
    f->onValueChanged.AddListener([&](const std::string& s) { changes.push_back(s); });
    f->onEndEdit.AddListener([&](const std::string& s) { ends.push_back(s); });
    Step();
    Input::FeedText("ignored");  // not focused yet
    Step();
    EXPECT_EQ(f->text(), "");
    Click(Centre(f->gameObject()));
    ASSERT_TRUE(f->isFocused());
    Input::FeedText("Zo\xC3\xAB");  // "Zoë"
    Step();
    EXPECT_EQ(f->text(), "Zo\xC3\xAB");
    EXPECT_EQ(f->textComponent->text, "Zo\xC3\xAB");
    EXPECT_FALSE(f->placeholder->enabled());
    Input::FeedText("-Pilot-42");  // only five more fit
    Step();
    EXPECT_EQ(f->text(), "Zo\xC3\xAB-Pilo");
    Input::FeedKey(KeyCode::Backspace, true);
    Step();
    Input::FeedKey(KeyCode::Backspace, false);
    Step();
    EXPECT_EQ(f->text(), "Zo\xC3\xAB-Pil");
    for (int i = 0; i < 6; ++i) {  // whole code points go: "ë" is two bytes
        Input::FeedKey(KeyCode::Backspace, true);
        Step();
        Input::FeedKey(KeyCode::Backspace, false);
        Step();
    }
    EXPECT_EQ(f->text(), "Z");
    Input::FeedText("ed");
    Input::FeedKey(KeyCode::Return, true);
    Step();
    EXPECT_FALSE(f->isFocused());
    EXPECT_EQ(ends, (std::vector<std::string>{"Zed"}));
    EXPECT_EQ(changes.back(), "Zed");
    Input::FeedText("x");  // typing after the end goes nowhere
    Step();
    EXPECT_EQ(f->text(), "Zed");
    // Setting from code applies the limit and notifies; pressing elsewhere ends an edit.
    f->SetText("ABCDEFGHIJK");
    EXPECT_EQ(f->text(), "ABCDEFGH");
    EXPECT_EQ(changes.back(), "ABCDEFGH");
    Click(Centre(f->gameObject()));
    ASSERT_TRUE(f->isFocused());
    Click({20, 20});
    EXPECT_FALSE(f->isFocused());
    EXPECT_EQ(ends.back(), "ABCDEFGH");
}

class ScrollList : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        list = UiFactory::CreateScrollList("Board", root, {800, 600}, 10);  // centred: y 660…1260
        list->scrollSensitivity = 50;
        content = list->content.Get();
        for (int i = 0; i < 30; ++i) {
            Button* row = UiFactory::CreateButton("Row" + std::to_string(i), content->gameObject(), "row", {0, 90});
            row->onClick.AddListener([this, i] { clicked.push_back(i); });
        }
        Step(2);
    }
    float Scroll() const { return content->anchoredPosition.y; }
    ScrollRect* list = nullptr;
    RectTransform* content = nullptr;
    std::vector<int> clicked;
};

TEST_F(ScrollList, LayoutStacksRowsAndSizesTheContent) {
    // padding 10 + 30 × 90 + 29 × 10 + padding 10
    EXPECT_NEAR(content->rect().height, 10 + 2700 + 290 + 10, 1e-3);
    // The viewport is inset by 8: its top edge is at 1260 - 8; row 0 starts 10 below it.
    const Rect row0 = RectTransform::Of(content->transform().GetChild(0)->gameObject())->screenRect();
    EXPECT_NEAR(row0.yMax(), 1252 - 10, 1e-3);
    EXPECT_NEAR(row0.height, 90, 1e-3);
    const Rect row1 = RectTransform::Of(content->transform().GetChild(1)->gameObject())->screenRect();
    EXPECT_NEAR(row0.yMin() - row1.yMax(), 10, 1e-3);
}

TEST_F(ScrollList, WheelScrollsAndClampsAtBothEnds) {
    const Vector2 inside{540, 960};
    Input::FeedMouseMove(inside);
    Input::FeedScroll(1);  // wheel up at the top: nothing above
    Step();
    EXPECT_FLOAT_EQ(Scroll(), 0);
    EXPECT_FLOAT_EQ(list->verticalNormalizedPosition(), 1);
    Input::FeedScroll(-2);
    Step();
    EXPECT_FLOAT_EQ(Scroll(), 100);
    const float maxScroll = 3010 - (600 - 16);
    for (int i = 0; i < 100; ++i) {
        Input::FeedScroll(-3);
        Step();
    }
    EXPECT_NEAR(Scroll(), maxScroll, 1e-2);
    EXPECT_NEAR(list->verticalNormalizedPosition(), 0, 1e-4);
    list->SetVerticalNormalizedPosition(1);
    EXPECT_NEAR(Scroll(), 0, 1e-2);
}

TEST_F(ScrollList, ViewportClipsHitsAndDrawing) {
    // Row 8 lies below the viewport at first (rows are 100 apart from 1242 down).
    SceneObject* row8 = content->transform().GetChild(8)->gameObject();
    const Vector2 p = Centre(row8);
    ASSERT_LT(p.y, 660);
    Click(p);
    EXPECT_TRUE(clicked.empty()) << "a clipped row is not hit";
    // Scrolled into view it takes the click.
    Input::FeedMouseMove({540, 960});
    Input::FeedScroll(-6);  // 300 up
    Step();
    Click(Centre(row8));
    EXPECT_EQ(clicked, (std::vector<int>{8}));
    // Drawing: rows are scissored to the viewport, and off-screen rows emit nothing.
    const DrawList2D& dl = GetUiModule()->BuildDrawList(1080, 1920);
    bool scissored = false;
    for (const auto& c : dl.commands)
        if (c.scissor) {
            scissored = true;
            EXPECT_EQ(c.scissorY, 668);
            EXPECT_EQ(c.scissorH, 584);
        }
    EXPECT_TRUE(scissored);
    for (const auto& v : dl.vertices) EXPECT_GT(v.y, 0.0f) << "rows far below were culled";
}

TEST_F(ScrollList, DraggingScrollsAndCancelsTheRowPress) {
    list->inertia = false;  // the content follows the finger exactly
    const Vector2 start = Centre(content->transform().GetChild(2)->gameObject());
    Press(start);
    MoveTo(start + Vector2(0, 5));  // under the threshold: still a press
    MoveTo(start + Vector2(0, 205));
    MoveTo(start + Vector2(0, 255));
    Release(start + Vector2(0, 255));
    EXPECT_NEAR(Scroll(), 255, 1e-2);
    EXPECT_TRUE(clicked.empty());
    // A short tap is still a click.
    Click(Centre(content->transform().GetChild(4)->gameObject()));
    EXPECT_EQ(clicked, (std::vector<int>{4}));
}

}  // namespace
}  // namespace vq::test

namespace vq::test {
namespace {

TEST_F(ScrollList, ReleasedFlingGlidesSlowsAndStopsAtTheEnd) {
    const Vector2 start = Centre(content->transform().GetChild(2)->gameObject());
    Press(start);
    for (int i = 1; i <= 5; ++i) MoveTo(start + Vector2(0, 40.0f * static_cast<float>(i)));  // 2400 px/s
    Release(start + Vector2(0, 200));
    const float atRelease = Scroll();
    ASSERT_GT(list->velocity().y, 500.0f);
    Step(10);
    const float glided = Scroll();
    EXPECT_GT(glided, atRelease + 50) << "keeps moving after the finger lifts";
    const float speedAfter = list->velocity().y;
    EXPECT_LT(speedAfter, 2400.0f);
    Step(600);  // ten seconds: long stopped
    EXPECT_FLOAT_EQ(list->velocity().y, 0.0f);
    const float rest = Scroll();
    Step(5);
    EXPECT_FLOAT_EQ(Scroll(), rest);
    // A fling towards the end stops at the end, not beyond.
    list->SetVerticalNormalizedPosition(0.05f);
    const Vector2 p = Centre(list->gameObject());
    Press(p);
    for (int i = 1; i <= 5; ++i) MoveTo(p + Vector2(0, 60.0f * static_cast<float>(i)));
    Release(p + Vector2(0, 300));
    Step(120);
    EXPECT_NEAR(list->verticalNormalizedPosition(), 0.0f, 1e-4);
    EXPECT_FLOAT_EQ(list->velocity().y, 0.0f);
    // Without inertia the list stops with the finger.
    list->inertia = false;
    list->SetVerticalNormalizedPosition(1.0f);
    Press(p);
    for (int i = 1; i <= 3; ++i) MoveTo(p + Vector2(0, 60.0f * static_cast<float>(i)));
    Release(p + Vector2(0, 180));
    const float stopped = Scroll();
    Step(10);
    EXPECT_FLOAT_EQ(Scroll(), stopped);
}

}  // namespace
}  // namespace vq::test
