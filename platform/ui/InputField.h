#pragma once
// A one-line text input. A click focuses it; while focused, the text typed in the window (Input's
// text of the frame) is appended up to `characterLimit` code points (0: no limit), Backspace removes
// the last code point, Return ends the edit. A press anywhere else also ends it. onValueChanged runs
// on every change of the text, onEndEdit when editing ends. The label shows the text; the
// placeholder shows while it is empty; a blinking caret follows the last character.
#include <string>

#include "platform/ui/PointerEvents.h"
#include "platform/ui/Selectable.h"
#include "platform/ui/UiEvent.h"

namespace vq {

class Text;
class Graphic;
class Image;

class InputField : public Selectable, public IPointerClickHandler {
public:
    Ref<Text> textComponent;
    Ref<Graphic> placeholder;
    int characterLimit = 0;
    Color caretColor{0.1f, 0.1f, 0.1f, 1};
    float caretWidth = 4.0f;       // canvas units
    float caretBlinkRate = 0.85f;  // blinks per second; 0: steady
    UiEvent<const std::string&> onValueChanged;
    UiEvent<const std::string&> onEndEdit;

    const std::string& text() const { return text_; }
    void SetText(const std::string& t);
    void SetTextWithoutNotify(const std::string& t);
    bool isFocused() const { return focused_; }
    void ActivateInputField();
    void DeactivateInputField();

    // The focused field, if any (the backend may start the platform's text input for it).
    static InputField* Focused();

    void OnPointerClick(const PointerEventData& e) override;

protected:
    void Awake() override;
    void Update() override;
    void OnDisable() override;

private:
    void Apply(std::string t, bool notify);
    void Refresh();
    std::string text_;
    bool focused_ = false;
    float focusTime_ = 0;
    Ref<Image> caret_;
};

}  // namespace vq
