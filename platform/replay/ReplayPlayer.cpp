/*
 * Drives the engine through a recorded run. Restore comes first and puts the generator, clocks,
 * input and screen back to the record's start; each Step then feeds one frame's events and runs
 * the engine for its recorded time. Advance calls Step as often as wall time and the chosen speed
 * allow. Once TakeControls has hooked the input feed, OnFeed lets through only the events that
 * Step is feeding.
 */
#include "ReplayPlayer.h"

#include <cstring>

#include "platform/core/Engine.h"
#include <fmt/format.h>
#include "platform/core/Log.h"
#include "platform/core/Screen.h"
#include "platform/core/Time.h"
#include "platform/device/Clock.h"

namespace vq::replay {

Player::Player(Record record) : record_(std::move(record)) {}

// The observer holds a raw pointer to this player, so it has to be unhooked before the player
// goes.
Player::~Player() {
    if (controls_) Input::SetFeedObserver(nullptr, nullptr);
}

void Player::Restore() {
    const StartState& s = record_.start;
    Random::SetState(s.random);
    Time::timeAsDouble = s.time;
    Time::unscaledTimeAsDouble = s.unscaledTime;
    Time::realtimeAsDouble = s.realtime;
    Time::time = static_cast<float>(s.time);
    Time::unscaledTime = static_cast<float>(s.unscaledTime);
    Time::realtimeSinceStartup = static_cast<float>(s.realtime);
    Time::frameCount = static_cast<int>(s.frameCount);
    Time::fixedTime = s.fixedTime;
    Time::timeScale = s.timeScale;
    Time::maximumDeltaTime = s.maximumDeltaTime;
    Time::fixedDeltaTime = s.fixedDeltaTime;
    Time::deltaTime = s.deltaTime;
    Time::unscaledDeltaTime = s.unscaledDeltaTime;
    Engine::Get().SetFixedAccumulator(s.fixedAccumulator);
    // A size of zero keeps the present one.
    if (s.screenWidth > 0) Screen::width = s.screenWidth;
    if (s.screenHeight > 0) Screen::height = s.screenHeight;
    // The zone first: the clock's instant is read in it. The clock runs on with the engine's real
    // time, restored above.
    std::string err;
    if (!Clock::SetTimeZone(s.timeZone, &err)) Log::Warning("replay: time zone {}: {}", s.timeZone, err);
    if (!s.clockUtc.empty() && !Clock::SetNow(s.clockUtc, &err)) Log::Warning("replay: clock {}: {}", s.clockUtc, err);
    Input::Reset();
    next_ = 0;
    budget_ = 0;
    divergence_.clear();
}

void Player::Step() {
    if (done()) return;
    const Frame& f = record_.frames[next_];
    feeding_ = true;
    for (std::uint32_t i = 0; i < f.eventCount; ++i) Input::Refeed(record_.events[f.firstEvent + i]);
    feeding_ = false;
    Screen::width = f.screenWidth;
    Screen::height = f.screenHeight;
    // At this point the scale is what the game has set so far; a mismatch is noted once, with its
    // frame, and not corrected.
    if (divergence_.empty() && std::memcmp(&Time::timeScale, &f.timeScale, sizeof(float)) != 0)
        divergence_ = fmt::format("frame {}: the game's time scale is {}, the record's {}", next_, Time::timeScale, f.timeScale);
    ++next_;
    Engine::Get().Frame(f.dt);
}

void Player::TakeControls() {
    controls_ = true;
    Input::SetFeedObserver(&Player::OnFeed, this);
}

bool Player::OnFeed(const FeedEvent& e, void* self) {
    auto* p = static_cast<Player*>(self);
    if (p->feeding_) return true;
    if (e.kind == FeedEvent::Kind::Key && e.down) {
        switch (e.key) {
            case KeyCode::P:
            case KeyCode::Space:
            case KeyCode::GamepadStart: p->paused_ = !p->paused_; break;
            case KeyCode::Alpha1: p->speed_ = 1; break;
            case KeyCode::Alpha2: p->speed_ = p->speed_ == 2 ? 1 : 2; break;
            case KeyCode::Alpha4: p->speed_ = p->speed_ == 4 ? 1 : 4; break;
            case KeyCode::Escape:
            case KeyCode::GamepadBack:
                if (p->onExit) p->onExit();
                break;
            case KeyCode::Home:
                if (p->onSeekToStart) p->onSeekToStart();
                break;
            default: break;
        }
    }
    return false;
}

void Player::Advance(double realSeconds) {
    if (paused_ || done()) return;
    // At speed 2, 0.016 s adds 0.032 to the budget: three frames of 0.01 run and 0.002 waits for
    // the next call.
    budget_ += realSeconds * speed_;
    // A stall (a window dragged, a breakpoint) must not turn into hundreds of frames at once.
    int cap = 8 * speed_;
    while (!done() && cap-- > 0) {
        double dt = record_.frames[next_].dt;
        if (budget_ < dt) break;
        budget_ -= dt;
        Step();
    }
    // Time still owed at the cap is dropped: after a one-second stall at speed 1 with 0.01 s
    // frames, eight run and the other 0.92 s is forgotten, or later calls would race to catch up.
    if (cap <= 0) budget_ = 0;
}

}  // namespace vq::replay
