#pragma once
// The base of interactive widgets: the clickable switch (`interactable`), pointer-over and pressed
// state, and the colour tint of the target graphic for normal / highlighted / pressed / disabled.
// A widget is interactable when its own switch is on, it is active and enabled, and no CanvasGroup
// above it has turned interaction off.
#include "platform/core/Behaviour.h"
#include "platform/core/MathTypes.h"
#include "platform/ui/PointerEvents.h"

namespace vq {

class Graphic;

enum class SelectionState : std::uint8_t { Normal, Highlighted, Pressed, Disabled };

struct ColorBlock {
    Color normalColor{1, 1, 1, 1};
    Color highlightedColor{0.92f, 0.92f, 0.92f, 1};
    Color pressedColor{0.75f, 0.75f, 0.75f, 1};
    Color disabledColor{0.6f, 0.6f, 0.6f, 0.5f};
    float colorMultiplier = 1.0f;
};

class Selectable : public Behaviour,
                   public IPointerEnterHandler,
                   public IPointerExitHandler,
                   public IPointerDownHandler,
                   public IPointerUpHandler {
public:
    bool interactable = true;
    ColorBlock colors;
    // The graphic tinted by the state; the graphic on this object when left empty.
    Ref<Graphic> targetGraphic;

    bool IsInteractable() const;
    SelectionState currentSelectionState() const { return StateFor(GroupsAllow()); }
    bool isPointerInside() const { return pointerInside_; }
    // The widget that keyboard and gamepad navigation has focused (drawn highlighted, brighter), or null.
    static Selectable* focused() { return focused_.Get(); }
    static void SetFocused(Selectable* s) { focused_ = s; }
    bool isFocused() const { return focused_.Get() == this; }
    bool isPointerDown() const { return pointerDown_; }
    // The tint for the current state, given whether the groups above allow interaction (the UI pass
    // knows that already and passes it in).
    Color TintFor(bool groupsAllow) const;

    void OnPointerEnter(const PointerEventData& e) override;
    void OnPointerExit(const PointerEventData& e) override;
    void OnPointerDown(const PointerEventData& e) override;
    void OnPointerUp(const PointerEventData& e) override;

protected:
    void Awake() override;
    void OnDisable() override;
    bool GroupsAllow() const;
    SelectionState StateFor(bool groupsAllow) const;
    void BindTarget();

private:
    bool pointerInside_ = false;
    bool pointerDown_ = false;
    static inline Ref<Selectable> focused_;
};

}  // namespace vq
