#pragma once
// Layout pieces shared by the shop, the daily reward panel and the task screen.
#include <functional>
#include <string>

#include "platform/core/Engine.h"
#include "platform/core/MathTypes.h"

namespace vq {
class Button;
}

namespace scene::progression {

struct ModalPanel {
    vq::SceneObject* panel = nullptr;  // "<name>Panel": full screen, hidden until opened
    vq::SceneObject* card = nullptr;   // the centred card holding the contents
    vq::Button* close = nullptr;       // "<name>CloseButton", top right of the card
};

// A dimmed full-screen panel with a centred card of `cardSize` canvas units and a title. The close
// button hides the panel unless the caller binds it otherwise (it is returned unbound).
ModalPanel BuildModalPanel(vq::SceneObject* parent, const std::string& name, const std::string& title,
                           vq::Vector2 cardSize, vq::Color accent);

// Binds `action` to the menu button named `name` in place of whatever it did before.
void BindMenuButton(const std::string& name, std::function<void()> action);

}  // namespace scene::progression
