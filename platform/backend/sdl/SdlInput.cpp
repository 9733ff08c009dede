/*
 * Translates SDL events into calls on Input. Handle is the entry point: it converts positions to
 * pixels with the origin at the bottom left, maps keys through MapKey, and turns SDL's finger ids
 * into small touch ids through IdFor. Fingers and game controllers are remembered between events,
 * so a finger keeps its id from down to up and a stick push counts once. The mouse shares touch id
 * 0 with the fingers, which is why finger and mouse handling look at each other's state.
 */
#include "platform/backend/sdl/SdlInput.h"

#include <algorithm>

namespace vq {

// Translates an SDL keycode, which follows the keyboard layout and not the physical position. Keys
// without a counterpart give None, which Handle drops.
KeyCode SdlInput::MapKey(SDL_Keycode k) {
    if (k >= SDLK_a && k <= SDLK_z) {
        static const KeyCode letters[26] = {KeyCode::A, KeyCode::B, KeyCode::C, KeyCode::D, KeyCode::E, KeyCode::F, KeyCode::G,
                                            KeyCode::H, KeyCode::I, KeyCode::J, KeyCode::K, KeyCode::L, KeyCode::M, KeyCode::N,
                                            KeyCode::O, KeyCode::P, KeyCode::Q, KeyCode::R, KeyCode::S, KeyCode::T, KeyCode::U,
                                            KeyCode::V, KeyCode::W, KeyCode::X, KeyCode::Y, KeyCode::Z};
        return letters[k - SDLK_a];
    }
    // Computed by offset, so SDLK_3 is Alpha0 + 3. This needs Alpha0 to Alpha9, and F1 to F12
    // below, to stay consecutive in KeyCode; the letters go through a table and do not depend on
    // that.
    if (k >= SDLK_0 && k <= SDLK_9) return static_cast<KeyCode>(static_cast<int>(KeyCode::Alpha0) + (k - SDLK_0));
    if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (k - SDLK_F1));
    switch (k) {
        case SDLK_ESCAPE: return KeyCode::Escape;
        case SDLK_SPACE: return KeyCode::Space;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return KeyCode::Return;
        case SDLK_BACKSPACE: return KeyCode::Backspace;
        case SDLK_DELETE: return KeyCode::Delete;
        case SDLK_TAB: return KeyCode::Tab;
        case SDLK_LEFT: return KeyCode::LeftArrow;
        case SDLK_RIGHT: return KeyCode::RightArrow;
        case SDLK_UP: return KeyCode::UpArrow;
        case SDLK_DOWN: return KeyCode::DownArrow;
        case SDLK_LSHIFT: return KeyCode::LeftShift;
        case SDLK_RSHIFT: return KeyCode::RightShift;
        case SDLK_LCTRL: return KeyCode::LeftControl;
        case SDLK_RCTRL: return KeyCode::RightControl;
        case SDLK_HOME: return KeyCode::Home;
        case SDLK_END: return KeyCode::End;
        default: return KeyCode::None;
    }
}

// Finds the touch id of an SDL finger. An unknown finger gets a new id if `create` is set, else
// the answer is -1.
int SdlInput::IdFor(SDL_FingerID f, bool create) {
    for (const Finger& x : fingers_)
        if (x.sdl == f) return x.id;
    if (!create) return -1;
    // Lowest id not in use; touch 0 stays the mouse's while its button is held.
    int id = Input::GetMouseButton(0) && Input::mouseActsAsTouch ? 1 : 0;
    // Tries one candidate per pass and steps up while a finger has it: with ids 0 and 2 down, 0 is
    // taken and 1 is given.
    for (bool taken = true; taken;) {
        taken = std::any_of(fingers_.begin(), fingers_.end(), [&](const Finger& x) { return x.id == id; });
        if (taken) ++id;
    }
    fingers_.push_back({f, id});
    return id;
}

void SdlInput::CloseControllers() {
    for (Pad& p : pads_) SDL_GameControllerClose(p.controller);
    // Emptying the list keeps a second call from closing the same handles again.
    pads_.clear();
}

