#include "game/scene/ProgressionKit.h"

#include "platform/core/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "game/presentation/ScreenLayout.h"
#include "game/scene/UIKit.h"

namespace scene::progression {

using namespace scene::ui;

ModalPanel BuildModalPanel(vq::SceneObject* parent, const std::string& name, const std::string& title,
                           vq::Vector2 cardSize, vq::Color accent) {
    ModalPanel m;
    m.panel = Stretched(name + "Panel", parent);
    Dim(m.panel, {0.0f, 0.0f, 0.03f, 0.9f});
    m.card = Card(m.panel, {.name = name + "Card", .size = cardSize, .color = kCard, .radius = 48})->gameObject();
    // Cards are at most 1000 units tall, so they fit a landscape window at full size; the layout
    // shrinks them only on windows squarer than the reference.
    if (vq::SceneObject* canvas = CanvasRoot())
        if (auto* layout = canvas->GetComponent<ScreenLayout>()) layout->Fit(vq::RectTransform::Of(m.card));
    // A thin accent line under the title.
    Card(m.card, {.name = "TitleRule",
                  .anchor = kTop,
                  .pivot = {0.5f, 1.0f},
                  .pos = {0, -140},
                  .size = {cardSize.x - 300, 6},  // as wide as the title, clear of the close button
                  .color = accent,
                  .radius = 3});
    Label(m.card, {.name = name + "Title",
                   .text = title,
                   .size = 72,
                   .anchor = kTop,
                   .pivot = {0.5f, 1.0f},
                   .pos = {0, -34},
                   .box = {cardSize.x - 300, 96},  // clear of the close button
                   .color = kInk,
                   .bold = true});
    m.close = MakeButton(m.card, {.name = name + "CloseButton",
                                  .caption = "X",
                                  .anchor = kTopRight,
                                  .pos = {-76, -76},
                                  .size = {120, 120},
                                  .color = kPlain});
    vq::Ref<vq::SceneObject> panel(m.panel);
    m.close->onClick.AddListener([panel] {
        if (panel) panel->SetActive(false);
    });
    m.panel->SetActive(false);
    return m;
}

void BindMenuButton(const std::string& name, std::function<void()> action) {
    vq::SceneObject* o = vq::SceneObject::Find(name);
    vq::Button* b = o ? o->GetComponent<vq::Button>() : nullptr;
    if (!b) {
        vq::Log::Warning("The menu has no button " + name + "; its screen cannot be opened");
        return;
    }
    b->onClick.RemoveAllListeners();
    b->onClick.AddListener(std::move(action));
}

}  // namespace scene::progression
