// Every screen of the game over a table of window shapes, from 9:21 portrait to 21:9 landscape and
// down to 320 pixels on the short side: every label and control lies on the screen, is readable, holds
// its text, and overlaps no other; the menu ship is not hidden behind the menu.
#include <algorithm>

#include "tests/game/SceneWorld.h"
#include "game/run/GameManager.h"
#include "game/online/VelquorLeaderboard.h"
#include "game/run/PlayerController.h"
#include "platform/core/Screen.h"
#include "platform/render/Camera.h"
#include "platform/ui/Button.h"
#include "platform/storage/Prefs.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectMask2D.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Selectable.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiModule.h"
#include "game/scene/UIKit.h"

using namespace gametest;

namespace {

struct Box {
    std::string name;
    vq::Rect r;
};

bool Overlap(const vq::Rect& a, const vq::Rect& b, float slack = 0.5f) {
    return a.xMin() + slack < b.xMax() && b.xMin() + slack < a.xMax() && a.yMin() + slack < b.yMax() &&
           b.yMin() + slack < a.yMax();
}

// The nearest mask at or above `o` (a scrolling list's viewport), or null.
vq::SceneObject* MaskAbove(vq::SceneObject* o) {
    for (vq::Transform* t = o->transform().parent(); t; t = t->parent())
        if (t->gameObject()->GetComponent<vq::RectMask2D>()) return t->gameObject();
    return nullptr;
}

bool InsideASelectable(vq::SceneObject* o) {
    for (vq::Transform* t = o->transform().parent(); t; t = t->parent())
        if (t->gameObject()->GetComponent<vq::Selectable>()) return true;
    return false;
}

// The readable, clickable content of an active panel: labels with text (except a control's own
// caption) and controls. What scrolls inside a list is the list's business: the list's viewport
// stands for it.
std::vector<Box> Content(vq::SceneObject* panel) {
    std::vector<Box> boxes;
    std::vector<vq::SceneObject*> viewports;
    auto add = [&](vq::SceneObject* o) {
        if (vq::SceneObject* mask = MaskAbove(o); mask && mask != panel) {
            if (std::find(viewports.begin(), viewports.end(), mask) == viewports.end()) {
                viewports.push_back(mask);
                boxes.push_back({mask->name, vq::RectTransform::Of(mask)->screenRect()});
            }
            return;
        }
        boxes.push_back({o->name, vq::RectTransform::Of(o)->screenRect()});
    };
    for (auto* t : panel->GetComponentsInChildren<vq::Text>(false)) {
        if (t->text.empty() || InsideASelectable(t->gameObject())) continue;
        add(t->gameObject());
    }
    for (auto* s : panel->GetComponentsInChildren<vq::Selectable>(false)) add(s->gameObject());
    return boxes;
}

// What a player needs from a screen at a window size: everything on the screen, text at least
// `minTextPx` pixels (em size) and holding its box where asked, controls at least `minTargetPx` on
// their shorter side, and no two labels or controls on top of each other.
struct Needs {
    float minTextPx;
    float minTargetPx;
    bool textHoldsItsBox;
};

// 12 px text and 40 px controls from a 360-pixel short side up; the smallest phones (320 pixels)
// get what their size allows.
Needs NeedsFor(int w, int h, bool textHoldsItsBox) {
    const bool small = std::min(w, h) < 360;
    return {small ? 10.5f : 11.9f, small ? 34.0f : 39.5f, textHoldsItsBox};
}

void CheckScreen(vq::SceneObject* screen, int w, int h, const Needs& needs) {
    std::vector<Box> boxes = Content(screen);
    ASSERT_FALSE(boxes.empty());
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.name);
        EXPECT_GE(b.r.xMin(), -0.5f);
        EXPECT_GE(b.r.yMin(), -0.5f);
        EXPECT_LE(b.r.xMax(), static_cast<float>(w) + 0.5f);
        EXPECT_LE(b.r.yMax(), static_cast<float>(h) + 0.5f);
    }
    for (auto* t : screen->GetComponentsInChildren<vq::Text>(false)) {
        if (t->text.empty()) continue;
        SCOPED_TRACE(t->gameObject()->name);
        auto* rt = vq::RectTransform::Of(t->gameObject());
        const float scale = rt->canvas()->scaleFactor() * rt->transform().lossyScale().y;
        // The size it is shown at: a label that shrinks to fit must not go below the readable size.
        EXPECT_GE(t->layout().fontSize * scale, needs.minTextPx) << "'" << t->text << "' is unreadably small";
        // A label that shrinks or cuts its text promises to hold its box, on every screen.
        if (needs.textHoldsItsBox || t->minFontSize > 0 || t->ellipsis) {
            EXPECT_LE(t->preferredWidth(), rt->rect().width + 1.0f) << "'" << t->text << "' does not fit its box";
        }
        // A control's caption reads on one line (a wrapped one looks broken even when it fits).
        if (InsideASelectable(t->gameObject()) && t->text.find('\n') == std::string::npos) {
            EXPECT_LE(t->layout().lineCount, 1) << "the caption '" << t->text << "' wraps";
        }
        // A label that wraps into more lines than its box holds runs into its neighbours.
        EXPECT_LE(t->preferredHeight(), rt->rect().height * 1.25f) << "'" << t->text << "' wraps out of its box";
    }
    for (auto* s : screen->GetComponentsInChildren<vq::Selectable>(false)) {
        if (!s->IsInteractable()) continue;
        SCOPED_TRACE(s->gameObject()->name);
        const vq::Rect r = vq::RectTransform::Of(s->gameObject())->screenRect();
        EXPECT_GE(std::min(r.width, r.height), needs.minTargetPx) << "too small a target for a finger";
    }
    for (std::size_t i = 0; i < boxes.size(); ++i)
        for (std::size_t k = i + 1; k < boxes.size(); ++k)
            EXPECT_FALSE(Overlap(boxes[i].r, boxes[k].r)) << boxes[i].name << " overlaps " << boxes[k].name;
    // Inside a scrolling list: the rows' own labels and controls do not overlap either.
    for (auto* mask : screen->GetComponentsInChildren<vq::RectMask2D>(false)) {
        if (mask->gameObject() == screen) continue;
        std::vector<Box> rows = Content(mask->gameObject());
        for (std::size_t i = 0; i < rows.size(); ++i)
            for (std::size_t k = i + 1; k < rows.size(); ++k)
                EXPECT_FALSE(Overlap(rows[i].r, rows[k].r)) << rows[i].name << " overlaps " << rows[k].name << " in a row";
    }
}

}  // namespace

