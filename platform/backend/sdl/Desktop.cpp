#include "platform/backend/sdl/Desktop.h"

#include <SDL.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif
#include "platform/backend/sdl/GlApi.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fmt/format.h>
#include <memory>
#include <nlohmann/json.hpp>

#include "platform/backend/sdl/FramePacer.h"
#include "platform/backend/sdl/SdlInput.h"
#include "platform/backend/sdl/SystemHooks.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/MainLoopJobs.h"
#include "platform/core/Screen.h"
#include "platform/core/Time.h"
#include "platform/input/InputModule.h"
#include "platform/render/Camera.h"
#include "platform/render/ModelIcon.h"
#include "platform/render/RenderWorld.h"
#include "platform/script/Script.h"

namespace vq {

namespace {

// A window with a GL context and the renderer drawing into it. The desktop loop owns one with a
// visible window; offscreen rendering makes a hidden one on demand.
struct GlTarget {
    // Window and context are raw SDL handles released by the destructor, so a half-built target
    // can simply be dropped when a step fails.
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    std::unique_ptr<GlRenderer> renderer = std::make_unique<GlRenderer>();
    RenderFrame frame;
    bool ownsVideo = false;

    // Teardown runs in reverse order of creation. Without a context Init was never called, so the
    // renderer holds no GL objects and needs no explicit reset.
    ~GlTarget() {
        if (context) {
            SDL_GL_MakeCurrent(window, context);
            renderer.reset();  // its GL objects go while their context is current
            SDL_GL_DeleteContext(context);
        }
        if (window) SDL_DestroyWindow(window);
        if (ownsVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

#ifdef __EMSCRIPTEN__
// The page: one loop step per animation frame at the display's rate, a canvas for a window.
constexpr bool kInBrowser = true;
#else
constexpr bool kInBrowser = false;
#endif

GlTarget* g_desktop = nullptr;            // while RunDesktop runs

#ifndef __EMSCRIPTEN__
// SDL turns SIGINT and SIGTERM into a quit event; the hang-up of an ending session (SIGHUP) it
// leaves to its default, which kills the process on the spot: no quit path, no saves joined, exit
// 129. The loop takes it as a window close instead. Unless it was ignored at start (`nohup`).
volatile std::sig_atomic_t g_hungUp = 0;
void OnHangUp(int) { g_hungUp = 1; }
struct HangUpAsQuit {
    struct sigaction previous {};
    bool installed = false;
    HangUpAsQuit() {
        struct sigaction now {};
        if (::sigaction(SIGHUP, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) return;
        g_hungUp = 0;
        struct sigaction mine {};
        mine.sa_handler = OnHangUp;
        sigemptyset(&mine.sa_mask);
        installed = ::sigaction(SIGHUP, &mine, &previous) == 0;
    }
    ~HangUpAsQuit() {
        if (installed) ::sigaction(SIGHUP, &previous, nullptr);
    }
    HangUpAsQuit(const HangUpAsQuit&) = delete;
    HangUpAsQuit& operator=(const HangUpAsQuit&) = delete;
};
#endif
bool g_preferGles = false;
std::unique_ptr<GlTarget> g_offscreen;    // made by the first offscreen render
RenderStats g_lastStats;

struct ContextAttempt {
    int profile, major, minor;
};
constexpr ContextAttempt kCore{SDL_GL_CONTEXT_PROFILE_CORE, 3, 3}, kEs{SDL_GL_CONTEXT_PROFILE_ES, 3, 0};

// Some drivers (EGL's ES path under X) only honour the profile when it is set before the window is made.
void RequestContext(bool gles) {
    const ContextAttempt& a = gles ? kEs : kCore;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, a.profile);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, a.major);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, a.minor);
}

// GL 3.3 core first, GLES 3.0 where only EGL/ES is offered; only GLES 3.0 when asked for it (the
// phone's API, so that what runs here is what runs there). Shaders serve both.
bool CreateContext(GlTarget& t, bool gles, std::string* error) {
    std::vector<ContextAttempt> attempts;
    if (!gles) attempts.push_back(kCore);
    attempts.push_back(kEs);
    std::string last;
    for (const ContextAttempt& a : attempts) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, a.profile);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, a.major);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, a.minor);
        t.context = SDL_GL_CreateContext(t.window);
        if (t.context) break;
        last = SDL_GetError();
    }
    if (!t.context) {
        if (error)
            *error = fmt::format("cannot create {} context: {}", gles ? "an OpenGL ES 3.0" : "an OpenGL 3.3 or GLES 3.0", last);
        return false;
    }
    SDL_GL_MakeCurrent(t.window, t.context);
    std::string err;
    if (!t.renderer->Init(&err)) {
        if (error) *error = "the renderer cannot start: " + err;
        return false;
    }
    return true;
}

