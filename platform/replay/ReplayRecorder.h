#pragma once
// Records a run at the engine's frame boundary: the engine and clock state it starts from, then per
// frame the real frame time, the time scale, the screen size and every input fed from outside the
// frame (devices, scripts, tests) since the frame before. Input fed while a frame runs comes from
// the simulation itself and is made again by the replay, so it is not kept.
//
// CaptureFrame() belongs at the start of each frame (an engine module's OnFrameStart); it costs a
// push of a few bytes, and events are copied only on the frames that have them.
#include "platform/replay/ReplayFile.h"

namespace vq::replay {

class Recorder {
public:
    Recorder() = default;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    ~Recorder();

    // The engine, generator, clock and screen as they are now; `stored` is left for the caller.
    static StartState CaptureStart(std::uint32_t seed, std::uint64_t simulationVersion);

    // Starts a record (dropping one under way) and listens to the input feeds.
    void Begin(StartState start);
    // Takes this frame's times and the events fed since the last call.
    void CaptureFrame();
    void AddGhostSample(GhostSample s) { record_.ghost.push_back(s); }
    void SetGhostInterval(float seconds) { record_.ghostInterval = seconds; }
    // Marks the frame being simulated as the run's first (once; later calls keep the first mark).
    void MarkRunStart() {
        if (record_.runStartFrame < 0) record_.runStartFrame = static_cast<std::int64_t>(record_.frames.empty() ? 0 : record_.frames.size() - 1);
    }
    // Ends the record with its result and stops listening.
    Record Finish(const RunResult& result);
    // Stops listening and forgets the record.
    void Abandon();
    bool recording() const { return recording_; }
    std::size_t frameCount() const { return record_.frames.size(); }
    const Record& current() const { return record_; }

private:
    static bool OnFeed(const FeedEvent& e, void* self);
    Record record_;
    std::vector<FeedEvent> pending_;
    bool recording_ = false;
};

}  // namespace vq::replay
