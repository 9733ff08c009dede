#pragma once
// The base of everything a canvas draws (images, labels). `color` is the graphic's own colour; the
// widget that drives it (a button, a switch) multiplies `tint` on top, so game code can recolour an
// image without fighting the button's hover colours. `raycastTarget` makes it catch the pointer.
#include "platform/core/Behaviour.h"
#include "platform/core/MathTypes.h"
#include "platform/ui/UiDraw.h"

namespace vq {

class RectTransform;
class Selectable;

class Graphic : public Behaviour {
public:
    Color color = Color::White();
    Color tint = Color::White();
    bool raycastTarget = true;
    // The widget whose state tints this graphic (set by the widget); `tint` applies without one.
    Ref<Selectable> tintDriver;

    RectTransform* rectTransform() const;
    // Emits this graphic's triangles.
    virtual void Emit(UiDrawBuilder& out, const UiDrawState& state) = 0;
    // Colour with tint and group alpha applied.
    Rgba8 FinalColour(const UiDrawState& st) const;

protected:
    void Awake() override;
};

}  // namespace vq