// Turns the left stick into single direction presses. At 20000 to the right it feeds Right once,
// at 15000 it is still held and feeds nothing, and at 9000 it is ready again. To press the other
// way, the stick must first report a value inside the release range.
void SdlInput::StickMoved(Pad& pad, int axis, Sint16 value) {
    // Hysteresis: a press past 60 % of the travel, re-armed once back inside 30 %.
    constexpr int kPress = 19660, kRelease = 9830;
    // Each axis keeps its own state (-1, 0 or 1), so a diagonal push can feed two directions.
    int& held = axis == SDL_CONTROLLER_AXIS_LEFTX ? pad.stickX : pad.stickY;
    const int v = value;
    if (held == 0) {
        if (v > kPress || v < -kPress) {
            held = v > 0 ? 1 : -1;
            if (axis == SDL_CONTROLLER_AXIS_LEFTX)
                Input::FeedDirection(held > 0 ? SwipeDirection::Right : SwipeDirection::Left);
            else  // SDL's y axis points down
                Input::FeedDirection(held > 0 ? SwipeDirection::Down : SwipeDirection::Up);
        }
    } else if (v < kRelease && v > -kRelease) {
        held = 0;
    }
}

// Ends every finger's touch as cancelled. With the list empty, later motion or up events of those
// fingers find no id and are ignored.
void SdlInput::CancelAll() {
    for (const Finger& f : fingers_) {
        // The last position is kept by Input; a cancel carries no new one.
        Vector2 pos{0, 0};
        for (int i = 0; i < Input::touchCount(); ++i)
            if (Input::GetTouch(i).fingerId == f.id) pos = Input::GetTouch(i).position;
        Input::FeedTouch(f.id, TouchPhase::Canceled, pos);
    }
    fingers_.clear();
}

