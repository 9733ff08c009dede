/*
 * Collects raw device events between frames and turns them into one fixed snapshot per frame. The
 * Feed functions offer their calls to an optional observer, which may drop them, then append to
 * the raw half of a single static State; BeginFrame consumes that half and fills the other, which
 * the getters read. A fed event therefore shows after the next BeginFrame, except the control
 * scheme, which changes at once. When a key or finger changes twice between frames, the second
 * change waits so that both can be seen. Nothing here locks, so feeding, BeginFrame and reading
 * must share one thread.
 */
#include "Input.h"

#include <algorithm>
#include <bitset>
#include <map>

#include "platform/core/Screen.h"

namespace vq {

namespace {
constexpr std::size_t kKeys = static_cast<std::size_t>(KeyCode::Count);

struct RawTouch {
    int fingerId;
    TouchPhase phase;
    Vector2 pos;
};

// A scripted drag that BeginFrame plays out, one step per frame. step runs from 0 to frames
// inclusive, so frames = 4 takes five BeginFrame calls: Began, three Moved, Ended.
struct Swipe {
    Vector2 from, to;
    int frames = 0;
    int step = -1;  // -1: idle
};

// Reset clears the input by assigning a fresh State, so a new field needs a default initialiser
// here.
struct State {
    // Fed between frames.
    std::bitset<kKeys> rawKeys;
    // A queue and not just the latest state: a press and release between two frames would
    // otherwise cancel out unseen.
    std::vector<std::pair<KeyCode, bool>> keyEvents;
    Vector2 rawMouse{0, 0};
    // A mouse event (a move, a button, the wheel) has arrived since the start: until then there is
    // no mouse to speak of (a touch screen, a headless run) and `rawMouse` is no place at all.
    bool mouseSeen = false;
    // Follows each button event at once, unlike `buttons`, so that FeedMouseMove can tell a drag
    // is on before the next frame starts.
    std::array<bool, 3> rawButtons{};
    std::vector<std::pair<int, bool>> buttonEvents;
    float rawScroll = 0;
    std::string rawText;
    std::vector<RawTouch> touchEvents;
    std::vector<SwipeDirection> rawDirections;
    Swipe swipe;
    ControlScheme scheme = ControlScheme::Touch;

