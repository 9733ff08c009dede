#pragma once
// Keyboard and pad manners of the screens over the game: the first button of a screen that opens
// takes the focus at once (so Return or A acts on the first press), and Escape or a pad's B closes
// the screen opened last, as a phone's back key would.
#include <cstdint>
#include <vector>

#include "platform/core/Engine.h"

namespace vq {
class Button;
}

class PanelKeys : public vq::Behaviour {
public:
    // `marker` is a button that is on screen exactly while its screen is open; `closes` says
    // whether the back key presses it (the pause screen's RESUME is the game manager's business).
    void Watch(vq::Button* marker, bool closes);

protected:
    void Update() override;

private:
    struct Entry {
        vq::Ref<vq::Button> marker;
        bool closes = false;
        bool wasOpen = false;
        bool wantsFocus = false;
        std::uint64_t openedAt = 0;
    };
    static void FocusFirstButton(Entry& e);
    std::vector<Entry> entries_;
    std::uint64_t openings_ = 0;
};

namespace scene {
// Places the screen keys on the built scene: every screen with a close button, and the pause screen.
void BuildPanelKeys();
}  // namespace scene