class LayoutTest : public SceneWorld {};

TEST_F(LayoutTest, EveryPanelFitsWithoutOverlapAtEveryWindowShape) {
    const std::pair<int, int> sizes[] = {
        {540, 960},   {1080, 1920}, {411, 960},  {432, 960},  // 9:16 and 9:20 portrait
        {360, 640},   {320, 568},   {320, 900},  {720, 720},  // small phones, a tall narrow window, a square
        {960, 540},   {960, 432},   {640, 360},               // phones held sideways
        {1280, 720},  {1920, 1080}, {2520, 1080}, {1280, 548}, {568, 320},  // desktop windows, 21:9
    };
    for (auto [w, h] : sizes) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        vq::Screen::width = w;
        vq::Screen::height = h;
        Load();
        auto gm = GameManager::Instance;
        ASSERT_TRUE(gm);
        // The menu ship sits in the free part of the menu, not behind a button or a label. (Once the
        // buttons have popped in, and with the day's reward panel that opens itself closed.)
        StepSeconds(1.5);
        if (auto* close = vq::SceneObject::Find("DailyRewardCloseButton"); close && close->activeInHierarchy()) Press("DailyRewardCloseButton");
        StepSeconds(1.0);
        // WATCH BEST RUN shows once a best run is on file: laid out as if there were one.
        if (vq::SceneObject* watch = scene::ui::FindAnyByName("WatchBestRunButton")) watch->SetActive(true);
        vq::Camera* cam = vq::Camera::main();
        ASSERT_NE(cam, nullptr);
        vq::Vector3 ship = cam->WorldToScreenPoint(PlayerController::Instance->transform().position());
        for (const Box& b : Content(gm->mainMenuPanel.Get()))
            EXPECT_FALSE(b.r.Contains({ship.x, ship.y})) << "the menu ship (" << ship.x << ", " << ship.y << ") is behind " << b.name;

        vq::SceneObject* tutorial = scene::ui::FindAnyByName("TutorialPanel");
        ASSERT_NE(tutorial, nullptr);
        ASSERT_TRUE(gm->combopanel);
        std::vector<vq::SceneObject*> panels = {gm->mainMenuPanel.Get(), gm->gameUIPanel.Get(), gm->pauseUIPanel.Get(),
                                                gm->loseUIPanel.Get(),   gm->combopanel.Get(), tutorial};
        // Fill the labels with their longest realistic texts.
        gm->scoreText->text = "Runs: 99999";
        gm->highScoreText->text = "High Score: 99999";
        gm->gameTimeText->text = "Time: 9999s";
        gm->collectiblesText->text = "Balls: 9999";
        gm->totalCollectiblesText->text = "Total: 999999";
        gm->scorePopUpText->text = "100000 Runs!";
        gm->finalCollectiblesText->text = "Ball Collected: 9999";
        gm->finalHighGameTimeText->text = "Max Survived: 9999s";
        for (auto* t : gm->combopanel->GetComponentsInChildren<vq::Text>(true))
            if (t->gameObject()->name == "ComboTypeText") t->text = "COLLECTION COMBO!";
            else if (t->gameObject()->name == "ComboMultiplierText") t->text = "Score x10.0";
            else if (t->gameObject()->name == "ComboCountText") t->text = "COMBO x999";
        for (auto* t : tutorial->GetComponentsInChildren<vq::Text>(true))
            if (t->gameObject()->name == "TutorialText") t->text = "Swipe right to move right";
        for (vq::SceneObject* shown : panels) {
            SCOPED_TRACE(shown->name);
            for (vq::SceneObject* p : panels) p->SetActive(p == shown);
            StepSeconds(1.5);  // a panel shown again pops its buttons in again
            CheckScreen(shown, w, h, NeedsFor(w, h, true));
        }
    }
    vq::Screen::width = 540;
    vq::Screen::height = 960;
}

