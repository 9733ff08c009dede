/*
 * Builds the main menu, the in-run panel and two dialogs under one canvas, then hands the widgets
 * that change at run time to the run manager. Widgets that differ between portrait and landscape
 * are registered with a ScreenLayout on the canvas root, which is applied once at the end, after
 * the registrations. Clicks travel the other way: a button's listener checks a stored manager
 * reference and calls one of its methods. The menu is left active, while the other three panels
 * are switched off before the function returns.
 */
#include "game/scene/GameUI.h"

#include "game/run/GameManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiFactory.h"
#include "game/scene/SceneBehaviours.h"
#include "game/presentation/ScreenLayout.h"
#include "game/scene/UIKit.h"

namespace scene {

namespace {

using vq::Color;
using vq::Vector2;
using namespace scene::ui;

// Binds a button to an action that receives the manager by reference. The listener's closure is
// not mutable, so the action must be callable as a const object; the captureless lambdas passed
// below meet that. The action is copied into the listener, so it may be a temporary at the call.
template <class F>
void OnClick(vq::Button* b, GameManager* gm, F action) {
    // The raw pointer is wrapped before capture because the listener outlives this call. The click
    // can then test the reference instead of relying on the pointer still being good.
    vq::Ref<GameManager> ref(gm);
    b->onClick.AddListener([ref, action] {
        // With an empty reference the click does nothing; the action never sees a null manager.
        if (ref) action(*ref.Get());
    });
}

}  // namespace

// Widgets are created in the order of the sections below, and the manager's fields are filled as
// each label appears. The manager must not be null, since those fields are written without a
// check.
void BuildGameUI(GameManager* gm) {
    vq::Canvas* canvas = vq::UiFactory::CreateCanvas("Canvas", 0, 0.5f);
    vq::SceneObject* root = canvas->gameObject();
    // The layout sits on the canvas root because BuildLeaderboardUI looks for a ScreenLayout on
    // the root as well, and skips its own arranging when it finds none.
    auto* layout = root->AddComponent<ScreenLayout>();
    // Anchors are fractions of the parent, with 0 at the left or bottom and 1 at the right or top.
    // Offsets from a top anchor are therefore negative to move down into the screen, and offsets
    // from a right anchor are negative to move left.
    const Vector2 top{0.5f, 1.0f}, bottom{0.5f, 0.0f}, centre{0.5f, 0.5f}, topLeft{0.0f, 1.0f}, topRight{1.0f, 1.0f};
    const Vector2 left{0.0f, 0.5f}, right{1.0f, 0.5f};
    // Takes any behaviour and resolves the RectTransform through its object, so labels, cards and
    // buttons share one call. Both placements are stored at once, so a change to one shape of
    // window leaves the other untouched.
    auto arrange = [&](vq::Behaviour* c, Placement portrait, Placement landscape) {
        layout->Arrange(vq::RectTransform::Of(c->gameObject()), portrait, landscape);
    };

    // ------------------------------------------------------------ main menu
    // Portrait: title and records at the top, the buttons at the bottom, the ship between them.
    // Landscape: title and records on the left, the buttons in a column on the right, the ship in
    // the free middle.
    vq::SceneObject* menu = Stretched("MainMenuPanel", root);
    // The landscape box is 720 wide against 1000 in portrait, so the title also drops from size
    // 150 to 128 there. Each placement states its own font size, so turning the window back
    // restores the larger one.
    auto* title = Label(menu, {.name = "Title", .text = "VELQUOR", .size = 150, .bold = true});
    arrange(title, {.anchor = top, .pivot = {0.5f, 1.0f}, .pos = {0, -90}, .size = {1000, 180}, .fontSize = 150},
            {.anchor = left, .pos = {420, 330}, .size = {720, 170}, .fontSize = 128});
    auto* tagline = Label(menu, {.name = "Tagline", .text = "OUTRUN THE VOID", .size = 42, .color = kCyan});
    arrange(tagline, {.anchor = top, .pivot = {0.5f, 1.0f}, .pos = {0, -275}, .size = {1000, 60}},
            {.anchor = left, .pos = {420, 215}, .size = {720, 60}});
    // The two record labels are siblings of this card, not children, so moving the card means
    // moving them too. In portrait the card covers -340 to -490 from the top; the labels take -350
    // to -416 and -418 to -478, which keeps both inside it.
    auto* records = Card(menu, {.name = "RecordsCard", .color = kChip, .radius = 36});
    arrange(records, {.anchor = top, .pivot = {0.5f, 1.0f}, .pos = {0, -340}, .size = {640, 150}},
            {.anchor = left, .pos = {420, 70}, .size = {640, 150}});
    gm->menuHighScoreText =
        Label(menu, {.name = "MenuHighScoreText", .text = "High Score: 0", .size = 50, .color = kGold, .bold = true});
    // The field holds a reference wrapper, so Get() supplies the plain pointer that arrange
    // expects.
    arrange(gm->menuHighScoreText.Get(), {.anchor = top, .pivot = {0.5f, 1.0f}, .pos = {0, -350}, .size = {620, 66}},
            {.anchor = left, .pos = {420, 103}, .size = {620, 66}});
    gm->menuCollectiblesText = Label(menu, {.name = "MenuCollectiblesText", .text = "Collectibles: 0", .size = 44});
    arrange(gm->menuCollectiblesText.Get(), {.anchor = top, .pivot = {0.5f, 1.0f}, .pos = {0, -418}, .size = {620, 60}},
            {.anchor = left, .pos = {420, 35}, .size = {620, 60}});
    // The starting text is taken from the control scheme in force while the menu is being built,
    // so the label is right before anything updates it.
    auto* controls = Label(menu, {.name = "ControlsText",
                                  .text = ControlSchemeLabel::TextFor(vq::Input::controlScheme()),
                                  .size = 38,
                                  .color = kCyan});
    controls->gameObject()->AddComponent<ControlSchemeLabel>();
    arrange(controls, {.anchor = top, .pivot = {0.5f, 1.0f}, .pos = {0, -505}, .size = {1000, 50}},
            {.anchor = left, .pos = {420, -60}, .size = {720, 50}});

    // The landscape x of -470 is the midpoint of the two button columns at -690 and -250. Together
    // those columns span 860 units (440 between centres plus a width of 420), against 780 for this
    // button. Moving a column means recomputing both numbers.
    auto* play = MakeButton(menu, {.name = "PlayButton", .caption = "PLAY", .size = {540, 130}, .color = kGo});
    // Landscape: centred over the button columns, narrower than them so that a pointer's hover size
    // and the idle pulse on top of it keep it inside the window.
    arrange(play, {.anchor = bottom, .pos = {0, 490}, .size = {540, 130}},
            {.anchor = right, .pos = {-470, 400}, .size = {780, 140}});
    OnClick(play, gm, [](GameManager& g) { g.StartGame(); });
    // The name becomes the object's name and also selects the binding inside the loop, so renaming
    // an entry here needs the same change in the comparisons. The caption is display text and can
    // change freely.
    struct Extra {
        const char* name;
        const char* caption;
    };
    // Position in this table decides position on the screen: even entries go left, odd ones right,
    // and each pair shares a row. The loop's count of 8 and its portrait split at 6 are written
    // out by hand, so adding, removing or reordering entries means revisiting both.
    const Extra extras[] = {{"ShopButton", "SHIPS"},      {"LeaderboardButton", "LEADERBOARD"},
                            {"TasksButton", "TASKS"},     {"SettingsButton", "SETTINGS"},
                            {"ShareButton", "SHARE"},     {"DailyRewardButton", "DAILY REWARD"},
                            {"ProfileButton", "PROFILE"}, {"QuitButton", "QUIT"}};
    // Buttons are 120 units tall, a finger's width on the smallest phones (a third of a pixel per
    // unit), in two columns. Portrait: three rows under PLAY and PROFILE and QUIT at the top, under
    // the records (four rows and PLAY would reach the ship). Landscape: four rows at the right, 420
    // wide so that the share button's countdown ("Next share in: 04:59") fits its face.
    for (int i = 0; i < 8; ++i) {
        // The division is done on integers before the cast, so both buttons of a pair get the same
        // row. Entries 4 and 5 give row 2, for example, where a float division would put entry 5
        // at 2.5.
        const float row = static_cast<float>(i / 2);
        // Entries 0 to 5 hang from the bottom edge at y 344, 216 and 88. The 128 step leaves 8
        // units between buttons 120 tall, and the x values of -225 and 225 leave 20 between
        // buttons 430 wide. The last pair ignores the row and sits at a fixed distance from the
        // top.
        const Placement upright = i < 6 ? Placement{.anchor = bottom,
                                                    .pos = {(i % 2 == 0) ? -225.0f : 225.0f, 344.0f - 128.0f * row},
                                                    .size = {430, 120}}
                                        : Placement{.anchor = top,
                                                    .pos = {(i % 2 == 0) ? -225.0f : 225.0f, -760.0f},
                                                    .size = {430, 120}};
        auto* b = MakeButton(menu, {.name = extras[i].name,
                                    .caption = extras[i].caption,
                                    .size = {430, 120},
                                    .color = {0.16f, 0.2f, 0.38f, 0.92f}});
        // The label pointer is tested because it may be null; such a button simply keeps its
        // default caption.
        if (vq::Text* caption = b->GetLabel()) caption->fontSize = 40;
        // Landscape uses the row for all eight entries, giving y values of 250, 122, -6 and -134
        // around the middle of the right edge.
        arrange(b, upright,
                {.anchor = right, .pos = {(i % 2 == 0) ? -690.0f : -250.0f, 250.0f - 128.0f * row}, .size = {420, 120}});
        // Copied into a std::string so that the comparisons below look at characters. Comparing
        // two const char pointers with == would compare addresses.
        std::string name = extras[i].name;
        if (name == "ShopButton") OnClick(b, gm, [](GameManager& g) { g.OpenShop(); });
        // This button is passed to the manager rather than bound here, so the manager's field is
        // the link between the button and its action.
        if (name == "LeaderboardButton") gm->leaderboardButton = b;
        if (name == "QuitButton") OnClick(b, gm, [](GameManager& g) { g.QuitGame(); });
    }

    // ------------------------------------------------------------ in-run panel
    vq::SceneObject* hud = Stretched("GamePanel", root);
    // The score and coin blocks have one corner-anchored placement for both window shapes, so they
    // are not registered with the layout. This card spans -24 to -234 from the top; the three
    // labels below end at -114, -166 and -218, so a further line would need a taller card.
    Card(hud, {.name = "ScoreCard",
               .anchor = topLeft,
               .pivot = {0.0f, 1.0f},
               .pos = {24, -24},
               .size = {470, 210},
               .color = kChip,
               .radius = 30});
    gm->scoreText = Label(hud, {.name = "ScoreText",
                                .text = "Runs: 0",
                                .size = 60,  // five digits on one line
                                .anchor = topLeft,
                                .pivot = {0.0f, 1.0f},
                                .pos = {50, -34},
                                .box = {440, 80},
                                .align = vq::TextAnchor::MiddleLeft,
                                .color = kInk,
                                .bold = true});
    gm->highScoreText = Label(hud, {.name = "HighScoreText",
                                    .text = "High Score: 0",
                                    .size = 38,
                                    .anchor = topLeft,
                                    .pivot = {0.0f, 1.0f},
                                    .pos = {50, -116},
                                    .box = {440, 50},
                                    .align = vq::TextAnchor::MiddleLeft,
                                    .color = kGold});
    gm->gameTimeText = Label(hud, {.name = "GameTimeText",
                                   .text = "Time: 0s",
                                   .size = 38,
                                   .anchor = topLeft,
                                   .pivot = {0.0f, 1.0f},
                                   .pos = {50, -168},
                                   .box = {440, 50},
                                   .align = vq::TextAnchor::MiddleLeft,
                                   .color = kCyan});
    // Mirrors the score card from the right edge: with a right-hand pivot, the x offsets are
    // negative and widths grow to the left. The label boxes reach from -50 to -410, inside the
    // card's -24 to -424.
    Card(hud, {.name = "CoinCard",
               .anchor = topRight,
               .pivot = {1.0f, 1.0f},
               .pos = {-24, -24},
               .size = {400, 160},
               .color = kChip,
               .radius = 30});
    gm->collectiblesText = Label(hud, {.name = "CollectiblesText",
                                       .text = "Balls: 0",
                                       .size = 54,
                                       .anchor = topRight,
                                       .pivot = {1.0f, 1.0f},
                                       .pos = {-50, -36},
                                       .box = {360, 70},
                                       .align = vq::TextAnchor::MiddleRight,
                                       .color = kGold,
                                       .bold = true});
    gm->totalCollectiblesText = Label(hud, {.name = "TotalCollectiblesText",
                                            .text = "Total: 0",
                                            .size = 38,
                                            .anchor = topRight,
                                            .pivot = {1.0f, 1.0f},
                                            .pos = {-50, -110},
                                            .box = {360, 50},
                                            .align = vq::TextAnchor::MiddleRight,
                                            .color = kInk});
    // Starts with empty text and is later reached through the manager's field. Unlike the other
    // labels of this panel it has two placements, because the clear part of the sky differs with
    // the window's shape.
    auto* popUp = Label(hud, {.name = "ScorePopUpText",
                              .text = "",
                              .size = 96,
                              .anchor = centre,
                              .pivot = {0.5f, 0.5f},
                              .pos = {0, 420},
                              .box = {1000, 130},
                              .align = vq::TextAnchor::MiddleCenter,
                              .color = kGold,
                              .bold = true});
    // Only the alpha of this label's colour is cleared, so the gold stays in place and raising the
    // alpha is enough to show it.
    popUp->color.a = 0.0f;
    gm->scorePopUpText = popUp;
    // In the sky over the horizon, clear of the lane ahead where the next obstacles appear.
    arrange(popUp, {.anchor = centre, .pos = {0, 420}, .size = {1000, 130}},
            {.anchor = centre, .pos = {0, 250}, .size = {1000, 130}});

    // ------------------------------------------------------------ pause
    // Dialogs: a dimmed screen and a fixed-size content box that shrinks to fit small windows.
    auto dialog = [&](const char* panelName, const char* contentName, Vector2 size, Color dim) {
        vq::SceneObject* panel = Stretched(panelName, root);
        Dim(panel, dim);
        auto* content = vq::UiFactory::CreateRect(contentName, panel);
        content->Set(centre, centre, {0.5f, 0.5f}, {0, 0}, size);
        layout->Fit(content);
        return std::pair{panel, content->gameObject()};
    };
    auto [pause, pauseBox] = dialog("PausePanel", "PauseContent", {720, 600}, {0.0f, 0.0f, 0.02f, 0.6f});
    // The card repeats the 720 by 600 passed to the dialog. Change the two together, or the
    // visible card will no longer match the box that is fitted to the window.
    Card(pauseBox, {.name = "PauseCard",
                 .anchor = centre,
                 .pivot = {0.5f, 0.5f},
                 .pos = {0, 0},
                 .size = {720, 600},
                 .color = kCard,
                 .radius = 48});
    Label(pauseBox, {.name = "PausedTitle",
                  .text = "PAUSED",
                  .size = 100,
                  .anchor = centre,
                  .pivot = {0.5f, 0.5f},
                  .pos = {0, 180},
                  .box = {700, 130},
                  .align = vq::TextAnchor::MiddleCenter,
                  .color = kInk,
                  .bold = true});
    // Offsets inside a dialog are measured from the centre of its box, so positive y is above the
    // middle. The dialog buttons are not arranged separately for each window shape: they move and
    // shrink with the box.
    auto* resume = MakeButton(pauseBox, {.name = "ResumeButton",
                                      .caption = "RESUME",
                                      .anchor = centre,
                                      .pos = {0, 10},
                                      .size = {500, 130},
                                      .color = {0.1f, 0.72f, 0.62f, 1.0f}});
    OnClick(resume, gm, [](GameManager& g) { g.ResumeGame(); });
    auto* pauseMenu = MakeButton(pauseBox, {.name = "PauseMenuButton",
                                         .caption = "MAIN MENU",
                                         .anchor = centre,
                                         .pos = {0, -160},
                                         .size = {500, 120},
                                         .color = {0.16f, 0.2f, 0.38f, 1.0f}});
    // Uses the same MainMenu call as the game-over dialog, so that method has to cope with being
    // called from a paused run as well as from a finished one.
    OnClick(pauseMenu, gm, [](GameManager& g) { g.MainMenu(); });

    // ------------------------------------------------------------ game over
    auto [over, overBox] = dialog("GameOverPanel", "GameOverContent", {860, 960}, {0.02f, 0.0f, 0.02f, 0.55f});
    Card(overBox, {.name = "GameOverCard",
                .anchor = centre,
                .pivot = {0.5f, 0.5f},
                .pos = {0, 0},
                .size = {860, 960},
                .color = kCard,
                .radius = 48});
    Label(overBox, {.name = "GameOverTitle",
                 .text = "GAME OVER",
                 .size = 110,
                 .anchor = centre,
                 .pivot = {0.5f, 0.5f},
                 .pos = {0, 370},
                 .box = {840, 140},
                 .align = vq::TextAnchor::MiddleCenter,
                 .color = {1.0f, 0.42f, 0.3f, 1.0f},
                 .bold = true});
    gm->finalScoreText = Label(overBox, {.name = "FinalScoreText",
                                      .text = "Runs: 0",
                                      .size = 64,
                                      .anchor = centre,
                                      .pivot = {0.5f, 0.5f},
                                      .pos = {0, 235},
                                      .box = {800, 80},
                                      .align = vq::TextAnchor::MiddleCenter,
                                      .color = kInk,
                                      .bold = true});
    // From here the smaller result lines step down by 70, at y 150, 80, 10 and -60. With boxes 60
    // tall that leaves 10 units between them; a new line needs the same step and room above the
    // buttons.
    gm->finalHighScoreText = Label(overBox, {.name = "FinalHighScoreText",
                                          .text = "High Score: 0",
                                          .size = 46,
                                          .anchor = centre,
                                          .pivot = {0.5f, 0.5f},
                                          .pos = {0, 150},
                                          .box = {800, 60},
                                          .align = vq::TextAnchor::MiddleCenter,
                                          .color = kGold});
    gm->finalCollectiblesText = Label(overBox, {.name = "FinalCollectiblesText",
                                             .text = "Ball Collected: 0",
                                             .size = 46,
                                             .anchor = centre,
                                             .pivot = {0.5f, 0.5f},
                                             .pos = {0, 80},
                                             .box = {800, 60},
                                             .align = vq::TextAnchor::MiddleCenter,
                                             .color = kInk});
    gm->finalGameTimeText = Label(overBox, {.name = "FinalGameTimeText",
                                         .text = "Survived: 0s",
                                         .size = 46,
                                         .anchor = centre,
                                         .pivot = {0.5f, 0.5f},
                                         .pos = {0, 10},
                                         .box = {800, 60},
                                         .align = vq::TextAnchor::MiddleCenter,
                                         .color = kCyan});
    gm->finalHighGameTimeText = Label(overBox, {.name = "FinalHighGameTimeText",
                                             .text = "Max Survived: 0s",
                                             .size = 46,
                                             .anchor = centre,
                                             .pivot = {0.5f, 0.5f},
                                             .pos = {0, -60},
                                             .box = {800, 60},
                                             .align = vq::TextAnchor::MiddleCenter,
                                             .color = kInk});
    auto* restart = MakeButton(overBox, {.name = "RestartButton",
                                      .caption = "PLAY AGAIN",
                                      .anchor = centre,
                                      .pos = {0, -210},
                                      .size = {560, 130},
                                      .color = {0.1f, 0.72f, 0.62f, 1.0f}});
    OnClick(restart, gm, [](GameManager& g) { g.RestartGame(); });
    auto* overMenu = MakeButton(overBox, {.name = "GameOverMenuButton",
                                       .caption = "MAIN MENU",
                                       .anchor = centre,
                                       .pos = {0, -365},
                                       .size = {560, 120},
                                       .color = {0.16f, 0.2f, 0.38f, 1.0f}});
    OnClick(overMenu, gm, [](GameManager& g) { g.MainMenu(); });

    // The manager receives the outer panels, not the content boxes. Switching off an outer panel
    // takes its dimming away along with the card; switching off just the box would leave the
    // screen darkened.
    gm->mainMenuPanel = menu;
    gm->gameUIPanel = hud;
    gm->pauseUIPanel = pause;
    gm->loseUIPanel = over;
    // Hidden until the run manager shows what the state asks for.
    hud->SetActive(false);
    pause->SetActive(false);
    over->SetActive(false);
    // Comes last so that the placements and fitted boxes registered above are all known when the
    // layout is applied. Register new widgets before this line.
    layout->Apply();
}

}  // namespace scene
