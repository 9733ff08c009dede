// Pointer events: the topmost raycast target takes the pointer, bubbling to the first handler,
// clicks versus presses dragged away, disabled and group-blocked widgets, listener lists, and the
// script's `click`.
#include <functional>

#include "UiTestSupport.h"
#include "platform/core/Log.h"
#include "platform/script/Script.h"
#include "platform/ui/Button.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiFactory.h"
#include "platform/ui/UiModule.h"
#include "platform/ui/VerticalLayoutGroup.h"

namespace vq::test {
namespace {

// Records the pointer events it receives, in order.
class Recorder : public Behaviour,
                 public IPointerEnterHandler,
                 public IPointerExitHandler,
                 public IPointerDownHandler,
                 public IPointerUpHandler,
                 public IPointerClickHandler {
public:
    std::vector<std::string> events;
    void OnPointerEnter(const PointerEventData&) override { events.push_back("enter"); }
    void OnPointerExit(const PointerEventData&) override { events.push_back("exit"); }
    void OnPointerDown(const PointerEventData&) override { events.push_back("down"); }
    void OnPointerUp(const PointerEventData&) override { events.push_back("up"); }
    void OnPointerClick(const PointerEventData&) override { events.push_back("click"); }
};

class Events : public UiFixture {
protected:
    Button* MakeButton(const std::string& name, Vector2 pos, int* counter) {
        Button* b = UiFactory::CreateButton(name, root, name, {300, 120});
        RectTransform::Of(b->gameObject())->SetAnchoredPosition(pos);
        b->onClick.AddListener([counter] { ++*counter; });
        return b;
    }
};

TEST_F(Events, TopmostTargetTakesTheClick) {
    int below = 0, above = 0;
    Button* a = MakeButton("Below", {0, 0}, &below);
    MakeButton("Above", {100, 0}, &above);  // later sibling: drawn on top, overlapping by 200 px
    Step();
    Click({540 + 0, 960});  // inside both
    EXPECT_EQ(above, 1);
    EXPECT_EQ(below, 0);
    Click({540 - 120, 960});  // only Below
    EXPECT_EQ(below, 1);
    // Reordering the siblings changes which one is on top.
    a->transform().SetAsLastSibling();
    Click({540, 960});
    EXPECT_EQ(below, 2);
    EXPECT_EQ(above, 1);
}

TEST_F(Events, ACollapsedWidgetCatchesNoPointerAndOneScaledDownStillDoes) {
    int below = 0, collapsed = 0;
    MakeButton("Below", {0, 0}, &below);
    Button* c = MakeButton("Collapsed", {400, 400}, &collapsed);  // far from the click, on top
    c->gameObject()->transform().SetLocalScale({0, 0, 0});
    Step();
    Click({540, 960});
    EXPECT_EQ(below, 1);
    EXPECT_EQ(collapsed, 0);
    // Shrunk but not collapsed: hit where it is drawn, and only there.
    c->gameObject()->transform().SetLocalScale({0.5f, 0.5f, 1});
    Step();
    Click({540 + 400 + 80, 960 + 400});  // beyond the drawn half-width of 75 px (150 unscaled)
    EXPECT_EQ(collapsed, 0);
    Click({540 + 400 + 60, 960 + 400});
    EXPECT_EQ(collapsed, 1);
}

TEST_F(Events, ImageThatIsNotARaycastTargetLetsTheClickThrough) {
    int clicks = 0;
    MakeButton("Play", {0, 0}, &clicks);
    Image* cover = UiFactory::CreateImage("Glow", root, {1, 1, 1, 0.3f});
    RectTransform::Of(cover->gameObject())->SetSizeDelta({600, 600});
    Step();
    Click({540, 960});
    EXPECT_EQ(clicks, 0) << "a raycast-target image on top blocks the button";
    cover->SetRaycastTarget(false);
    Click({540, 960});
    EXPECT_EQ(clicks, 1);
}

// The hit pass keeps the result of a subtree nothing wrote to. Every kind of change under a kept
// subtree must still reach the pointer: each case lets two passes keep the panel, makes one change
// and asks what is under the pointer. A sibling panel that stays as it was must keep its target
// (its entries are copied from the last pass's list, at shifted places when the panel's change).
TEST_F(Events, AKeptSubtreeNoticesEveryChangeBelowIt) {
    struct Scene {
        RectTransform* panel;
        CanvasGroup* group;
        Image* target;
        SceneObject* caption;
        Image* other;
    };
    struct Case {
        const char* change;
        std::function<void(Scene&)> make;
        Vector2 at;           // where to look afterwards
        bool targetThere;     // whether the target is found there
    };
    const Vector2 centre{540, 960};
    const std::vector<Case> cases = {
        {"nothing", [](Scene&) {}, centre, true},
        {"target moved", [](Scene& s) { RectTransform::Of(s.target->gameObject())->SetAnchoredPosition({0, 400}); },
         {540, 1360}, true},
        {"target moved away", [](Scene& s) { RectTransform::Of(s.target->gameObject())->SetAnchoredPosition({0, 400}); },
         centre, false},
        {"target shrunk", [](Scene& s) { RectTransform::Of(s.target->gameObject())->SetSizeDelta({10, 10}); },
         {540 + 60, 960}, false},
        {"target's anchors", [](Scene& s) { RectTransform::Of(s.target->gameObject())->SetAnchors({0, 0}, {0, 0}); },
         centre, false},
        {"target scaled", [](Scene& s) { s.target->transform().SetLocalScale({0.1f, 0.1f, 1}); }, {540 + 60, 960}, false},
        {"target hidden", [](Scene& s) { s.target->gameObject()->SetActive(false); }, centre, false},
        {"target's image off", [](Scene& s) { s.target->SetEnabled(false); }, centre, false},
        {"target not a raycast target", [](Scene& s) { s.target->SetRaycastTarget(false); }, centre, false},
        {"group lets the pointer through", [](Scene& s) { s.group->SetBlocksRaycasts(false); }, centre, false},
        {"group off", [](Scene& s) { s.group->SetBlocksRaycasts(false); s.group->SetEnabled(false); }, centre, true},
        {"panel moved", [](Scene& s) { s.panel->SetAnchoredPosition({0, -400}); }, {540, 560}, true},
        {"panel's pivot", [](Scene& s) { s.panel->SetPivot({0, 0}); }, centre, false},
        {"caption made a raycast target", [](Scene& s) { s.caption->GetComponent<Text>()->SetRaycastTarget(true); },
         centre, false},
        {"caption given a target child",
         [](Scene& s) { UiFactory::CreateImage("Cover", s.caption, {1, 1, 1, 1}); }, centre, false},
        {"target moved under the other panel",
         [](Scene& s) { s.target->transform().SetParent(&s.other->transform(), false); }, centre, false},
        {"target destroyed", [](Scene& s) { DestroyImmediate(s.target->gameObject()); }, centre, false},
        {"a sibling made on top", [](Scene& s) { UiFactory::CreateImage("Top", s.panel->gameObject(), {1, 1, 1, 1}); },
         centre, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        for (Transform* t : std::vector<Transform*>(root->transform().children())) DestroyImmediate(t->gameObject());
        Scene s{};
        s.panel = UiFactory::CreateRect("Panel", root);
        s.panel->SetSizeDelta({600, 600});
        s.group = s.panel->gameObject()->AddComponent<CanvasGroup>();
        s.target = UiFactory::CreateImage("Target", s.panel->gameObject(), {1, 1, 1, 1});
        RectTransform::Of(s.target->gameObject())->SetSizeDelta({200, 200});
        s.caption = UiFactory::CreateText(s.target->gameObject(), {.name = "Caption", .text = "A", .fontSize = 40})->gameObject();
        s.other = UiFactory::CreateImage("Other", root, {1, 1, 1, 1});
        RectTransform::Of(s.other->gameObject())->Set({0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {-400, 0}, {100, 100});
        UiModule* ui = GetUiModule();
        ui->UpdateLayout();
        ui->UpdateLayout();  // the second pass keeps what the first worked out
        ASSERT_EQ(ui->Raycast(centre), s.target->gameObject());
        c.make(s);
        ui->UpdateLayout();
        SceneObject* hit = ui->Raycast(c.at);
        if (c.targetThere) EXPECT_EQ(hit, s.target->gameObject()) << (hit ? hit->name : "nothing");
        else EXPECT_TRUE(hit == nullptr || hit->name != "Target") << hit->name;
        if (std::string(c.change) == "target moved under the other panel")
            EXPECT_EQ(ui->Raycast({540 - 400, 960}), s.target->gameObject()) << "a target moved in shows at once";
        else
            EXPECT_EQ(ui->Raycast({540 - 400, 960}), s.other->gameObject()) << "the kept sibling keeps its target";
        ui->UpdateLayout();
        EXPECT_EQ(ui->Raycast(c.at), hit) << "a pass that keeps the changed result answers the same";
    }
}

TEST_F(Events, DisabledOrGroupLockedButtonIgnoresClicks) {
    int clicks = 0;
    Button* b = MakeButton("Buy", {0, 0}, &clicks);
    Step();
    b->interactable = false;
    Click({540, 960});
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(b->currentSelectionState(), SelectionState::Disabled);
    b->interactable = true;
    auto* group = root->AddComponent<CanvasGroup>();
    group->SetInteractable(false);
    Click({540, 960});
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(b->IsInteractable());
    group->SetInteractable(true);
    Click({540, 960});
    EXPECT_EQ(clicks, 1);
}

TEST_F(Events, GroupThatDoesNotBlockRaycastsLetsThePointerThrough) {
    int below = 0, above = 0;
    MakeButton("Below", {0, 0}, &below);
    Button* top = MakeButton("Above", {0, 0}, &above);
    auto* group = top->gameObject()->AddComponent<CanvasGroup>();
    Step();
    Click({540, 960});
    EXPECT_EQ(above, 1);
    group->SetBlocksRaycasts(false);
    Click({540, 960});
    EXPECT_EQ(above, 1);
    EXPECT_EQ(below, 1);
}

// Below a group that lets the pointer through, layouts still place their children in the frame's
// hit pass, and a group that ignores its parents blocks again: its button is hit where the layout
// put it, the same frame the layout moves.
TEST_F(Events, BelowAPassThroughGroupLayoutsStillRunAndAFreshGroupChainStillBlocks) {
    int below = 0, top = 0, solid = 0;
    MakeButton("Below", {0, 0}, &below);
    RectTransform* panel = UiFactory::CreateRect("Panel", root);
    panel->Stretch();
    panel->gameObject()->AddComponent<CanvasGroup>()->SetBlocksRaycasts(false);
    RectTransform* holder = UiFactory::CreateRect("Holder", panel->gameObject());
    holder->Stretch();
    RectTransform* column = UiFactory::CreateRect("Column", holder->gameObject());
    column->SetSizeDelta({300, 600});
    column->gameObject()->AddComponent<VerticalLayoutGroup>();
    MakeButton("Top", {0, 0}, &top)->transform().SetParent(&column->transform(), false);
    Button* s = MakeButton("Solid", {0, 0}, &solid);
    s->transform().SetParent(&column->transform(), false);
    s->gameObject()->AddComponent<CanvasGroup>()->SetIgnoreParentGroups(true);
    Step();
    // The column spans 660..1260 on screen; Top fills its top 120 px, Solid the next 120.
    Click({540, 1080});
    EXPECT_EQ(solid, 1);
    Click({540, 1200});
    EXPECT_EQ(top, 0);  // does not block, and nothing lies below it there
    Click({540, 960});  // Solid left the centre where it was made: the pointer reaches Below
    EXPECT_EQ(below, 1);
    EXPECT_EQ(solid, 1);

    column->SetAnchoredPosition({300, 0});
    Click({840, 1080});
    EXPECT_EQ(solid, 2);
    Click({540, 1080});
    EXPECT_EQ(solid, 2);
}

TEST_F(Events, PressDraggedAwayAndReleasedElsewhereIsNotAClick) {
    int clicks = 0;
    Button* b = MakeButton("Play", {0, 0}, &clicks);
    auto* rec = b->gameObject()->AddComponent<Recorder>();
    Step();
    Press({540, 960});
    MoveTo({540, 1400});
    Release({540, 1400});
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(rec->events, (std::vector<std::string>{"enter", "down", "exit", "up"}));
    // Leaving and coming back before the release still clicks.
    rec->events.clear();
    Press({540, 960});
    MoveTo({540, 1400});
    MoveTo({545, 965});
    Release({545, 965});
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(rec->events, (std::vector<std::string>{"enter", "down", "exit", "enter", "up", "click"}));
}

TEST_F(Events, EventsBubbleFromTheHitToTheFirstHandler) {
    Image* panel = UiFactory::CreateImage("Row", root, Color::White());
    RectTransform::Of(panel->gameObject())->SetSizeDelta({400, 200});
    auto* rec = panel->gameObject()->AddComponent<Recorder>();
    Image* icon = UiFactory::CreateImage("Icon", panel->gameObject(), Color::Red());
    RectTransform::Of(icon->gameObject())->SetSizeDelta({50, 50});
    Step();
    Click({540, 960});  // hits the icon, which has no handler
    EXPECT_EQ(rec->events, (std::vector<std::string>{"enter", "down", "up", "click"}));
    EXPECT_EQ(GetUiModule()->pointer().pointerCurrentRaycast.Get(), icon->gameObject());
    // Moving from the icon to the panel's own area stays inside the row: no exit, no enter.
    rec->events.clear();
    MoveTo({540 + 150, 960});
    EXPECT_TRUE(rec->events.empty());
    MoveTo({10, 10});
    EXPECT_EQ(rec->events, (std::vector<std::string>{"exit"}));
}

TEST_F(Events, ListenersCanBeRemovedAndAThrowingOneDoesNotStopTheOthers) {
    int first = 0, second = 0;
    Button* b = MakeButton("Play", {0, 0}, &first);
    const int id = b->onClick.AddListener([&second] { ++second; });
    b->onClick.AddListener([] { throw std::runtime_error("boom"); });
    Step();
    LogCapture cap;
    Click({540, 960});
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_TRUE(cap.ContainsSubstring("boom"));
    b->onClick.RemoveListener(id);
    Click({540, 960});
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 1);
    b->onClick.RemoveAllListeners();
    EXPECT_EQ(b->onClick.listenerCount(), 0);
    Click({540, 960});
    EXPECT_EQ(first, 2);
    // A listener that clears the list while it runs: the rest of that invocation is skipped.
    int late = 0;
    b->onClick.AddListener([b] { b->onClick.RemoveAllListeners(); });
    b->onClick.AddListener([&late] { ++late; });
    Click({540, 960});
    EXPECT_EQ(late, 0);
    EXPECT_EQ(b->onClick.listenerCount(), 0);
}

TEST_F(Events, TouchWorksLikeTheMouseAndLeavesOnLift) {
    int clicks = 0;
    Button* b = MakeButton("Play", {0, 0}, &clicks);
    Step();
    Input::FeedTouch(0, TouchPhase::Began, {540, 960});
    Step();
    EXPECT_TRUE(b->isPointerDown());
    Input::FeedTouch(0, TouchPhase::Ended, {540, 960});
    Step();
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(b->isPointerInside()) << "a lifted finger does not hover";
}

class ScriptClick : public Events {
protected:
    // Runs a one-line script to its end; returns the error, empty on success.
    std::string Run(const std::string& line) {
        ScriptRunner runner(ParseScript(line, "t.vqs"), "t.vqs");
        for (int i = 0; i < 10 && runner.Tick(); ++i) Step();
        return runner.failed() ? runner.error() : std::string();
    }
};

TEST_F(ScriptClick, ClicksAButtonByNameThroughThePointer) {
    int clicks = 0;
    Button* b = MakeButton("PlayButton", {0, 300}, &clicks);
    auto* rec = b->gameObject()->AddComponent<Recorder>();
    Step();
    EXPECT_EQ(Run("click PlayButton"), "");
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(rec->events, (std::vector<std::string>{"enter", "down", "up", "click"}));
}

TEST_F(ScriptClick, ReportsMissingDisabledAndCoveredButtons) {
    int clicks = 0, coverClicks = 0;
    Button* b = MakeButton("PlayButton", {0, 0}, &clicks);
    Step();
    EXPECT_NE(Run("click Nope").find("no active object named 'Nope'"), std::string::npos);
    b->interactable = false;
    EXPECT_NE(Run("click PlayButton").find("not interactable"), std::string::npos);
    b->interactable = true;
    MakeButton("Popup", {0, 0}, &coverClicks);
    Step();
    EXPECT_NE(Run("click PlayButton").find("covered"), std::string::npos);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(coverClicks, 0);
    // A button still growing in (scaled to nothing) is not covered: it is not visible yet.
    Button* growing = MakeButton("Growing", {0, -600}, &clicks);
    growing->transform().SetLocalScale({0, 0, 1});
    Step();
    const std::string early = Run("click Growing");
    EXPECT_NE(early.find("button 'Growing' is not visible yet"), std::string::npos) << early;
    EXPECT_EQ(early.find("nothing"), std::string::npos) << early;
    // A button whose click destroys it still counts as clicked.
    Button* closer = MakeButton("Close", {0, 600}, &clicks);
    closer->onClick.AddListener([closer] { Destroy(closer->gameObject()); });
    Step();
    EXPECT_EQ(Run("click Close"), "");
}

}  // namespace
}  // namespace vq::test

#include <nlohmann/json.hpp>

namespace vq::test {
namespace {

TEST_F(Events, DumpUiListsTheTreeWithWidgetState) {
    int clicks = 0;
    Button* b = MakeButton("PlayButton", {0, 0}, &clicks);
    b->interactable = false;
    Step();
    const auto j = nlohmann::json::parse(DumpUi());
    EXPECT_EQ(j["screen"][0], 1080);
    const auto& tree = j["canvases"][0]["tree"];
    EXPECT_EQ(tree["name"], "Canvas");
    const auto& button = tree["children"][0];
    EXPECT_EQ(button["name"], "PlayButton");
    EXPECT_EQ(button["button"]["interactable"], false);
    EXPECT_EQ(button["rect"][2], 300.0);
    EXPECT_EQ(button["children"][0]["text"], "PlayButton");
    ASSERT_NE(ScriptCommands::FindDump("ui"), nullptr);
}

}  // namespace
}  // namespace vq::test

namespace vq::test {

// Keyboard and gamepad navigation over a cross of buttons: the first press shows the focus, presses
// move it to the nearest button in their direction, Return or A clicks, disabled buttons are skipped.
TEST_F(Events, DirectionalPressesMoveTheFocusAndReturnOrAClicks) {
    int top = 0, left = 0, right = 0, bottom = 0;
    Button* t = MakeButton("Top", {0, 400}, &top);
    Button* l = MakeButton("Left", {-400, 0}, &left);
    Button* r = MakeButton("Right", {400, 0}, &right);
    Button* b = MakeButton("Bottom", {0, -400}, &bottom);
    auto press = [&](SwipeDirection d) {
        Input::FeedDirection(d);
        Step();
    };
    auto key = [&](KeyCode k) {
        Input::FeedKey(k, true);
        Step();
        Input::FeedKey(k, false);
        Step();
    };
    Step();
    EXPECT_EQ(Selectable::focused(), nullptr);
    press(SwipeDirection::Down);
    EXPECT_EQ(Selectable::focused(), t);  // the first press only shows where the focus starts
    EXPECT_EQ(t->currentSelectionState(), SelectionState::Highlighted);
    press(SwipeDirection::Down);
    EXPECT_EQ(Selectable::focused(), b) << "straight below beats the nearer diagonal ones";
    press(SwipeDirection::Left);
    EXPECT_EQ(Selectable::focused(), l);
    press(SwipeDirection::Right);
    EXPECT_EQ(Selectable::focused(), r);
    press(SwipeDirection::Right);
    EXPECT_EQ(Selectable::focused(), r) << "nothing further right: the focus stays";
    key(KeyCode::Return);
    EXPECT_EQ(right, 1);
    press(SwipeDirection::Down);
    EXPECT_EQ(Selectable::focused(), b);
    key(KeyCode::GamepadA);
    EXPECT_EQ(bottom, 1);
    // A disabled button is passed over; a focused one that goes away gives the focus up.
    l->interactable = false;
    press(SwipeDirection::Left);  // from Bottom: Left is disabled, nothing else lies left
    EXPECT_EQ(Selectable::focused(), b);
    b->gameObject()->SetActive(false);
    press(SwipeDirection::Up);
    EXPECT_EQ(Selectable::focused(), t);  // the focus starts again at the first widget on screen
    EXPECT_EQ(top + left, 0);
}


// The start-of-frame pass runs only while something lays out or a pointer can meet the UI. Frames
// with neither leave no trace: the first touch finds the widgets where they are by then, a layout
// group still places its children every frame, and hover starts with the mouse's first event.
TEST_F(Events, WithoutAPointerNothingIsHoveredAndTheFirstTouchFindsTheUiAsItIsNow) {
    Image* backdrop = UiFactory::CreateImage("Backdrop", root, {0, 0, 0, 1});
    RectTransform::Of(backdrop->gameObject())->Stretch();
    auto* behind = backdrop->gameObject()->AddComponent<Recorder>();
    int clicks = 0;
    Button* b = MakeButton("Play", {0, 0}, &clicks);
    Step(5);
    EXPECT_TRUE(behind->events.empty()) << "no mouse yet: nothing is hovered, not even at (0, 0)";
    // Moved and grown while no pointer was about (its kept subtree names an older pass).
    RectTransform::Of(b->gameObject())->SetAnchoredPosition({300, 400});
    b->transform().SetLocalScale({1.5f, 1.5f, 1.0f});
    Step(3);
    const Vector2 at = Centre(b->gameObject());
    EXPECT_EQ(at, Vector2(540 + 300, 960 + 400));
    Input::FeedTouch(0, TouchPhase::Began, {540, 960});  // where it was
    Step();
    Input::FeedTouch(0, TouchPhase::Ended, {540, 960});
    Step();
    EXPECT_EQ(clicks, 0);
    Input::FeedTouch(0, TouchPhase::Began, at + Vector2(210, 0));  // inside only at its new scale
    Step();
    Input::FeedTouch(0, TouchPhase::Ended, at + Vector2(210, 0));
    Step();
    EXPECT_EQ(clicks, 1);

    // A layout group places a child added while no pointer is about, in the next frame.
    RectTransform* column = UiFactory::CreateRect("Column", root);
    column->SetSizeDelta({300, 600});
    column->gameObject()->AddComponent<VerticalLayoutGroup>();
    RectTransform* first = UiFactory::CreateRect("First", column->gameObject());
    first->SetSizeDelta({300, 100});
    Step();
    RectTransform* second = UiFactory::CreateRect("Second", column->gameObject());
    second->SetSizeDelta({300, 100});
    second->SetAnchoredPosition({0, 999});
    Step();
    EXPECT_FLOAT_EQ(Centre(first->gameObject()).y - Centre(second->gameObject()).y, 100.0f);

    // The mouse's first event: from then on it hovers, also where it stands still.
    behind->events.clear();  // what the touches did to it
    MoveTo({20, 20});
    ASSERT_EQ(behind->events, std::vector<std::string>{"enter"});
    RectTransform::Of(b->gameObject())->SetAnchoredPosition({-520 + 150, -940 + 60});
    Step();
    EXPECT_EQ(behind->events, (std::vector<std::string>{"enter", "exit"})) << "the button moved under the mouse";
}

}  // namespace vq::test
