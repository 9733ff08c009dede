/*
 * Turns an image's settings into triangles for the UI draw builder. SetRoundedRect only stores
 * settings; Emit reads them on each call, works out the final colour, drops invisible or culled
 * images, and then ends in a cut quad, a nine-cell mesh or one stretched quad. The quads are
 * handed over in local units, while the mesh path applies `toScreen` itself.
 */
#include "platform/ui/Image.h"

#include <algorithm>

#include "platform/ui/UiTextures.h"

namespace vq {

void Image::SetRoundedRect(float radius) {
    texture = UiTextures::RoundedRect();
    type = ImageType::Sliced;
    const float b = UiTextures::kRoundedRectRadius;
    border = {b, b, b, b};
    // Border pixels times this scale give `radius` again: if b were 16, a radius of 8 would give
    // 0.5, and 16 × 0.5 = 8 units.
    borderScale = radius / b;
}

void Image::Emit(UiDrawBuilder& out, const UiDrawState& st) {
    const Rgba8 col = FinalColour(st);
    if (col.a == 0) return;
    Rect r = st.rect;
    if (UiDrawBuilder::Culled(st, r)) return;
    if (preserveAspect && type != ImageType::Sliced && texture && texture->width > 0 && texture->height > 0 &&
        r.width > 0 && r.height > 0) {
        const float aspect = static_cast<float>(texture->width) / static_cast<float>(texture->height);
        const Vector2 c = r.center();
        // Only the side that is too long shrinks. A square picture in a 200 × 100 rectangle has
        // aspect 1 against 2, so the width becomes 100.
        if (r.width / r.height > aspect) r.width = r.height * aspect;
        else r.height = r.width / aspect;
        r.x = c.x - r.width * 0.5f;
        r.y = c.y - r.height * 0.5f;
    }
    if (type == ImageType::Filled) {
        const float f = std::clamp(fillAmount, 0.0f, 1.0f);
        if (f <= 0.0f) return;
        // The same fraction cuts rectangle and picture, so the picture is not squeezed: f = 0.25
        // from the right covers the last quarter with u from 0.75 to 1.
        if (fillOrigin == FillOrigin::Left)
            out.LocalQuad(texture, false, st, r.xMin(), r.yMin(), r.xMin() + r.width * f, r.yMax(), 0, 0, f, 1, col);
        else
            out.LocalQuad(texture, false, st, r.xMax() - r.width * f, r.yMin(), r.xMax(), r.yMax(), 1 - f, 0, 1, 1, col);
        return;
    }
    if (type == ImageType::Sliced && texture && texture->width > 0 && texture->height > 0) {
        const float tw = static_cast<float>(texture->width), th = static_cast<float>(texture->height);
        // Border sizes on screen, shrunk together when the rectangle is smaller than both borders.
        float l = border.x * borderScale, b = border.y * borderScale, rr = border.z * borderScale, t = border.w * borderScale;
        const float sx = (l + rr) > r.width && (l + rr) > 0 ? r.width / (l + rr) : 1.0f;
        const float sy = (b + t) > r.height && (b + t) > 0 ? r.height / (b + t) : 1.0f;
        // One factor for both axes keeps corners in proportion. Borders of 20 + 20 in a width of
        // 30 give 0.75, so all four borders shrink, even when the height had room.
        const float s = std::min(sx, sy);
        l *= s, b *= s, rr *= s, t *= s;
        const float xs[4] = {r.xMin(), r.xMin() + l, r.xMax() - rr, r.xMax()};
        const float ys[4] = {r.yMin(), r.yMin() + b, r.yMax() - t, r.yMax()};
        // Texture coordinates use the unshrunk border, so a shrunk corner still shows its whole
        // picture.
        const float us[4] = {0, border.x / tw, 1 - border.z / tw, 1};
        const float vs[4] = {0, border.y / th, 1 - border.w / th, 1};
        // One 4 × 4 grid of shared corners for the nine quads (empty cells are left out).
        Vector2 grid[16], uv[16];
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
                grid[j * 4 + i] = st.toScreen.Apply({xs[i], ys[j]});
                uv[j * 4 + i] = {us[i], vs[j]};
            }
        std::uint32_t idx[54];
        int n = 0;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                if (xs[i + 1] <= xs[i] || ys[j + 1] <= ys[j]) continue;
                const auto a = static_cast<std::uint32_t>(j * 4 + i);
                // Corner a + 4 is one grid row up. The middle cell has a = 5 and gives triangles
                // 5, 6, 10 and 5, 10, 9.
                const std::uint32_t q[6] = {a, a + 1, a + 5, a, a + 5, a + 4};
                for (std::uint32_t k : q) idx[n++] = k;
            }
        if (n > 0) out.Mesh(texture, false, st, grid, uv, 16, idx, n, col);
        return;
    }
    out.LocalQuad(texture, false, st, r.xMin(), r.yMin(), r.xMax(), r.yMax(), 0, 0, 1, 1, col);
}

}  // namespace vq