// The screens the menu opens (ships, daily reward, tasks, settings, and the online ones), each at
// every window shape down to the smallest phones: what the button brought up fits, reads, can be
// touched and does not overlap itself.
TEST_F(LayoutTest, EveryScreenTheMenuOpensFitsAtEveryWindowShape) {
    const std::pair<int, int> sizes[] = {{540, 960},  {360, 640},  {411, 960},   {432, 960},
                                         {720, 720},  {960, 540},  {960, 432},   {640, 360},
                                         {1280, 720}, {1920, 1080}, {2520, 1080}, {568, 320}};
    const char* openers[] = {"ShopButton",        "DailyRewardButton", "TasksButton", "SettingsButton",
                             "LeaderboardButton", "ProfileButton",     "ShareButton"};
    int screensChecked = 0;
    for (auto [w, h] : sizes)
        for (const char* opener : openers) {
            SCOPED_TRACE(testing::Message() << w << "x" << h << " " << opener);
            vq::Screen::width = w;
            vq::Screen::height = h;
            Load();
            StepSeconds(1.5);
            if (auto* close = vq::SceneObject::Find("DailyRewardCloseButton"); close && close->activeInHierarchy())
                Press("DailyRewardCloseButton");
            StepSeconds(0.5);
            vq::SceneObject* canvas = vq::SceneObject::Find("Canvas");
            ASSERT_NE(canvas, nullptr);
            std::vector<vq::Ref<vq::SceneObject>> wasActive;
            for (auto* rt : canvas->GetComponentsInChildren<vq::RectTransform>(true))
                if (rt->gameObject()->activeInHierarchy()) wasActive.emplace_back(rt->gameObject());
            auto before = [&](vq::SceneObject* o) {
                for (auto& r : wasActive)
                    if (r.Get() == o) return true;
                return false;
            };
            vq::SceneObject* button = vq::SceneObject::Find(opener);
            if (!button || !button->activeInHierarchy()) continue;
            Press(opener);
            StepSeconds(1.5);
            // The board's rows come from the network; two rows with long texts stand in for a load.
            if (std::string(opener) == "LeaderboardButton") {
                auto* lb = vq::FindObjectOfType<VelquorLeaderboard>(true);
                ASSERT_NE(lb, nullptr);
                ASSERT_TRUE(lb->leaderboardContent);
                for (int i = 0; i < 2; ++i) {
                    vq::SceneObject* row = vq::Instantiate(lb->leaderboardEntryPrefab, &lb->leaderboardContent->transform());
                    row->SetActive(true);
                    // The longest name the name field takes, in the widest letters.
                    const char* texts[] = {"100", "WWWWWWWWWWWWWWWWWWWWWWWW", "BEST", "999999", "SHARDS", "999999"};
                    auto labels = row->GetComponentsInChildren<vq::Text>(false);
                    ASSERT_EQ(labels.size(), 6u);
                    for (std::size_t k = 0; k < labels.size(); ++k) labels[k]->text = texts[k];
                }
                lb->leaderboardContent->SetSizeWithCurrentAnchors(vq::RectAxis::Vertical, 240.0f);
                Step();
            }
            // The roots of what the click brought up: active now, hidden before, under a shown parent.
            std::vector<vq::SceneObject*> shown;
            for (auto* rt : canvas->GetComponentsInChildren<vq::RectTransform>(false)) {
                vq::SceneObject* o = rt->gameObject();
                vq::Transform* parent = o->transform().parent();
                if (!before(o) && parent && before(parent->gameObject())) shown.push_back(o);
            }
            for (vq::SceneObject* screen : shown) {
                if (Content(screen).empty()) continue;
                ++screensChecked;
                SCOPED_TRACE(screen->name);
                CheckScreen(screen, w, h, NeedsFor(w, h, false));
                // The day tiles stand apart with a gap that shows (8 px; the smallest phones 7).
                if (std::string(opener) == "DailyRewardButton") {
                    const float minGap = std::min(w, h) < 360 ? 7.0f : 8.0f;
                    std::vector<Box> tiles;
                    for (auto* b : screen->GetComponentsInChildren<vq::Button>(false))
                        if (b->gameObject()->name.rfind("DailyRewardDay", 0) == 0)
                            tiles.push_back({b->gameObject()->name, vq::RectTransform::Of(b->gameObject())->screenRect()});
                    EXPECT_EQ(tiles.size(), 7u);
                    for (std::size_t i = 0; i < tiles.size(); ++i)
                        for (std::size_t k = i + 1; k < tiles.size(); ++k) {
                            const vq::Rect& a = tiles[i].r;
                            const vq::Rect& b = tiles[k].r;
                            const float gap = std::max({b.xMin() - a.xMax(), a.xMin() - b.xMax(), b.yMin() - a.yMax(),
                                                        a.yMin() - b.yMax()});
                            EXPECT_GE(gap, minGap) << tiles[i].name << " and " << tiles[k].name << " nearly touch";
                        }
                }
                // The ships' names, descriptions and prices differ in length: every ship is looked at.
                if (std::string(opener) == "ShopButton")
                    for (int ship = 1; ship < 5; ++ship) {
                        SCOPED_TRACE(testing::Message() << "ship " << ship);
                        Press("ShopNextButton");
                        StepSeconds(0.5);
                        CheckScreen(screen, w, h, NeedsFor(w, h, false));
                    }
            }
        }
    EXPECT_GT(screensChecked, 0);
    vq::Screen::width = 540;
    vq::Screen::height = 960;
}