GlTarget* Offscreen(std::string* error) {
    if (g_desktop) return g_desktop;
    if (g_offscreen) return g_offscreen.get();
    auto t = std::make_unique<GlTarget>();
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        // Headless processes have no display: SDL's offscreen driver renders through surfaceless EGL.
        const char* env = std::getenv("SDL_VIDEODRIVER");
        if (!env || !*env) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            if (error) *error = fmt::format("cannot start SDL video for offscreen rendering: {}", SDL_GetError());
            return nullptr;
        }
        t->ownsVideo = true;
    }
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    RequestContext(g_preferGles);
    t->window = SDL_CreateWindow("Velquor offscreen", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!t->window) {
        if (error) *error = fmt::format("cannot create an offscreen GL surface: {}", SDL_GetError());
        return nullptr;
    }
    if (!CreateContext(*t, g_preferGles, error)) return nullptr;
    Log::Info("Offscreen renderer: {}", t->renderer->glVersion());
    g_offscreen = std::move(t);
    return g_offscreen.get();
}

// Cameras that draw into textures go first, so that the screen's UI shows this frame's pictures.
void RenderTargets(GlTarget& t) {
    static RenderFrame targetFrame;  // reused: steady frames allocate nothing
    for (Camera* c : RenderWorld::cameras()) {
        if (!c->gameObject() || c->IsDestroyPending() || !c->isActiveAndEnabled() || !c->targetTexture) continue;
        const TexturePtr& tex = c->targetTexture;
        if (!tex->renderTarget || tex->width <= 0 || tex->height <= 0) {
            Log::WarnOnce("render.target.kind", "A camera's target texture is not a render target; it is not drawn");
            continue;
        }
        BuildRenderFrame(c, tex->width, tex->height, targetFrame);
        t.renderer->RenderToTexture(targetFrame, tex);
    }
}

void RenderInto(GlTarget& t, int w, int h) {
    SDL_GL_MakeCurrent(t.window, t.context);
    RenderTargets(t);
    Camera* cam = Camera::main();
    if (cam) cam->SetTargetSize(w, h);
    BuildRenderFrame(cam, w, h, t.frame);
    if (cam) cam->SetTargetSize(0, 0);
    const DrawList2D* overlay = nullptr;
    if (Overlay2D::provider) {
        // The frame goes on without the overlay rather than ending the process.
        try {
            overlay = Overlay2D::provider(w, h);
        } catch (const std::exception& e) {
            Log::WarnOnce("render.overlay.throw", fmt::format("The overlay provider failed: {}", e.what()));
        }
    }
    // Pictures that wait to be drawn until something shows them (shop icons) are drawn now, before
    // the frame that shows them.
    if (overlay && ModelIcon::AnyPending()) {
        static RenderFrame iconFrame;
        for (const DrawCmd2D& cmd : overlay->commands)
            if (cmd.texture && cmd.texture->renderTarget && ModelIcon::Pending(cmd.texture.get()))
                ModelIcon::Draw(cmd.texture.get(), iconFrame,
                                [&](const RenderFrame& f) { t.renderer->RenderToTexture(f, cmd.texture); });
    }
    t.renderer->Render(t.frame, overlay);
    g_lastStats = t.renderer->stats();
    if (GLenum e = glGetError(); e != GL_NO_ERROR)
        Log::WarnOnce(fmt::format("render.gl.{}", e), fmt::format("OpenGL reported error 0x{:04x} while drawing a frame", e));
}

bool Capture(GlTarget& t, const std::string& path, std::string* error) {
    std::vector<std::uint8_t> px;
    int w = 0, h = 0;
    // A window drawn into directly keeps no frame to read after its buffers swap: the scene as it
    // stands (what the last frame showed, or what the next one will) is drawn offscreen for it.
    if (t.renderer->drawsToWindow()) {
        t.renderer->SetDrawToWindow(false);
        RenderInto(t, Screen::width, Screen::height);
        t.renderer->SetDrawToWindow(true);
    }
    if (!t.renderer->ReadPixels(px, w, h)) {
        if (error) *error = "no frame has been rendered yet";
        return false;
    }
    return WritePng(path, px, w, h, error);
}