    // This frame.
    std::bitset<kKeys> keys, keysDown, keysUp;
    Vector2 mouse{0, 0};
    bool mousePresent = false;
    std::array<bool, 3> buttons{}, buttonsDown{}, buttonsUp{};
    float scroll = 0;
    std::string text;
    std::vector<Touch> touches;
    std::vector<SwipeDirection> directions;
    std::map<int, Vector2> lastTouchPos;  // ordered: touch order does not depend on hashing
};

State& S() {
    static State s;
    return s;
}

std::size_t K(KeyCode k) { return static_cast<std::size_t>(k); }

Input::FeedObserver g_observer = nullptr;
void* g_observerContext = nullptr;

// False when the observer drops the call.
bool Observe(const FeedEvent& e) { return !g_observer || g_observer(e, g_observerContext); }
FeedEvent Ev(FeedEvent::Kind k) {
    FeedEvent e;
    e.kind = k;
    return e;
}

void ApplyTouch(State& s, const RawTouch& e, std::vector<Touch>& out) {
    Vector2 last = s.lastTouchPos.count(e.fingerId) ? s.lastTouchPos[e.fingerId] : e.pos;
    Touch t;
    t.fingerId = e.fingerId;
    t.position = e.pos;
    // A new touch starts without movement. BeginFrame stores the position of ended touches as
    // well, so the map may still hold the spot where the same finger id was lifted earlier.
    t.deltaPosition = e.phase == TouchPhase::Began ? Vector2(0, 0) : e.pos - last;
    t.phase = e.phase;
    // Several events of one finger in one frame collapse into the latest, keeping Began/Ended visible.
    for (auto& existing : out)
        if (existing.fingerId == e.fingerId) {
            if (existing.phase == TouchPhase::Began && e.phase == TouchPhase::Moved) {
                existing.position = e.pos;
                return;
            }
            existing = t;
            if (e.phase == TouchPhase::Ended || e.phase == TouchPhase::Canceled)
                s.lastTouchPos.erase(e.fingerId);
            else
                s.lastTouchPos[e.fingerId] = e.pos;
            return;
        }
    out.push_back(t);
    if (e.phase == TouchPhase::Ended || e.phase == TouchPhase::Canceled)
        s.lastTouchPos.erase(e.fingerId);
    else
        s.lastTouchPos[e.fingerId] = e.pos;
}
}  // namespace

int Input::touchCount() { return static_cast<int>(S().touches.size()); }
Touch Input::GetTouch(int i) {
    auto& t = S().touches;
    // A bad index yields a default Touch (finger 0, phase Began), which its fields do not tell
    // from a real one; check the index against touchCount first.
    if (i < 0 || i >= static_cast<int>(t.size())) return Touch{};
    return t[static_cast<std::size_t>(i)];
}
// The range test must come first, as the bitset's operator[] does no bounds check. A code beyond
// the enum reads as not pressed.
bool Input::GetKey(KeyCode k) { return K(k) < kKeys && S().keys[K(k)]; }
bool Input::GetKeyDown(KeyCode k) { return K(k) < kKeys && S().keysDown[K(k)]; }
bool Input::GetKeyUp(KeyCode k) { return K(k) < kKeys && S().keysUp[K(k)]; }
Vector2 Input::mousePosition() { return S().mouse; }
bool Input::mousePresent() { return S().mousePresent; }
bool Input::GetMouseButton(int b) { return b >= 0 && b < 3 && S().buttons[static_cast<std::size_t>(b)]; }
bool Input::GetMouseButtonDown(int b) { return b >= 0 && b < 3 && S().buttonsDown[static_cast<std::size_t>(b)]; }
bool Input::GetMouseButtonUp(int b) { return b >= 0 && b < 3 && S().buttonsUp[static_cast<std::size_t>(b)]; }
float Input::mouseScrollDelta() { return S().scroll; }
const std::string& Input::inputString() { return S().text; }
const std::vector<SwipeDirection>& Input::directionPresses() { return S().directions; }
ControlScheme Input::controlScheme() { return S().scheme; }
void Input::NoteControlScheme(ControlScheme c) {
    // The event is built only when an observer is installed; the feeding calls below follow the
    // same pattern.
    if (g_observer) {
        FeedEvent e = Ev(FeedEvent::Kind::Scheme);
        e.small = static_cast<std::uint8_t>(c);
        if (!Observe(e)) return;
    }
    S().scheme = c;
}

void Input::SetFeedObserver(FeedObserver observer, void* context) {
    g_observer = observer;
    g_observerContext = context;
}

// Goes back through the public feeding calls, so their range checks, their side effects and the
// observer run again. An observer that drops device calls has to let these pass.
void Input::Refeed(const FeedEvent& e) {
    switch (e.kind) {
        case FeedEvent::Kind::Key: FeedKey(e.key, e.down); break;
        // The mask turns any byte into one of the four directions: 6 & 3 is 2, which is Up.
        case FeedEvent::Kind::Direction: FeedDirection(static_cast<SwipeDirection>(e.small & 3)); break;
        case FeedEvent::Kind::MouseMove: FeedMouseMove(e.pos); break;
        case FeedEvent::Kind::MouseButton: FeedMouseButton(e.small, e.down, e.pos); break;
        case FeedEvent::Kind::Scroll: FeedScroll(e.pos.x); break;
        case FeedEvent::Kind::Text: FeedText(e.text); break;
        case FeedEvent::Kind::Touch:
            if (e.small <= static_cast<std::uint8_t>(TouchPhase::Canceled))
                FeedTouch(e.number, static_cast<TouchPhase>(e.small), e.pos);
            break;
        case FeedEvent::Kind::Swipe: SynthesiseSwipe(static_cast<SwipeDirection>(e.small & 3), e.pos.x, e.number); break;
        case FeedEvent::Kind::Scheme:
            if (e.small <= static_cast<std::uint8_t>(ControlScheme::Gamepad)) NoteControlScheme(static_cast<ControlScheme>(e.small));
            break;
    }
}

// Looks at this frame's edges, not at held keys. Mouse buttons count, and so do gamepad buttons
// fed as keys; presses from FeedDirection do not.
bool Input::anyKeyDown() { return S().keysDown.any() || S().buttonsDown[0] || S().buttonsDown[1] || S().buttonsDown[2]; }

// The table is built on the first call. Names are case sensitive, so "escape" gives None.
// std::less<> lets find take the string_view without building a string.
KeyCode Input::ParseKey(std::string_view n) {
    static const std::map<std::string, KeyCode, std::less<>> names = [] {
        std::map<std::string, KeyCode, std::less<>> m{
            {"Escape", KeyCode::Escape}, {"Space", KeyCode::Space}, {"Return", KeyCode::Return},
            {"Enter", KeyCode::Return}, {"Backspace", KeyCode::Backspace}, {"Delete", KeyCode::Delete},
            {"Tab", KeyCode::Tab}, {"LeftArrow", KeyCode::LeftArrow}, {"RightArrow", KeyCode::RightArrow},
            {"UpArrow", KeyCode::UpArrow}, {"DownArrow", KeyCode::DownArrow}, {"Left", KeyCode::LeftArrow},
            {"Right", KeyCode::RightArrow}, {"Up", KeyCode::UpArrow}, {"Down", KeyCode::DownArrow},
            {"LeftShift", KeyCode::LeftShift}, {"RightShift", KeyCode::RightShift},
            {"LeftControl", KeyCode::LeftControl}, {"RightControl", KeyCode::RightControl},
            {"Home", KeyCode::Home}, {"End", KeyCode::End}, {"P", KeyCode::P},
            {"GamepadA", KeyCode::GamepadA}, {"GamepadB", KeyCode::GamepadB}, {"GamepadX", KeyCode::GamepadX},
            {"GamepadY", KeyCode::GamepadY}, {"GamepadStart", KeyCode::GamepadStart},
            {"GamepadBack", KeyCode::GamepadBack}};
        // P is missing because the enum puts it next to Escape. The rest must stay in enum order:
        // O has index 14 and Q index 15, matching A + 14 and A + 15.
        const char* letters = "ABCDEFGHIJKLMNOQRSTUVWXYZ";
        for (int i = 0; letters[i]; ++i)
            m[std::string(1, letters[i])] = static_cast<KeyCode>(static_cast<int>(KeyCode::A) + i);
        for (int i = 0; i < 10; ++i) m[std::to_string(i)] = static_cast<KeyCode>(static_cast<int>(KeyCode::Alpha0) + i);
        for (int i = 1; i <= 12; ++i) {
            std::string fn = "F";
            fn += std::to_string(i);
            m[fn] = static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + i - 1);
        }
        return m;
    }();
    auto it = names.find(n);
    return it == names.end() ? KeyCode::None : it->second;
}