// A phone turned while a dialog is open: the open screens take the new arrangement at once (the
// layout follows the window's size each frame), without a reload.
TEST_F(LayoutTest, TurningTheWindowLaysAnOpenDialogOutAgain) {
    vq::Screen::width = 540;
    vq::Screen::height = 960;
    Load();
    StepSeconds(1.5);
    if (auto* close = vq::SceneObject::Find("DailyRewardCloseButton"); close && close->activeInHierarchy())
        Press("DailyRewardCloseButton");
    Press("LeaderboardButton");
    StepSeconds(1.0);
    vq::SceneObject* board = vq::SceneObject::Find("LeaderboardPanel");
    ASSERT_NE(board, nullptr);
    for (auto [w, h] : {std::pair{960, 432}, std::pair{360, 640}, std::pair{1280, 720}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        vq::Screen::width = w;
        vq::Screen::height = h;
        StepSeconds(0.5);
        CheckScreen(board, w, h, NeedsFor(w, h, false));
    }
    vq::Screen::width = 540;
    vq::Screen::height = 960;
}

namespace {

// A pop-up's screen box (its label's text where the text is wider than the box), and that nothing in
// it catches the pointer.
vq::Rect PopupBox(vq::SceneObject* popup) {
    vq::Rect r = vq::RectTransform::Of(popup)->screenRect();
    for (auto* t : popup->GetComponentsInChildren<vq::Text>(false)) {
        auto* rt = vq::RectTransform::Of(t->gameObject());
        const float scale = rt->canvas()->scaleFactor() * rt->transform().lossyScale().x;
        const vq::Rect box = rt->screenRect();
        const float w = std::max(box.width, t->preferredWidth() * scale);
        const float xMin = std::min(r.xMin(), box.center().x - w * 0.5f), xMax = std::max(r.xMax(), box.center().x + w * 0.5f);
        r = vq::Rect(xMin, r.yMin(), xMax - xMin, r.height);
    }
    return r;
}

void ExpectCoversNoControl(vq::SceneObject* popup, vq::SceneObject* screen) {
    ASSERT_TRUE(popup && popup->activeInHierarchy());
    for (auto* g : popup->GetComponentsInChildren<vq::Graphic>(false))
        EXPECT_FALSE(g->raycastTarget) << g->gameObject()->name << " of the pop-up catches the pointer";
    const vq::Rect r = PopupBox(popup);
    for (auto* s : screen->GetComponentsInChildren<vq::Selectable>(false))
        EXPECT_FALSE(Overlap(r, vq::RectTransform::Of(s->gameObject())->screenRect()))
            << popup->name << " covers " << s->gameObject()->name;
}

}  // namespace

// The "+N Collectibles!" pop-ups of the day's reward and of a share show where they cover no control
// (and catch no pointer), in portrait and in landscape, for their whole life.
TEST_F(LayoutTest, RewardPopUpsCoverNoControl) {
    const std::pair<int, int> sizes[] = {{540, 960},  {360, 640},   {432, 960}, {720, 720}, {960, 432},
                                         {1280, 720}, {2520, 1080}, {640, 360}, {568, 320}};
    for (auto [w, h] : sizes) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        vq::Screen::width = w;
        vq::Screen::height = h;
        vq::Prefs::DeleteAll();
        vq::Prefs::SetInt("HasSeenTutorial", 1);
        Load();
        StepSeconds(1.5);
        vq::SceneObject* dailyPanel = vq::SceneObject::Find("DailyRewardPanel");
        ASSERT_TRUE(dailyPanel && dailyPanel->activeInHierarchy()) << "the day's reward panel opens itself";
        Press("DailyRewardClaimButton");
        for (int i = 0; i < 7; ++i) {
            SCOPED_TRACE(testing::Message() << "daily pop-up, frame batch " << i);
            vq::SceneObject* popup = vq::SceneObject::Find("RewardPopup");
            ASSERT_NE(popup, nullptr);
            ExpectCoversNoControl(popup, dailyPanel);
            StepSeconds(0.2);
        }
        Press("DailyRewardCloseButton");
        StepSeconds(1.0);

        auto gm = GameManager::Instance;
        ASSERT_TRUE(gm);
        vq::SceneObject* menu = gm->mainMenuPanel.Get();
        if (vq::SceneObject* watch = scene::ui::FindAnyByName("WatchBestRunButton")) watch->SetActive(true);
        vq::Camera* cam = vq::Camera::main();
        ASSERT_NE(cam, nullptr);
        const vq::Vector3 ship = cam->WorldToScreenPoint(PlayerController::Instance->transform().position());
        Press("ShareButton");
        vq::SceneObject* popup = vq::SceneObject::Find("ShareRewardPopup");
        ASSERT_NE(popup, nullptr);
        StepSeconds(0.4);  // popped up to full size
        ExpectCoversNoControl(popup, menu);
        EXPECT_FALSE(PopupBox(popup).Contains({ship.x, ship.y})) << "the share pop-up hides the menu ship";
        // The longest message it shows holds its box.
        auto* text = vq::SceneObject::Find("ShareRewardText")->GetComponent<vq::Text>();
        text->text = "Daily share limit reached! Come back tomorrow.";
        Step();
        EXPECT_LE(text->preferredHeight(), vq::RectTransform::Of(text->gameObject())->rect().height);
        EXPECT_LE(text->preferredWidth(), vq::RectTransform::Of(text->gameObject())->rect().width + 1.0f);
    }
    vq::Screen::width = 540;
    vq::Screen::height = 960;
}

