/*
 * Thin builders over the UI factory: each one creates an element under a parent, then places its
 * rectangle from the definition struct. Both anchor corners receive the same point, so elements
 * keep a fixed size and do not stretch with the parent; Stretched and Dim are the exceptions. The
 * two lookups at the end find objects by name and keep no pointer of their own.
 */
#include "game/scene/UIKit.h"

#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UiFactory.h"

namespace scene::ui {

vq::Text* Label(vq::SceneObject* parent, const LabelDef& d) {
    auto* t = vq::UiFactory::CreateText(
        parent, {.name = d.name, .text = d.text, .fontSize = d.size, .alignment = d.align, .color = d.color});
    vq::RectTransform::Of(t->gameObject())->Set(d.anchor, d.anchor, d.pivot, d.pos, d.box);
    if (d.bold) t->fontStyle = vq::FontStyle::Bold;
    return t;
}

vq::Button* MakeButton(vq::SceneObject* parent, const ButtonDef& d) {
    auto* b = vq::UiFactory::CreateButton(d.name, parent, d.caption, d.size, d.color);
    // The pivot is fixed at the centre, so `pos` places the button's middle: 100 high at y = 100
    // from a bottom anchor, it spans 50 to 150.
    vq::RectTransform::Of(b->gameObject())->Set(d.anchor, d.anchor, {0.5f, 0.5f}, d.pos, d.size);
    return b;
}

vq::Image* Card(vq::SceneObject* parent, const CardDef& d) {
    auto* img = vq::UiFactory::CreateImage(d.name, parent, d.color, d.radius);
    vq::RectTransform::Of(img->gameObject())->Set(d.anchor, d.anchor, d.pivot, d.pos, d.size);
    return img;
}

vq::SceneObject* Stretched(const std::string& name, vq::SceneObject* parent) {
    auto* r = vq::UiFactory::CreateRect(name, parent);
    r->Stretch();
    return r->gameObject();
}

// Nothing here reorders children, so call this before adding the panel's cards.
void Dim(vq::SceneObject* panel, vq::Color color) {
    auto* img = vq::UiFactory::CreateImage("Dim", panel, color);
    vq::RectTransform::Of(img->gameObject())->Stretch();
}

vq::SceneObject* CanvasRoot() { return vq::SceneObject::Find("Canvas"); }

vq::SceneObject* FindAnyByName(std::string_view name) {
    // With duplicate names, the first match in the engine's list wins.
    for (vq::SceneObject* o : vq::Engine::Get().objects())
        if (o && !o->IsDestroyPending() && o->name == name) return o;
    return nullptr;
}

}  // namespace scene::ui
