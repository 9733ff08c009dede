/*
 * Builds the record of a run in memory: a start state, a list of frames and one flat list of
 * events. Begin registers OnFeed as the input observer with the recorder as its context. OnFeed
 * gathers events in pending_ between frames, CaptureFrame moves them into the record, and Finish
 * moves the record out to the caller. Ending a recording goes through Abandon, which removes the
 * observer before its pointer to the recorder can go stale.
 */
#include "ReplayRecorder.h"

#include "platform/core/Engine.h"
#include "platform/core/Screen.h"
#include "platform/core/Time.h"
#include "platform/device/Clock.h"

namespace vq::replay {

Recorder::~Recorder() { Abandon(); }

StartState Recorder::CaptureStart(std::uint32_t seed, std::uint64_t simulationVersion) {
    StartState s;
    s.simulationVersion = simulationVersion;
    s.seed = seed;
    s.random = Random::state();
    s.clockUtc = Clock::UtcNowIso8601();
    s.timeZone = Clock::TimeZoneName();
    s.time = Time::timeAsDouble;
    s.unscaledTime = Time::unscaledTimeAsDouble;
    s.realtime = Time::realtimeAsDouble;
    s.fixedAccumulator = Engine::Get().fixedAccumulator();
    s.frameCount = Time::frameCount;
    s.fixedTime = Time::fixedTime;
    s.timeScale = Time::timeScale;
    s.maximumDeltaTime = Time::maximumDeltaTime;
    s.fixedDeltaTime = Time::fixedDeltaTime;
    s.deltaTime = Time::deltaTime;
    s.unscaledDeltaTime = Time::unscaledDeltaTime;
    s.screenWidth = Screen::width;
    s.screenHeight = Screen::height;
    return s;
}

void Recorder::Begin(StartState start) {
    Abandon();
    record_ = Record{};
    record_.start = std::move(start);
    // Room for 18 minutes at 120 frames a second (4 MiB of address space, backed only as it fills):
    // a run does not stop to copy its whole record over when the vector grows (about 1 ms at 2 MiB).
    record_.frames.reserve(1 << 17);
    recording_ = true;
    Input::SetFeedObserver(&Recorder::OnFeed, this);
}

bool Recorder::OnFeed(const FeedEvent& e, void* self) {
    auto* r = static_cast<Recorder*>(self);
    if (r->recording_ && !Engine::Get().inFrame()) r->pending_.push_back(e);
    return true;
}

void Recorder::CaptureFrame() {
    if (!recording_) return;
    Frame f;
    f.dt = Engine::Get().lastRealDelta();
    f.timeScale = Engine::Get().lastTimeScale();
    f.screenWidth = Screen::width;
    f.screenHeight = Screen::height;
    if (!pending_.empty()) {
        // The frame refers to its events by range: with 10 stored and 3 pending it gets firstEvent
        // 10 and eventCount 3. The index must be read before the loop below grows the list.
        f.firstEvent = static_cast<std::uint32_t>(record_.events.size());
        f.eventCount = static_cast<std::uint32_t>(pending_.size());
        for (auto& e : pending_) record_.events.push_back(std::move(e));
        pending_.clear();
    }
    record_.frames.push_back(f);
}

Record Recorder::Finish(const RunResult& result) {
    record_.result = result;
    Record out = std::move(record_);
    Abandon();
    return out;
}

void Recorder::Abandon() {
    // Only a running recorder clears the observer, so abandoning or destroying an idle one does
    // not cut off another that is listening.
    if (recording_) Input::SetFeedObserver(nullptr, nullptr);
    recording_ = false;
    pending_.clear();
    record_ = Record{};
}

}  // namespace vq::replay