// The share button's caption and its status line ("Shares today: 0/3", then the countdown) share the
// button's face: each line lies inside the face with room to spare and the two stay apart.
// A pointer resting on PLAY holds it at its hover size, and it pulses on top of that: the widest
// button must stay in the window through a whole pulse (it ran off the right edge of a landscape
// window).
TEST_F(LayoutTest, AHoveredPlayButtonPulsesInsideTheWindow) {
    const std::pair<int, int> sizes[] = {{540, 960}, {360, 640}, {960, 432}, {960, 540}, {1280, 720}, {2520, 1080}, {568, 320}};
    for (auto [w, h] : sizes) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        vq::Screen::width = w;
        vq::Screen::height = h;
        Load();
        StepSeconds(1.5);
        if (auto* close = vq::SceneObject::Find("DailyRewardCloseButton"); close && close->activeInHierarchy())
            Press("DailyRewardCloseButton");
        vq::SceneObject* play = vq::SceneObject::Find("PlayButton");
        ASSERT_NE(play, nullptr);
        StepSeconds(1.0);
        vq::Input::FeedMouseMove(vq::RectTransform::Of(play)->screenRect().center());
        vq::Rect widest{};
        for (int frame = 0; frame < 360; ++frame) {  // three seconds: more than a pulse
            Step();
            const vq::Rect r = vq::RectTransform::Of(play)->screenRect();
            if (r.width > widest.width) widest = r;
            EXPECT_GE(r.xMin(), -0.5f);
            EXPECT_LE(r.xMax(), static_cast<float>(w) + 0.5f);
            EXPECT_GE(r.yMin(), -0.5f);
            EXPECT_LE(r.yMax(), static_cast<float>(h) + 0.5f);
        }
        EXPECT_GT(widest.width, 0.0f);
    }
    vq::Screen::width = 540;
    vq::Screen::height = 960;
}