// Draws the scene at step 7 of the frame (after LateUpdate).
class DesktopRenderModule final : public EngineModule {
public:
    // The target is borrowed: the module has to be removed from the engine before the target dies.
    explicit DesktopRenderModule(GlTarget* t) : target_(t) {}
    void OnAfterLateUpdate() override { RenderInto(*target_, Screen::width, Screen::height); }
    const char* ModuleName() const override { return "render"; }

private:
    GlTarget* target_;
};

// The window loop's state, in one object: the browser runs each step from its animation frames
// after RunDesktop's stack is gone (the call that hands the loop over unwinds it), so nothing the
// loop uses may live there.
struct DesktopLoop {
    DesktopOptions o;
    std::unique_ptr<GlTarget> target;
    EngineModule* module = nullptr;
    bool pads = false;
    SdlInput input;
    FramePacer pacer;
    int swapInterval = 0, requestedInterval = -1;
    std::vector<bool> shotDone;
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    int frames = 0;
#ifndef __EMSCRIPTEN__
    std::unique_ptr<HangUpAsQuit> hangUp = std::make_unique<HangUpAsQuit>();
#endif
    // Minimised or hidden is the desktop's "app in the background": as on a phone, no frames run
    // and the application pause event is raised; the frame after coming back does not count the
    // time spent away.
    bool background = false;

    void updateSize() {
        int pw = 0, ph = 0;
        SDL_GL_GetDrawableSize(target->window, &pw, &ph);
        Screen::width = std::max(1, pw);
        Screen::height = std::max(1, ph);
    }
    void toBackground(bool away) {
        if (away == background) return;
        background = away;
        if (away) input.CancelAll();
        Engine::Get().SendApplicationPause(away);
    }
    // One pass of the loop; false ends it.
    bool Step();
    // After the last step: the exit screenshot, then everything the loop set up is let go.
    void Finish();
};

