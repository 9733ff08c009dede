// The app's start-up and memory, measured on the real binary in a child process. This bench
// stays small on purpose: a child's peak RSS as the kernel reports it includes what the parent
// held when it spawned the child.
//
//   BM_HeadlessFirstFrame   `velquor --headless --frames 1`, process start to exit (goal ≤ 40 ms)
//   BM_HeadlessTenMinutes   the soak run (`velquor_game_soak 10`: the real scene headless, the
//                           automatic pilot playing run after run for 10 minutes of game time):
//                           peak RSS (goal ≤ 80 MiB), reported as the counter peak_rss_MiB
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Runs the app with `args`; returns false when it could not start or failed. `maxRssKiB` gets the
// child's peak resident set.
bool Run(std::string app, std::vector<std::string> args, long* maxRssKiB) {
    std::vector<char*> argv;
    argv.push_back(app.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, app.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    if (maxRssKiB) *maxRssKiB = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string TempDir(const char* name) {
    auto dir = std::filesystem::temp_directory_path() / (std::string(name) + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

void BM_HeadlessFirstFrame(benchmark::State& state) {
    const std::string data = TempDir("velquor_bench_first_frame");
    long rss = 0;
    for (auto _ : state)
        if (!Run(VQ_VELQUOR_APP, {"--headless", "--frames", "1", "--data-dir", data}, &rss))
            state.SkipWithError("velquor failed");
    state.counters["peak_rss_MiB"] = static_cast<double>(rss) / 1024.0;
    std::filesystem::remove_all(data);
}
BENCHMARK(BM_HeadlessFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_HeadlessTenMinutes(benchmark::State& state) {
    long rss = 0;
    for (auto _ : state)
        if (!Run(VQ_GAME_SOAK, {"10"}, &rss)) state.SkipWithError("velquor_game_soak failed");
    state.counters["peak_rss_MiB"] = static_cast<double>(rss) / 1024.0;
}
BENCHMARK(BM_HeadlessTenMinutes)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
