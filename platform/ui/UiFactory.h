#pragma once
// Builders for the standard widgets, wired the way the widgets expect (child graphics, fill and
// handle, caret label, viewport and content). Every object goes on the UI layer. Scene code builds
// its panels with these and then adjusts the rectangles and colours.
#include <string>

#include "platform/core/MathTypes.h"
#include "platform/ui/Font.h"

namespace vq {

class SceneObject;
class RectTransform;
class Canvas;
class Image;
class Text;
class Button;
class Slider;
class Toggle;
class InputField;
class ScrollRect;

// A label: filled with designated initialisers, so that the name and the text (both strings) cannot
// be swapped silently: CreateText(parent, {.name = "Score", .text = "Runs: 0", .fontSize = 40}).
struct TextDef {
    std::string name;
    std::string text{};
    float fontSize = 40;
    TextAnchor alignment = TextAnchor::MiddleCenter;
    Color color = Color::White();
};

struct UiFactory {
    static Canvas* CreateCanvas(const std::string& name, int sortOrder = 0, float matchWidthOrHeight = 0.5f);
    // A bare rectangle (no graphic), centred, 100 × 100.
    static RectTransform* CreateRect(const std::string& name, SceneObject* parent);
    // A coloured panel; `cornerRadius` > 0 rounds it.
    static Image* CreateImage(const std::string& name, SceneObject* parent, Color color, float cornerRadius = 0);
    static Text* CreateText(SceneObject* parent, const TextDef& def);
    // A rounded button with a centred caption child named "Text".
    static Button* CreateButton(const std::string& name, SceneObject* parent, const std::string& caption,
                                Vector2 size = {400, 120}, Color color = {0.2f, 0.5f, 0.95f, 1});
    // Track "Background", "Fill Area/Fill", "Handle Slide Area/Handle".
    static Slider* CreateSlider(const std::string& name, SceneObject* parent, Vector2 size = {600, 60});
    // Box "Background" with "Checkmark", caption "Label" to its right.
    static Toggle* CreateToggle(const std::string& name, SceneObject* parent, const std::string& caption,
                                Vector2 size = {500, 80});
    // Field with "Placeholder" and "Text" labels.
    static InputField* CreateInputField(const std::string& name, SceneObject* parent, const std::string& placeholder,
                                        Vector2 size = {600, 110});
    // "Viewport" (clipping) with a "Content" stacking its rows (VerticalLayoutGroup + ContentSizeFitter).
    static ScrollRect* CreateScrollList(const std::string& name, SceneObject* parent, Vector2 size, float spacing = 10);
};

}  // namespace vq
