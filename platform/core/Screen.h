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
    // False in a process that never shows a frame (the run verifier, a headless replay): work whose
    // only effect is what a frame would show (decor turning, a model's pose, a lane's paint, a
    // picture nobody reads) may be left undone. The simulation runs the same either way.
    static inline bool drawn = true;
    static Rect safeArea() {
        return Rect(safeInsetLeft, safeInsetBottom, static_cast<float>(width) - safeInsetLeft - safeInsetRight,
                    static_cast<float>(height) - safeInsetTop - safeInsetBottom);
    }
};

}  // namespace vq
