/*
 * Routes a pointer click into Press, which updates the counters before running the listeners,
 * because a listener may destroy the button.
 */
#include "platform/ui/Button.h"

#include "platform/ui/Text.h"

namespace vq {

Text* Button::GetLabel() const { return gameObject()->GetComponentInChildren<Text>(true); }

void Button::Press() {
    if (!IsInteractable()) return;
    ++clickCount_;
    ++clickSerial_;
    lastClickedId_ = instanceId();
    onClick.InvokeNamed([this] { return DebugName(); });
}

void Button::OnPointerClick(const PointerEventData&) { Press(); }

}  // namespace vq
