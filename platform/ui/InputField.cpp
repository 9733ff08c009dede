/*
 * Feeds the frame's typed text into the focused field and mirrors it to a label, a placeholder and
 * a caret image. Text changes, typed or set by code, go through Apply, which stores the result,
 * has Refresh update the visuals and then notifies. One file-wide handle names the focused field,
 * so activating a field first ends the edit of another.
 */
#include "platform/ui/InputField.h"

#include <cmath>

#include "platform/core/Time.h"
#include "platform/input/Input.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"

namespace vq {

namespace {
Ref<InputField> focusedField;
}

InputField* InputField::Focused() { return focusedField.Get(); }

void InputField::Awake() {
    Selectable::Awake();
    Refresh();
}

// Cutting before comparing keeps an overlong text from raising a needless event: with a limit of 3
// and "abc" stored, setting "abcd" changes nothing.
void InputField::Apply(std::string t, bool notify) {
    if (characterLimit > 0) Utf8Truncate(t, static_cast<std::size_t>(characterLimit));
    if (t == text_) return;
    text_ = std::move(t);
    Refresh();
    if (notify) onValueChanged.InvokeNamed([this] { return DebugName(); }, text_);
}

void InputField::SetText(const std::string& t) { Apply(t, true); }
void InputField::SetTextWithoutNotify(const std::string& t) { Apply(t, false); }

void InputField::ActivateInputField() {
    if (focused_ || !IsInteractable()) return;
    if (auto* other = Focused(); other && other != this) other->DeactivateInputField();
    focused_ = true;
    focusedField = this;
    focusTime_ = Time::unscaledTime;
    Refresh();
}

void InputField::DeactivateInputField() {
    if (!focused_) return;
    // Cleared before the event, so a listener that calls this again stops at the guard above.
    focused_ = false;
    if (focusedField == this) focusedField = nullptr;
    Refresh();
    onEndEdit.InvokeNamed([this] { return DebugName(); }, text_);
}

void InputField::OnDisable() {
    Selectable::OnDisable();
    if (focused_) DeactivateInputField();
}

void InputField::OnPointerClick(const PointerEventData&) {
    if (IsInteractable()) ActivateInputField();
}

void InputField::Update() {
    if (focused_) {
        if (!IsInteractable()) {
            DeactivateInputField();
        } else {
            // Edits gather in a copy that is applied once. With a limit of 5, "abcd" and typed
            // "xy" give "abcdx"; Backspace in the same frame gives "abcd" again, and no event.
            std::string t = text_;
            const std::string& typed = Input::inputString();
            if (!typed.empty()) {
                static std::vector<char32_t> cps;
                DecodeUtf8(typed, cps);
                for (char32_t c : cps) {
                    if (c < 0x20 || c == 0x7F) continue;  // control characters come as keys
                    if (characterLimit > 0 && Utf8Length(t) >= static_cast<std::size_t>(characterLimit)) break;
                    AppendUtf8(t, c);
                }
            }
            if (Input::GetKeyDown(KeyCode::Backspace)) Utf8PopBack(t);
            Apply(std::move(t), true);
            // Comes after Apply so that onEndEdit carries text typed in this same frame.
            if (Input::GetKeyDown(KeyCode::Return)) DeactivateInputField();
        }
    }
    // Caret blink and position.
    if (auto c = caret_) {
        bool show = focused_;
        // Counting from focusTime_ makes the caret start visible; at 0.85 it shows for about 0.59
        // s of each 1.18 s cycle.
        if (show && caretBlinkRate > 0) show = std::fmod((Time::unscaledTime - focusTime_) * caretBlinkRate, 1.0f) < 0.5f;
        c->SetEnabled(show);
        if (auto tc = textComponent; tc && focused_) {
            const TextLayout& L = tc->layout();
            RectTransform* crt = c->rectTransform();
            // The layout measures from the label's bottom-left and the caret is the label's child,
            // so zero anchors and pivot take its numbers unchanged.
            crt->Set({0, 0}, {0, 0}, {0, 0}, {L.caretX, L.caretBottom}, {caretWidth, L.caretHeight});
            c->color = caretColor;
        }
    }
}

void InputField::Refresh() {
    if (auto tc = textComponent) {
        tc->text = text_;
        if (!caret_) {
            SceneObject* o = SceneObject::Create("Caret", tc->gameObject());
            o->layer = gameObject()->layer;
            auto* img = o->AddComponent<Image>();
            img->SetRaycastTarget(false);
            img->color = caretColor;
            img->SetEnabled(false);
            caret_ = img;
        }
    }
    if (auto ph = placeholder) ph->SetEnabled(text_.empty());
}

}  // namespace vq
