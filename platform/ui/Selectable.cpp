/*
 * Turns pointer events, navigation focus and the interactable switch into one selection state, and
 * that state into a tint. The pointer handlers only set flags; no colour is pushed from here.
 * BindTarget registers this widget as the graphic's tint driver, and TintFor works the colour out
 * from the current flags on each call.
 */
#include "platform/ui/Selectable.h"

#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectTransform.h"

namespace vq {

void Selectable::Awake() {
    RectTransform::Of(gameObject());
    BindTarget();
}

void Selectable::BindTarget() {
    if (!targetGraphic) targetGraphic = GetComponent<Graphic>();
    if (auto g = targetGraphic) g->tintDriver = this;
}

// Without this reset, a widget disabled while held would still count as pressed once enabled
// again.
void Selectable::OnDisable() {
    pointerInside_ = false;
    pointerDown_ = false;
}

bool Selectable::GroupsAllow() const { return CanvasGroup::Resolve(gameObject()).interactable; }

bool Selectable::IsInteractable() const { return interactable && isActiveAndEnabled() && GroupsAllow(); }

// The order of the tests is the priority: disabled hides a press, and a press hides hover or
// focus. Leaving the widget while holding keeps it pressed, since only a release or disabling
// clears that flag.
SelectionState Selectable::StateFor(bool groupsAllow) const {
    if (!interactable || !groupsAllow || !enabled()) return SelectionState::Disabled;
    if (pointerDown_) return SelectionState::Pressed;
    if (pointerInside_ || isFocused()) return SelectionState::Highlighted;
    return SelectionState::Normal;
}

Color Selectable::TintFor(bool groupsAllow) const {
    Color c;
    switch (StateFor(groupsAllow)) {
        case SelectionState::Normal: c = colors.normalColor; break;
        case SelectionState::Highlighted: c = colors.highlightedColor; break;
        case SelectionState::Pressed: c = colors.pressedColor; break;
        case SelectionState::Disabled: c = colors.disabledColor; break;
    }
    // Focus must read from across the room (a pad in hand), not just tint: lift it clearly.
    const float m = colors.colorMultiplier * (isFocused() && groupsAllow && interactable ? 1.45f : 1.0f);
    // Alpha is scaled too and nothing is clamped here: a focused widget with the default colours
    // gets 0.92 * 1.45 = 1.334 per colour channel.
    return {c.r * m, c.g * m, c.b * m, c.a * m};
}

void Selectable::OnPointerEnter(const PointerEventData&) { pointerInside_ = true; }
void Selectable::OnPointerExit(const PointerEventData&) { pointerInside_ = false; }
void Selectable::OnPointerDown(const PointerEventData&) {
    if (IsInteractable()) pointerDown_ = true;
}
// Unlike the press, the release is not conditional, so a widget switched off while held still lets
// go.
void Selectable::OnPointerUp(const PointerEventData&) { pointerDown_ = false; }

}  // namespace vq
