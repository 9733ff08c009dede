#pragma once
// Clips everything below this element to its rectangle (a scissor on the screen-aligned box around
// it), for drawing and for pointer hits alike. A scroll list's viewport carries one.
#include "platform/core/Behaviour.h"

namespace vq {

class RectMask2D : public Behaviour {};

}  // namespace vq
