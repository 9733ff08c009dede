#pragma once
// The game's sound in the scene: the effects, the music loops and the audio manager that plays
// them.
//
// Effects render once per process, on first use, before the first frame (about 10 ms for all
// eleven). Music loops take far longer, so the scene never waits for one: each track is handed to
// the manager as a short silent stand-in of the same name, rendered on a background thread, and the
// finished track replaces the stand-in on the first frame after it is ready — from its start, at the
// volume the stand-in had reached. Without an audible device (headless, the null mixer) nothing is
// rendered and the stand-ins stay, so such runs stay deterministic and cheap.
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/AudioClip.h"
#include "platform/core/AssetCache.h"
#include "platform/core/Engine.h"

class AudioManager;

namespace scene {

// The eleven effects by name; rendered on the first call and kept for the process. While the
// installed mixer plays nothing (headless, the verifier) they are silent clips of the same lengths:
// nothing is synthesised for a mixer that never sounds.
const std::map<std::string, vq::AudioClipPtr>& GameEffects();
// One effect (empty for an unknown name).
vq::AudioClipPtr GameEffect(const std::string& name);

// The music loops of the process: rendered one after another on a worker thread, kept once done.
class MusicLibrary {
public:
    static MusicLibrary& Shared();
    ~MusicLibrary();

    // A 0.1 s silent stereo loop named after the track; the same clip on every call.
    vq::AudioClipPtr StandIn(const std::string& name);
    // Queues the track for rendering; a track asked for before is not queued again.
    void Request(const std::string& name);
    bool Requested(const std::string& name) const;
    // The finished track, or empty while it renders or when nobody asked for it.
    vq::AudioClipPtr Ready(const std::string& name) const;
    // Requests the track and waits for it (tools and tests).
    vq::AudioClipPtr Wait(const std::string& name);
    // Drops the finished tracks nobody holds (an unload of unused assets); they render again when
    // asked for.
    void DropUnused(vq::UnloadReport& r);

private:
    MusicLibrary() = default;
    void Work();
    // Renders the oldest queued track on the caller's thread.
    void RenderQueued();
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, vq::AudioClipPtr> standIns_;
    std::map<std::string, vq::AudioClipPtr> done_;
    std::vector<std::string> requested_;
    std::deque<std::string> queue_;
    std::thread worker_;
    bool stopping_ = false;
};

// Sits on the audio manager's object and gives it each finished track; a track the manager asks
// for that nobody requested yet (the third slot) is requested then. Ends its polling once every
// stand-in is replaced.
class MusicTrackLoader : public vq::Behaviour {
public:
    // Off: nothing is rendered (no audible device); the stand-ins play silently.
    bool renderTracks = false;
    struct Pending {
        std::string name;
        vq::AudioClipPtr standIn;
    };
    std::vector<Pending> pending;

protected:
    void Update() override;
};

// Builds the "AudioManager" object: the manager with every effect and track assigned, the game
// audio integration and the track loader. The run manager's effect source (its collect and
// explosion sounds) follows the effects setting too.
AudioManager* BuildGameAudio(vq::SceneObject* runManager);

// Renders every effect and loop and writes them as `<dir>/<name>.wav` (the folder is created).
// Returns false with a message when something could not be written.
bool WriteGameSounds(const std::string& dir, std::string* error = nullptr);

}  // namespace scene
