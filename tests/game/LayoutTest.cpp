// Every screen of the game over a table of window shapes, from 9:21 portrait to 21:9 landscape and
// down to 320 pixels on the short side: every label and control lies on the screen, is readable, holds
// its text, and overlaps no other; the menu ship is not hidden behind the menu.
#include "SceneWorld.h"
#include "Scripts/GameManager.h"
#include "Scripts/PlayerController.h"
#include "platform/core/Screen.h"
#include "platform/render/Camera.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Selectable.h"
#include "platform/ui/Text.h"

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

bool InsideASelectable(vq::SceneObject* o) {
    for (vq::Transform* t = o->transform().parent(); t; t = t->parent())
        if (t->gameObject()->GetComponent<vq::Selectable>()) return true;
    return false;
}

// The readable, clickable content of an active panel: labels with text (except a control's own
// caption) and controls.
std::vector<Box> Content(vq::SceneObject* panel) {
    std::vector<Box> boxes;
    for (auto* t : panel->GetComponentsInChildren<vq::Text>(false)) {
        if (t->text.empty() || InsideASelectable(t->gameObject())) continue;
        boxes.push_back({t->gameObject()->name, vq::RectTransform::Of(t->gameObject())->screenRect()});
    }
    for (auto* s : panel->GetComponentsInChildren<vq::Selectable>(false))
        boxes.push_back({s->gameObject()->name, vq::RectTransform::Of(s->gameObject())->screenRect()});
    return boxes;
}

}  // namespace

class LayoutTest : public SceneWorld {};

TEST_F(LayoutTest, EveryPanelFitsWithoutOverlapAtEveryWindowShape) {
    const std::pair<int, int> sizes[] = {
        {540, 960},   {1080, 1920}, {411, 960},   // 9:16 and 9:21 portrait
        {320, 568},   {320, 900},   {720, 720},   // the smallest phones, a tall narrow window, a square
        {960, 432},   {1280, 720},  {1920, 1080},  // a phone held sideways, desktop windows
        {2520, 1080}, {1280, 548},  {568, 320},   // 21:9 and the smallest landscape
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
        vq::Camera* cam = vq::Camera::main();
        ASSERT_NE(cam, nullptr);
        vq::Vector3 ship = cam->WorldToScreenPoint(PlayerController::Instance->transform().position());
        for (const Box& b : Content(gm->mainMenuPanel.Get()))
            EXPECT_FALSE(b.r.Contains({ship.x, ship.y})) << "the menu ship is behind " << b.name;

        std::vector<vq::SceneObject*> panels = {gm->mainMenuPanel.Get(), gm->gameUIPanel.Get(), gm->pauseUIPanel.Get(),
                                                gm->loseUIPanel.Get()};
        // Fill the labels with their longest realistic texts.
        gm->scoreText->text = "Runs: 99999";
        gm->highScoreText->text = "High Score: 99999";
        gm->gameTimeText->text = "Time: 9999s";
        gm->collectiblesText->text = "Balls: 9999";
        gm->totalCollectiblesText->text = "Total: 999999";
        gm->scorePopUpText->text = "100000 Runs!";
        gm->finalCollectiblesText->text = "Ball Collected: 9999";
        gm->finalHighGameTimeText->text = "Max Survived: 9999s";
        for (vq::SceneObject* shown : panels) {
            SCOPED_TRACE(shown->name);
            for (vq::SceneObject* p : panels) p->SetActive(p == shown);
            StepSeconds(1.5);  // a panel shown again pops its buttons in again
            std::vector<Box> boxes = Content(shown);
            ASSERT_FALSE(boxes.empty());
            for (const Box& b : boxes) {
                SCOPED_TRACE(b.name);
                EXPECT_GE(b.r.xMin(), -0.5f);
                EXPECT_GE(b.r.yMin(), -0.5f);
                EXPECT_LE(b.r.xMax(), static_cast<float>(w) + 0.5f);
                EXPECT_LE(b.r.yMax(), static_cast<float>(h) + 0.5f);
            }
            for (auto* t : shown->GetComponentsInChildren<vq::Text>(false)) {
                if (t->text.empty()) continue;
                SCOPED_TRACE(t->gameObject()->name);
                auto* rt = vq::RectTransform::Of(t->gameObject());
                const float scale = rt->canvas()->scaleFactor() * rt->transform().lossyScale().y;
                EXPECT_GE(t->fontSize * scale, 11.0f) << "unreadably small";
                EXPECT_LE(t->preferredWidth(), rt->rect().width + 1.0f) << "'" << t->text << "' does not fit its box";
            }
            for (std::size_t i = 0; i < boxes.size(); ++i)
                for (std::size_t k = i + 1; k < boxes.size(); ++k)
                    EXPECT_FALSE(Overlap(boxes[i].r, boxes[k].r)) << boxes[i].name << " overlaps " << boxes[k].name;
        }
    }
    vq::Screen::width = 540;
    vq::Screen::height = 960;
}
