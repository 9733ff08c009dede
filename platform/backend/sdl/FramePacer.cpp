#include "platform/backend/sdl/FramePacer.h"

#include <thread>

namespace vq {

void FramePacer::Wait(int fps) {
    if (fps <= 0) {
        started_ = false;
        return;
    }
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
    auto now = Clock::now();
    if (!started_ || fps != fps_) {
        started_ = true;
        fps_ = fps;
        next_ = now + period;
    } else {
        next_ += period;
        if (now - next_ > period * 4) next_ = now + period;  // fell far behind: start over
    }
    // Sleep in coarse steps while the deadline is far, then yield until it is reached.
    constexpr auto margin = std::chrono::microseconds(1500);
    while (next_ - Clock::now() > margin) std::this_thread::sleep_for(next_ - Clock::now() - margin);
    auto spinStart = Clock::now();
    while (Clock::now() < next_) std::this_thread::yield();
    lastSpinMs_ = std::chrono::duration<double, std::milli>(Clock::now() - spinStart).count();
}

}  // namespace vq
