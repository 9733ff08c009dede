/*
 * Builds, combines and inverts 2D affine maps stored as the columns (a, b), (c, d) and (tx, ty).
 */
#include "platform/ui/Affine2.h"

#include <cmath>

namespace vq {

Affine2 Affine2::TRS(Vector2 t, float radians, Vector2 s) {
    if (radians == 0.0f) return {s.x, 0, 0, s.y, t.x, t.y};
    const float cs = std::cos(radians), sn = std::sin(radians);
    return {cs * s.x, sn * s.x, -sn * s.y, cs * s.y, t.x, t.y};
}

Affine2 Affine2::operator*(const Affine2& o) const {
    // The right operand acts first: (A * B).Apply(p) equals A.Apply(B.Apply(p)).
    return {a * o.a + c * o.b, b * o.a + d * o.b, a * o.c + c * o.d, b * o.c + d * o.d,
            a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
}

Affine2 Affine2::Inverse() const {
    const float det = a * d - b * c;
    if (det == 0.0f || !std::isfinite(det)) return {0, 0, 0, 0, 0, 0};
    const float id = 1.0f / det;
    Affine2 r{d * id, -b * id, -c * id, a * id, 0, 0};
    // The offset is undone through the inverted linear part: scale 2 with tx = 6 gives scale 0.5
    // with tx = -3.
    r.tx = -(r.a * tx + r.c * ty);
    r.ty = -(r.b * tx + r.d * ty);
    return r;
}

}  // namespace vq
