/*
 * Turns picture files and distance functions into four-channel textures for the UI. Load reads a
 * file whole, hands the bytes to Decode and keeps the result by path; the shape makers hand a
 * distance function to Shape, which turns it into alpha. Pictures and rings sit in maps registered
 * with AssetCache for its sweep, while the other shapes stay in function-local statics. Callers
 * share one texture, so a change to its pixels shows wherever it is used.
 */
#include "platform/ui/UiTextures.h"

#include "platform/core/AssetCache.h"

#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "platform/core/Log.h"

namespace vq {

TexturePtr UiTextures::Decode(const std::string& name, const unsigned char* data, std::size_t size) {
    // The upper bound keeps the cast to int below from overflowing, as stb_image takes the length
    // as an int.
    if (!data || size == 0 || size > static_cast<std::size_t>(INT32_MAX)) {
        Log::Error("UI: picture {} is empty", name);
        return nullptr;
    }
    int w = 0, h = 0, n = 0;
    // The final 4 forces four channels whatever the file holds, so a row is w * 4 bytes; n
    // receives the file's own channel count.
    unsigned char* px = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &n, 4);
    if (!px) {
        Log::Error("UI: picture {} could not be decoded: {}", name, stbi_failure_reason() ? stbi_failure_reason() : "unknown");
        return nullptr;
    }
    auto tex = std::make_shared<Texture2D>(name, w, h);
    const std::size_t row = static_cast<std::size_t>(w) * 4u;
    // stb_image rows run top to bottom; textures run bottom to top.
    for (int y = 0; y < h; ++y)
        std::copy_n(px + static_cast<std::size_t>(h - 1 - y) * row, row, tex->pixels.data() + static_cast<std::size_t>(y) * row);
    stbi_image_free(px);
    return tex;
}

namespace {
std::size_t TextureBytes(const Texture2D& t) { return t.pixels.size(); }

// Loaded pictures are kept for the next request until an unload of unused assets drops the ones
// no image shows any more.
std::map<std::string, TexturePtr>& LoadedPictures() {
    static std::map<std::string, TexturePtr> cache;
    // A static initialiser runs once, so the sweep is registered on the first call only.
    static const int sweep = AssetCache::Register(
        [](UnloadReport& r) { AssetCache::SweepMap(cache, AssetKind::Texture, r, TextureBytes); });
    (void)sweep;
    return cache;
}
}  // namespace

TexturePtr UiTextures::Load(const std::string& path) {
    auto& cache = LoadedPictures();
    if (auto it = cache.find(path); it != cache.end()) return it->second;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Log::Error("UI: picture {} not found", path);
        return nullptr;
    }
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TexturePtr t = Decode(path, bytes.data(), bytes.size());
    // Failures are not kept, so a later call tries the file again.
    if (t) cache[path] = t;
    return t;
}

namespace {
// A white picture whose alpha is the coverage of the shape, sampled at pixel centres with a
// distance function (negative inside): a one-pixel soft edge.
template <class F>
TexturePtr Shape(const char* name, int size, F dist) {
    auto tex = std::make_shared<Texture2D>(name, size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float d = dist(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
            // On the outline d is 0 and coverage 0.5 (alpha 128); it is full from d = -0.5 inwards
            // and zero from 0.5 outwards.
            const float cov = std::clamp(0.5f - d, 0.0f, 1.0f);
            std::uint8_t* p = tex->At(x, y);
            p[0] = p[1] = p[2] = 255;
            p[3] = static_cast<std::uint8_t>(std::lround(cov * 255.0f));
        }
    return tex;
}
}  // namespace

TexturePtr UiTextures::RoundedRect() {
    static TexturePtr t = Shape("ui-rounded-rect", 64, [](float x, float y) {
        const float r = kRoundedRectRadius, half = 32.0f;
        // The inner box has half-size 32 - 24 = 8. For the pixel centre (0.5, 32.5), qx is 23.5
        // and qy -7.5, so the distance is 23.5 - 24 = -0.5: fully covered.
        const float qx = std::fabs(x - half) - (half - r), qy = std::fabs(y - half) - (half - r);
        const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
        return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
    });
    return t;
}

TexturePtr UiTextures::Circle() {
    static TexturePtr t = Shape("ui-circle", 128, [](float x, float y) {
        // Radius 63 in a half-width of 64 leaves room for the soft edge.
        return std::hypot(x - 64.0f, y - 64.0f) - 63.0f;
    });
    return t;
}

TexturePtr UiTextures::Ring(float thickness) {
    static std::map<int, TexturePtr> cache;
    static const int sweep = AssetCache::Register(
        [](UnloadReport& r) { AssetCache::SweepMap(cache, AssetKind::Texture, r, TextureBytes); });
    (void)sweep;
    // Thickness is rounded to thousandths, and the radius comes from the key, so calls sharing a
    // key agree on the shape: 0.18 gives 180 and an inner radius of 51.66.
    const int key = static_cast<int>(std::lround(std::clamp(thickness, 0.01f, 1.0f) * 1000.0f));
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    const float outer = 63.0f, inner = outer * (1.0f - static_cast<float>(key) / 1000.0f);
    TexturePtr t = Shape("ui-ring", 128, [=](float x, float y) {
        const float l = std::hypot(x - 64.0f, y - 64.0f);
        // The larger distance intersects the two conditions: within the outer circle and beyond
        // the inner one.
        return std::max(l - outer, inner - l);
    });
    cache[key] = t;
    return t;
}

TexturePtr UiTextures::Arrow() {
    // The shaft spans x 16 to 76 and overlaps the head, which starts at 72, so no soft seam shows
    // between them.
    static TexturePtr t = Shape("ui-arrow", 128, [](float x, float y) {
        // Union of a shaft (box) and a head (triangle), pointing to +x.
        const float sx = std::max(std::fabs(x - 46.0f) - 30.0f, std::fabs(y - 64.0f) - 12.0f);
        // Head: the three half-planes of the triangle (72,22) (114,64) (72,106).
        const float k = 1.0f / std::sqrt(2.0f);
        const float e1 = 72.0f - x;
        // The factor k makes the slanted edges' distances true pixels, keeping their softness
        // equal to the straight ones.
        const float e2 = ((x - 114.0f) + (y - 64.0f)) * k;
        const float e3 = ((x - 114.0f) - (y - 64.0f)) * k;
        const float head = std::max(e1, std::max(e2, e3));
        return std::min(sx, head);
    });
    return t;
}

}  // namespace vq