bool DesktopLoop::Step() {
#ifndef __EMSCRIPTEN__
    if (g_hungUp) {
        g_hungUp = 0;
        Log::Info("The session hung up (SIGHUP): quitting as a closed window does");
        Engine::Get().RequestQuit();
    }
#endif
    if (Engine::Get().quitRequested()) return false;
    SDL_Event e;
    int ww = 0, wh = 0;
    SDL_GetWindowSize(target->window, &ww, &wh);
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT || e.type == SDL_APP_TERMINATING) {
            // A phone's system ends the app with SDL_APP_TERMINATING (after the background
            // events); it gets the quit path a closed window gets.
            Engine::Get().RequestQuit();
        } else if (e.type == SDL_WINDOWEVENT) {
            switch (e.window.event) {
                case SDL_WINDOWEVENT_SIZE_CHANGED: updateSize(); break;
                case SDL_WINDOWEVENT_FOCUS_GAINED: Engine::Get().SendApplicationFocus(true); break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    input.CancelAll();
                    Engine::Get().SendApplicationFocus(false);
                    break;
                case SDL_WINDOWEVENT_MINIMIZED:
                case SDL_WINDOWEVENT_HIDDEN: toBackground(true); break;
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_MAXIMIZED: toBackground(false); break;
                default: break;
            }
        } else if (e.type == SDL_APP_WILLENTERBACKGROUND) {
            toBackground(true);
        } else if (e.type == SDL_APP_DIDENTERFOREGROUND) {
            toBackground(false);
        } else {
            input.Handle(e, ww, wh, Screen::width, Screen::height);
        }
    }
    if (Engine::Get().quitRequested()) return false;
    if (background) {
        // The browser stops animation frames of a hidden page by itself; a wait here would block it.
        if constexpr (kThreadsAvailable) SDL_WaitEventTimeout(nullptr, 250);  // until the window comes back
        last = std::chrono::steady_clock::now();
        return true;
    }
    if (o.beforeFrame && !o.beforeFrame()) return false;
    // Work that has no thread to go to (the browser build) gets a few milliseconds a frame.
    RunMainLoopJobs(0.004);

    // Frame times are whole multiples of 0.1 ms, rounded on the running total so that they never
    // drift from the wall clock: a run record keeps most frames in a byte or two that way.
    auto now = std::chrono::steady_clock::now();
    const std::int64_t ticks = std::chrono::duration_cast<std::chrono::microseconds>(now - last).count() / 100;
    last += std::chrono::microseconds(ticks * 100);
    const double dt = static_cast<double>(ticks) / 10000.0;
    if (o.runFrame)
        o.runFrame(dt);
    else
        Engine::Get().Frame(dt);
    ++frames;

    // vSyncCount n: one frame every n vertical blanks, as the frame just run asks (the game sets
    // it in its first frame; asking for the default before that only made noise). Where the driver refuses, the pacer
    // takes over (and says so once).
    const int wantInterval = std::clamp(Time::vSyncCount, 0, 4);
    if (!kInBrowser && wantInterval != requestedInterval) {
        requestedInterval = wantInterval;
        swapInterval = wantInterval;
        // Some drivers refuse to switch sync off; their default is what we get then.
        if (SDL_GL_SetSwapInterval(wantInterval) != 0 && wantInterval > 0) {
            Log::Info("display: vertical sync {} is not available here; the clock paces the frames", wantInterval);
            swapInterval = (wantInterval > 1 && SDL_GL_SetSwapInterval(1) == 0) ? 1 : 0;
            if (swapInterval == 0 && !o.unpaced) SDL_GL_SetSwapInterval(0);
        }
    }


    for (std::size_t i = 0; i < o.screenshotsAt.size(); ++i) {
        if (shotDone[i] || Time::unscaledTimeAsDouble < o.screenshotsAt[i].first) continue;
        shotDone[i] = true;
        std::string shotErr;
        if (Capture(*target, o.screenshotsAt[i].second, &shotErr))
            Log::Info("Screenshot written: {}", o.screenshotsAt[i].second);
        else
            Log::Error("Screenshot '{}' failed: {}", o.screenshotsAt[i].second, shotErr);
    }
    target->renderer->BlitToDefault(Screen::width, Screen::height);
    SDL_GL_SwapWindow(target->window);
    if (o.maxFrames > 0 && frames >= o.maxFrames) return false;
    // With vertical sync the swap paces the loop; otherwise hold the target rate ourselves.
    if (!kInBrowser && swapInterval == 0 && !o.unpaced)
        // Sync asked for but refused: hold a display-like 60 per second unless a rate is set.
        pacer.Wait(Time::targetFrameRate > 0 ? Time::targetFrameRate : (requestedInterval > 0 ? 60 / requestedInterval : -1));
    return true;
}

void DesktopLoop::Finish() {
    if (!o.screenshotOnExit.empty()) {
        std::string shotErr;
        if (Capture(*target, o.screenshotOnExit, &shotErr))
            Log::Info("Screenshot written: {}", o.screenshotOnExit);
        else
            Log::Error("Screenshot '{}' failed: {}", o.screenshotOnExit, shotErr);
    }
    SDL_StopTextInput();
    input.CloseControllers();
    if (pads) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    Engine::Get().RemoveModule(module);
#ifndef __EMSCRIPTEN__
    hangUp.reset();
#endif
    g_desktop = nullptr;
    target.reset();
}

}  // namespace

