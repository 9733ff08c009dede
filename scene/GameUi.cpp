/*
 * Builds the game's main UI as four panels under one canvas: main menu, in-run display, pause and
 * game over. Each panel is filled with cards, labels and buttons at fixed offsets from an anchor,
 * and the labels that show run values are stored in the GameManager's fields. Buttons reach the
 * manager through OnClick, which calls it back with an action such as StartGame or ResumeGame. The
 * panels themselves are handed over last, with all but the menu switched off, so the manager must
 * exist before this runs.
 */
#include "scene/GameUi.h"

#include "Scripts/GameManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiFactory.h"
#include "scene/UiKit.h"

namespace scene {

namespace {

using vq::Color;
using vq::Vector2;
using namespace scene::ui;

// Connects a button to an action on the manager. The listener keeps a Ref instead of the raw
// pointer and tests it on each click, so a click does nothing once the Ref is empty. The manager
// reaches the action as a parameter, which lets the lambdas below capture nothing.
template <class F>
void OnClick(vq::Button* b, GameManager* gm, F action) {
    vq::Ref<GameManager> ref(gm);
    b->onClick.AddListener([ref, action] {
        if (ref) action(*ref.Get());
    });
}

}  // namespace

void BuildGameUi(GameManager* gm) {
    vq::Canvas* canvas = vq::UiFactory::CreateCanvas("Canvas", 0, 0.5f);
    vq::SceneObject* root = canvas->gameObject();
    // Anchors are fractions of the parent with y running upwards, so {0.5, 1} is the middle of the
    // top edge. Offsets from a top anchor are therefore negative to move into the screen, and
    // those from the bottom anchor are positive.
    const Vector2 top{0.5f, 1.0f}, bottom{0.5f, 0.0f}, centre{0.5f, 0.5f}, topLeft{0.0f, 1.0f}, topRight{1.0f, 1.0f};

    // ------------------------------------------------------------ main menu
    vq::SceneObject* menu = Stretched("MainMenuPanel", root);
    // The designated initialisers must name their fields in declaration order, and a field left
    // out, such as bold in the tagline, takes its default. With the pivot on the top edge, pos.y
    // is where the box begins: the title runs from -90 down to -270, and the tagline starts just
    // below at -275.
    Label(menu, {.name = "Title",
                 .text = "VELQUOR",
                 .size = 150,
                 .anchor = top,
                 .pivot = {0.5f, 1.0f},
                 .pos = {0, -90},
                 .box = {1000, 180},
                 .align = vq::TextAnchor::MiddleCenter,
                 .color = kInk,
                 .bold = true});
    Label(menu, {.name = "Tagline",
                 .text = "OUTRUN THE VOID",
                 .size = 42,
                 .anchor = top,
                 .pivot = {0.5f, 1.0f},
                 .pos = {0, -275},
                 .box = {1000, 60},
                 .align = vq::TextAnchor::MiddleCenter,
                 .color = kCyan});
    // Backs the two record labels that follow. It covers -340 to -490, while the high score takes
    // -350 to -416 and the collectibles -418 to -478. If one of these offsets moves, the others
    // have to move with it to stay on the card.
    Card(menu, {.name = "RecordsCard",
                .anchor = top,
                .pivot = {0.5f, 1.0f},
                .pos = {0, -340},
                .size = {640, 150},
                .color = kChip,
                .radius = 36});
    // Labels that show a value are stored in the manager's fields, so it can reach them without a
    // search. The title and tagline are fixed text, so their results are dropped.
    gm->menuHighScoreText = Label(menu, {.name = "MenuHighScoreText",
                                         .text = "High Score: 0",
                                         .size = 50,
                                         .anchor = top,
                                         .pivot = {0.5f, 1.0f},
                                         .pos = {0, -350},
                                         .box = {620, 66},
                                         .align = vq::TextAnchor::MiddleCenter,
                                         .color = kGold,
                                         .bold = true});
    gm->menuCollectiblesText = Label(menu, {.name = "MenuCollectiblesText",
                                            .text = "Collectibles: 0",
                                            .size = 44,
                                            .anchor = top,
                                            .pivot = {0.5f, 1.0f},
                                            .pos = {0, -418},
                                            .box = {620, 60},
                                            .align = vq::TextAnchor::MiddleCenter,
                                            .color = kInk});

    auto* play = MakeButton(menu, {.name = "PlayButton",
                                   .caption = "PLAY",
                                   .anchor = bottom,
                                   .pos = {0, 500},
                                   .size = {540, 130},
                                   .color = {0.1f, 0.72f, 0.62f, 1.0f}});
    OnClick(play, gm, [](GameManager& g) { g.StartGame(); });
    struct Extra {
        const char* name;
        const char* caption;
    };
    // The order of the entries sets their place in the grid: each pair fills one row, left then
    // right. The loop below counts to a literal 8, so adding or removing an entry means changing
    // that bound too.
    const Extra extras[] = {{"ShopButton", "SHIPS"},      {"LeaderboardButton", "LEADERBOARD"},
                            {"TasksButton", "TASKS"},     {"SettingsButton", "SETTINGS"},
                            {"ShareButton", "SHARE"},     {"DailyRewardButton", "DAILY REWARD"},
                            {"ProfileButton", "PROFILE"}, {"QuitButton", "QUIT"}};
    for (int i = 0; i < 8; ++i) {
        // Even indices go left and odd ones right, and the integer division i / 2 gives the row.
        // DAILY REWARD has index 5, so it lands at x = 225 and y = 380 - 90 * 2 = 200. Columns 450
        // apart with buttons 430 wide leave a gap of 20; rows 90 apart with a height of 78 leave
        // 12.
        float x = (i % 2 == 0) ? -225.0f : 225.0f;
        float y = 380.0f - 90.0f * static_cast<float>(i / 2);
        auto* b = MakeButton(menu, {.name = extras[i].name,
                                    .caption = extras[i].caption,
                                    .anchor = bottom,
                                    .pos = {x, y},
                                    .size = {430, 78},
                                    .color = {0.16f, 0.2f, 0.38f, 0.92f}});
        // Copied into a std::string so that the tests below compare characters; == on two const
        // char pointers would compare addresses.
        std::string name = extras[i].name;
        // Shop and quit get their listeners here, while the leaderboard button is only stored in
        // the manager. The other entries leave this loop with a name and a caption but no
        // listener, so these object names are what identifies them.
        if (name == "ShopButton") OnClick(b, gm, [](GameManager& g) { g.OpenShop(); });
        if (name == "LeaderboardButton") gm->leaderboardButton = b;
        if (name == "QuitButton") OnClick(b, gm, [](GameManager& g) { g.QuitGame(); });
    }

    // ------------------------------------------------------------ in-run panel
    vq::SceneObject* hud = Stretched("GamePanel", root);
    // Backs the three labels on the left. From its corner at (24, -24) it reaches x = 494 and y =
    // -234; the labels start at x = 50, are 440 wide and end at y = -218, so they stay inside with
    // a small margin.
    Card(hud, {.name = "ScoreCard",
               .anchor = topLeft,
               .pivot = {0.0f, 1.0f},
               .pos = {24, -24},
               .size = {470, 210},
               .color = kChip,
               .radius = 30});
    gm->scoreText = Label(hud, {.name = "ScoreText",
                                .text = "Runs: 0",
                                .size = 64,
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
    // Mirrors the score card in the other corner. With the pivot at the top right, a negative x
    // moves the element inwards and the box grows to the left: this card spans x from -24 to -424,
    // and its labels from -50 to -410. Their right alignment keeps the text's end in place as
    // numbers gain digits.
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
    auto* popUp = Label(hud, {.name = "ScorePopUpText",
                              .text = "",
                              .size = 96,
                              .anchor = centre,
                              .pivot = {0.5f, 0.5f},
                              .pos = {0, 250},
                              .box = {1000, 130},
                              .align = vq::TextAnchor::MiddleCenter,
                              .color = kGold,
                              .bold = true});
    // Clears only the alpha and keeps the gold, so the label starts out invisible although its
    // object is active. Setting the text alone will not show it; the alpha has to be raised as
    // well.
    popUp->color.a = 0.0f;
    gm->scorePopUpText = popUp;

    // ------------------------------------------------------------ pause
    vq::SceneObject* pause = Stretched("PausePanel", root);
    vq::UiFactory::CreateImage("Dim", pause, {0.0f, 0.0f, 0.02f, 0.6f});
    // Finds the dim image as child 0, which holds only while it is the first thing created under
    // this panel. Anything created before it would be stretched in its place. Stretching makes the
    // image cover the whole panel whatever the screen's shape.
    vq::RectTransform::Of(pause->transform().GetChild(0)->gameObject())->Stretch();
    // Centre anchor and centre pivot make pos the middle of the box, so this card reaches 300 up
    // and down from the panel's centre. The title, at 180 with a height of 130, takes 245 down to
    // 115.
    Card(pause, {.name = "PauseCard",
                 .anchor = centre,
                 .pivot = {0.5f, 0.5f},
                 .pos = {0, 0},
                 .size = {720, 600},
                 .color = kCard,
                 .radius = 48});
    Label(pause, {.name = "PausedTitle",
                  .text = "PAUSED",
                  .size = 100,
                  .anchor = centre,
                  .pivot = {0.5f, 0.5f},
                  .pos = {0, 180},
                  .box = {700, 130},
                  .align = vq::TextAnchor::MiddleCenter,
                  .color = kInk,
                  .bold = true});
    auto* resume = MakeButton(pause, {.name = "ResumeButton",
                                      .caption = "RESUME",
                                      .anchor = centre,
                                      .pos = {0, 10},
                                      .size = {500, 130},
                                      .color = {0.1f, 0.72f, 0.62f, 1.0f}});
    OnClick(resume, gm, [](GameManager& g) { g.ResumeGame(); });
    // Shares its caption and its MainMenu action with the game-over panel's button but has its own
    // object name, so the two can be told apart by name.
    auto* pauseMenu = MakeButton(pause, {.name = "PauseMenuButton",
                                         .caption = "MAIN MENU",
                                         .anchor = centre,
                                         .pos = {0, -160},
                                         .size = {500, 120},
                                         .color = {0.16f, 0.2f, 0.38f, 1.0f}});
    OnClick(pauseMenu, gm, [](GameManager& g) { g.MainMenu(); });

    // ------------------------------------------------------------ game over
    vq::SceneObject* over = Stretched("GameOverPanel", root);
    vq::UiFactory::CreateImage("Dim", over, {0.02f, 0.0f, 0.02f, 0.55f});
    // Relies on the dim image being the panel's first child, as on the pause panel.
    vq::RectTransform::Of(over->transform().GetChild(0)->gameObject())->Stretch();
    // Reaches 480 up and down from the centre. The title takes 440 to 300 and the final score 275
    // to 195, which leaves the middle for the smaller result lines and the lower part for the two
    // buttons.
    Card(over, {.name = "GameOverCard",
                .anchor = centre,
                .pivot = {0.5f, 0.5f},
                .pos = {0, 0},
                .size = {860, 960},
                .color = kCard,
                .radius = 48});
    Label(over, {.name = "GameOverTitle",
                 .text = "GAME OVER",
                 .size = 110,
                 .anchor = centre,
                 .pivot = {0.5f, 0.5f},
                 .pos = {0, 370},
                 .box = {840, 140},
                 .align = vq::TextAnchor::MiddleCenter,
                 .color = {1.0f, 0.42f, 0.3f, 1.0f},
                 .bold = true});
    gm->finalScoreText = Label(over, {.name = "FinalScoreText",
                                      .text = "Runs: 0",
                                      .size = 64,
                                      .anchor = centre,
                                      .pivot = {0.5f, 0.5f},
                                      .pos = {0, 235},
                                      .box = {800, 80},
                                      .align = vq::TextAnchor::MiddleCenter,
                                      .color = kInk,
                                      .bold = true});
    // First of four result lines set 70 apart, at 150, 80, 10 and -60. Each box is 60 high, so 10
    // stays free between neighbours, and the last one ends at -90. A further line at the same step
    // would be centred on -130 and end at -160, close to the restart button placed at -210.
    gm->finalHighScoreText = Label(over, {.name = "FinalHighScoreText",
                                          .text = "High Score: 0",
                                          .size = 46,
                                          .anchor = centre,
                                          .pivot = {0.5f, 0.5f},
                                          .pos = {0, 150},
                                          .box = {800, 60},
                                          .align = vq::TextAnchor::MiddleCenter,
                                          .color = kGold});
    gm->finalCollectiblesText = Label(over, {.name = "FinalCollectiblesText",
                                             .text = "Ball Collected: 0",
                                             .size = 46,
                                             .anchor = centre,
                                             .pivot = {0.5f, 0.5f},
                                             .pos = {0, 80},
                                             .box = {800, 60},
                                             .align = vq::TextAnchor::MiddleCenter,
                                             .color = kInk});
    gm->finalGameTimeText = Label(over, {.name = "FinalGameTimeText",
                                         .text = "Survived: 0s",
                                         .size = 46,
                                         .anchor = centre,
                                         .pivot = {0.5f, 0.5f},
                                         .pos = {0, 10},
                                         .box = {800, 60},
                                         .align = vq::TextAnchor::MiddleCenter,
                                         .color = kCyan});
    gm->finalHighGameTimeText = Label(over, {.name = "FinalHighGameTimeText",
                                             .text = "Max Survived: 0s",
                                             .size = 46,
                                             .anchor = centre,
                                             .pivot = {0.5f, 0.5f},
                                             .pos = {0, -60},
                                             .box = {800, 60},
                                             .align = vq::TextAnchor::MiddleCenter,
                                             .color = kInk});
    auto* restart = MakeButton(over, {.name = "RestartButton",
                                      .caption = "PLAY AGAIN",
                                      .anchor = centre,
                                      .pos = {0, -210},
                                      .size = {560, 130},
                                      .color = {0.1f, 0.72f, 0.62f, 1.0f}});
    OnClick(restart, gm, [](GameManager& g) { g.RestartGame(); });
    auto* overMenu = MakeButton(over, {.name = "GameOverMenuButton",
                                       .caption = "MAIN MENU",
                                       .anchor = centre,
                                       .pos = {0, -365},
                                       .size = {560, 120},
                                       .color = {0.16f, 0.2f, 0.38f, 1.0f}});
    OnClick(overMenu, gm, [](GameManager& g) { g.MainMenu(); });

    // The manager receives the panels once their contents are complete. It switches whole panels,
    // so a widget has to sit under the right one to appear and vanish with it.
    gm->mainMenuPanel = menu;
    gm->gameUIPanel = hud;
    gm->pauseUIPanel = pause;
    gm->loseUIPanel = over;
    // Hidden until the run manager shows what the state asks for.
    hud->SetActive(false);
    // The menu is the one panel not switched off here. Hiding comes after all the children are
    // made, so the code above works on active panels throughout.
    pause->SetActive(false);
    over->SetActive(false);
}

}  // namespace scene
