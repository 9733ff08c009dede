// SDL events as the desktop backend receives them, turned into the engine's touches, keys and text.
#include <gtest/gtest.h>

#include "platform/backend/sdl/SdlInput.h"
#include "platform/core/Engine.h"
#include "platform/core/Screen.h"
#include "platform/input/Input.h"

using namespace vq;

namespace {

constexpr int W = 540, H = 960;

class SdlInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        Input::Reset();
        Input::mouseActsAsTouch = true;
        Screen::width = W;
        Screen::height = H;
    }
    void Feed(const SDL_Event& e) { in.Handle(e, W, H, W, H); }
    void Finger(Uint32 type, SDL_FingerID id, float x, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.fingerId = id;
        e.tfinger.x = x;
        e.tfinger.y = y;
        Feed(e);
    }
    void Mouse(Uint32 type, int x, int y, Uint32 which = 0) {
        SDL_Event e{};
        e.type = type;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.which = which;
        e.button.x = x;
        e.button.y = y;
        Feed(e);
    }
    void Key(Uint32 type, SDL_Keycode k, bool repeat = false) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.sym = k;
        e.key.repeat = repeat ? 1 : 0;
        Feed(e);
    }
    static const Touch* Find(int id) {
        static Touch t;
        for (int i = 0; i < Input::touchCount(); ++i)
            if (Input::GetTouch(i).fingerId == id) return &(t = Input::GetTouch(i));
        return nullptr;
    }
    SdlInput in;
};

}  // namespace

TEST_F(SdlInputTest, FingersBecomeTouchesWithPhasesAndBottomLeftPixels) {
    Finger(SDL_FINGERDOWN, 7001, 0.25f, 0.25f);  // SDL: top-left origin, 0..1
    Input::BeginFrame();
    ASSERT_EQ(Input::touchCount(), 1);
    Touch t = Input::GetTouch(0);
    EXPECT_EQ(t.fingerId, 0);  // SDL's big ids become small ones
    EXPECT_EQ(t.phase, TouchPhase::Began);
    EXPECT_FLOAT_EQ(t.position.x, 135.0f);
    EXPECT_FLOAT_EQ(t.position.y, 720.0f);

    Finger(SDL_FINGERMOTION, 7001, 0.25f, 0.20f);
    Finger(SDL_FINGERDOWN, 9002, 0.5f, 0.5f);
    Input::BeginFrame();
    ASSERT_EQ(Input::touchCount(), 2);
    EXPECT_EQ(Find(0)->phase, TouchPhase::Moved);
    EXPECT_GT(Find(0)->deltaPosition.y, 0.0f);  // moving up the screen is +y
    EXPECT_EQ(Find(1)->phase, TouchPhase::Began);

    Input::BeginFrame();
    EXPECT_EQ(Find(0)->phase, TouchPhase::Stationary);

    Finger(SDL_FINGERUP, 7001, 0.25f, 0.20f);
    Input::BeginFrame();
    EXPECT_EQ(Find(0)->phase, TouchPhase::Ended);
    EXPECT_EQ(Find(1)->phase, TouchPhase::Stationary);
    // The freed id is given to the next finger; an unknown finger's motion is ignored.
    Finger(SDL_FINGERMOTION, 1234, 0.1f, 0.1f);
    Finger(SDL_FINGERDOWN, 5555, 0.9f, 0.9f);
    Input::BeginFrame();
    ASSERT_NE(Find(0), nullptr);
    EXPECT_EQ(Find(0)->phase, TouchPhase::Began);
    EXPECT_EQ(Input::touchCount(), 2);

    // Losing focus mid-gesture cancels every finger where it was.
    in.CancelAll();
    Input::BeginFrame();
    EXPECT_EQ(Find(0)->phase, TouchPhase::Canceled);
    EXPECT_EQ(Find(1)->phase, TouchPhase::Canceled);
    EXPECT_FLOAT_EQ(Find(1)->position.x, 270.0f);
    EXPECT_EQ(in.fingersDown(), 0);
}

