// The desktop entry: its command line, and the real loop on SDL's offscreen video driver — window
// events become focus/pause notifications and screen sizes, closing quits cleanly, screenshots land.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <thread>
#include <array>
#include <stb/stb_image.h>

#include "platform/backend/sdl/Desktop.h"
#include "platform/core/Engine.h"
#include "platform/core/Screen.h"
#include "platform/core/Time.h"
#include "platform/render/Camera.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/RenderSettings.h"
#include "tests/backend/GlTestSupport.h"

using namespace vq;

namespace {

class FocusWatcher : public Behaviour {
public:
    std::vector<std::string> seen;

protected:
    void OnApplicationFocus(bool f) override { seen.push_back(f ? "focus" : "blur"); }
    void OnApplicationPause(bool p) override { seen.push_back(p ? "pause" : "resume"); }
};

void Push(Uint32 type, Uint8 windowEvent = 0) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_WINDOWEVENT) {
        e.window.event = windowEvent;
        e.window.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
    }
    SDL_PushEvent(&e);
}

}  // namespace

TEST(DesktopLoop, RunsFramesHandlesWindowEventsAndClosesCleanly) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    Engine::Get().Reset();
    RenderSettings::Reset();
    SceneObject* cam = SceneObject::Create("Main Camera");
    cam->tag = "MainCamera";
    cam->transform().SetPosition({0, 0, -5});
    cam->AddComponent<Camera>();
    SceneObject* cube = SceneObject::Create("Cube");
    cube->AddComponent<MeshRenderer>(Mesh::Primitive(PrimitiveType::Cube), Material::Standard());
    auto* watcher = cube->AddComponent<FocusWatcher>();
    int quits = 0;
    Engine::Get().onQuit = [&] { ++quits; };

    auto dir = std::filesystem::temp_directory_path() / ("vq_desktop_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    DesktopOptions o;
    o.width = 180;
    o.height = 320;
    o.gles = GlesContextPreferred();
    o.screenshotsAt = {{0.0, (dir / "first.png").string()}};
    o.screenshotOnExit = (dir / "last.png").string();
    Time::vSyncCount = 0;
    Time::targetFrameRate = -1;
    int frames = 0;
    int screenWidthSeen = 0;
    std::thread comeBack;
    std::chrono::steady_clock::time_point minimisedAt, frameAfter;
    int engineFramesAtMinimise = 0, engineFramesAfter = 0;
    float dtAfter = 0;
    o.beforeFrame = [&] {
        ++frames;
        if (frames == 1) {
            screenWidthSeen = Screen::width;
            test::KeepGlDriverLoaded();
        }
        if (frames == 2) {
            Push(SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_LOST);
            Push(SDL_WINDOWEVENT, SDL_WINDOWEVENT_MINIMIZED);
            SDL_Event esc{};
            esc.type = SDL_KEYDOWN;
            esc.key.keysym.sym = SDLK_ESCAPE;
            SDL_PushEvent(&esc);  // never quits
            minimisedAt = std::chrono::steady_clock::now();
            engineFramesAtMinimise = Time::frameCount;
            // While minimised no frame runs, so nothing in the loop can bring it back: the window
            // manager does, from outside.
            Uint32 id = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
            comeBack = std::thread([id] {
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                for (Uint8 ev : {SDL_WINDOWEVENT_RESTORED, SDL_WINDOWEVENT_FOCUS_GAINED}) {
                    SDL_Event e{};
                    e.type = SDL_WINDOWEVENT;
                    e.window.event = ev;
                    e.window.windowID = id;
                    SDL_PushEvent(&e);
                }
            });
        }
        if (frames == 3) {
            frameAfter = std::chrono::steady_clock::now();
            engineFramesAfter = Time::frameCount;
            SDL_SetWindowSize(SDL_GL_GetCurrentWindow(), 200, 300);
        }
        if (frames == 4) dtAfter = Time::unscaledDeltaTime;
        if (frames == 8) Push(SDL_QUIT);
        return frames < 100;  // a safety net: the quit event must end the loop long before
    };
    EXPECT_EQ(RunDesktop(o), 0);
    if (comeBack.joinable()) comeBack.join();
    // The background stopped the loop: one engine frame (the one already under way) and a wait
    // for the window to come back, whose length the next frame's time does not include.
    EXPECT_GE(frameAfter - minimisedAt, std::chrono::milliseconds(350));
    EXPECT_EQ(engineFramesAfter - engineFramesAtMinimise, 1);
    EXPECT_LT(dtAfter, 0.2f);
    EXPECT_EQ(screenWidthSeen, 180);
    EXPECT_EQ(Screen::width, 200);
    EXPECT_EQ(Screen::height, 300);
    EXPECT_EQ(frames, 8);  // the quit pushed before frame 8 ends the loop before the next frame
    EXPECT_EQ(quits, 0);  // the caller runs onQuit once after the loop, as for headless runs
    // A real window manager (Xvfb) may give the window focus first; what we pushed follows.
    auto from = std::find(watcher->seen.begin(), watcher->seen.end(), "blur");
    EXPECT_EQ(std::vector<std::string>(from, watcher->seen.end()), (std::vector<std::string>{"blur", "pause", "resume", "focus"}));
    EXPECT_TRUE(std::filesystem::exists(dir / "first.png"));
    EXPECT_TRUE(std::filesystem::exists(dir / "last.png"));
    std::filesystem::remove_all(dir);
    Engine::Get().Reset();
}