// Takes one event with the window's size in its own units (w, h) and in pixels. SDL reports the
// mouse in window units, so on high-density displays the two differ.
void SdlInput::Handle(const SDL_Event& e, int w, int h, int pixelW, int pixelH) {
    const float sx = w > 0 ? static_cast<float>(pixelW) / static_cast<float>(w) : 1.0f;
    const float sy = h > 0 ? static_cast<float>(pixelH) / static_cast<float>(h) : 1.0f;
    // Scales and flips y: in an 800 x 600 window of 1600 x 1200 pixels, the mouse at (100, 50)
    // becomes (200, 1100).
    auto mousePos = [&](int x, int y) {
        return Vector2(static_cast<float>(x) * sx, static_cast<float>(pixelH) - static_cast<float>(y) * sy);
    };
    switch (e.type) {
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            // SDL gives fingers in 0..1 of the window, top-left origin.
            Vector2 p(e.tfinger.x * static_cast<float>(pixelW), (1.0f - e.tfinger.y) * static_cast<float>(pixelH));
            if (e.type == SDL_FINGERDOWN) {
                Input::FeedTouch(IdFor(e.tfinger.fingerId, true), TouchPhase::Began, p);
            } else {
                int id = IdFor(e.tfinger.fingerId, false);
                // A finger without an id, such as one CancelAll has dropped, must not start a
                // touch halfway.
                if (id < 0) break;
                if (e.type == SDL_FINGERMOTION) {
                    Input::FeedTouch(id, TouchPhase::Moved, p);
                } else {
                    Input::FeedTouch(id, TouchPhase::Ended, p);
                    // Forgetting the finger frees its id for the next one and lets the mouse act
                    // as a touch again once no finger is left.
                    fingers_.erase(std::remove_if(fingers_.begin(), fingers_.end(),
                                                  [&](const Finger& x) { return x.sdl == e.tfinger.fingerId; }),
                                   fingers_.end());
                }
            }
            break;
        }
        case SDL_MOUSEMOTION:
            if (e.motion.which == SDL_TOUCH_MOUSEID) break;  // SDL's copy of a finger
            Input::FeedMouseMove(mousePos(e.motion.x, e.motion.y));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            // Without this test a tap would be fed twice, as a touch and as a mouse button.
            if (e.button.which == SDL_TOUCH_MOUSEID) break;
            int b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1 : e.button.button == SDL_BUTTON_MIDDLE ? 2 : -1;
            if (b < 0) break;
            // The mouse is touch 0 only while no finger is down; a press already begun finishes as one.
            bool down = e.type == SDL_MOUSEBUTTONDOWN;
            // Decided before the press is fed, so the setting already holds when Input receives
            // it.
            if (b == 0 && down) Input::mouseActsAsTouch = fingers_.empty();
            Input::FeedMouseButton(b, down, mousePos(e.button.x, e.button.y));
            // Restored after the release is fed, so the release still goes in under the setting
            // chosen at the press.
            if (b == 0 && !down) Input::mouseActsAsTouch = true;
            break;
        }
        case SDL_MOUSEWHEEL: Input::FeedScroll(static_cast<float>(e.wheel.y)); break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            KeyCode k = MapKey(e.key.keysym.sym);
            if (k == KeyCode::None) break;
            bool down = e.type == SDL_KEYDOWN;
            if (down && e.key.repeat) break;  // held keys stay held; auto-repeat is not a new press
            Input::FeedKey(k, down);
            break;
        }
        case SDL_TEXTINPUT: Input::FeedText(e.text.text); break;
        case SDL_CONTROLLERDEVICEADDED:
            if (SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which)) {
                // For an added device `which` is a device index, while removal, button and axis
                // events carry the instance id. The instance id is what has to be stored to find
                // the pad again. Opening a pad twice only raises SDL's reference count, so the
                // extra close below leaves the first handle open.
                SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
                if (std::none_of(pads_.begin(), pads_.end(), [&](const Pad& p) { return p.id == id; }))
                    pads_.push_back({c, id});
                else
                    SDL_GameControllerClose(c);  // SDL announces pads present at start twice
            }
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            for (auto it = pads_.begin(); it != pads_.end(); ++it)
                if (it->id == e.cdevice.which) {
                    SDL_GameControllerClose(it->controller);
                    pads_.erase(it);
                    // Erasing invalidates the iterator, so the loop has to end here.
                    break;
                }
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            const bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
            // The d-pad feeds a direction on the press alone, as a swipe has no release; the other
            // buttons act as keys and feed both.
            switch (e.cbutton.button) {
                case SDL_CONTROLLER_BUTTON_DPAD_LEFT: if (down) Input::FeedDirection(SwipeDirection::Left); break;
                case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: if (down) Input::FeedDirection(SwipeDirection::Right); break;
                case SDL_CONTROLLER_BUTTON_DPAD_UP: if (down) Input::FeedDirection(SwipeDirection::Up); break;
                case SDL_CONTROLLER_BUTTON_DPAD_DOWN: if (down) Input::FeedDirection(SwipeDirection::Down); break;
                case SDL_CONTROLLER_BUTTON_A: Input::FeedKey(KeyCode::GamepadA, down); break;
                case SDL_CONTROLLER_BUTTON_B: Input::FeedKey(KeyCode::GamepadB, down); break;
                case SDL_CONTROLLER_BUTTON_X: Input::FeedKey(KeyCode::GamepadX, down); break;
                case SDL_CONTROLLER_BUTTON_Y: Input::FeedKey(KeyCode::GamepadY, down); break;
                case SDL_CONTROLLER_BUTTON_START: Input::FeedKey(KeyCode::GamepadStart, down); break;
                case SDL_CONTROLLER_BUTTON_BACK: Input::FeedKey(KeyCode::GamepadBack, down); break;
                default: break;
            }
            break;
        }
        case SDL_CONTROLLERAXISMOTION:
            // Other axes are dropped here, because StickMoved takes anything that is not LEFTX for
            // the vertical one.
            if (e.caxis.axis != SDL_CONTROLLER_AXIS_LEFTX && e.caxis.axis != SDL_CONTROLLER_AXIS_LEFTY) break;
            for (Pad& p : pads_)
                if (p.id == e.caxis.which) StickMoved(p, e.caxis.axis, e.caxis.value);
            break;
        default: break;
    }
}

}  // namespace vq