TEST_F(SdlInputTest, LeftMouseIsTouchZeroOnlyWhileNoFingerIsDown) {
    Mouse(SDL_MOUSEBUTTONDOWN, 100, 900);
    Input::BeginFrame();
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    EXPECT_FLOAT_EQ(Input::GetTouch(0).position.y, 60.0f);
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    Mouse(SDL_MOUSEBUTTONUP, 100, 900);
    Input::BeginFrame();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    Input::BeginFrame();
    EXPECT_EQ(Input::touchCount(), 0);

    // SDL's mouse copy of a finger is not a second touch.
    Finger(SDL_FINGERDOWN, 42, 0.5f, 0.5f);
    Mouse(SDL_MOUSEBUTTONDOWN, 270, 480, SDL_TOUCH_MOUSEID);
    Input::BeginFrame();
    EXPECT_EQ(Input::touchCount(), 1);
    EXPECT_FALSE(Input::GetMouseButton(0));
    // A real mouse press while a finger is down is a click, not a touch.
    Mouse(SDL_MOUSEBUTTONDOWN, 10, 10);
    Input::BeginFrame();
    EXPECT_EQ(Input::touchCount(), 1);
    EXPECT_TRUE(Input::GetMouseButton(0));
}

TEST_F(SdlInputTest, ArrowKeysArePressesOnTheFrameTheyGoDownAndQueue) {
    struct Case {
        const char* what;
        std::vector<std::pair<SDL_Keycode, bool>> events;  // (key, down) between two frames
        std::vector<SwipeDirection> expected;               // presses seen by the next frame
    };
    using D = SwipeDirection;
    const Case cases[] = {
        {"one press", {{SDLK_LEFT, true}}, {D::Left}},
        {"each arrow", {{SDLK_UP, true}, {SDLK_DOWN, true}, {SDLK_RIGHT, true}}, {D::Up, D::Down, D::Right}},
        {"right then left", {{SDLK_RIGHT, true}, {SDLK_RIGHT, false}, {SDLK_LEFT, true}}, {D::Right, D::Left}},
        {"a quick double press", {{SDLK_LEFT, true}, {SDLK_LEFT, false}, {SDLK_LEFT, true}, {SDLK_LEFT, false}},
         {D::Left, D::Left}},
        {"releases are not presses", {{SDLK_LEFT, false}}, {}},
        {"other keys are not presses", {{SDLK_p, true}, {SDLK_SPACE, true}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Input::Reset();
        for (auto [k, down] : c.events) Key(down ? SDL_KEYDOWN : SDL_KEYUP, k);
        Input::BeginFrame();
        EXPECT_EQ(Input::directionPresses(), c.expected);
        EXPECT_EQ(Input::touchCount(), 0);  // no synthesised drag any more
        Input::BeginFrame();
        EXPECT_TRUE(Input::directionPresses().empty());  // a press counts once
    }
    // Auto-repeat of a held arrow is not a new press; the key state stays down.
    Input::Reset();
    Key(SDL_KEYDOWN, SDLK_RIGHT);
    Input::BeginFrame();
    Key(SDL_KEYDOWN, SDLK_RIGHT, true);
    Input::BeginFrame();
    EXPECT_TRUE(Input::directionPresses().empty());
    EXPECT_TRUE(Input::GetKey(KeyCode::RightArrow));
    EXPECT_EQ(Input::controlScheme(), ControlScheme::Keyboard);
}

TEST_F(SdlInputTest, KeysTextAndEscapeNeverQuits) {
    Engine::Get().Reset();
    Key(SDL_KEYDOWN, SDLK_p);
    Key(SDL_KEYDOWN, SDLK_ESCAPE);
    Key(SDL_KEYDOWN, SDLK_RETURN);
    Input::BeginFrame();
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::P));
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::Escape));
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::Return));
    EXPECT_FALSE(Engine::Get().quitRequested());
    // Auto-repeat keeps the key held without a new press.
    Key(SDL_KEYDOWN, SDLK_p, true);
    Input::BeginFrame();
    EXPECT_TRUE(Input::GetKey(KeyCode::P));
    EXPECT_FALSE(Input::GetKeyDown(KeyCode::P));
    Key(SDL_KEYUP, SDLK_p);
    Input::BeginFrame();
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::P));

    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", "h\xC3\xA9");
    Feed(e);
    Key(SDL_KEYDOWN, SDLK_BACKSPACE);
    Input::BeginFrame();
    EXPECT_EQ(Input::inputString(), "h\xC3\xA9");
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::Backspace));
    EXPECT_EQ(SdlInput::MapKey(SDLK_7), KeyCode::Alpha7);
    EXPECT_EQ(SdlInput::MapKey(SDLK_F13), KeyCode::None);
}

