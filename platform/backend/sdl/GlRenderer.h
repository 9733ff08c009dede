#pragma once
// The OpenGL renderer of the desktop backend: draws a RenderFrame (opaque batches, sky, blended
// batches, particles) and then the 2D overlay into its own RGBA8 framebuffer, which the window blits
// to the screen and screenshots read back. Needs a current GL 3.3 core (or GLES 3.0) context.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/render/DrawList2D.h"
#include "platform/render/RenderFrame.h"

namespace vq {

struct RenderStats {
    int drawCalls = 0;        // every glDraw* of the frame (scene, sky, particles, overlay)
    int sceneDrawCalls = 0;   // mesh batches only
    int instances = 0;
    int particles = 0;
    int overlayCommands = 0;  // the UI's draw commands (adjacent ones that share a state share a draw)
    long long triangles = 0;  // drawn, instances counted
    int stateChanges = 0;     // program, texture, vertex array, blend, depth/colour mask and scissor changes
    int culledObjects = 0;
    double cpuMs = 0;         // time spent issuing the frame on the CPU
};

class GlRenderer {
public:
    GlRenderer();
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    // Compiles the shaders; false with a message when the context cannot run them.
    bool Init(std::string* error);
    bool ready() const;

    // Multisampling of the target (0 or 1: off; clamped to what the driver offers; negative: the
    // renderer's default, 4 on a GPU and off on a software GL). Offscreen renders for pixel tests
    // keep it off.
    void SetSamples(int samples);
    int samples() const;           // of the target drawn last
    int requestedSamples() const;  // what SetSamples settled on

    // Draws a frame of frame.width × frame.height pixels into the offscreen target.
    void Render(const RenderFrame& frame, const DrawList2D* overlay);
    // Draws a frame (no overlay) into a render-target texture (Texture2D::renderTarget) at the
    // texture's size; UI images that show the texture then draw this picture. Stats keep describing
    // the last Render.
    void RenderToTexture(const RenderFrame& frame, const TexturePtr& target);
    // Copies the last frame to the window's framebuffer (drawable size w × h); nothing when the
    // frame was drawn there directly.
    void BlitToDefault(int w, int h);
    // For the window's renderer: frames without multisampling are drawn straight into the
    // window's framebuffer (which must have a depth buffer) instead of the offscreen target and a
    // copy; the copy converts the pixel format, a full-screen pass on a software GL. ReadPixels
    // then has no frame to read until one is drawn with this off (Capture in Desktop.cpp).
    void SetDrawToWindow(bool on);
    bool drawsToWindow() const;  // what the next frame does
    // Reads a render-target texture's picture back (RGBA8, top row first); false when it was never
    // drawn.
    bool ReadTexture(const TexturePtr& target, std::vector<std::uint8_t>& rgba);
    // Reads the last frame back: RGBA8, top row first (as image files store it); false when it
    // was drawn into the window.
    bool ReadPixels(std::vector<std::uint8_t>& rgba, int& w, int& h);

    const RenderStats& stats() const { return stats_; }
    std::string glVersion() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    RenderStats stats_;
};

// Whether a GL_RENDERER string names a software rasteriser (Mesa's llvmpipe, softpipe, swrast;
// SwiftShader).
bool IsSoftwareRenderer(std::string_view glRenderer);

// Writes RGBA8 pixels (top row first) as a PNG; false with a message on failure.
bool WritePng(const std::string& path, const std::vector<std::uint8_t>& rgba, int w, int h, std::string* error);

}  // namespace vq