void Input::FeedKey(KeyCode k, bool down) {
    // Refused before the observer is asked, so it does not see such calls, and BeginFrame can
    // index its bitsets without a check.
    if (K(k) == 0 || K(k) >= kKeys) return;
    if (g_observer) {
        FeedEvent e = Ev(FeedEvent::Kind::Key);
        e.key = k;
        e.down = down;
        if (!Observe(e)) return;
    }
    auto& s = S();
    s.keyEvents.emplace_back(k, down);
    if (!down) return;
    // Relies on the gamepad keys being the last group of KeyCode; a key added after them would
    // count as gamepad too.
    s.scheme = K(k) >= K(KeyCode::GamepadA) ? ControlScheme::Gamepad : ControlScheme::Keyboard;
    // Directions are queued per event, apart from the key state: Left down, up, down between two
    // frames gives two Left entries in the next frame, although the key changes themselves take
    // three frames.
    switch (k) {
        case KeyCode::LeftArrow: s.rawDirections.push_back(SwipeDirection::Left); break;
        case KeyCode::RightArrow: s.rawDirections.push_back(SwipeDirection::Right); break;
        case KeyCode::UpArrow: s.rawDirections.push_back(SwipeDirection::Up); break;
        case KeyCode::DownArrow: s.rawDirections.push_back(SwipeDirection::Down); break;
        default: break;
    }
}
void Input::FeedDirection(SwipeDirection d) {
    if (g_observer) {
        FeedEvent e = Ev(FeedEvent::Kind::Direction);
        e.small = static_cast<std::uint8_t>(d);
        if (!Observe(e)) return;
    }
    auto& s = S();
    s.rawDirections.push_back(d);
    s.scheme = ControlScheme::Gamepad;
}
void Input::FeedMouseMove(Vector2 pos) {
    if (g_observer) {
        FeedEvent e = Ev(FeedEvent::Kind::MouseMove);
        e.pos = pos;
        if (!Observe(e)) return;
    }
    auto& s = S();
    s.rawMouse = pos;
    s.mouseSeen = true;
    // Queued directly and not through FeedTouch, so the observer sees one mouse call, and feeding
    // that call again creates the touch once.
    if (mouseActsAsTouch && s.rawButtons[0]) s.touchEvents.push_back({0, TouchPhase::Moved, pos});
}
void Input::FeedMouseButton(int button, bool down, Vector2 pos) {
    if (button < 0 || button > 2) return;
    if (g_observer) {
        FeedEvent e = Ev(FeedEvent::Kind::MouseButton);
        e.small = static_cast<std::uint8_t>(button);
        e.down = down;
        e.pos = pos;
        if (!Observe(e)) return;
    }
    auto& s = S();
    s.rawMouse = pos;
    s.mouseSeen = true;
    s.buttonEvents.emplace_back(button, down);
    s.rawButtons[static_cast<std::size_t>(button)] = down;
    if (down) s.scheme = ControlScheme::Touch;
    if (button == 0 && mouseActsAsTouch)
        s.touchEvents.push_back({0, down ? TouchPhase::Began : TouchPhase::Ended, pos});
}
void Input::FeedScroll(float dy) {
    if (g_observer) {
        FeedEvent e = Ev(FeedEvent::Kind::Scroll);
        e.pos = {dy, 0};
        if (!Observe(e)) return;
    }
    auto& s = S();
    // Wheel events add up within a frame: 1, 1 and -0.5 give 1.5.
    s.rawScroll += dy;
    s.mouseSeen = true;
}
void Input::FeedText(const std::string& utf8) {
    if (g_observer) {
        FeedEvent e = Ev(FeedEvent::Kind::Text);
        e.text = utf8;
        if (!Observe(e)) return;
    }
    S().rawText += utf8;
}
void Input::FeedTouch(int fingerId, TouchPhase phase, Vector2 pos) {
    if (g_observer) {
        FeedEvent e = Ev(FeedEvent::Kind::Touch);
        e.number = fingerId;
        e.small = static_cast<std::uint8_t>(phase);
        e.pos = pos;
        if (!Observe(e)) return;
    }
    auto& s = S();
    s.touchEvents.push_back({fingerId, phase, pos});
    if (phase == TouchPhase::Began) s.scheme = ControlScheme::Touch;
}

