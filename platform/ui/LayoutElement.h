#pragma once
// Per-child settings for a layout group: leave the child out, or give it a height of its own.
#include "platform/core/Behaviour.h"

namespace vq {

class LayoutElement : public Behaviour {
public:
    bool ignoreLayout = false;
    float preferredHeight = -1.0f;  // < 0: use the rectangle's height
};

}  // namespace vq