// A game controller through SDL's own event path: a virtual pad (SDL maps it as a game controller
// at once), its buttons and stick set between event pumps, every event handed to SdlInput.
TEST_F(SdlInputTest, GamepadsHotPlugAndGiveDirectionsAndButtons) {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
    auto pump = [&] {
        SDL_Event e;
        while (SDL_PollEvent(&e)) Feed(e);
    };
    pump();
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.vendor_id = 0x1234;
    desc.product_id = 0x5678;
    desc.name = "Test pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    pump();
    ASSERT_EQ(in.controllersOpen(), 1);  // plugged in while running
    SDL_Joystick* js = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
    ASSERT_NE(js, nullptr);
    auto button = [&](SDL_GameControllerButton b, bool down) {
        SDL_JoystickSetVirtualButton(js, b, down ? 1 : 0);
        pump();
    };
    auto stick = [&](SDL_GameControllerAxis a, Sint16 v) {
        SDL_JoystickSetVirtualAxis(js, a, v);
        pump();
    };
    using D = SwipeDirection;

    Input::Reset();
    button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
    button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    Input::BeginFrame();
    EXPECT_EQ(Input::directionPresses(), (std::vector<D>{D::Left, D::Right}));
    EXPECT_EQ(Input::controlScheme(), ControlScheme::Gamepad);
    button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);

    // A stick flick is one press, however long it is held; it re-arms once the stick comes back.
    stick(SDL_CONTROLLER_AXIS_LEFTX, -32000);
    stick(SDL_CONTROLLER_AXIS_LEFTX, -30000);
    Input::BeginFrame();
    EXPECT_EQ(Input::directionPresses(), (std::vector<D>{D::Left}));
    stick(SDL_CONTROLLER_AXIS_LEFTX, -15000);  // still past the release point
    stick(SDL_CONTROLLER_AXIS_LEFTX, -32000);
    Input::BeginFrame();
    EXPECT_TRUE(Input::directionPresses().empty());
    stick(SDL_CONTROLLER_AXIS_LEFTX, 0);
    stick(SDL_CONTROLLER_AXIS_LEFTY, -32000);  // SDL's y points down: pushed up
    stick(SDL_CONTROLLER_AXIS_LEFTY, 0);
    stick(SDL_CONTROLLER_AXIS_LEFTY, 32000);
    Input::BeginFrame();
    EXPECT_EQ(Input::directionPresses(), (std::vector<D>{D::Up, D::Down}));
    stick(SDL_CONTROLLER_AXIS_LEFTY, 0);

    button(SDL_CONTROLLER_BUTTON_A, true);
    button(SDL_CONTROLLER_BUTTON_START, true);
    Input::BeginFrame();
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::GamepadA));
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::GamepadStart));
    EXPECT_TRUE(Input::directionPresses().empty());  // A is a button, not a direction
    button(SDL_CONTROLLER_BUTTON_A, false);
    button(SDL_CONTROLLER_BUTTON_START, false);
    Input::BeginFrame();
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::GamepadA));

    // Unplugged: closed, and nothing more arrives from it.
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
    pump();
    EXPECT_EQ(in.controllersOpen(), 0);
    in.CloseControllers();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}
