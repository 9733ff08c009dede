#pragma once
// The game's side of run records: every run of the game scene is recorded from the moment the scene
// is built (the state it starts from: generator, clocks, the preference store, the task file and the
// run manager's switches) to its game over; the data folder keeps the last run and the best one in
// replays/. The same module plays records back, headless for verification or in the window (the
// menu's "Watch best run", `velquor --replay FILE`), and feeds the ghost with the best run's path.
#include <filesystem>
#include <memory>
#include <string>

#include "game/replay/GhostShip.h"
#include "platform/replay/ReplayFile.h"
#include "platform/replay/ReplayPlayer.h"

class GameManager;

namespace scene {

// Adds the replay module to the engine (once; RegisterGameScene calls it).
void InstallRunReplays();

// The simulation's version: the game's simulation revision and its track data. A record made by
// another version cannot be replayed to the same end.
std::uint64_t SimulationVersion();

// Why the server's verifier takes a record no further (empty: it simulates it): one made with
// developer tools, one naming no device or no run start, one whose menu time or run frames would
// cost far more to simulate than the run it claims. The cost of a verification stays bounded by
// the run it can earn.
std::string VerificationRefusal(const vq::replay::Record& record);

std::filesystem::path ReplayFolder();         // <data folder>/replays
std::filesystem::path LastRunFile();          // replays/last.vqr
std::filesystem::path BestRunFile();          // replays/best.vqr

// The state of the game after a frame, as its hash: what a replay must end in.
// The run's state as `dump state` has it, less what the online services report (their answers come
// from the network in their own time and from a board a replay does not have).
std::string ReplayStateJson();
std::uint64_t GameStateHash();

// Playback. The record's start state (stored files, preferences and switches) is put in place when
// the game scene is next built, inside `scratchDataFolder` so that the player's own saves are never
// touched. `window`: the devices work the controls instead of the game.
bool PrepareReplay(vq::replay::Record record, const std::filesystem::path& scratchDataFolder, bool window,
                   std::string* error);
// The player of the playback under way, or null.
vq::replay::Player* ActiveReplay();
// After the last frame: empty when the re-simulated run ended as recorded, else what differed.
std::string ReplayVerdict();
// The re-simulated run's result as the game stands now (score, run time, collectibles, state hash).
vq::replay::RunResult ReplayOutcome();
// A sentence with the record's result ("score 120, time 42.3 s, 12 collectibles").
std::string DescribeResult(const vq::replay::RunResult& r);

// The menu's "Watch best run": plays the best run in the game, then returns to the menu.
bool WatchBestRun();
bool HasBestRun();
// The desktop loop's frame: runs the in-game playback when one is under way (true), else leaves the
// frame to the caller (false).
bool DriveReplayFrame(double realSeconds);

// The best run's path for the ghost (null when there is no usable best run).
std::shared_ptr<const GhostShip::Path> BestGhostPath();

// Builds the menu's "Watch best run" button and ghost switch, and the ghost ship.
void BuildReplayUI(GameManager* gm);

// The last record kept this session (tests).
const vq::replay::Record* LastRecord();

}  // namespace scene
