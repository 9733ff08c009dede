#pragma once
// The desktop backend's entry points: the windowed game loop, the offscreen renderer (screenshots
// without a window, for headless runs and tests), and the script command "screenshot FILE".
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend/sdl/GlRenderer.h"

namespace vq {

struct DesktopOptions {
    int width = 540;
    int height = 960;
    bool fullscreen = false;
    std::string title = "Velquor";
    // (seconds of real run time, file): the first frame at or after that time is written as a PNG.
    std::vector<std::pair<double, std::string>> screenshotsAt;
    // Written from the last frame when the loop ends.
    std::string screenshotOnExit;
    // An OpenGL ES 3.0 context (the phone's API) instead of desktop OpenGL 3.3 core.
    bool gles = false;
    // Multisampling of the window's frames (0: off; negative: the renderer's default, 4 on a GPU,
    // off on a software GL).
    int msaaSamples = -1;
    // Frames as fast as they can be drawn: no frame pacer (vertical sync still holds where asked).
    bool unpaced = false;
    // Quit after this many frames (0: run until closed).
    int maxFrames = 0;
    // Called before every frame (scripts tick here); returning false ends the loop.
    std::function<bool()> beforeFrame;
    // Runs the frame instead of Engine::Frame when set (a replay gives its recorded frame times).
    std::function<void(double realSeconds)> runFrame;
    // Called when the X server goes away under the window: save synchronously, then the process
    // ends with status 1 (no X, GL or SDL video call may follow).
    std::function<void()> onDisplayLost;
};

// Opens the window and runs frames until the game quits or the window is closed. Returns the
// process exit code: 0 after a clean quit, 1 when no window could be opened (the message, which
// suggests --headless, has been printed and logged). Without a display (no DISPLAY or
// WAYLAND_DISPLAY) it says so instead of opening an invisible offscreen window; SDL_VIDEODRIVER
// chooses a driver explicitly (offscreen included). Engine::onQuit (saving the preferences) is the
// caller's to run afterwards, once, as for headless runs.
int RunDesktop(const DesktopOptions& options);

// The context kind of offscreen rendering (headless screenshots, tests): OpenGL ES 3.0 when true,
// else OpenGL 3.3 core with ES 3.0 as the fallback. Takes effect at the next context made.
void PreferGlesContext(bool on);
bool GlesContextPreferred();

// Renders the main camera's view of the current scene (and the overlay) at w × h pixels (0: the
// screen's size) and writes it as a PNG. Inside RunDesktop it uses the window's context; otherwise
// it opens an offscreen GL context on first use (SDL's "offscreen" video driver unless
// SDL_VIDEODRIVER says otherwise). False with a message on failure.
bool RenderScreenshot(const std::string& path, int w, int h, std::string* error);
// Renders one frame into the offscreen target and nothing else (benchmarks; `finish` waits for the
// GPU so the time measured is the whole frame's).
bool RenderOffscreen(int w, int h, bool finish, std::string* error);
// Renders into the offscreen target without writing a file, then reads the pixels back (top row
// first). For tests and tools.
bool RenderToPixels(int w, int h, std::vector<std::uint8_t>& rgba, std::string* error);
// Draws `texture`'s pending model picture (ModelIcon) now, offscreen (or in the window's context),
// then reads the texture back (top row first). A texture whose picture is drawn already is only
// read. For tests, tools and benchmarks. False with a message when there is nothing to read.
bool DrawTexturePicture(const TexturePtr& texture, std::vector<std::uint8_t>& rgba, std::string* error);
// Statistics of the last frame rendered (window or offscreen).
RenderStats LastRenderStats();
// Frees the offscreen context (tests; the process exit does it too).
void ShutdownOffscreenRenderer();

// Registers "screenshot FILE" (writes the current frame as a PNG; fails the script when it cannot)
// and "dump render FILE" (what the main camera would draw: batches, objects, lights, particles, sky).
void RegisterRenderScriptCommands();

}  // namespace vq