TEST_F(LayoutTest, TheShareButtonHoldsItsCaptionAndItsStatusApart) {
    const std::pair<int, int> sizes[] = {{540, 960}, {360, 640}, {960, 432}, {1280, 720}, {568, 320}};
    for (auto [w, h] : sizes) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        vq::Screen::width = w;
        vq::Screen::height = h;
        vq::Prefs::DeleteAll();
        vq::Prefs::SetInt("HasSeenTutorial", 1);
        Load();
        StepSeconds(1.5);
        if (auto* close = vq::SceneObject::Find("DailyRewardCloseButton"); close && close->activeInHierarchy())
            Press("DailyRewardCloseButton");
        StepSeconds(1.0);
        vq::SceneObject* button = vq::SceneObject::Find("ShareButton");
        ASSERT_NE(button, nullptr);
        const vq::Rect face = vq::RectTransform::Of(button)->screenRect();
        auto lineBox = [](vq::Text* t) {
            auto* rt = vq::RectTransform::Of(t->gameObject());
            const float scale = rt->canvas()->scaleFactor() * rt->transform().lossyScale().y;
            const vq::Rect box = rt->screenRect();
            const float lineH = t->preferredHeight() * scale;
            return vq::Rect(box.x, box.center().y - lineH * 0.5f, box.width, lineH);
        };
        vq::Text* caption = button->GetComponentInChildren<vq::Text>(false);
        vq::SceneObject* statusObj = vq::SceneObject::Find("ShareCooldownText");
        ASSERT_TRUE(caption && statusObj);
        vq::Text* status = statusObj->GetComponent<vq::Text>();
        ASSERT_EQ(status->text, "Shares today: 0/3");
        const vq::Rect c = lineBox(caption), s = lineBox(status);
        const float margin = 0.04f * face.height;
        EXPECT_GE(s.yMin(), face.yMin() + margin) << "the status line runs into the button's lower edge";
        EXPECT_LE(c.yMax(), face.yMax() - margin) << "the caption runs into the button's upper edge";
        EXPECT_GE(c.yMin(), s.yMax() + margin) << "the caption and the status line touch";
    }
    vq::Screen::width = 540;
    vq::Screen::height = 960;
}