// Without multisampling the window is drawn into directly; screenshots taken while the loop runs
// and when it ends still show the scene (drawn offscreen for them), not a swapped-away buffer.
TEST(DesktopLoop, ScreenshotsOfAWindowDrawnDirectlyShowTheScene) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    Engine::Get().Reset();
    RenderSettings::Reset();
    SceneObject* cam = SceneObject::Create("Main Camera");
    cam->tag = "MainCamera";
    cam->transform().SetPosition({0, 0, -3});
    cam->AddComponent<Camera>()->backgroundColor = {0.2f, 0.4f, 0.6f, 1};
    auto white = Material::Create("Unlit/Color");
    white->SetColor(Color::White());
    SceneObject::Create("Cube")->AddComponent<MeshRenderer>(Mesh::Primitive(PrimitiveType::Cube), white);

    auto dir = std::filesystem::temp_directory_path() / ("vq_desktop_direct_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    DesktopOptions o;
    o.width = 120;
    o.height = 160;
    o.gles = GlesContextPreferred();
    o.msaaSamples = 0;
    o.screenshotsAt = {{0.0, (dir / "during.png").string()}};
    o.screenshotOnExit = (dir / "exit.png").string();
    Time::vSyncCount = 0;
    Time::targetFrameRate = -1;
    int frames = 0;
    o.beforeFrame = [&] {
        if (++frames == 1) test::KeepGlDriverLoaded();
        return frames < 5;
    };
    EXPECT_EQ(RunDesktop(o), 0);
    for (const char* name : {"during.png", "exit.png"}) {
        int w = 0, h = 0, n = 0;
        unsigned char* px = stbi_load((dir / name).string().c_str(), &w, &h, &n, 3);
        ASSERT_NE(px, nullptr) << name;
        ASSERT_EQ(w, 120) << name;
        ASSERT_EQ(h, 160) << name;
        auto at = [&](int x, int y) { return std::array<int, 3>{px[(y * w + x) * 3], px[(y * w + x) * 3 + 1], px[(y * w + x) * 3 + 2]}; };
        EXPECT_EQ(at(w / 2, h / 2), (std::array<int, 3>{255, 255, 255})) << name << ": the cube";
        const auto corner = at(2, 2);
        EXPECT_NEAR(corner[0], 51, 1) << name << ": the background";
        EXPECT_NEAR(corner[1], 102, 1) << name;
        EXPECT_NEAR(corner[2], 153, 1) << name;
        stbi_image_free(px);
    }
    std::filesystem::remove_all(dir);
    Engine::Get().Reset();
}
