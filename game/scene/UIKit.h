#pragma once
// The game's UI building blocks: its palette and small builders for labels, buttons and cards.
// Each builder takes a definition struct filled with designated initialisers, so a layout reads as
// named values and a swapped anchor and position cannot compile silently.
#include <string>

#include "platform/core/Engine.h"
#include "platform/core/MathTypes.h"
#include "platform/ui/Text.h"

namespace vq {
class Button;
class Image;
}  // namespace vq

namespace scene::ui {

inline const vq::Color kInk{0.93f, 0.96f, 1.0f, 1.0f};
inline const vq::Color kCyan{0.35f, 0.9f, 1.0f, 1.0f};
inline const vq::Color kGold{1.0f, 0.82f, 0.3f, 1.0f};
inline const vq::Color kCard{0.04f, 0.05f, 0.12f, 0.86f};
inline const vq::Color kChip{0.03f, 0.04f, 0.1f, 0.55f};
inline const vq::Color kGo{0.1f, 0.72f, 0.62f, 1.0f};     // the main action of a screen
inline const vq::Color kPlain{0.16f, 0.2f, 0.38f, 1.0f};  // secondary buttons

inline constexpr vq::Vector2 kTop{0.5f, 1.0f}, kBottom{0.5f, 0.0f}, kCentre{0.5f, 0.5f}, kTopLeft{0.0f, 1.0f},
    kTopRight{1.0f, 1.0f};

struct LabelDef {
    std::string name;
    std::string text;
    float size = 40.0f;
    vq::Vector2 anchor = kCentre;  // anchor point in the parent (min = max)
    vq::Vector2 pivot = kCentre;
    vq::Vector2 pos{0.0f, 0.0f};  // anchored position, reference pixels
    vq::Vector2 box{400.0f, 60.0f};
    vq::TextAnchor align = vq::TextAnchor::MiddleCenter;
    vq::Color color = kInk;
    bool bold = false;
};
vq::Text* Label(vq::SceneObject* parent, const LabelDef& def);

struct ButtonDef {
    std::string name;
    std::string caption;
    vq::Vector2 anchor = kCentre;
    vq::Vector2 pos{0.0f, 0.0f};
    vq::Vector2 size{400.0f, 100.0f};
    vq::Color color = kPlain;
};
vq::Button* MakeButton(vq::SceneObject* parent, const ButtonDef& def);

struct CardDef {
    std::string name;
    vq::Vector2 anchor = kCentre;
    vq::Vector2 pivot = kCentre;
    vq::Vector2 pos{0.0f, 0.0f};
    vq::Vector2 size{400.0f, 200.0f};
    vq::Color color = kCard;
    float radius = 30.0f;
};
vq::Image* Card(vq::SceneObject* parent, const CardDef& def);

// A rectangle that fills its parent (a panel).
vq::SceneObject* Stretched(const std::string& name, vq::SceneObject* parent);
// A full-screen dimming image as the first child of `panel`, behind its cards.
void Dim(vq::SceneObject* panel, vq::Color color);

// The screen canvas of the scene (built with the menu), for screens built in other files.
vq::SceneObject* CanvasRoot();
// An object by name, inactive ones included (a screen may be hidden while the scene is being built);
// objects on their way out are passed over. Null when there is none.
vq::SceneObject* FindAnyByName(std::string_view name);

}  // namespace scene::ui
