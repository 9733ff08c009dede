/*
 * Turns a string into textured glyph quads in two stages. LayoutFor places the glyphs in the
 * label's own space and keeps the result; Emit then maps them to the screen, once for the shadow
 * if there is one and once for the text. The layout() query and Emit share that single kept
 * layout, so calling them with differing sizes or scales makes each redo the other's work.
 */
#include "platform/ui/Text.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"

namespace vq {

namespace {
// Nearest whole number, without a libm call per glyph corner.
inline float Nearest(float x) { return static_cast<float>(static_cast<long>(x + (x >= 0 ? 0.5f : -0.5f))); }
}  // namespace

// The returned reference is to the member itself, so a later call with other inputs overwrites
// what it shows. A new setting that shapes the text must be added both to the settings filled in
// here and to the comparison below, or changing it would leave the old layout in place.
const TextLayout& Text::LayoutFor(Vector2 size, float pixelScale) {
    TextSettings s;
    s.fontSize = fontSize > 0 ? fontSize : 1.0f;
    s.style = fontStyle;
    s.alignment = alignment;
    s.wrap = horizontalOverflow == HorizontalWrapMode::Wrap;
    s.truncate = verticalOverflow == VerticalWrapMode::Truncate;
    s.lineSpacing = lineSpacing;
    s.pixelScale = pixelScale;
    s.minFontSize = minFontSize;
    s.ellipsis = ellipsis;
    Font& font = Font::Get();
    const bool same = laidGeneration_ == font.generation() && size == laidSize_ && s.fontSize == laidSettings_.fontSize &&
                      s.style == laidSettings_.style && s.alignment == laidSettings_.alignment &&
                      s.wrap == laidSettings_.wrap && s.truncate == laidSettings_.truncate &&
                      s.lineSpacing == laidSettings_.lineSpacing && s.pixelScale == laidSettings_.pixelScale &&
                      s.minFontSize == laidSettings_.minFontSize && s.ellipsis == laidSettings_.ellipsis &&
                      text == laidText_;
    if (!same) {
        LayoutText(text, s, size, layout_, scratch_);
        laidText_ = text;
        laidSettings_ = s;
        laidSize_ = size;
        laidGeneration_ = font.generation();
        ++layoutCount_;
    }
    return layout_;
}

const TextLayout& Text::layout() {
    RectTransform* rt = rectTransform();
    const Canvas* c = rt->canvas();
    return LayoutFor(rt->rect().size(), c ? c->scaleFactor() : 1.0f);
}

// Fully transparent or empty text returns before any layout work, while a culled label still has
// its layout brought up to date.
void Text::Emit(UiDrawBuilder& out, const UiDrawState& st) {
    const Rgba8 col = FinalColour(st);
    if (col.a == 0 || text.empty()) return;
    const TextLayout& L = LayoutFor(st.rect.size(), st.pixelScale);
    if (L.glyphs.empty() || UiDrawBuilder::Culled(st, st.rect)) return;
    if (shadow) {
        // The shadow fades with the label: with a state alpha of 0.8 and a text alpha of 0.5 the
        // factor is 0.4. It is emitted first so that the text lands on top.
        const Rgba8 sc = ToRgba8(shadowColor, st.alpha * (color.a > 0 ? std::min(1.0f, color.a) : 0.0f));
        if (sc.a > 0) EmitGlyphs(out, st, L, shadowOffset, sc);
    }
    EmitGlyphs(out, st, L, {0, 0}, col);
}

void Text::EmitGlyphs(UiDrawBuilder& out, const UiDrawState& st, const TextLayout& L, Vector2 offset, Rgba8 col) {
    const TexturePtr& atlas = Font::Get().atlas();
    const Affine2& m = st.toScreen;
    // The offset is added before the transform, so it turns and scales with the label: 3 units at
    // a scale of 2 are 6 pixels.
    const float ox = st.rect.xMin() + offset.x, oy = st.rect.yMin() + offset.y;
    // Unrotated, unscaled text lands on whole pixels with one texel per pixel: crisp glyphs.
    const bool snap = m.IsAxisAligned() && std::fabs(m.a - st.pixelScale) < 1e-3f * st.pixelScale &&
                      std::fabs(m.d - st.pixelScale) < 1e-3f * st.pixelScale;
    for (const LaidGlyph& g : L.glyphs) {
        Vector2 p[4];
        if (snap) {
            // Only one corner is rounded; the other follows from the glyph's pixel size. Rounding
            // both could stretch it: edges at 10.4 and 18.6 would become 10 and 19, 9 pixels for a
            // glyph 8 wide.
            const float x0 = Nearest(m.a * (ox + g.x0) + m.tx);
            const float y0 = Nearest(m.d * (oy + g.y0) + m.ty);
            const float x1 = x0 + g.pixelWidth, y1 = y0 + g.pixelHeight;
            p[0] = {x0, y0}, p[1] = {x1, y0}, p[2] = {x1, y1}, p[3] = {x0, y1};
        } else {
            p[0] = m.Apply({ox + g.x0, oy + g.y0});
            p[1] = m.Apply({ox + g.x1, oy + g.y0});
            p[2] = m.Apply({ox + g.x1, oy + g.y1});
            p[3] = m.Apply({ox + g.x0, oy + g.y1});
        }
        // Same corner order as the positions above; changing one without the other would flip or
        // twist the glyphs.
        const Vector2 uv[4] = {{g.u0, g.v0}, {g.u1, g.v0}, {g.u1, g.v1}, {g.u0, g.v1}};
        out.Quad(atlas, true, st, p, uv, col);
    }
}

}  // namespace vq
