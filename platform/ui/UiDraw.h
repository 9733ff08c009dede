#pragma once
// Building the DrawList2D: quads batched into commands by texture, text flag and scissor.
#include "platform/core/MathTypes.h"
#include "platform/render/DrawList2D.h"
#include "platform/ui/Affine2.h"

namespace vq {

// Where a graphic is drawn: its local rectangle, the map to screen pixels, the multiplied group
// alpha and the clip box inherited from masks.
struct UiDrawState {
    Affine2 toScreen;
    Rect rect;
    float alpha = 1.0f;
    bool groupsInteractable = true;
    bool clip = false;
    Rect clipRect;          // screen pixels
    float pixelScale = 1.0f;  // canvas scale factor
};

struct Rgba8 {
    std::uint8_t r, g, b, a;
};
Rgba8 ToRgba8(const Color& c, float alphaMul);

class UiDrawBuilder {
public:
    DrawList2D list;

    void Clear() {
        list.Clear();
        lastClip_ = false;
    }
    // A quad given by four screen corners (bottom-left, bottom-right, top-right, top-left).
    void Quad(const TexturePtr& tex, bool alphaTexture, const UiDrawState& st, const Vector2 p[4], const Vector2 uv[4],
              Rgba8 colour);
    // Indexed triangles sharing vertices (a 9-slice grid: 16 corners for 9 quads). `idx` refers to
    // the `count` vertices given.
    void Mesh(const TexturePtr& tex, bool alphaTexture, const UiDrawState& st, const Vector2* p, const Vector2* uv,
              int count, const std::uint32_t* idx, int indexCount, Rgba8 colour);
    // An axis-aligned quad in the state's local space.
    void LocalQuad(const TexturePtr& tex, bool alphaTexture, const UiDrawState& st, float x0, float y0, float x1,
                   float y1, float u0, float v0, float u1, float v1, Rgba8 colour);
    // True when the screen box around `local` in `st` misses the clip box (nothing would show).
    static bool Culled(const UiDrawState& st, const Rect& local);

private:
    void Open(const TexturePtr& tex, bool alphaTexture, const UiDrawState& st);
    bool lastClip_ = false;
    Rect lastClipRect_;
};

}  // namespace vq
