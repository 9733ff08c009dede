/*
 * Collects UI geometry into one 2D draw list. LocalQuad maps a rectangle to the screen and hands
 * it to Quad, which goes through Mesh, where Open either continues the last command or starts a
 * new one. Vertices and indices are shared by the whole list and each command covers a contiguous
 * run of indices, so Open must come before the geometry it is meant for. Graphic::FinalColour
 * works out the colour with tint and group opacity applied.
 */
#include "platform/ui/Graphic.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/RectTransform.h"
#include "platform/ui/Selectable.h"

namespace vq {

Rgba8 ToRgba8(const Color& c, float alphaMul) {
    // Clamping comes first so that products above 1 cannot overflow the byte; adding 0.5 rounds to
    // nearest, so 0.5 becomes 128.
    auto q = [](float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return {q(c.r), q(c.g), q(c.b), q(c.a * alphaMul)};
}

void UiDrawBuilder::Open(const TexturePtr& tex, bool alphaTexture, const UiDrawState& st) {
    // Most quads continue the current command: compare cheaply against what opened it.
    const bool sameClip = st.clip == lastClip_ && (!st.clip || st.clipRect == lastClipRect_);
    if (!list.commands.empty() && sameClip && list.commands.back().texture.get() == tex.get() &&
        list.commands.back().alphaTexture == alphaTexture)
        return;
    DrawCmd2D c;
    c.texture = tex;
    c.alphaTexture = alphaTexture;
    c.firstIndex = static_cast<std::uint32_t>(list.indices.size());
    c.scissor = st.clip;
    if (st.clip) {
        // Rounds outwards so partly covered pixels stay visible: a clip from 10.4 to 20.2 starts
        // at 10 and is 11 wide.
        c.scissorX = static_cast<int>(std::floor(st.clipRect.x));
        c.scissorY = static_cast<int>(std::floor(st.clipRect.y));
        c.scissorW = std::max(0, static_cast<int>(std::ceil(st.clipRect.xMax())) - c.scissorX);
        c.scissorH = std::max(0, static_cast<int>(std::ceil(st.clipRect.yMax())) - c.scissorY);
    }
    list.commands.push_back(std::move(c));
    lastClip_ = st.clip;
    lastClipRect_ = st.clipRect;
}

void UiDrawBuilder::Quad(const TexturePtr& tex, bool alphaTexture, const UiDrawState& st, const Vector2 p[4],
                         const Vector2 uv[4], Rgba8 colour) {
    static constexpr std::uint32_t kIdx[6] = {0, 1, 2, 0, 2, 3};
    Mesh(tex, alphaTexture, st, p, uv, 4, kIdx, 6, colour);
}

void UiDrawBuilder::Mesh(const TexturePtr& tex, bool alphaTexture, const UiDrawState& st, const Vector2* p,
                         const Vector2* uv, int count, const std::uint32_t* idx, int indexCount, Rgba8 colour) {
    Open(tex, alphaTexture, st);
    // Taken before the vertices are appended, because `idx` counts from the mesh's own first
    // vertex.
    const auto base = static_cast<std::uint32_t>(list.vertices.size());
    for (int i = 0; i < count; ++i)
        list.vertices.push_back({p[i].x, p[i].y, uv[i].x, uv[i].y, colour.r, colour.g, colour.b, colour.a});
    for (int i = 0; i < indexCount; ++i) list.indices.push_back(base + idx[i]);
    list.commands.back().indexCount += static_cast<std::uint32_t>(indexCount);
}

void UiDrawBuilder::LocalQuad(const TexturePtr& tex, bool alphaTexture, const UiDrawState& st, float x0, float y0,
                              float x1, float y1, float u0, float v0, float u1, float v1, Rgba8 colour) {
    const Affine2& m = st.toScreen;
    // Corners run around the outline, as Quad's two triangles share the diagonal from 0 to 2.
    const Vector2 p[4] = {m.Apply({x0, y0}), m.Apply({x1, y0}), m.Apply({x1, y1}), m.Apply({x0, y1})};
    const Vector2 uv[4] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
    Quad(tex, alphaTexture, st, p, uv, colour);
}

bool UiDrawBuilder::Culled(const UiDrawState& st, const Rect& local) {
    if (!st.clip) return false;
    const Affine2& m = st.toScreen;
    const Vector2 c[4] = {m.Apply({local.xMin(), local.yMin()}), m.Apply({local.xMax(), local.yMin()}),
                          m.Apply({local.xMax(), local.yMax()}), m.Apply({local.xMin(), local.yMax()})};
    float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
    for (const auto& p : c) {
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    // Tests the bounding box of the transformed corners, so a rotated rectangle may be kept
    // although it is hidden, but one that overlaps the clip is not dropped. Merely touching an
    // edge counts as outside.
    return x1 <= st.clipRect.xMin() || x0 >= st.clipRect.xMax() || y1 <= st.clipRect.yMin() || y0 >= st.clipRect.yMax();
}

Rgba8 Graphic::FinalColour(const UiDrawState& st) const {
    // A tint driver replaces the graphic's own tint; the two are not combined.
    const Color t = tintDriver ? tintDriver->TintFor(st.groupsInteractable) : tint;
    return ToRgba8(color * t, st.alpha);
}

RectTransform* Graphic::rectTransform() const { return RectTransform::Of(gameObject()); }

void Graphic::Awake() { RectTransform::Of(gameObject()); }

}  // namespace vq
