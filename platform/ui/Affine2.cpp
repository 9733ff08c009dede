/*
 * Inverts the 2x2 part through its determinant, then derives the translation that carries (tx, ty)
 * back to the origin.
 */
#include "platform/ui/Affine2.h"

#include <cmath>

namespace vq {

Affine2 Affine2::Inverse() const {
    const float det = a * d - b * c;
    if (det == 0.0f || !std::isfinite(det)) return {0, 0, 0, 0, 0, 0};
    const float id = 1.0f / det;
    Affine2 r{d * id, -b * id, -c * id, a * id, 0, 0};
    r.tx = -(r.a * tx + r.c * ty);
    r.ty = -(r.b * tx + r.d * ty);
    return r;
}

}  // namespace vq