// The claimed day's tile pops (grows, then shrinks back) over its neighbours: while it is grown, no
// tile drawn after it overlaps it, so its amount is not hidden behind the next day's tile.
TEST_F(LayoutTest, TheClaimedDayPopsOverItsNeighbours) {
    vq::Prefs::DeleteAll();
    vq::Prefs::SetInt("HasSeenTutorial", 1);
    Load();
    StepSeconds(1.5);
    vq::SceneObject* panel = vq::SceneObject::Find("DailyRewardPanel");
    ASSERT_TRUE(panel && panel->activeInHierarchy());
    vq::SceneObject* day1 = vq::SceneObject::Find("DailyRewardDay1Button");
    ASSERT_NE(day1, nullptr);
    const int place = day1->transform().GetSiblingIndex();
    Press("DailyRewardClaimButton");
    Step();
    ASSERT_GT(day1->transform().lossyScale().x, 1.2f) << "the claimed tile pops";
    const vq::Rect popped = vq::RectTransform::Of(day1)->screenRect();
    int overlapping = 0;
    for (auto* b : panel->GetComponentsInChildren<vq::Button>(false)) {
        vq::SceneObject* o = b->gameObject();
        if (o == day1 || o->name.rfind("DailyRewardDay", 0) != 0) continue;
        if (!Overlap(popped, vq::RectTransform::Of(o)->screenRect())) continue;
        ++overlapping;
        ASSERT_EQ(o->transform().parent(), day1->transform().parent());
        EXPECT_LT(o->transform().GetSiblingIndex(), day1->transform().GetSiblingIndex())
            << o->name << " is drawn over the popped tile";
    }
    EXPECT_GT(overlapping, 0) << "the grown tile reaches its neighbour";
    // Once it has shrunk back it is in its place among the tiles again.
    StepSeconds(0.5);
    EXPECT_NEAR(day1->transform().lossyScale().x, 1.0f, 1e-4f);
    EXPECT_EQ(day1->transform().GetSiblingIndex(), place);
}

