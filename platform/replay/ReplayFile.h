#pragma once
// A run record: what a run needs to be simulated again exactly (the state it started from, every
// frame's times and fed input), the ghost's positions and the result it ended with. docs/replays.md
// describes the file form; Encode and Decode are its only writer and reader.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/Codec.h"
#include "platform/core/Random.h"
#include "platform/input/Input.h"
#include "platform/storage/Result.h"

namespace vq::replay {

constexpr std::uint16_t kFormatVersion = 2;
// Still read: records of version 1 name no device and mark no run start.
constexpr std::uint16_t kOldestFormatVersion = 1;
// Desktop frame times are whole multiples of this (seconds), so most frames fit a byte or two.
constexpr double kTickSeconds = 1e-4;

struct StartState {
    std::uint64_t simulationVersion = 0;  // the game's simulation and track data; see the game's glue
    std::uint32_t seed = 0;               // the seed the process started with (for people; `random` rules)
    Random::State random{};
    std::string clockUtc;                 // the wall clock, ISO 8601 UTC with a trailing Z
    std::string timeZone;                 // as Clock::TimeZoneName gives it
    double time = 0, unscaledTime = 0, realtime = 0, fixedAccumulator = 0;
    std::int64_t frameCount = 0;
    float fixedTime = 0, timeScale = 1, maximumDeltaTime = 1.0f / 3.0f, fixedDeltaTime = 0.02f;
    float deltaTime = 0, unscaledDeltaTime = 0;  // the previous frame's, which a scene's Awake may read
    int screenWidth = 0, screenHeight = 0;
    // Stored state the run reads, by name: the preference store's text, files of the data folder,
    // the game's own switches. The game decides what goes here and restores it.
    std::vector<std::pair<std::string, std::string>> stored;
    const std::string* Find(std::string_view name) const;
};

struct Frame {
    double dt = 0;        // the real frame time given to the engine (before its cap)
    float timeScale = 1;  // in force for the frame: its scaled time is min(dt, cap) × timeScale
    int screenWidth = 0, screenHeight = 0;
    std::uint32_t firstEvent = 0, eventCount = 0;  // into Record::events: fed before the frame began
};

struct GhostSample {
    float x = 0, y = 0, z = 0;
};

struct RunResult {
    std::int64_t score = 0;
    float runTime = 0;  // seconds of run time (scaled)
    std::int64_t collectibles = 0;
    std::uint64_t stateHash = 0;  // of the game's state after the last frame
};

struct Record {
    StartState start;
    std::vector<Frame> frames;
    std::vector<FeedEvent> events;
    float ghostInterval = 0.2f;  // run seconds between ghost samples
    std::vector<GhostSample> ghost;
    RunResult result;
    // Who and how (version 2, inside the checksum): the device that recorded it, the frame where
    // the run itself starts (the first out of the menu; -1: not marked), and whether the game ran
    // with developer tools (--dev), which can change a run from outside its inputs.
    std::string device;
    std::int64_t runStartFrame = -1;
    bool developerTools = false;
};

std::string Encode(const Record& record);
// Refuses files of another version, damaged (checksum) and truncated ones, with the reason.
vq::Result<Record> Decode(std::string_view bytes);
// Decode of a whole file; the message names the file.
vq::Result<Record> ReadFile(const std::string& path);
// Atomic write (temporary file, fsync, rename).
bool WriteFile(const std::string& path, const Record& record, std::string* error = nullptr);

// CRC-32 (the zlib polynomial) of `bytes`.
std::uint32_t Crc32(std::string_view bytes);
// FNV-1a 64 of `text`: state hashes and version hashes. Their basis is one digit short of FNV's own
// (1469598103934665603, not 14695981039346656037): the records on players' disks and on the servers
// carry hashes made from it, so it stays.
inline constexpr std::uint64_t kHashBasis = 1469598103934665603ULL;
inline std::uint64_t Fnv1a64(std::string_view text) { return codec::Fnv1a64(text, kHashBasis); }

}  // namespace vq::replay
