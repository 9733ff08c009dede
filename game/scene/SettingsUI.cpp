/*
 * Builds the settings screen once, as a dimmed panel with a card on it, and leaves it hidden.
 * VolumeRow makes a switch, a slider and a percentage label for each kind of sound, and
 * BuildSettingsUI hands these and the two test buttons to an AudioSettingsUI on the panel. After
 * that only click listeners act here: the menu's button shows the panel and brings it to the
 * front, and the close button hides it. The canvas must exist beforehand, and so must the menu's
 * button if it is to open the screen.
 */
#include "game/scene/SettingsUI.h"

#include <string_view>

#include "game/audio/AudioSettingsUI.h"
#include "platform/core/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UiFactory.h"
#include "game/scene/UIKit.h"

namespace scene {

namespace {

using namespace scene::ui;

struct RowDef {
    std::string toggleName, toggleCaption, sliderName, labelName;
    float y = 0.0f;  // centre of the row in the card, reference pixels
};

// Carries one row's parts from VolumeRow to BuildSettingsUI, which copies them into the screen's
// fields and keeps no Row after it returns.
struct Row {
    vq::Toggle* toggle;
    vq::Slider* slider;
    vq::Text* label;
};

// Lays the switch above the slider, 62 units either side of d.y. Both are 120 tall, which leaves 4
// units between them and makes the row reach from d.y - 122 to d.y + 122. Across, the slider runs
// from -380 to 180 and the label from 210 to 380, inside a card that ends at 430.
Row VolumeRow(vq::SceneObject* card, const RowDef& d) {
    // The switch's box and the slider's handle are 120 units: a finger's width on the smallest phones.
    auto* toggle = vq::UiFactory::CreateToggle(d.toggleName, card, d.toggleCaption, {560, 120});
    vq::RectTransform::Of(toggle->gameObject())->Set(kCentre, kCentre, {0.0f, 0.5f}, {-380, d.y + 62}, {560, 120});
    // The caption's style is changed only if the toggle has a child named "Label" with a text on
    // it; otherwise the toggle stays as the factory made it.
    if (auto* caption = toggle->gameObject()->transform().Find("Label"))
        if (auto* t = caption->gameObject()->GetComponent<vq::Text>()) {
            t->fontStyle = vq::FontStyle::Bold;
            t->fontSize = 48;
        }
    auto* slider = vq::UiFactory::CreateSlider(d.sliderName, card, {560, 120});
    vq::RectTransform::Of(slider->gameObject())->Set(kCentre, kCentre, {0.0f, 0.5f}, {-380, d.y - 62}, {560, 120});
    vq::Text* label = Label(card, {.name = d.labelName,
                                   .text = "0%",
                                   .size = 50,
                                   .anchor = kCentre,
                                   .pivot = {1.0f, 0.5f},
                                   .pos = {380, d.y - 62},
                                   .box = {170, 70},
                                   .align = vq::TextAnchor::MiddleRight,
                                   .color = kGold,
                                   .bold = true});
    return {toggle, slider, label};
}

}  // namespace

vq::SceneObject* BuildSettingsUI() {
    vq::SceneObject* root = CanvasRoot();
    // Without a canvas there is nothing to attach to, so callers must be ready for a null result.
    if (!root) {
        vq::Log::Error("The settings screen needs the scene's canvas; it was not built");
        return nullptr;
    }
    vq::SceneObject* panel = Stretched("SettingsPanel", root);
    Dim(panel, {0.0f, 0.0f, 0.03f, 0.9f});
    // 980 reference pixels tall: a landscape window shows 1080 of them.
    vq::SceneObject* card = Card(panel, {.name = "SettingsCard", .size = {860, 980}, .color = {0.04f, 0.05f, 0.12f, 0.96f}, .radius = 48})->gameObject();
    Label(card, {.name = "SettingsTitle",
                 .text = "SETTINGS",
                 .size = 72,
                 .anchor = kTop,
                 .pivot = {0.5f, 1.0f},
                 .pos = {0, -28},
                 .box = {800, 96},
                 .bold = true});
    Label(card, {.name = "SoundHeading",
                 .text = "SOUND",
                 .size = 44,
                 .anchor = kTop,
                 .pivot = {0.5f, 1.0f},
                 .pos = {0, -124},
                 .box = {800, 50},
                 .color = kCyan});

    // The component goes on the panel, not the card. Its controls are assigned further down in
    // this same call, so they are in place before the next frame.
    auto* screen = panel->AddComponent<AudioSettingsUI>();
    // With centres at 184 and -70 the music row covers 62 to 306 and the effects row -192 to 52,
    // 10 units apart. Moving one row means checking the other, and the test buttons below them.
    const Row music = VolumeRow(card, {.toggleName = "MusicToggle",
                                       .toggleCaption = "Music",
                                       .sliderName = "MusicSlider",
                                       .labelName = "MusicVolumeText",
                                       .y = 184});
    const Row sfx = VolumeRow(card, {.toggleName = "SFXToggle",
                                     .toggleCaption = "Effects",
                                     .sliderName = "SFXSlider",
                                     .labelName = "SFXVolumeText",
                                     .y = -70});
    screen->musicToggle = music.toggle;
    screen->musicSlider = music.slider;
    screen->musicVolumeText = music.label;
    screen->sfxToggle = sfx.toggle;
    screen->sfxSlider = sfx.slider;
    screen->sfxVolumeText = sfx.label;
    // The test buttons are only placed and handed over; no listener is added to them here.
    screen->testMusicButton = MakeButton(card, {.name = "TestMusicButton",
                                                .caption = "TEST MUSIC",
                                                .pos = {-200, -262},
                                                .size = {360, 120}});
    screen->testSFXButton = MakeButton(card, {.name = "TestSFXButton",
                                              .caption = "TEST EFFECTS",
                                              .pos = {200, -262},
                                              .size = {360, 120}});
    for (vq::Button* b : {screen->testMusicButton.Get(), screen->testSFXButton.Get()})
        if (vq::Text* caption = b->GetLabel()) caption->fontSize = 40;
    auto* close = MakeButton(card, {.name = "SettingsCloseButton",
                                    .caption = "CLOSE",
                                    .anchor = kBottom,
                                    .pos = {0, 84},
                                    .size = {520, 120},
                                    .color = kGo});

    // The listeners stay with their buttons after this function returns, so they capture a Ref by
    // value and test it on each click rather than hold a bare pointer to a panel that may be gone.
    vq::Ref<vq::SceneObject> panelRef(panel);
    close->onClick.AddListener([panelRef] {
        if (panelRef) panelRef->SetActive(false);
    });
    // The button is looked up once, at build time. If it is missing, the panel is still built and
    // returned, and other code can show it.
    if (vq::SceneObject* open = FindAnyByName("SettingsButton")) {
        if (auto* b = open->GetComponent<vq::Button>())
            b->onClick.AddListener([panelRef] {
                if (panelRef) {
                    panelRef->SetActive(true);
                    // Later siblings on a canvas are drawn over earlier ones, so this puts the
                    // panel above anything added to the canvas after it was built.
                    panelRef->transform().SetAsLastSibling();
                }
            });
    } else {
        vq::Log::Warning("The settings screen found no SettingsButton to open it");
    }
    // Hidden last, when its contents and listeners are complete; from here the listener on the
    // menu's button is what activates it.
    panel->SetActive(false);
    return panel;
}

}  // namespace scene