int RunDesktop(const DesktopOptions& o) {
    auto noDisplay = [](const std::string& why) {
        std::string msg = fmt::format(
            "No display available ({}). Velquor needs a desktop session to open its window; "
            "run 'velquor --headless' to play without one.", why);
        // Once on the terminal, plainly; the log file (if any) keeps it too.
        std::fprintf(stderr, "velquor: %s\n", msg.c_str());
        Log::SetConsole(false);
        Log::Error(msg);
        Log::SetConsole(true);
        return 1;
    };
    if (g_desktop) {
        Log::Error("RunDesktop is already running");
        return 1;
    }
    ShutdownOffscreenRenderer();  // one context at a time
    // Left to itself SDL falls back to its offscreen driver and "opens" a window nobody sees.
    const char* driverEnv = std::getenv("SDL_VIDEODRIVER");
    if (!kInBrowser && (!driverEnv || !*driverEnv)) {
        const char* x = std::getenv("DISPLAY");
        const char* wl = std::getenv("WAYLAND_DISPLAY");
        const bool hasX = x && *x, hasWayland = wl && *wl;
        if (!hasX && !hasWayland) return noDisplay("neither DISPLAY nor WAYLAND_DISPLAY is set");
        SDL_SetHint(SDL_HINT_VIDEODRIVER, hasX ? "x11,wayland" : "wayland,x11");
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::string why = SDL_GetError();  // read at once: later SDL calls overwrite it
        return noDisplay(why);
    }
    // Pads keep working while another window has the keyboard focus (and on the offscreen driver,
    // which never gives focus); no pad at all is no reason not to play.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    const bool pads = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    if (!pads) Log::Info("gamepads: unavailable ({})", SDL_GetError());

    auto target = std::make_unique<GlTarget>();
    target->ownsVideo = true;
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    RequestContext(o.gles);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (o.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    target->window = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, o.width, o.height, flags);
    if (!target->window) return noDisplay(SDL_GetError());
    std::string err;
    if (!CreateContext(*target, o.gles, &err)) {
        std::fprintf(stderr, "Cannot start the renderer: %s\n", err.c_str());
        Log::Error("Cannot start the renderer: {}", err);
        return 1;
    }
    target->renderer->SetSamples(o.msaaSamples);
    target->renderer->SetDrawToWindow(true);
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "?";
    if (driver == "x11") GuardX11Connection(o.onDisplayLost);
    g_desktop = target.get();

    auto loop = std::make_unique<DesktopLoop>();
    loop->o = o;
    loop->pads = pads;
    loop->target = std::move(target);
    loop->updateSize();
    GlTarget* t = loop->target.get();
    Log::Info("display: {}window {}x{}{} on {}, {}", o.fullscreen ? "fullscreen " : "", Screen::width, Screen::height,
              t->renderer->requestedSamples() > 1 ? fmt::format(", {}x multisampling", t->renderer->requestedSamples()) : "", driver,
              t->renderer->glVersion());
    Screen::fullScreen = o.fullscreen;
    float ddpi = 0;
    if (SDL_GetDisplayDPI(std::max(0, SDL_GetWindowDisplayIndex(t->window)), &ddpi, nullptr, nullptr) == 0 && ddpi > 0)
        Screen::dpi = ddpi;
    InstallInput();
    loop->module = Engine::Get().AddModule<DesktopRenderModule>(t);
    SDL_StartTextInput();
    loop->shotDone.assign(o.screenshotsAt.size(), false);
    loop->last = std::chrono::steady_clock::now();
#ifdef __EMSCRIPTEN__
    // The page's animation frames drive the loop from here on; the page owns it until it is closed.
    // This call does not return: it unwinds the stack (main's too) back to the browser.
    emscripten_set_main_loop_arg(
        [](void* p) {
            auto* l = static_cast<DesktopLoop*>(p);
            if (!l->Step()) {
                emscripten_cancel_main_loop();
                l->Finish();
            }
        },
        loop.release(), 0, 1);
#else
    while (loop->Step()) {
    }
    loop->Finish();
#endif
    Log::Flush();
    return 0;
}

// During RunDesktop this draws into the window's framebuffer at the requested size, and the next
// window frame sizes it back.
bool RenderOffscreen(int w, int h, bool finish, std::string* error) {
    if (w <= 0) w = Screen::width;
    if (h <= 0) h = Screen::height;
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) {
        if (error) *error = fmt::format("bad picture size {}x{}", w, h);
        return false;
    }
    GlTarget* t = Offscreen(error);
    if (!t) return false;
    RenderInto(*t, w, h);
    // glFinish blocks until the GPU is done; without it a timing would cover little more than
    // submitting the commands.
    if (finish) glFinish();
    return true;
}

bool RenderToPixels(int w, int h, std::vector<std::uint8_t>& rgba, std::string* error) {
    // No glFinish is needed, since reading pixels into memory waits for the drawing.
    if (!RenderOffscreen(w, h, false, error)) return false;
    GlTarget* t = Offscreen(error);
    int rw = 0, rh = 0;
    if (!t->renderer->ReadPixels(rgba, rw, rh)) {
        if (error) *error = "cannot read the frame back";
        return false;
    }
    return true;
}

