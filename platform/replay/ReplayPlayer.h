#pragma once
// Plays a record back: restores the engine, generator, clock and screen it started from, then runs
// its frames with their recorded frame times, feeding each frame's recorded input before it. The
// game restores its own stored state (ReplayFile.h's StartState::stored) around Restore().
//
// Headless, Step() runs frames as fast as the caller asks. In a window, Advance() runs them at the
// record's own pace times the chosen speed, and the live devices are kept away from the game: their
// keys only work the controls (P pause, 2 and 4 speed, Home back to the start, Escape leaves).
#include <functional>
#include <string>

#include "platform/replay/ReplayFile.h"

namespace vq::replay {

class Player {
public:
    explicit Player(Record record);
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;
    ~Player();

    // Back to the record's start state and its first frame.
    void Restore();
    bool done() const { return next_ >= record_.frames.size(); }
    std::size_t frame() const { return next_; }
    std::size_t frameCount() const { return record_.frames.size(); }
    const Record& record() const { return record_; }
    // Runs the next frame.
    void Step();
    // The first frame whose engine state differed from the record (a time scale the game set
    // otherwise), as a sentence; empty while none did.
    const std::string& divergence() const { return divergence_; }

    // --- in a window ---
    // Takes the devices' input for the controls from now on (until the player is destroyed).
    void TakeControls();
    // Runs the frames due after `realSeconds` of wall time at the current speed.
    void Advance(double realSeconds);
    bool paused() const { return paused_; }
    bool controlsTaken() const { return controls_; }
    int speed() const { return speed_; }
    void SetPaused(bool p) { paused_ = p; }
    void SetSpeed(int s) { speed_ = s < 1 ? 1 : s; }
    // Called when Home asks for the start again: the game reloads its scene around Restore().
    std::function<void()> onSeekToStart;
    // Called when Escape (or a pad's Back) asks to leave the playback.
    std::function<void()> onExit;

private:
    static bool OnFeed(const FeedEvent& e, void* self);
    Record record_;
    std::size_t next_ = 0;
    std::string divergence_;
    double budget_ = 0;
    int speed_ = 1;
    bool paused_ = false;
    bool feeding_ = false;
    bool controls_ = false;
};

}  // namespace vq::replay
