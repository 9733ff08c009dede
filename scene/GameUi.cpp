/*
 * Builds one canvas with four panels (main menu, in-run, pause, game over) in a single call, using
 * small helpers that create a widget through vq::UiFactory and then place its rectangle. Widgets
 * that others must reach later are handed over by storing their pointers in the GameManager's
 * fields, and button presses travel back as listeners that call its methods. No label is updated
 * here after it is built. BuildGameUi needs a non-null manager, because it writes those fields
 * directly, and it ends by deactivating every panel except the menu.
 */
#include "scene/GameUi.h"

#include "Scripts/GameManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiFactory.h"

namespace scene {

namespace {

using vq::Color;
using vq::Vector2;

const Color kInk{0.93f, 0.96f, 1.0f, 1.0f};
const Color kCyan{0.35f, 0.9f, 1.0f, 1.0f};
const Color kGold{1.0f, 0.82f, 0.3f, 1.0f};
// The last number is the alpha: at 0.86 a card nearly covers what lies behind it, while a chip at
// 0.55 leaves much of it visible.
const Color kCard{0.04f, 0.05f, 0.12f, 0.86f};
const Color kChip{0.03f, 0.04f, 0.1f, 0.55f};

// Returns the object rather than its rectangle, because the callers use it as the parent of a
// whole panel.
vq::SceneObject* Stretched(const std::string& name, vq::SceneObject* parent) {
    auto* r = vq::UiFactory::CreateRect(name, parent);
    r->Stretch();
    return r->gameObject();
}

// The anchor is passed as both minimum and maximum, so the widget hangs from one point of its
// parent and `box` is its full size. The pivot picks which point of the box lands at anchor + pos:
// with a top anchor and a top pivot, a y of -90 puts the upper edge 90 units below the parent's
// top.
vq::Text* Label(const std::string& name, vq::SceneObject* parent, const std::string& text, float size, Vector2 anchor,
                Vector2 pivot, Vector2 pos, Vector2 box, vq::TextAnchor align, Color color = kInk, bool bold = false) {
    auto* t = vq::UiFactory::CreateText(name, parent, text, size, align, color);
    vq::RectTransform::Of(t->gameObject())->Set(anchor, anchor, pivot, pos, box);
    if (bold) t->fontStyle = vq::FontStyle::Bold;
    return t;
}

// The pivot is fixed at the middle, so `pos` is the button's centre. PLAY, at y 500 from the
// bottom and 130 tall, therefore covers 435 to 565.
vq::Button* MakeButton(const std::string& name, vq::SceneObject* parent, const std::string& caption, Vector2 anchor,
                       Vector2 pos, Vector2 size, Color color) {
    auto* b = vq::UiFactory::CreateButton(name, parent, caption, size, color);
    vq::RectTransform::Of(b->gameObject())->Set(anchor, anchor, {0.5f, 0.5f}, pos, size);
    return b;
}

vq::Image* Card(const std::string& name, vq::SceneObject* parent, Vector2 anchor, Vector2 pivot, Vector2 pos, Vector2 size,
                Color color, float radius) {
    auto* img = vq::UiFactory::CreateImage(name, parent, color, radius);
    vq::RectTransform::Of(img->gameObject())->Set(anchor, anchor, pivot, pos, size);
    return img;
}

template <class F>
void OnClick(vq::Button* b, GameManager* gm, F action) {
    // The reference and the action are captured by value, since the listener outlives this call.
    // The reference is tested at click time, so a click does nothing once it is empty.
    vq::Ref<GameManager> ref(gm);
    b->onClick.AddListener([ref, action] {
        if (ref) action(*ref.Get());
    });
}

}  // namespace

void BuildGameUi(GameManager* gm) {
    vq::Canvas* canvas = vq::UiFactory::CreateCanvas("Canvas", 0, 0.5f);
    vq::SceneObject* root = canvas->gameObject();
    const Vector2 top{0.5f, 1.0f}, bottom{0.5f, 0.0f}, centre{0.5f, 0.5f}, topLeft{0.0f, 1.0f}, topRight{1.0f, 1.0f};

    // ------------------------------------------------------------ main menu
    vq::SceneObject* menu = Stretched("MainMenuPanel", root);
    // The menu's upper half is stacked by hand, measured down from the top edge: title 90 to 270,
    // tagline 275 to 335, records card 340 to 490. The two record labels, 350 to 416 and 418 to
    // 478, must stay inside the card's span, because they are siblings of the card and do not move
    // with it.
    Label("Title", menu, "VELQUOR", 150, top, {0.5f, 1.0f}, {0, -90}, {1000, 180}, vq::TextAnchor::MiddleCenter, kInk, true);
    Label("Tagline", menu, "OUTRUN THE VOID", 42, top, {0.5f, 1.0f}, {0, -275}, {1000, 60}, vq::TextAnchor::MiddleCenter,
          kCyan);
    Card("RecordsCard", menu, top, {0.5f, 1.0f}, {0, -340}, {640, 150}, kChip, 36);
    gm->menuHighScoreText = Label("MenuHighScoreText", menu, "High Score: 0", 50, top, {0.5f, 1.0f}, {0, -350},
                                  {620, 66}, vq::TextAnchor::MiddleCenter, kGold, true);
    gm->menuCollectiblesText = Label("MenuCollectiblesText", menu, "Collectibles: 0", 44, top, {0.5f, 1.0f}, {0, -418},
                                     {620, 60}, vq::TextAnchor::MiddleCenter, kInk);

    auto* play = MakeButton("PlayButton", menu, "PLAY", bottom, {0, 500}, {540, 130}, {0.1f, 0.72f, 0.62f, 1.0f});
    OnClick(play, gm, [](GameManager& g) { g.StartGame(); });
    struct Extra {
        const char* name;
        const char* caption;
    };
    // The order of the entries sets their place in the grid, and the name selects the binding
    // below, so renaming an entry here without changing the comparison silently drops its action.
    const Extra extras[] = {{"ShopButton", "SHIPS"},          {"LeaderboardButton", "LEADERBOARD"},
                            {"TasksButton", "TASKS"},         {"SettingsButton", "SETTINGS"},
                            {"ShareButton", "SHARE"},         {"DailyRewardButton", "DAILY REWARD"},
                            {"ProfileButton", "PROFILE"},     {"QuitButton", "QUIT"}};
    // The bound is the number of entries in `extras` and must change with it.
    for (int i = 0; i < 8; ++i) {
        // Even indices go to the left column and odd ones to the right. At 430 wide, centres at
        // -225 and 225 leave a gap of 20 in the middle.
        float x = (i % 2 == 0) ? -225.0f : 225.0f;
        // Integer division gives two buttons the same row: i = 0 and 1 sit at y 380, i = 6 and 7
        // at 110. A step of 90 for a height of 78 leaves 12 between rows, and the first row's top
        // at 419 stays below PLAY.
        float y = 380.0f - 90.0f * static_cast<float>(i / 2);
        auto* b = MakeButton(extras[i].name, menu, extras[i].caption, bottom, {x, y}, {430, 78},
                             {0.16f, 0.2f, 0.38f, 0.92f});
        std::string name = extras[i].name;
        if (name == "ShopButton") OnClick(b, gm, [](GameManager& g) { g.OpenShop(); });
        // This button gets no listener here; the manager receives the pointer instead.
        if (name == "LeaderboardButton") gm->leaderboardButton = b;
        if (name == "QuitButton") OnClick(b, gm, [](GameManager& g) { g.QuitGame(); });
    }

    // ------------------------------------------------------------ in-run panel
    vq::SceneObject* hud = Stretched("GamePanel", root);
    // The card starts 24 in from the corner and ends 234 down. Its three labels start at x 50 and
    // end at 218 down, so they keep a margin inside it.
    Card("ScoreCard", hud, topLeft, {0.0f, 1.0f}, {24, -24}, {470, 210}, kChip, 30);
    gm->scoreText = Label("ScoreText", hud, "Runs: 0", 64, topLeft, {0.0f, 1.0f}, {50, -34}, {440, 80},
                          vq::TextAnchor::MiddleLeft, kInk, true);
    gm->highScoreText = Label("HighScoreText", hud, "High Score: 0", 38, topLeft, {0.0f, 1.0f}, {50, -116}, {440, 50},
                              vq::TextAnchor::MiddleLeft, kGold);
    gm->gameTimeText = Label("GameTimeText", hud, "Time: 0s", 38, topLeft, {0.0f, 1.0f}, {50, -168}, {440, 50},
                             vq::TextAnchor::MiddleLeft, kCyan);
    Card("CoinCard", hud, topRight, {1.0f, 1.0f}, {-24, -24}, {400, 160}, kChip, 30);
    // Right pivot and right alignment keep the end of the text fixed 50 from the edge, so longer
    // numbers grow to the left.
    gm->collectiblesText = Label("CollectiblesText", hud, "Balls: 0", 54, topRight, {1.0f, 1.0f}, {-50, -36}, {360, 70},
                                 vq::TextAnchor::MiddleRight, kGold, true);
    gm->totalCollectiblesText = Label("TotalCollectiblesText", hud, "Total: 0", 38, topRight, {1.0f, 1.0f}, {-50, -110},
                                      {360, 50}, vq::TextAnchor::MiddleRight, kInk);
    auto* popUp = Label("ScorePopUpText", hud, "", 96, centre, {0.5f, 0.5f}, {0, 250}, {1000, 130},
                        vq::TextAnchor::MiddleCenter, kGold, true);
    // Starts fully transparent with an empty text, so the pop-up shows nothing until both its text
    // and its alpha are set.
    popUp->color.a = 0.0f;
    gm->scorePopUpText = popUp;

    // ------------------------------------------------------------ pause
    vq::SceneObject* pause = Stretched("PausePanel", root);
    // Must be the first child created under the panel: the next line finds it as child 0 to
    // stretch it. The game-over panel relies on the same order.
    vq::UiFactory::CreateImage("Dim", pause, {0.0f, 0.0f, 0.02f, 0.6f});
    vq::RectTransform::Of(pause->transform().GetChild(0)->gameObject())->Stretch();
    Card("PauseCard", pause, centre, {0.5f, 0.5f}, {0, 0}, {720, 600}, kCard, 48);
    Label("PausedTitle", pause, "PAUSED", 100, centre, {0.5f, 0.5f}, {0, 180}, {700, 130}, vq::TextAnchor::MiddleCenter,
          kInk, true);
    // Offsets on this panel count from its centre: the card reaches from -300 to 300, RESUME
    // covers -55 to 75 and MAIN MENU -220 to -100.
    auto* resume = MakeButton("ResumeButton", pause, "RESUME", centre, {0, 10}, {500, 130}, {0.1f, 0.72f, 0.62f, 1.0f});
    OnClick(resume, gm, [](GameManager& g) { g.ResumeGame(); });
    auto* pauseMenu =
        MakeButton("PauseMenuButton", pause, "MAIN MENU", centre, {0, -160}, {500, 120}, {0.16f, 0.2f, 0.38f, 1.0f});
    OnClick(pauseMenu, gm, [](GameManager& g) { g.MainMenu(); });

    // ------------------------------------------------------------ game over
    vq::SceneObject* over = Stretched("GameOverPanel", root);
    vq::UiFactory::CreateImage("Dim", over, {0.02f, 0.0f, 0.02f, 0.55f});
    vq::RectTransform::Of(over->transform().GetChild(0)->gameObject())->Stretch();
    Card("GameOverCard", over, centre, {0.5f, 0.5f}, {0, 0}, {860, 960}, kCard, 48);
    Label("GameOverTitle", over, "GAME OVER", 110, centre, {0.5f, 0.5f}, {0, 370}, {840, 140},
          vq::TextAnchor::MiddleCenter, {1.0f, 0.42f, 0.3f, 1.0f}, true);
    // The five result lines run down the card from y 235 to -60. The four smaller ones are 70
    // apart and 60 tall, so an extra line would run into the restart button, whose top is at -145.
    gm->finalScoreText = Label("FinalScoreText", over, "Runs: 0", 64, centre, {0.5f, 0.5f}, {0, 235}, {800, 80},
                               vq::TextAnchor::MiddleCenter, kInk, true);
    gm->finalHighScoreText = Label("FinalHighScoreText", over, "High Score: 0", 46, centre, {0.5f, 0.5f}, {0, 150},
                                   {800, 60}, vq::TextAnchor::MiddleCenter, kGold);
    gm->finalCollectiblesText = Label("FinalCollectiblesText", over, "Ball Collected: 0", 46, centre, {0.5f, 0.5f},
                                      {0, 80}, {800, 60}, vq::TextAnchor::MiddleCenter, kInk);
    gm->finalGameTimeText = Label("FinalGameTimeText", over, "Survived: 0s", 46, centre, {0.5f, 0.5f}, {0, 10},
                                  {800, 60}, vq::TextAnchor::MiddleCenter, kCyan);
    gm->finalHighGameTimeText = Label("FinalHighGameTimeText", over, "Max Survived: 0s", 46, centre, {0.5f, 0.5f},
                                      {0, -60}, {800, 60}, vq::TextAnchor::MiddleCenter, kInk);
    auto* restart =
        MakeButton("RestartButton", over, "PLAY AGAIN", centre, {0, -210}, {560, 130}, {0.1f, 0.72f, 0.62f, 1.0f});
    OnClick(restart, gm, [](GameManager& g) { g.RestartGame(); });
    auto* overMenu =
        MakeButton("GameOverMenuButton", over, "MAIN MENU", centre, {0, -365}, {560, 120}, {0.16f, 0.2f, 0.38f, 1.0f});
    OnClick(overMenu, gm, [](GameManager& g) { g.MainMenu(); });

    // The manager gets the panel roots, so switching one root shows or hides everything beneath
    // it.
    gm->mainMenuPanel = menu;
    gm->gameUIPanel = hud;
    gm->pauseUIPanel = pause;
    gm->loseUIPanel = over;
    // Hidden until the run manager shows what the state asks for.
    hud->SetActive(false);
    pause->SetActive(false);
    over->SetActive(false);
}

}  // namespace scene
