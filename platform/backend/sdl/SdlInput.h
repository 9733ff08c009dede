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

private:
    struct Finger {
        SDL_FingerID sdl;
        int id;
    };
    int IdFor(SDL_FingerID f, bool create);
    std::vector<Finger> fingers_;
};

}  // namespace vq
