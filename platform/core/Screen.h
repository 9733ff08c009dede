#pragma once
// The drawable surface in pixels (origin bottom-left, y up). Backends write it when the window or the
// headless surface changes size; the UI and the camera read it.
#include "MathTypes.h"

namespace vq {

struct Screen {
    static inline int width = 540;
    static inline int height = 960;
    static inline float dpi = 160.0f;
    // Insets of the area free of notches and rounded corners, in pixels. Zero on the desktop.
    static inline float safeInsetLeft = 0, safeInsetRight = 0, safeInsetTop = 0, safeInsetBottom = 0;
    static inline bool fullScreen = false;
    static Rect safeArea() {
        return Rect(safeInsetLeft, safeInsetBottom, static_cast<float>(width) - safeInsetLeft - safeInsetRight,
                    static_cast<float>(height) - safeInsetTop - safeInsetBottom);
    }
};

}  // namespace vq
