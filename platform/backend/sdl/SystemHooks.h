#pragma once
// Hooks into the system libraries under SDL and OpenAL that would otherwise talk to the user
// behind the game's back: ALSA's and OpenAL's console chatter when there is no sound card, and
// Xlib's exit when the X server goes away.
#include <functional>

namespace vq {

// Sends ALSA's error lines to nowhere and quiets OpenAL's own log (unless ALSOFT_LOGLEVEL is set):
// the sound line the game logs itself says what happened. Call first thing in main, before any
// thread starts (OpenAL reads its variables at the first call, from whichever thread).
void QuietSystemLibraries();

// Xlib's default reaction to a lost X connection is exit(1), possibly from inside a GL call, which
// runs static destructors under running threads and aborts. Instead `onLost` runs (it must save
// synchronously and make no X, GL or SDL video call), a message is printed and the process ends
// with _exit(1). Does nothing when the process has no Xlib loaded. Returns true when installed.
bool GuardX11Connection(std::function<void()> onLost);

}  // namespace vq
