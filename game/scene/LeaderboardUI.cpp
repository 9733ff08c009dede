// The leaderboard panel: three tabs with indicators, the rank and player-count lines, a loading
// panel, and the scrolling rows made from a six-label row template (rank, name, "BEST", best score,
// "SHARDS", collectible total).
#include "game/run/EngineBridge.h"
#include "game/run/GameManager.h"
#include "game/online/VelquorLeaderboard.h"
#include "game/progression/Notification.h"
#include "game/online/AnalyticsManager.h"
#include "platform/services/OnlineServices.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiFactory.h"
#include "game/scene/OnlineUI.h"
#include "game/presentation/ScreenLayout.h"
#include "game/scene/UIKit.h"

namespace scene {

namespace {

using namespace ui;

// Returns a name paired with a factory rather than a finished row. The factory captures nothing,
// so it can safely run after this function has returned, and each run builds a separate row with
// no parent.
vq::ObjectTemplate RowTemplate() {
    return {"LeaderboardRow", [] {
                // The root image is the row's frame (recoloured gold on the player's own row); the
                // fill inside keeps every row's text readable.
                auto* row = vq::UiFactory::CreateImage("LeaderboardRow", nullptr, {0.2f, 0.25f, 0.45f, 1.0f}, 18);
                auto* rt = vq::RectTransform::Of(row->gameObject());
                // The row's 900 units fit the list's width of 920 in both window shapes. The
                // columns below are fixed offsets from the row's left edge, so a narrower row
                // would cut into the last one.
                rt->SetSizeDelta({900, 110});
                vq::SceneObject* r = row->gameObject();
                auto* fill = vq::UiFactory::CreateImage("RowFill", r, {0.07f, 0.09f, 0.2f, 1.0f}, 15);
                // An inset of 5 on each side leaves a 5-unit border of the root image showing,
                // which is what makes its colour read as a frame.
                vq::RectTransform::Of(fill->gameObject())->Stretch(5, 5, 5, 5);
                const vq::Vector2 left{0.0f, 0.5f};
                // The columns run from 18 to 108 for the rank, 110 to 540 for the name, 545 to 695
                // for the best score and 700 to 880 for the shards. Widening one means shifting
                // those to its right.
                Label(r, {.name = "Rank", .text = "0", .size = 38, .anchor = left, .pivot = left, .pos = {18, 0},
                          .box = {90, 70}, .align = vq::TextAnchor::MiddleLeft, .color = kGold, .bold = true});
                // Names run up to 24 characters, wider than the column: a long one is shown smaller,
                // down to the smallest readable size, and past that cut with "…" (never wrapped).
                // Every generated name fits whole at that size.
                vq::Text* name = Label(r, {.name = "Name", .text = "", .size = 42, .anchor = left, .pivot = left,
                                           .pos = {110, 0}, .box = {430, 70}, .align = vq::TextAnchor::MiddleLeft});
                // The three settings work together: overflow stops the wrapping, the minimum size
                // bounds the shrinking, and the ellipsis handles what still does not fit.
                name->horizontalOverflow = vq::HorizontalWrapMode::Overflow;
                name->minFontSize = 36;
                name->ellipsis = true;
                // Caption and value share a column as two lines: the caption's box covers 1 to 43
                // above the row's middle, and the value's box covers 0 to 44 below it.
                Label(r, {.name = "BestCaption", .text = "BEST", .size = 36, .anchor = left, .pivot = left,
                          .pos = {545, 22}, .box = {150, 42}, .align = vq::TextAnchor::MiddleCenter, .color = kCyan});
                Label(r, {.name = "Best", .text = "0", .size = 38, .anchor = left, .pivot = left, .pos = {545, -22},
                          .box = {150, 44}, .align = vq::TextAnchor::MiddleCenter});
                Label(r, {.name = "ShardsCaption", .text = "SHARDS", .size = 36, .anchor = left, .pivot = left,
                          .pos = {700, 22}, .box = {180, 42}, .align = vq::TextAnchor::MiddleCenter, .color = kCyan});
                Label(r, {.name = "Shards", .text = "0", .size = 38, .anchor = left, .pivot = left, .pos = {700, -22},
                          .box = {180, 44}, .align = vq::TextAnchor::MiddleCenter, .color = kGold, .bold = true});
                return r;
            }};
}

}  // namespace

// Creates the leaderboard component first, then builds the widgets and stores them in its fields.
// The manager argument is not used.
void BuildLeaderboardUI(GameManager* gm) {
    vq::SceneObject* root = CanvasRoot();
    // Leaves before anything is created, so without a canvas there is no leaderboard component
    // either.
    if (!root) return;
    // The component lives on its own object, outside the panel, so hiding the panel does not
    // deactivate it.
    auto* obj = vq::SceneObject::Create("VelquorLeaderboard");
    auto* lb = obj->AddComponent<VelquorLeaderboard>();
    lb->projectId = vq::OnlineServices::Settings().projectId;

    vq::SceneObject* panel = Stretched("LeaderboardPanel", root);
    Dim(panel, {0.0f, 0.0f, 0.03f, 0.9f});
    // Portrait: a tall card, the list under the tabs. Landscape: the title, the tabs, the rank lines
    // and CLOSE in a column on the left of the list, so the card keeps the window's height and its
    // text its size.
    vq::SceneObject* card = Card(panel, {.name = "LeaderboardCard", .size = {980, 1700}})->gameObject();
    auto* layout = root->GetComponent<ScreenLayout>();
    // Without a ScreenLayout this does nothing and widgets keep the values they were created with.
    // That is why the portrait numbers appear both at creation and here; keep the two in step.
    auto arrange = [&](vq::SceneObject* o, Placement portrait, Placement landscape) {
        if (layout) layout->Arrange(vq::RectTransform::Of(o), portrait, landscape);
    };
    // The landscape card reaches 820 units to each side. The widest item in the column, 540,
    // covers -800 to -260, and the list, 920 wide, covers -120 to 800, so the two stay 140 apart.
    constexpr float kColumn = -530.0f, kListX = 340.0f;  // landscape: the left column's and the list's centres
    arrange(card, {.size = {980, 1700}}, {.size = {1640, 1000}});
    // Shrinks only on windows squarer than the reference.
    if (layout) layout->Fit(vq::RectTransform::Of(card));
    auto* title = Label(card, {.name = "LeaderboardTitle", .text = "LEADERBOARD", .size = 64, .anchor = kTop,
                               .pivot = kTop, .pos = {0, -30}, .box = {900, 90}, .color = kGold, .bold = true});
    arrange(title->gameObject(), {.anchor = kTop, .pivot = kTop, .pos = {0, -30}, .size = {900, 90}, .fontSize = 64},
            {.anchor = kTop, .pivot = kTop, .pos = {kColumn, -30}, .size = {540, 90}, .fontSize = 60});

    // The x value is used in portrait only; in landscape the tabs share the column's x and differ
    // in height.
    struct Tab {
        const char* name;
        const char* caption;
        float x;
    };
    // The order is fixed by the assignments after the loop, which take the buttons and indicators
    // by index. A step of 310 leaves 20 units between tabs 290 wide.
    const Tab tabs[] = {{"AllTimeTab", "ALL TIME", -310}, {"WeeklyTab", "THIS WEEK", 0}, {"DailyTab", "TODAY", 310}};
    vq::Button* buttons[3];
    vq::Image* marks[3];
    for (int i = 0; i < 3; ++i) {
        // Gives -210, -350 and -490, with each indicator 70 lower at -280, -420 and -560.
        const float row = -210.0f - 140.0f * static_cast<float>(i);  // landscape: the tabs one under another
        buttons[i] = MakeButton(card, {.name = tabs[i].name, .caption = tabs[i].caption, .anchor = kTop,
                                       .pos = {tabs[i].x, -190}, .size = {290, 120}});
        if (vq::Text* caption = buttons[i]->GetLabel()) caption->fontSize = 40;
        arrange(buttons[i]->gameObject(), {.anchor = kTop, .pos = {tabs[i].x, -190}, .size = {290, 120}},
                {.anchor = kTop, .pos = {kColumn, row}, .size = {400, 120}});
        // The first indicator starts in the selected colour, so all-time is the tab marked at
        // first. The name is wrapped in std::string because two C strings cannot be joined with +.
        marks[i] = Card(card, {.name = std::string(tabs[i].name) + "Indicator", .anchor = kTop, .pos = {tabs[i].x, -262},
                               .size = {250, 10}, .color = i == 0 ? lb->selectedTabColor : lb->unselectedTabColor,
                               .radius = 5});
        arrange(marks[i]->gameObject(), {.anchor = kTop, .pos = {tabs[i].x, -262}, .size = {250, 10}},
                {.anchor = kTop, .pos = {kColumn, row - 70}, .size = {340, 10}});
    }
    lb->allTimeButton = buttons[0];
    lb->weeklyButton = buttons[1];
    lb->dailyButton = buttons[2];
    lb->allTimeIndicator = marks[0];
    lb->weeklyIndicator = marks[1];
    lb->dailyIndicator = marks[2];

    // In portrait the rank and player count share a line, covering -450 to 30 and 50 to 450. The
    // landscape column is too narrow for that, so there they are stacked 70 units apart.
    lb->currentRankText = Label(card, {.name = "CurrentRankText", .text = "Your Rank: Unranked", .size = 38,
                                       .anchor = kTop, .pivot = kTop, .pos = {-210, -280}, .box = {480, 60},
                                       .color = kInk, .bold = true});
    arrange(lb->currentRankText->gameObject(), {.anchor = kTop, .pivot = kTop, .pos = {-210, -280}, .size = {480, 60}},
            {.anchor = kTop, .pivot = kTop, .pos = {kColumn, -590}, .size = {500, 60}});
    lb->totalPlayersText = Label(card, {.name = "TotalPlayersText", .text = "Total Players: 0", .size = 36,
                                        .anchor = kTop, .pivot = kTop, .pos = {250, -280}, .box = {400, 60},
                                        .color = kCyan});
    arrange(lb->totalPlayersText->gameObject(), {.anchor = kTop, .pivot = kTop, .pos = {250, -280}, .size = {400, 60}},
            {.anchor = kTop, .pivot = kTop, .pos = {kColumn, -660}, .size = {500, 60}});

    auto* list = vq::UiFactory::CreateScrollList("LeaderboardList", card, {920, 1150}, 10);
    vq::RectTransform::Of(list->gameObject())->Set(kTop, kTop, kTop, {0, -360}, {920, 1150});
    arrange(list->gameObject(), {.anchor = kTop, .pivot = kTop, .pos = {0, -360}, .size = {920, 1150}},
            {.anchor = kTop, .pivot = kTop, .pos = {kListX, -40}, .size = {920, 920}});
    // The component gets both the list's content object and the row template, so the list starts
    // without rows from this function.
    lb->leaderboardContent = list->content;
    lb->leaderboardEntryPrefab = RowTemplate();

    vq::SceneObject* loading = Card(card, {.name = "LoadingPanel", .pos = {0, -60}, .size = {600, 160}, .color = kChip})
                                   ->gameObject();
    // In landscape the list runs from 460 above the card's middle to 460 below it, so an offset of
    // kListX and 0 puts the loading panel exactly at its centre.
    arrange(loading, {.pos = {0, -60}, .size = {600, 160}}, {.pos = {kListX, 0}, .size = {600, 160}});
    Label(loading, {.name = "LoadingText", .text = "Loading...", .size = 48, .box = {560, 120}, .color = kInk});
    loading->SetActive(false);
    lb->loadingPanel = loading;

    auto* close = MakeButton(card, {.name = "LeaderboardCloseButton", .caption = "CLOSE", .anchor = kBottom,
                                    .pos = {0, 90}, .size = {420, 120}, .color = kGo});
    arrange(close->gameObject(), {.anchor = kBottom, .pos = {0, 90}, .size = {420, 120}},
            {.anchor = kBottom, .pos = {kColumn, 90}, .size = {420, 120}});
    vq::Ref<VelquorLeaderboard> ref(lb);
    // Closing goes through the component rather than switching the panel off directly, and the
    // reference is tested at the click, as in the game's other buttons.
    bridge::ReplaceClickHandlers(close, [ref] {
        if (ref) ref->HideLeaderboard();
    });
    lb->leaderboardPanel = panel;
    // Hidden last, once the whole panel is built and the component holds its reference to show it
    // later.
    panel->SetActive(false);
    (void)gm;
}

// The analytics and notification objects are created before the screens. The leaderboard builder
// can return early without a canvas, and the steps after it still run.
void BuildOnlineUI(GameManager* gm) {
    // An existing instance is kept, so a repeated call does not add a second analytics component.
    if (!AnalyticsManager::Instance)
        vq::SceneObject::Create("FirebaseAnalyticsManager")->AddComponent<AnalyticsManager>();
    vq::SceneObject::Create("Notification")->AddComponent<Notification>();
    BuildLeaderboardUI(gm);
    BuildProfileUI();
    BuildShareUI(gm);
}

}  // namespace scene

