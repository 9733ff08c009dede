#pragma once
// Runs the engine without a window or sound card at a fixed step, so that a run is a pure function of
// its seed, its script and its start clock.
#include <functional>
#include <string>

namespace vq {

struct HeadlessOptions {
    int fps = 120;             // frames per simulated second; real time advances by the same step
    double seconds = -1;       // stop after this much simulated time (< 0: no limit)
    long long frames = -1;     // stop after this many frames (< 0: no limit)
    std::string scriptPath;    // QA script to drive the run; the run ends with the script
    int width = 540;
    int height = 960;
    // Called after every frame; return false to stop.
    std::function<bool()> afterFrame;
};

struct HeadlessResult {
    int exitCode = 0;
    long long framesRun = 0;
    std::string error;
};

HeadlessResult RunHeadless(const HeadlessOptions& options);

}  // namespace vq
