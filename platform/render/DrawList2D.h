#pragma once
// What the UI hands the renderer each frame: indexed, textured, coloured triangles in screen pixels
// (origin bottom-left, y up), drawn in order on top of the 3D scene with alpha blending.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/render/Texture.h"

namespace vq {

struct Vertex2D {
    float x, y;
    float u, v;
    std::uint8_t r, g, b, a;
};

struct DrawCmd2D {
    TexturePtr texture;          // null: plain white
    std::uint32_t firstIndex = 0;
    std::uint32_t indexCount = 0;
    bool scissor = false;        // clip to the rectangle below (screen pixels)
    int scissorX = 0, scissorY = 0, scissorW = 0, scissorH = 0;
    bool alphaTexture = false;   // texture holds coverage in alpha (text): colour comes from the vertex
};

struct DrawList2D {
    std::vector<Vertex2D> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<DrawCmd2D> commands;
    void Clear() {
        vertices.clear();
        indices.clear();
        commands.clear();
    }
};

// The UI module installs a provider; the renderer calls it once per drawn frame, after the 3D scene.
struct Overlay2D {
    static inline std::function<const DrawList2D*(int screenWidth, int screenHeight)> provider;
};

}  // namespace vq
