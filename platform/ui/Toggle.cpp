/*
 * Awake and both setters end in UpdateGraphic, so the mark follows the state from waking onwards.
 */
#include "platform/ui/Toggle.h"

#include "platform/ui/Graphic.h"

namespace vq {

void Toggle::Awake() {
    Selectable::Awake();
    UpdateGraphic();
}

void Toggle::UpdateGraphic() {
    if (auto g = graphic) g->SetEnabled(isOn_);
}

void Toggle::SetIsOn(bool on) {
    if (on == isOn_) return;
    isOn_ = on;
    // The mark is updated before listeners run, so they see a settled toggle.
    UpdateGraphic();
    onValueChanged.InvokeNamed([this] { return DebugName(); }, isOn_);
}

void Toggle::SetIsOnWithoutNotify(bool on) {
    isOn_ = on;
    UpdateGraphic();
}

void Toggle::OnPointerClick(const PointerEventData&) {
    if (IsInteractable()) SetIsOn(!isOn_);
}

}  // namespace vq
