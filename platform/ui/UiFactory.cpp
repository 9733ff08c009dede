/*
 * Assembles widget trees out of plain scene objects. Make produces each object, CreateRect,
 * CreateImage and CreateText add to it, and the larger builders combine those, placing children by
 * anchors and insets. Most inner measures are fractions of the widget's height, so a widget keeps
 * its proportions at other sizes. The widget component goes on after its child parts exist, and
 * its references are assigned next; where a widget has a value to show, it is then set without
 * notifying listeners.
 */
#include "platform/ui/UiFactory.h"

#include <algorithm>

#include "platform/core/Layers.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/RectMask2D.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UiTextures.h"
#include "platform/ui/VerticalLayoutGroup.h"

namespace vq {

namespace {
// The RectTransform is requested before any other component is added, because the UI module's
// passes try an object's first behaviour by exact type before falling back to a full search.
SceneObject* Make(const std::string& name, SceneObject* parent) {
    SceneObject* o = SceneObject::Create(name, parent);
    o->layer = Layers::UI;
    RectTransform::Of(o);
    return o;
}
}  // namespace

Canvas* UiFactory::CreateCanvas(const std::string& name, int sortOrder, float match) {
    // With no parent the canvas is created at the top of the scene.
    SceneObject* o = Make(name, nullptr);
    auto* c = o->AddComponent<Canvas>();
    c->sortOrder = sortOrder;
    c->matchWidthOrHeight = match;
    return c;
}

RectTransform* UiFactory::CreateRect(const std::string& name, SceneObject* parent) {
    return RectTransform::Of(Make(name, parent));
}

Image* UiFactory::CreateImage(const std::string& name, SceneObject* parent, Color color, float cornerRadius) {
    auto* img = Make(name, parent)->AddComponent<Image>();
    img->color = color;
    if (cornerRadius > 0) img->SetRoundedRect(cornerRadius);
    return img;
}

Text* UiFactory::CreateText(SceneObject* parent, const TextDef& d) {
    SceneObject* o = Make(d.name, parent);
    auto* t = o->AddComponent<Text>();
    t->text = d.text;
    t->fontSize = d.fontSize;
    t->alignment = d.alignment;
    t->color = d.color;
    // A provisional box, 600 wide and one and a half font sizes high: 60 for size 40. The builders
    // below replace it by stretching the label over its parent.
    RectTransform::Of(o)->SetSizeDelta({600, d.fontSize * 1.5f});
    return t;
}

Button* UiFactory::CreateButton(const std::string& name, SceneObject* parent, const std::string& caption, Vector2 size,
                                Color color) {
    // The image's own object becomes the button, so background and click handler share one
    // rectangle. At the default 400 x 120 the corner radius is 30 and the caption size 48.
    Image* bg = CreateImage(name, parent, color, size.y * 0.25f);
    SceneObject* o = bg->gameObject();
    RectTransform::Of(o)->SetSizeDelta(size);
    Text* label = CreateText(o, {.name = "Text", .text = caption, .fontSize = size.y * 0.4f});
    label->fontStyle = FontStyle::Bold;
    RectTransform::Of(label->gameObject())->Stretch(10, 0, 10, 0);
    auto* b = o->AddComponent<Button>();
    b->targetGraphic = bg;
    return b;
}

Slider* UiFactory::CreateSlider(const std::string& name, SceneObject* parent, Vector2 size) {
    SceneObject* o = Make(name, parent);
    RectTransform::Of(o)->SetSizeDelta(size);
    const float h = size.y;
    // The track fills the middle 40% of the height, from 0.3 to 0.7, and its radius is half of
    // that, so the ends are semicircles: at height 60 it is 24 thick with radius 12.
    Image* track = CreateImage("Background", o, {0.25f, 0.27f, 0.32f, 1}, h * 0.2f);
    RectTransform::Of(track->gameObject())->Set({0, 0.3f}, {1, 0.7f}, {0.5f, 0.5f}, {0, 0}, {0, 0});
    RectTransform* fillArea = CreateRect("Fill Area", o);
    fillArea->Set({0, 0.3f}, {1, 0.7f}, {0.5f, 0.5f}, {0, 0}, {0, 0});
    Image* fill = CreateImage("Fill", fillArea->gameObject(), {0.3f, 0.75f, 1.0f, 1}, h * 0.2f);
    // Starts with no width at the left edge of its area; the slider widens it through `fillRect`.
    RectTransform::Of(fill->gameObject())->Set({0, 0}, {0, 1}, {0, 0.5f}, {0, 0}, {0, 0});
    RectTransform* slide = CreateRect("Handle Slide Area", o);
    // Insetting by half a handle keeps the handle within the slider at both ends. At 600 x 60 the
    // area is 540 wide, and a handle centred on its left end covers 0 to 60.
    slide->Stretch(h * 0.5f, 0, h * 0.5f, 0);
    Image* handle = CreateImage("Handle", slide->gameObject(), Color::White());
    handle->texture = UiTextures::Circle();
    // Width `h` over the area's full height `h` makes a square, so the circle texture stays round.
    RectTransform::Of(handle->gameObject())->Set({0, 0}, {0, 1}, {0.5f, 0.5f}, {0, 0}, {h, 0});
    auto* s = o->AddComponent<Slider>();
    // These references must be in place before the value is set below, as that call has no fill or
    // handle to position without them.
    s->fillRect = RectTransform::Of(fill->gameObject());
    s->handleRect = RectTransform::Of(handle->gameObject());
    s->targetGraphic = handle;
    // The fill spans from the track's left edge to the value; the handle slides over the inner area.
    s->SetValueWithoutNotify(s->value());
    return s;
}

Toggle* UiFactory::CreateToggle(const std::string& name, SceneObject* parent, const std::string& caption, Vector2 size) {
    SceneObject* o = Make(name, parent);
    RectTransform::Of(o)->SetSizeDelta(size);
    const float box = size.y;
    Image* bg = CreateImage("Background", o, {0.92f, 0.93f, 0.96f, 1}, box * 0.2f);
    // A square at the left edge, centred vertically, whatever the widget's width.
    RectTransform::Of(bg->gameObject())->Set({0, 0.5f}, {0, 0.5f}, {0, 0.5f}, {0, 0}, {box, box});
    Image* check = CreateImage("Checkmark", bg->gameObject(), {0.2f, 0.7f, 0.35f, 1}, box * 0.15f);
    // Clicks on the mark land on the box behind it, so the hit object is the same whether the mark
    // is shown or not.
    check->SetRaycastTarget(false);
    RectTransform::Of(check->gameObject())->Stretch(box * 0.18f, box * 0.18f, box * 0.18f, box * 0.18f);
    Text* label =
        CreateText(o, {.name = "Label", .text = caption, .fontSize = box * 0.5f, .alignment = TextAnchor::MiddleLeft});
    // Leaves a gap of a quarter box after the square: with a box of 80 the caption starts at 100.
    RectTransform::Of(label->gameObject())->Stretch(box * 1.25f, 0, 0, 0);
    auto* t = o->AddComponent<Toggle>();
    t->targetGraphic = bg;
    t->graphic = check;
    // `graphic` was assigned only after the component was added, so the mark is brought into line
    // here. SetIsOn(true) would return early, since a new toggle is already on.
    t->SetIsOnWithoutNotify(true);
    return t;
}

InputField* UiFactory::CreateInputField(const std::string& name, SceneObject* parent, const std::string& placeholder,
                                        Vector2 size) {
    Image* bg = CreateImage(name, parent, Color::White(), size.y * 0.2f);
    SceneObject* o = bg->gameObject();
    RectTransform::Of(o)->SetSizeDelta(size);
    const float fs = size.y * 0.45f;
    Text* ph = CreateText(o, {.name = "Placeholder",
                              .text = placeholder,
                              .fontSize = fs,
                              .alignment = TextAnchor::MiddleLeft,
                              .color = {0.55f, 0.57f, 0.62f, 1}});
    RectTransform::Of(ph->gameObject())->Stretch(size.y * 0.25f, 0, size.y * 0.25f, 0);
    // Without wrapping, the text stays on one line and runs past the edge, where the mask below
    // cuts it.
    ph->horizontalOverflow = HorizontalWrapMode::Overflow;
    Text* tx = CreateText(
        o, {.name = "Text", .fontSize = fs, .alignment = TextAnchor::MiddleLeft, .color = {0.08f, 0.09f, 0.12f, 1}});
    // The same insets as the placeholder, so typed text begins exactly where the hint did.
    RectTransform::Of(tx->gameObject())->Stretch(size.y * 0.25f, 0, size.y * 0.25f, 0);
    tx->horizontalOverflow = HorizontalWrapMode::Overflow;
    o->AddComponent<RectMask2D>();  // long text stays inside the field
    auto* f = o->AddComponent<InputField>();
    f->targetGraphic = bg;
    f->textComponent = tx;
    f->placeholder = ph;
    // The floor of 2 takes effect below font size 25; at the default height of 110 the font is
    // 49.5 and the caret 3.96 wide.
    f->caretWidth = std::max(2.0f, fs * 0.08f);
    f->SetTextWithoutNotify("");
    return f;
}

ScrollRect* UiFactory::CreateScrollList(const std::string& name, SceneObject* parent, Vector2 size, float spacing) {
    Image* bg = CreateImage(name, parent, {0.1f, 0.11f, 0.14f, 0.9f}, 24);
    SceneObject* o = bg->gameObject();
    RectTransform::Of(o)->SetSizeDelta(size);
    RectTransform* viewport = CreateRect("Viewport", o);
    viewport->Stretch(8, 8, 8, 8);
    RectTransform* content = CreateRect("Content", viewport->gameObject());
    // Spans the viewport's width and hangs from its top edge by a top pivot, so as the fitter sets
    // the height the content grows downwards and the first row stays put.
    content->Set({0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 0});
    auto* layout = content->gameObject()->AddComponent<VerticalLayoutGroup>();
    layout->spacing = spacing;
    layout->padding = {10, 10, 10, 10};
    content->gameObject()->AddComponent<ContentSizeFitter>();
    // Set the references before the scroll list wakes, so that it masks the viewport.
    auto* s = o->AddComponent<ScrollRect>();
    s->viewport = viewport;
    s->content = content;
    // Adds the clipping mask only if the viewport has none yet, so it never ends up with two.
    if (!viewport->GetComponent<RectMask2D>()) viewport->gameObject()->AddComponent<RectMask2D>();
    return s;
}

}  // namespace vq
