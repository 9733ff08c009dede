#pragma once
// Touches, keys, mouse and typed text, sampled once per frame. Backends feed raw events between
// frames; `BeginFrame()` (called by the engine's input module at the start of a frame) turns them into
// this frame's state. On the desktop the left mouse button is touch 0; the arrow keys (and a gamepad)
// give directional presses, which the game treats as swipes without a swipe's latency.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/MathTypes.h"

namespace vq {

enum class TouchPhase : std::uint8_t { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int fingerId = 0;
    Vector2 position{0, 0};
    Vector2 deltaPosition{0, 0};
    TouchPhase phase = TouchPhase::Began;
};

enum class KeyCode : std::uint16_t {
    None = 0,
    Escape, P, Space, Return, Backspace, Delete, Tab,
    LeftArrow, RightArrow, UpArrow, DownArrow,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, Q, R, S, T, U, V, W, X, Y, Z,
    Alpha0, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    LeftShift, RightShift, LeftControl, RightControl, Home, End,
    // A game controller's face and menu buttons (its d-pad and stick are directional presses).
    GamepadA, GamepadB, GamepadX, GamepadY, GamepadStart, GamepadBack,
    Count
};

enum class SwipeDirection : std::uint8_t { Left, Right, Up, Down };

// One call of a feeding function, as the replay recorder keeps it: feeding it again (Input::Refeed)
// repeats the call exactly.
struct FeedEvent {
    enum class Kind : std::uint8_t { Key, Direction, MouseMove, MouseButton, Scroll, Text, Touch, Swipe, Scheme };
    Kind kind = Kind::Key;
    bool down = false;
    std::uint8_t small = 0;  // Direction/Swipe: the direction; MouseButton: the button; Touch: the phase; Scheme
    KeyCode key = {};
    int number = 0;          // Touch: the finger; Swipe: the frames
    Vector2 pos{0, 0};       // pointer position; Scroll: (dy, 0); Swipe: (pixels, 0)
    std::string text;
};

// The kind of device the player used last: the menu says which controls are in use.
enum class ControlScheme : std::uint8_t { Touch, Keyboard, Gamepad };

class Input {
public:
    // --- reading (game code) ---
    static int touchCount();
    static Touch GetTouch(int index);
    static bool GetKey(KeyCode k);
    static bool GetKeyDown(KeyCode k);
    static bool GetKeyUp(KeyCode k);
    static Vector2 mousePosition();
    // True from the first frame that sees a mouse event (a move, a button, the wheel): before it (a
    // touch screen, a headless run) there is no mouse pointer and `mousePosition()` points at nothing.
    static bool mousePresent();
    static bool GetMouseButton(int button);
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);
    static float mouseScrollDelta();
    // UTF-8 text typed since the previous frame.
    static const std::string& inputString();
    static bool anyKeyDown();
    // Directional presses of this frame, oldest first: arrow keys, a gamepad's d-pad, stick flicks
    // and its A button (as Up). Each press counts once, on the frame it goes down; presses made
    // between two frames all arrive in the next one, so a quick double press moves two lanes.
    static const std::vector<SwipeDirection>& directionPresses();
    static ControlScheme controlScheme();
    // Key name as scripts and logs write it ("Escape", "P", "LeftArrow", "A", "1"), or None.
    static KeyCode ParseKey(std::string_view name);

    // --- feeding (backends, scripts, tests) ---
    // An arrow key going down is also a directional press.
    static void FeedKey(KeyCode k, bool down);
    // A directional press from a gamepad (d-pad, stick, A as Up).
    static void FeedDirection(SwipeDirection d);
    // Records which kind of device was used last (backends call it for gamepads; keys, mouse and
    // touches set it themselves).
    static void NoteControlScheme(ControlScheme s);
    static void FeedMouseMove(Vector2 pos);
    static void FeedMouseButton(int button, bool down, Vector2 pos);
    static void FeedScroll(float dy);
    static void FeedText(const std::string& utf8);
    // A raw touch event; phase Began/Moved/Ended/Canceled.
    static void FeedTouch(int fingerId, TouchPhase phase, Vector2 pos);
    // Makes the mouse's left button act as touch 0 (desktop).
    static inline bool mouseActsAsTouch = true;
    // A 300 px drag from the screen centre over 4 frames, as touch 0.
    static void SynthesiseSwipe(SwipeDirection dir, float pixels = 300.0f, int frames = 4);
    static bool swipeInProgress();

    // Sees every feeding call before it takes effect; returning false drops the call (a replay in a
    // window keeps the devices away from the game this way). One observer at a time; null removes it.
    using FeedObserver = bool (*)(const FeedEvent&, void* context);
    static void SetFeedObserver(FeedObserver observer, void* context);
    // Repeats a fed call; the observer sees it as well.
    static void Refeed(const FeedEvent& e);

    // Starts a frame: applies the events fed since the last one.
    static void BeginFrame();
    static void Reset();
};

}  // namespace vq
