/*
 * Builds a sample screen with one of each common control on a centred panel and returns its
 * canvas. The widgets are placed from top to bottom at fixed offsets, and listeners connect them:
 * the button and the name field both write to the status line, and the slider writes to its own
 * label. The listeners hold Ref handles and test them before use, so a label that has gone is
 * skipped.
 */
#include "app/UiDemo.h"

#include <memory>

#include "platform/core/Format.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UiFactory.h"

namespace vq {

namespace {
// Places `rt` at the top centre of its parent, `top` units below the parent's top edge.
void AtTop(RectTransform* rt, float top, Vector2 size) {
    // Anchors and pivot all sit at the top centre, where y grows upwards, so the offset is
    // negated: a top of 50 becomes y = -50.
    rt->Set({0.5f, 1}, {0.5f, 1}, {0.5f, 1}, {0, -top}, size);
}
}  // namespace

Canvas* BuildUiDemo() {
    Canvas* canvas = UiFactory::CreateCanvas("UiDemo", 0);
    canvas->screenMatchMode = ScreenMatchMode::Expand;  // the whole portrait panel fits any window
    SceneObject* root = canvas->gameObject();

    Image* panel = UiFactory::CreateImage("Panel", root, {0.11f, 0.12f, 0.17f, 0.96f}, 48);
    // The offsets below are chosen for this height of 1840. The list starts at 930 and is 860
    // tall, so it ends at 1790 and leaves a margin of 50.
    RectTransform::Of(panel->gameObject())->Set({0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {1000, 1840});
    SceneObject* p = panel->gameObject();

    // The escapes are UTF-8 bytes. A hex escape swallows any hex digits that follow it, so the
    // character after one must be something else, such as the space here.
    Text* title = UiFactory::CreateText(p, {.name = "Title", .text = "Velquor \xE2\x80\x94 UI", .fontSize = 84});
    title->fontStyle = FontStyle::Bold;
    AtTop(RectTransform::Of(title->gameObject()), 50, {900, 120});

    Text* status = UiFactory::CreateText(
        p, {.name = "Status", .text = "Tap the button \xE2\x86\x92", .fontSize = 44, .color = {0.8f, 0.85f, 0.95f, 1}});
    AtTop(RectTransform::Of(status->gameObject()), 180, {900, 70});

    Button* play = UiFactory::CreateButton("PlayButton", p, "PLAY \xE2\x96\xB6", {520, 140});
    AtTop(RectTransform::Of(play->gameObject()), 280, {520, 140});
    // The counter is shared because the listener outlives this function; a captured reference to a
    // local would dangle by the first click.
    auto clicks = std::make_shared<int>(0);
    Ref<Text> statusRef = status;
    play->onClick.AddListener([clicks, statusRef] {
        ++*clicks;
        // Gives "Clicked 1 time" and then "Clicked 2 times".
        if (auto s = statusRef) s->text = Format("Clicked {0} time{1}", *clicks, *clicks == 1 ? "" : "s");
    });

    Text* volume = UiFactory::CreateText(
        p, {.name = "VolumeText", .text = "Volume: 50%", .fontSize = 44, .alignment = TextAnchor::MiddleLeft});
    AtTop(RectTransform::Of(volume->gameObject()), 470, {760, 60});
    Slider* slider = UiFactory::CreateSlider("VolumeSlider", p, {760, 70});
    AtTop(RectTransform::Of(slider->gameObject()), 540, {760, 70});
    Ref<Text> volumeRef = volume;
    slider->onValueChanged.AddListener([volumeRef](float v) {
        // Adding 0.5 before the cast rounds to the nearest whole percent: 0.296 becomes 30.1 and
        // shows as 30, where plain truncation would show 29.
        if (auto t = volumeRef) t->text = Format("Volume: {0}%", static_cast<int>(v * 100.0f + 0.5f));
    });
    // Matches the label's starting text of 50%, so the two agree from the start; change both
    // together.
    slider->SetValue(0.5f);

    Toggle* music = UiFactory::CreateToggle("MusicToggle", p, "Music", {760, 90});
    AtTop(RectTransform::Of(music->gameObject()), 650, {760, 90});

    InputField* name = UiFactory::CreateInputField("NameInput", p, "Player name", {760, 110});
    AtTop(RectTransform::Of(name->gameObject()), 780, {760, 110});
    name->characterLimit = 16;
    name->onEndEdit.AddListener([statusRef](const std::string& n) {
        // Finishing with an empty field gives "No name yet" rather than a greeting without a name.
        if (auto s = statusRef) s->text = n.empty() ? std::string("No name yet") : "Hello, " + n + "!";
    });

    ScrollRect* list = UiFactory::CreateScrollList("List", p, {900, 860}, 10);
    AtTop(RectTransform::Of(list->gameObject()), 930, {900, 860});
    SceneObject* content = list->content->gameObject();
    // Thirty rows of height 90 need at least 2700 units in a view of 860, so the list has
    // something to scroll. Odd and even rows get different shades.
    for (int i = 1; i <= 30; ++i) {
        Image* row = UiFactory::CreateImage(Format("Row{0}", i), content,
                                            i % 2 ? Color{0.2f, 0.22f, 0.3f, 1} : Color{0.16f, 0.18f, 0.25f, 1}, 16);
        RectTransform::Of(row->gameObject())->SetSizeDelta({0, 90});
        Text* rank = UiFactory::CreateText(
            row->gameObject(),
            {.name = "Rank", .text = Format("#{0}", i), .fontSize = 40, .alignment = TextAnchor::MiddleLeft});
        // The first and third values inset the text from the left and right edges. On a row 900
        // wide, the rank spans 24 to 200, the name 150 to 600 and the score 500 to 876. The boxes
        // overlap, and the alignment keeps short texts apart.
        RectTransform::Of(rank->gameObject())->Stretch(24, 0, 700, 0);
        Text* who = UiFactory::CreateText(
            row->gameObject(),
            {.name = "Name", .text = Format("Pilot {0}", i), .fontSize = 40, .alignment = TextAnchor::MiddleLeft});
        RectTransform::Of(who->gameObject())->Stretch(150, 0, 300, 0);
        // Scores fall by 97 a row, from 3003 in the first to 190 in the thirtieth; from a
        // thirty-second row on they would be negative.
        Text* score = UiFactory::CreateText(row->gameObject(), {.name = "Score",
                                                                .text = Format("{0} \xE2\x9A\xA1", 3100 - i * 97),
                                                                .fontSize = 40,
                                                                .alignment = TextAnchor::MiddleRight,
                                                                .color = {1, 0.85f, 0.3f, 1}});
        RectTransform::Of(score->gameObject())->Stretch(500, 0, 24, 0);
    }
    return canvas;
}

}  // namespace vq