void Input::SynthesiseSwipe(SwipeDirection dir, float pixels, int frames) {
    if (g_observer) {
        FeedEvent e = Ev(FeedEvent::Kind::Swipe);
        e.small = static_cast<std::uint8_t>(dir);
        e.number = frames;
        e.pos = {pixels, 0};
        if (!Observe(e)) return;
    }
    auto& s = S();
    // A call made while a drag runs is dropped, not queued, though the observer has already seen
    // it.
    if (s.swipe.step >= 0) return;  // one at a time
    // y grows upwards here. On an 800 x 600 screen, Left with 300 pixels and 4 frames goes from
    // (400, 300) to (100, 300) through x = 325, 250 and 175.
    Vector2 c(Screen::width * 0.5f, Screen::height * 0.5f);
    Vector2 d(0, 0);
    switch (dir) {
        case SwipeDirection::Left: d = {-pixels, 0}; break;
        case SwipeDirection::Right: d = {pixels, 0}; break;
        case SwipeDirection::Up: d = {0, pixels}; break;
        case SwipeDirection::Down: d = {0, -pixels}; break;
    }
    // At least one frame, because BeginFrame divides by this count. With 1 the drag is a Began
    // followed by an Ended.
    s.swipe = Swipe{c, c + d, std::max(1, frames), 0};
}

bool Input::swipeInProgress() { return S().swipe.step >= 0; }

