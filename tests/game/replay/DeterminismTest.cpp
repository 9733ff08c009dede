// Pins the simulation: a fixed two-minute headless run of the real scene, played by the automatic
// pilot, must end in exactly the same state, and the seeded generator must give the same first
// values. Any change to the engine, physics, spawning, scoring or the generator that alters a run by
// even one rounding shows here.
//
// When a change is MEANT to alter the simulation (new gameplay, a retuned value, a different
// arithmetic), run this test, check that the new state below looks right, and copy the printed
// value into the constant it names.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "game/pilot/AutoPilot.h"
#include "tests/game/SceneWorld.h"
#include "platform/device/Clock.h"
#include "platform/core/Random.h"
#include "platform/replay/ReplayFile.h"

using namespace gametest;

namespace {

// The values in force; see the note at the top before changing them.
constexpr std::uint64_t kGoldenRandomHash = 0x4543e6b1f1d54070ULL;
constexpr std::uint64_t kGoldenStateHash = 0x0b98bbaa5c0b3c8fULL;

// The replay's state hash (its pinned basis): the golden values were taken with it.
std::uint64_t Fnv1a(const std::string& s) { return vq::replay::Fnv1a64(s); }

std::string Hex(std::uint64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%016" PRIx64 "ULL", v);
    return buf;
}

std::string HowToUpdate(const char* constant, std::uint64_t got) {
    return std::string("the simulation changed. If that is intended, set ") + constant +
           " in tests/game/replay/DeterminismTest.cpp to " + Hex(got) + " (after checking the state printed here).";
}

class DeterminismTest : public SceneWorld {};

TEST_F(DeterminismTest, FirstRandomValuesAreFixedBySeed) {
    vq::Random::InitState(1);
    std::string seq;
    char buf[64];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(buf, sizeof buf, "%a ", static_cast<double>(vq::Random::value()));
        seq += buf;
    }
    for (int i = 0; i < 16; ++i) seq += std::to_string(vq::Random::Range(0, 1000)) + " ";
    const std::uint64_t got = Fnv1a(seq);
    EXPECT_EQ(got, kGoldenRandomHash) << HowToUpdate("kGoldenRandomHash", got) << "\nfirst values: " << seq;
}

TEST_F(DeterminismTest, TwoMinutePilotRunEndsInThePinnedState) {
    vq::Random::InitState(1);
    // A run is a function of its seed, its inputs and its start clock (the player's generated name
    // comes from the clock): the clock is fixed as `--now` fixes it.
    vq::Clock::SetNow(vq::DateTime::FromUnixMilliseconds(1798761600000LL, vq::DateTimeKind::Utc));
    GameManager::skipMenuOnLoad = true;  // every load goes straight into a run, restarts too
    ASSERT_TRUE(vq::SceneManager::LoadSceneNow(0));
    pilot::AutoPilot autopilot;
    int runs = 1;
    for (int f = 0; f < 120 * 120; ++f) {
        autopilot.Tick();
        vq::Engine::Get().Frame(kFrame);
        if (auto gm = GameManager::Instance; gm && gm->isGameOver) {
            gm->RestartGame();
            ++runs;
        }
    }
    const std::string state = scene::RunStateJson();
    const std::uint64_t got = Fnv1a(state + "\nruns " + std::to_string(runs));
    EXPECT_EQ(got, kGoldenStateHash) << HowToUpdate("kGoldenStateHash", got) << "\nruns: " << runs
                                     << "\nstate: " << state;
}

}  // namespace
