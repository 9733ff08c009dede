#pragma once
// A CPU-side picture. Renderers upload it on first use and again whenever `version` changes.
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace vq {

enum class TextureFilter : std::uint8_t { Linear, Nearest };
enum class TextureWrap : std::uint8_t { Clamp, Repeat };

class Texture2D {
public:
    Texture2D() = default;
    Texture2D(std::string n, int w, int h) : name(std::move(n)), width(w), height(h), pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4u, 0) {}

    std::string name;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // RGBA8, rows bottom to top
    TextureFilter filter = TextureFilter::Linear;
    TextureWrap wrap = TextureWrap::Clamp;
    bool mipmaps = false;
    std::uint32_t version = 1;  // bump after changing pixels
    // A render target: a camera draws into it each frame (Camera::targetTexture) and the picture
    // stays on the graphics card; `pixels` stay empty. Headless runs keep the texture and its size
    // without drawing. UI images show it like any other picture.
    bool renderTarget = false;

    static std::shared_ptr<Texture2D> CreateRenderTarget(std::string n, int w, int h) {
        auto t = std::make_shared<Texture2D>();
        t->name = std::move(n);
        t->width = w;
        t->height = h;
        t->renderTarget = true;
        return t;
    }

    void MarkChanged() { ++version; }

    // A picture drawn on a worker thread (DrawTextureInBackground, TextureJobs.h): until
    // WaitForPixels() returns, `pixels` belong to the job and must not be read. Whoever reads them
    // calls it first (renderers do before an upload); it returns at once when nothing is pending,
    // and bumps `version` when it took a finished drawing over. Main thread only.
    void WaitForPixels() {
        if (!pending_.valid()) return;
        pending_.wait();
        pending_ = {};
        MarkChanged();
    }
    bool PixelsPending() const { return pending_.valid(); }
    void SetPending(std::shared_future<void> done) { pending_ = std::move(done); }
    std::uint8_t* At(int x, int y) { return &pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4u]; }

private:
    std::shared_future<void> pending_;
};

using TexturePtr = std::shared_ptr<Texture2D>;

}  // namespace vq