bool RenderScreenshot(const std::string& path, int w, int h, std::string* error) {
    if (path.empty()) {
        if (error) *error = "no file name";
        return false;
    }
    std::vector<std::uint8_t> px;
    if (!RenderToPixels(w, h, px, error)) return false;
    // Zero sizes are resolved by the same rule as in RenderOffscreen, so the size passed matches
    // the pixels.
    return WritePng(path, px, w > 0 ? w : Screen::width, h > 0 ? h : Screen::height, error);
}

bool DrawTexturePicture(const TexturePtr& texture, std::vector<std::uint8_t>& rgba, std::string* error) {
    if (!texture || !texture->renderTarget) {
        if (error) *error = "not a render-target texture";
        return false;
    }
    GlTarget* t = Offscreen(error);
    if (!t) return false;
    SDL_GL_MakeCurrent(t->window, t->context);
    static RenderFrame iconFrame;
    if (ModelIcon::Pending(texture.get()))
        ModelIcon::Draw(texture.get(), iconFrame, [&](const RenderFrame& f) { t->renderer->RenderToTexture(f, texture); });
    if (!t->renderer->ReadTexture(texture, rgba)) {
        if (error) *error = "the texture holds no picture";
        return false;
    }
    return true;
}

RenderStats LastRenderStats() { return g_lastStats; }

void PreferGlesContext(bool on) { g_preferGles = on; }
bool GlesContextPreferred() { return g_preferGles; }

void ShutdownOffscreenRenderer() { g_offscreen.reset(); }

namespace {
// What the main camera would draw now, without drawing it: works headless.
std::string DumpRender() {
    nlohmann::ordered_json j;
    Camera* cam = Camera::main();
    RenderFrame f;
    BuildRenderFrame(cam, Screen::width, Screen::height, f);
    j["camera"] = cam ? nlohmann::ordered_json(cam->gameObject()->name) : nlohmann::ordered_json(nullptr);
    j["screen"] = {Screen::width, Screen::height};
    j["sky"] = f.sky ? nlohmann::ordered_json(f.sky->name) : nlohmann::ordered_json(nullptr);
    if (f.sky) j["skyExposure"] = f.sky->GetFloat("_Exposure");
    j["objects"] = f.instances.size();
    j["culled"] = f.culledObjects;
    j["pointLights"] = f.pointLights.size();
    j["directionalLight"] = f.hasDirectional;
    j["particles"] = f.particleVertices.size() / 4;
    nlohmann::ordered_json batches = nlohmann::ordered_json::array();
    for (const DrawBatch& b : f.batches)
        batches.push_back({{"material", b.material->name}, {"mesh", b.mesh->name}, {"instances", b.instanceCount},
                           {"queue", b.material->renderQueue()}, {"transparent", b.transparent}});
    j["batches"] = std::move(batches);
    // What the last drawn frame cost the GL (null before any frame was drawn: headless runs draw
    // only for screenshots).
    if (g_desktop || g_offscreen) {
        const RenderStats& s = g_lastStats;
        j["lastFrame"] = {{"drawCalls", s.drawCalls},         {"sceneDrawCalls", s.sceneDrawCalls},
                          {"triangles", s.triangles},         {"stateChanges", s.stateChanges},
                          {"overlayCommands", s.overlayCommands}, {"instances", s.instances},
                          {"samples", (g_desktop ? g_desktop : g_offscreen.get())->renderer->samples()}};
    } else {
        j["lastFrame"] = nullptr;
    }
    return j.dump(2);
}
}  // namespace

void RegisterRenderScriptCommands() {
    ScriptCommands::RegisterDump("render", DumpRender);
    ScriptCommands::Register("screenshot", [](const std::vector<std::string>& a) -> ScriptAction {
        if (a.size() != 1 || a[0].empty()) throw ScriptError("usage: screenshot FILE");
        std::string file = a[0];
        return [file](int) -> bool {
            const std::string path = ScriptOutputPath(file);
            std::string err;
            // In the window, the frame just shown; headless, a fresh render of the current scene.
            bool ok = g_desktop ? Capture(*g_desktop, path, &err) : RenderScreenshot(path, 0, 0, &err);
            if (!ok) throw ScriptError("cannot take screenshot '" + path + "': " + err);
            Log::Info("Screenshot written: {}", path);
            return true;
        };
    });
}

}  // namespace vq
