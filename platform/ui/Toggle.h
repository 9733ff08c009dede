#pragma once
// An on/off switch: a click while interactable flips `isOn`; SetIsOn notifies the listeners when the
// state changes. The check-mark graphic is enabled exactly when on.
#include "platform/ui/PointerEvents.h"
#include "platform/ui/Selectable.h"
#include "platform/ui/UiEvent.h"

namespace vq {

class Graphic;

class Toggle : public Selectable, public IPointerClickHandler {
public:
    Ref<Graphic> graphic;  // the check mark
    UiEvent<bool> onValueChanged;

    bool isOn() const { return isOn_; }
    void SetIsOn(bool on);
    void SetIsOnWithoutNotify(bool on);

    void OnPointerClick(const PointerEventData& e) override;

protected:
    void Awake() override;

private:
    void UpdateGraphic();
    bool isOn_ = true;
};

}  // namespace vq
