// The task screen: a scrolling list of task panels built from one template, opened by "TasksButton".
#include "game/progression/TasksUIHandler.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/LayoutElement.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiFactory.h"
#include "game/scene/ProgressionKit.h"
#include "game/scene/ProgressionUI.h"
#include "game/scene/UIKit.h"

namespace scene {

namespace {

using namespace scene::ui;

// A row is 40 units narrower than the 920 wide list that holds it. Heights and offsets inside the
// row are fixed numbers, so a lower row needs them reworked.
constexpr float kRowWidth = 880.0f, kRowHeight = 220.0f;

// One task: the title and the claim button on top, the progress bar with its "progress/goal" text
// under the title, and the description across the whole row at the bottom (it is the longest text).
vq::SceneObject* BuildTaskPanel() {
    // Created without a parent, because this function serves as a template's builder: whoever
    // makes the row decides where it goes.
    auto* row = vq::UiFactory::CreateImage("TaskPanel", nullptr, {0.1f, 0.13f, 0.26f, 0.95f}, 26);
    vq::SceneObject* o = row->gameObject();
    vq::RectTransform::Of(o)->SetSizeDelta({kRowWidth, kRowHeight});
    // States the height to the layout system as well, so that a layout that sizes its children
    // arrives at the same 220 as the size set above.
    o->AddComponent<vq::LayoutElement>()->preferredHeight = kRowHeight;
    auto* panel = o->AddComponent<TaskPanelUI>();
    panel->taskTitleText = Label(o, {.name = "TaskTitleText",
                                     .text = "",
                                     .size = 36,
                                     .anchor = kTopLeft,
                                     .pivot = {0.0f, 1.0f},
                                     .pos = {28, -18},
                                     .box = {560, 52},
                                     .align = vq::TextAnchor::MiddleLeft,
                                     .bold = true});
    // The width leaves the left margin of 28 on the right too: 880 - 56 = 824. From -150 down to
    // -200 the text stays within the row's 220.
    panel->taskDescriptionText = Label(o, {.name = "TaskDescriptionText",
                                           .text = "",
                                           .size = 36,
                                           .anchor = kTopLeft,
                                           .pivot = {0.0f, 1.0f},
                                           .pos = {28, -150},
                                           .box = {kRowWidth - 56, 50},
                                           .align = vq::TextAnchor::MiddleLeft,
                                           .color = {0.75f, 0.8f, 0.92f, 1.0f}});
    // What the task pays, on the progress row between the count and the claim button.
    panel->rewardText = Label(o, {.name = "TaskRewardText",
                                  .text = "",
                                  .size = 36,
                                  .anchor = kTopLeft,
                                  .pivot = {0.0f, 0.5f},
                                  .pos = {480, -102},
                                  .box = {116, 48},
                                  .align = vq::TextAnchor::MiddleLeft,
                                  .color = kGold,
                                  .bold = true});
    // A long reward runs past its box of 116 units instead of wrapping onto a second line, for
    // which the box has no height.
    panel->rewardText->horizontalOverflow = vq::HorizontalWrapMode::Overflow;
    // The bar: a dark track and a fill drawn to the progress fraction.
    auto* track = Card(o, {.name = "ProgressTrack",
                           .anchor = kTopLeft,
                           .pivot = {0.0f, 0.5f},
                           .pos = {28, -102},
                           .size = {330, 26},
                           .color = {0.02f, 0.03f, 0.08f, 0.9f},
                           .radius = 0});
    // Neither the track nor the fill takes touches, so a drag that starts on the bar is not caught
    // by it.
    track->SetRaycastTarget(false);
    auto* fill = vq::UiFactory::CreateImage("ProgressFill", track->gameObject(), {0.3f, 0.9f, 1.0f, 1.0f});
    // An inset of 3 on each side leaves 324 by 20 of the track's 330 by 26, so a dark rim stays
    // visible around a full bar.
    vq::RectTransform::Of(fill->gameObject())->Stretch(3, 3, 3, 3);
    // A filled image draws only the fraction in fillAmount: 0.5 would show half the bar. It starts
    // at 0, in line with the "0/0" text.
    fill->type = vq::ImageType::Filled;
    fill->fillAmount = 0.0f;
    fill->SetRaycastTarget(false);
    auto* bar = track->gameObject()->AddComponent<ProgressBarUIHandler>();
    bar->progressBarImage = fill;
    // A child of the row and not of the track, since it stands beside the bar. The track ends at
    // 28 + 330 = 358, the text covers 368 to 476, and the reward begins at 480.
    bar->progressText = Label(o, {.name = "ProgressText",
                                  .text = "0/0",
                                  .size = 36,
                                  .anchor = kTopLeft,
                                  .pivot = {0.0f, 0.5f},
                                  .pos = {368, -102},
                                  .box = {108, 48},
                                  .align = vq::TextAnchor::MiddleLeft,
                                  .color = kGold,
                                  .bold = true});
    panel->completeButton = MakeButton(o, {.name = "TaskClaimButton",
                                           .caption = "Incomplete",
                                           .anchor = kTopRight,
                                           .pos = {-150, -80},
                                           .size = {260, 120},
                                           .color = kGo});
    // The label is tested because a button may have none. The fixed size and the overflow keep a
    // caption as long as "Incomplete" on one line.
    if (vq::Text* caption = panel->completeButton->GetLabel()) {
        caption->fontSize = 36;
        caption->horizontalOverflow = vq::HorizontalWrapMode::Overflow;
    }
    return o;
}

}  // namespace

// Without a canvas no screen is built, and "TasksButton" gets no action from here.
void BuildTasksUI() {
    vq::SceneObject* canvas = CanvasRoot();
    if (!canvas) return;
    progression::ModalPanel m =
        progression::BuildModalPanel(canvas, "Tasks", "DAILY TASKS", {1000, 1000}, {0.1f, 0.72f, 0.62f, 1.0f});
    Label(m.card, {.name = "TasksSubtitle",
                   .text = "New tasks every day",
                   .size = 36,
                   .anchor = kTop,
                   .pivot = {0.5f, 1.0f},
                   .pos = {0, -162},
                   .box = {800, 50},
                   .color = kCyan});
    vq::ScrollRect* list = vq::UiFactory::CreateScrollList("TaskList", m.card, {920, 756}, 16);
    // The subtitle ends at -162 - 50 = -212 and the list starts right below it, running to -214 -
    // 756 = -970, which leaves 30 units of the card. The size repeats the one given at creation;
    // change both together.
    vq::RectTransform::Of(list->gameObject())->Set(kTop, kTop, {0.5f, 1.0f}, {0, -214}, {920, 756});
    if (auto* bg = list->GetComponent<vq::Image>()) bg->color = {0.03f, 0.04f, 0.1f, 0.6f};
    // Enabled each time the screen opens: it then fills the list from today's tasks.
    auto* screen = m.panel->AddComponent<TasksUIHandler>();
    screen->taskPanelPrefab = vq::ObjectTemplate{"TaskPanel", BuildTaskPanel};
    // A list without a content object gives the handler a null parent here instead of a crash.
    screen->taskPanelScrollViewContentParent = list->content ? list->content->gameObject() : nullptr;

    // The callback holds a testable handle, so pressing the button after the panel is destroyed
    // does nothing.
    vq::Ref<vq::SceneObject> panel(m.panel);
    progression::BindMenuButton("TasksButton", [panel] {
        if (panel) panel->SetActive(true);
    });
}

}  // namespace scene
