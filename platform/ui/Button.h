#pragma once
// A push button: a click (press and release over it, without dragging away) while interactable
// runs the click listeners.
#include "platform/ui/PointerEvents.h"
#include "platform/ui/Selectable.h"
#include "platform/ui/UiEvent.h"

namespace vq {

class Text;

class Button : public Selectable, public IPointerClickHandler {
public:
    UiEvent<> onClick;

    // The button's caption: the first label on the button or below it (inactive ones included).
    Text* GetLabel() const;
    // Clicks delivered so far (the script's `click` checks that its click arrived).
    int clickCount() const { return clickCount_; }
    // Every click of any button bumps the serial and records the button (its instance id), so a
    // click stays provable after its listener destroyed the button.
    static std::uint64_t clickSerial() { return clickSerial_; }
    static std::uint64_t lastClickedId() { return lastClickedId_; }
    // Clicks the button as if the pointer had: listeners run when it is interactable.
    void Press();

    void OnPointerClick(const PointerEventData& e) override;

private:
    int clickCount_ = 0;
    static inline std::uint64_t clickSerial_ = 0;
    static inline std::uint64_t lastClickedId_ = 0;
};

}  // namespace vq
