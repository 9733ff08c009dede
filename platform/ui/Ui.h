#pragma once
// Wiring of the UI into the engine.
//
//   InstallInput();   // first: the UI reads this frame's input
//   InstallUi();      // adds the UI module, sets the renderer's Overlay2D provider, registers `click`
//
// Install again after Engine::Reset() (it removes every module).
#include <string>
#include <string_view>

namespace vq {

void InstallUi();
// `--safe-area X,Y,W,H`: simulates a phone's safe area (pixels, origin bottom-left) on the current
// screen by setting Screen's insets. False with a message for a malformed or off-screen rectangle.
bool ApplySafeAreaOption(std::string_view xywh, std::string* error);
// The script command `click NAME`: presses and releases (over two frames, through the pointer path
// a user's click takes) at the centre of the active, interactable button on the object named NAME.
// A missing, inactive, disabled or covered button fails the script with the reason.
// Also registers `dump ui FILE` (DumpUi's JSON: each root canvas's tree with screen rectangles,
// texts and widget states).
void RegisterUiScriptCommands();
std::string DumpUi();

}  // namespace vq