// Run it once per frame, before input is read: a second call would wipe the key and button edges,
// text, scroll and directions of the first.
void Input::BeginFrame() {
    auto& s = S();
    s.keysDown.reset();
    s.keysUp.reset();
    // A key pressed and released between two frames is still seen as down for one frame; its release
    // arrives the frame after.
    std::vector<std::pair<KeyCode, bool>> later;
    // Keys that already had an edge in this frame. Their further events move to `later` in order,
    // so down, up, down is seen over three frames.
    std::bitset<kKeys> touched;
    for (auto [k, down] : s.keyEvents) {
        std::size_t i = K(k);
        if (touched[i]) {
            later.emplace_back(k, down);
            continue;
        }
        // Only a real change makes an edge; a repeated down for a held key sets nothing and does
        // not use up the key's turn.
        if (down && !s.keys[i]) s.keysDown[i] = true, touched[i] = true;
        if (!down && s.keys[i]) s.keysUp[i] = true, touched[i] = true;
        s.keys[i] = down;
    }
    s.keyEvents.swap(later);

    // Buttons are not spread over frames as keys are: a click between two frames sets buttonsDown
    // and buttonsUp together and leaves buttons false.
    s.buttonsDown = {};
    s.buttonsUp = {};
    for (auto [b, down] : s.buttonEvents) {
        auto i = static_cast<std::size_t>(b);
        if (down && !s.buttons[i]) s.buttonsDown[i] = true;
        if (!down && s.buttons[i]) s.buttonsUp[i] = true;
        s.buttons[i] = down;
    }
    s.buttonEvents.clear();
    s.mouse = s.rawMouse;
    s.mousePresent = s.mouseSeen;
    s.scroll = s.rawScroll;
    s.rawScroll = 0;
    // Swap and clear hand the text over without copying and let both strings reuse their memory.
    s.text.swap(s.rawText);
    s.rawText.clear();
    s.directions.swap(s.rawDirections);
    s.rawDirections.clear();

    // Touches of the previous frame that did not end become stationary unless moved now.
    std::vector<Touch> next;
    for (auto& t : s.touches)
        if (t.phase != TouchPhase::Ended && t.phase != TouchPhase::Canceled) {
            Touch st = t;
            st.phase = TouchPhase::Stationary;
            st.deltaPosition = {0, 0};
            next.push_back(st);
        }
    if (s.swipe.step >= 0) {
        // Frame 0 begins the drag, the last frame ends it, the ones between move along the line.
        const int id = 0;
        Vector2 p = s.swipe.from + (s.swipe.to - s.swipe.from) * (static_cast<float>(s.swipe.step) / static_cast<float>(s.swipe.frames));
        TouchPhase ph = s.swipe.step == 0 ? TouchPhase::Began
                        : s.swipe.step >= s.swipe.frames ? TouchPhase::Ended : TouchPhase::Moved;
        // Goes ahead of fed and carried events, so the drag supplies finger 0's first event of the
        // frame.
        s.touchEvents.insert(s.touchEvents.begin(), RawTouch{id, ph, p});
        if (++s.swipe.step > s.swipe.frames) s.swipe.step = -1;
    }
    // A finger that begins or ends this frame shows that phase for a whole frame: a later Began or
    // Ended of the same finger (a quick tap between two frames) waits for the next frame.
    std::vector<RawTouch> carry;
    // Fingers that took a Began, Ended or Canceled in this frame. For a quick tap this frame shows
    // Began; the next one first lists the finger as Stationary, then the carried Ended replaces
    // that.
    std::vector<int> decided;
    for (auto& e : s.touchEvents) {
        bool isDecided = std::find(decided.begin(), decided.end(), e.fingerId) != decided.end();
        if (isDecided && e.phase != TouchPhase::Moved) {
            carry.push_back(e);
            continue;
        }
        if (!carry.empty() && std::any_of(carry.begin(), carry.end(), [&](const RawTouch& c) { return c.fingerId == e.fingerId; })) {
            carry.push_back(e);  // keep the finger's events in order
            continue;
        }
        if (e.phase != TouchPhase::Moved && e.phase != TouchPhase::Stationary) decided.push_back(e.fingerId);
        bool found = false;
        for (auto& t : next)
            if (t.fingerId == e.fingerId) {
                found = true;
                Vector2 last = t.position;
                // A finger that began in this frame stays Began even when it has moved since; its
                // position still follows the move.
                if (!(t.phase == TouchPhase::Began && e.phase == TouchPhase::Moved)) t.phase = e.phase;
                t.deltaPosition = e.pos - last;
                t.position = e.pos;
                break;
            }
        if (!found) ApplyTouch(s, e, next);
    }
    for (auto& t : next) s.lastTouchPos[t.fingerId] = t.position;
    // Held-back events lead the queue of the next frame, ahead of whatever is fed from now on.
    s.touchEvents.swap(carry);
    s.touches.swap(next);
}

// Held keys are forgotten too, so their later release gives no GetKeyUp. The observer and
// mouseActsAsTouch live outside State and keep their values.
void Input::Reset() { S() = State{}; }

}  // namespace vq
