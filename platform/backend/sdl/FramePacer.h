#pragma once
// Holds frames to a target rate: sleeps most of the wait, then yields the last stretch so the frame
// starts within a fraction of a millisecond of its deadline. Deadlines advance by whole periods, so
// rounding never accumulates; after a long hitch the schedule restarts instead of racing to catch up.
#include <chrono>

namespace vq {

class FramePacer {
public:
    using Clock = std::chrono::steady_clock;
    // Waits until the next frame of `fps` is due (no wait when fps <= 0).
    void Wait(int fps);
    void Reset() { started_ = false; }
    // How much of the last sleep was spent spinning (for tuning).
    double lastSpinMs() const { return lastSpinMs_; }

private:
    Clock::time_point next_{};
    int fps_ = 0;
    bool started_ = false;
    double lastSpinMs_ = 0;
};

}  // namespace vq
