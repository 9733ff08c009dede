#pragma once
// The base of everything a canvas draws (images, labels). `color` is the graphic's own colour; the
// widget that drives it (a button, a switch) multiplies `tint` on top, so game code can recolour an
// image without fighting the button's hover colours. `raycastTarget` makes it catch the pointer.
#include "platform/core/Behaviour.h"
#include "platform/core/MathTypes.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/UiDraw.h"

namespace vq {

class RectTransform;
class Selectable;

class Graphic : public Behaviour {
public:
    Color color = Color::White();
    Color tint = Color::White();
    // Read here; SetRaycastTarget marks the tree for the UI pass on a change.
    const bool& raycastTarget = raycastTarget_;
    void SetRaycastTarget(bool on) {
        if (raycastTarget_ == on) return;
        raycastTarget_ = on;
        if (SceneObject* o = gameObject()) o->transform().MarkTreeChanged();
    }
    // The widget whose state tints this graphic (set by the widget); `tint` applies without one.
    Ref<Selectable> tintDriver;

    RectTransform* rectTransform() const;
    // Emits this graphic's triangles.
    virtual void Emit(UiDrawBuilder& out, const UiDrawState& state) = 0;
    // Colour with tint and group alpha applied.
    Rgba8 FinalColour(const UiDrawState& st) const;

protected:
    void Awake() override;

private:
    bool raycastTarget_ = true;
};

}  // namespace vq
