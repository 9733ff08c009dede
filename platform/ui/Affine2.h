#pragma once
// A 2D affine map (rotation, scale, translation) used for UI geometry. Cheaper than a Matrix4 and
// exactly what a flat canvas needs: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
#include <cmath>

#include "platform/core/MathTypes.h"

namespace vq {

struct Affine2 {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static Affine2 Translate(Vector2 t) { return {1, 0, 0, 1, t.x, t.y}; }
    static Affine2 Scale(Vector2 s) { return {s.x, 0, 0, s.y, 0, 0}; }
    // Translation, then rotation by `radians` (counter-clockwise), then scale: T * R * S.
    static Affine2 TRS(Vector2 t, float radians, Vector2 s) {
        if (radians == 0.0f) return {s.x, 0, 0, s.y, t.x, t.y};
        const float cs = std::cos(radians), sn = std::sin(radians);
        return {cs * s.x, sn * s.x, -sn * s.y, cs * s.y, t.x, t.y};
    }

    Vector2 Apply(Vector2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    Vector2 ApplyVector(Vector2 v) const { return {a * v.x + c * v.y, b * v.x + d * v.y}; }
    Affine2 operator*(const Affine2& o) const {
        return {a * o.a + c * o.b, b * o.a + d * o.b, a * o.c + c * o.d, b * o.c + d * o.d,
                a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
    }
    // The inverse map; a degenerate map (zero scale) inverts to all zeros, which maps every point
    // to the origin and so never reports a hit.
    Affine2 Inverse() const;
    // True when the map only scales and translates (no rotation, no shear, positive scales).
    bool IsAxisAligned() const { return b == 0 && c == 0 && a > 0 && d > 0; }
};

}  // namespace vq
