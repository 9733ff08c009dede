#pragma once
// Turns SDL events into the engine's input feed: fingers become touches (small ids, lowest free
// first), the left mouse button is touch 0 while no finger is down, keys go to the key state (arrows are directional presses), typed
// text goes to input fields. Positions are pixels with the origin at the bottom-left.
#include <SDL.h>

#include <cstdint>
#include <vector>

#include "platform/input/Input.h"

namespace vq {

class SdlInput {
public:
    // `w`×`h`: the window's size in the units of SDL's mouse events; pixels are scaled to the
    // drawable size `pixelW`×`pixelH` (they differ on high-density screens).
    void Handle(const SDL_Event& e, int w, int h, int pixelW, int pixelH);
    static KeyCode MapKey(SDL_Keycode k);
    int fingersDown() const { return static_cast<int>(fingers_.size()); }
    // Ends every finger as cancelled (the window lost focus mid-gesture).
    void CancelAll();
    void Reset() { fingers_.clear(); }
    // Game controllers (hot-plugged): the d-pad and the left stick give directional presses, the
    // face and menu buttons the Gamepad keys.
    int controllersOpen() const { return static_cast<int>(pads_.size()); }
    void CloseControllers();
    ~SdlInput() { CloseControllers(); }

private:
    struct Finger {
        SDL_FingerID sdl;
        int id;
    };
    struct Pad {
        SDL_GameController* controller;
        SDL_JoystickID id;
        // Stick direction held (-1, 0, 1 per axis): a flick is one press until the stick comes back.
        int stickX = 0, stickY = 0;
    };
    int IdFor(SDL_FingerID f, bool create);
    void StickMoved(Pad& pad, int axis, Sint16 value);
    std::vector<Finger> fingers_;
    std::vector<Pad> pads_;
};

}  // namespace vq