// Turning the window during a run and again on the game-over screen, then PLAY AGAIN (a scene that
// starts straight into the run, the menu never shown): no empty message box shows over the run, and
// the pause panel's buttons take the pointer at their centres.
TEST_F(LayoutTest, WindowTurnsAroundAGameOverLeaveResumeHittable) {
    vq::Screen::width = 540;
    vq::Screen::height = 960;
    vq::Prefs::DeleteAll();
    vq::Prefs::SetInt("HasSeenTutorial", 1);
    Load();
    StepSeconds(1.5);
    if (auto* close = vq::SceneObject::Find("DailyRewardCloseButton"); close && close->activeInHierarchy())
        Press("DailyRewardCloseButton");
    StepSeconds(0.5);
    Press("PlayButton");
    StepSeconds(1.0);
    vq::Screen::width = 1280;
    vq::Screen::height = 720;
    StepSeconds(1.0);
    GameManager::Instance->GameOver();
    StepSeconds(0.5);
    vq::Screen::width = 540;
    vq::Screen::height = 960;
    StepSeconds(0.5);
    Press("RestartButton");
    StepSeconds(1.0);
    ASSERT_TRUE(GameManager::Instance);
    PressKey(vq::KeyCode::Escape);
    StepSeconds(0.5);
    ASSERT_TRUE(GameManager::Instance->isPaused);
    vq::UiModule* ui = vq::GetUiModule();
    ASSERT_NE(ui, nullptr);
    ui->UpdateLayout();
    // The menu's messages have nothing to say in a run (an empty one shows as a blank box).
    for (const char* name : {"ShareRewardPopup", "ShareToast"}) {
        vq::SceneObject* o = scene::ui::FindAnyByName(name);
        ASSERT_NE(o, nullptr) << name;
        EXPECT_FALSE(o->activeInHierarchy()) << name << " shows over the run";
    }
    for (const char* name : {"ResumeButton", "PauseMenuButton"}) {
        SCOPED_TRACE(name);
        vq::SceneObject* button = vq::SceneObject::Find(name);
        ASSERT_TRUE(button && button->activeInHierarchy());
        vq::SceneObject* hit = ui->Raycast(vq::RectTransform::Of(button)->screenRect().center());
        ASSERT_NE(hit, nullptr);
        bool onButton = false;
        for (vq::Transform* t = &hit->transform(); t; t = t->parent())
            if (t->gameObject() == button) onButton = true;
        EXPECT_TRUE(onButton) << hit->name << " covers it";
    }
}

// The milestone banner of a run shows clear of the lane ahead, where the next obstacles come from.
TEST_F(LayoutTest, TheMilestoneBannerKeepsOffTheLaneAhead) {
    const std::pair<int, int> sizes[] = {{540, 960}, {360, 640}, {960, 432}, {1280, 720}};
    for (auto [w, h] : sizes) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        vq::Screen::width = w;
        vq::Screen::height = h;
        vq::Prefs::DeleteAll();
        vq::Prefs::SetInt("HasSeenTutorial", 1);
        Load();
        StepSeconds(1.5);
        if (auto* close = vq::SceneObject::Find("DailyRewardCloseButton"); close && close->activeInHierarchy())
            Press("DailyRewardCloseButton");
        StepSeconds(0.5);
        Press("PlayButton");
        StepSeconds(1.0);
        auto gm = GameManager::Instance;
        ASSERT_TRUE(gm && gm->scorePopUpText);
        gm->scorePopUpText->text = "Half Century";
        Step();
        const vq::Rect banner = vq::RectTransform::Of(gm->scorePopUpText->gameObject())->screenRect();
        vq::Camera* cam = vq::Camera::main();
        ASSERT_NE(cam, nullptr);
        const vq::Vector3 ship = PlayerController::Instance->transform().position();
        for (float ahead = 5.0f; ahead <= 120.0f; ahead += 5.0f) {
            const vq::Vector3 p = cam->WorldToScreenPoint({ship.x, 0.0f, ship.z + ahead});
            EXPECT_FALSE(banner.Contains({p.x, p.y})) << "the banner covers the lane " << ahead << " units ahead";
        }
    }
    vq::Screen::width = 540;
    vq::Screen::height = 960;
}
