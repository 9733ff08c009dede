// Preference store Save() of a 2 KB store, fsync included, against the bare cost of the disk's
// fsync, so that a slow figure can be told apart from a slow disk.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/storage/FileIO.h"
#include "platform/storage/Prefs.h"

namespace {

namespace fs = std::filesystem;

// VQ_BENCH_DIR picks the disk to measure (the data folder's, ideally); the default is the temporary
// folder, which may be a RAM disk on some systems: the bare fsync figure shows which it is.
fs::path BenchDir() {
    const char* d = std::getenv("VQ_BENCH_DIR");
    fs::path p = (d && *d ? fs::path(d) : fs::temp_directory_path()) / "vq-bench-storage";
    fs::create_directories(p);
    return p;
}

void FillTwoKilobytes() {
    vq::Prefs::ResetForTests();
    vq::Prefs::Load(BenchDir() / "prefs.json");
    vq::Prefs::DeleteAll();
    // The game's keys, plus ship unlock flags, until the file is about 2 KB.
    vq::Prefs::SetInt("HighScore", 12345);
    vq::Prefs::SetFloat("HighGameTime", 321.5f);
    vq::Prefs::SetInt("TotalCollectibles", 4200);
    vq::Prefs::SetString("DailyReward_LastClaim", "2025-03-07 23:59:58");
    vq::Prefs::SetString("SavedUsername", "BowlerAce4821");
    vq::Prefs::SetFloat("MusicVolume", 0.8f);
    vq::Prefs::SetFloat("SFXVolume", 0.6f);
    for (int i = 0; vq::Prefs::ToJsonText().size() < 2048; ++i)
        vq::Prefs::SetInt("Ship_" + std::to_string(i) + "_Unlocked", 1);
}

void BM_PrefsSave2KB(benchmark::State& state) {
    FillTwoKilobytes();
    state.counters["bytes"] = static_cast<double>(vq::Prefs::ToJsonText().size());
    int n = 0;
    for (auto _ : state) {
        vq::Prefs::SetInt("HighScore", ++n);
        if (!vq::Prefs::Save()) state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_PrefsSave2KB)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The floor under any durable save: write 2 KB to a file and fsync it.
void BM_BareWriteFsync2KB(benchmark::State& state) {
    const std::string data(2048, 'x');
    const fs::path p = BenchDir() / "bare.bin";
    for (auto _ : state) {
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()) || ::fsync(fd) != 0)
            state.SkipWithError("write failed");
        ::close(fd);
    }
}
BENCHMARK(BM_BareWriteFsync2KB)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Serialisation alone (no disk).
void BM_PrefsSerialise2KB(benchmark::State& state) {
    FillTwoKilobytes();
    for (auto _ : state) benchmark::DoNotOptimize(vq::Prefs::ToJsonText());
}
BENCHMARK(BM_PrefsSerialise2KB)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
