// The leaderboard off the main thread:
//  - BM_ScanAndRank: scan and rank a 10,000-row list answer in the real service's pretty layout
//    (about 4.4 MB), as the worker does it. Goal: 5 ms.
//  - BM_FrameTimeWithBoardLoad: the real scene headless against an in-process docstore holding
//    10,000 players; the longest frame while a board load is in flight against the longest frame
//    without one. Goal: no more than 1 ms longer.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "game/online/VelquorLeaderboard.h"
#include "app/server/GameServerSetup.h"
#include "docstore/Server.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/input/InputModule.h"
#include "platform/net/NetModule.h"
#include "platform/physics/Physics.h"
#include "platform/script/Script.h"
#include "platform/services/OnlineServices.h"
#include "platform/storage/DataFolder.h"
#include "platform/storage/Prefs.h"
#include "platform/tween/Tween.h"
#include "platform/ui/Ui.h"
#include "game/scene/GameScene.h"

namespace {

std::string Document(int i) {
    char buf[640];
    std::snprintf(buf, sizeof buf,
                  "    {\n"
                  "      \"name\": \"projects/velquor-game/databases/(default)/documents/leaderboardData/%032x\",\n"
                  "      \"fields\": {\n"
                  "        \"collectibleCount\": {\n"
                  "          \"integerValue\": \"%d\"\n"
                  "        },\n"
                  "        \"highScore\": {\n"
                  "          \"integerValue\": \"%d\"\n"
                  "        },\n"
                  "        \"timestamp\": {\n"
                  "          \"stringValue\": \"2025-06-15 10:20:30\"\n"
                  "        }\n"
                  "      },\n"
                  "      \"createTime\": \"2025-06-15T10:20:30.123456Z\",\n"
                  "      \"updateTime\": \"2025-06-15T10:20:30.123456Z\"\n"
                  "    }",
                  i * 2654435761u, (i * 7919) % 100000, (i * 104729) % 50000);
    return buf;
}

std::string Answer(int rows) {
    std::string s = "{\n  \"documents\": [\n";
    for (int i = 0; i < rows; ++i) {
        s += Document(i);
        s += i + 1 < rows ? ",\n" : "\n";
    }
    return s + "  ]\n}\n";
}

void BM_ScanAndRank(benchmark::State& state) {
    const std::string text = Answer(10000);
    state.counters["answer_MB"] = static_cast<double>(text.size()) / 1e6;
    for (auto _ : state) {
        auto r = lbwire::ParseLeaderboardData(text);
        int rank = lbwire::RankEntries(r.entries, "0000000000000000000000000000beef");
        auto rows = lbwire::RowsToShow(r.entries, rank);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_ScanAndRank)->Unit(benchmark::kMillisecond);

double MaxFrameMs(int frames, const std::function<bool()>& stopEarly = {}) {
    double worst = 0;
    for (int i = 0; i < frames; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        vq::Engine::Get().Frame(1.0 / 120.0);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        worst = std::max(worst, ms);
        if (stopEarly && stopEarly()) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));  // let the network thread answer
    }
    return worst;
}

void BM_FrameTimeWithBoardLoad(benchmark::State& state) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / "vq_bench_leaderboard";
    fs::remove_all(dir);
    fs::create_directories(dir);
    vq::docstore::Server server;
    vq::docstore::ServerOptions so;
    so.dataPath = (dir / "board.db").string();
    so.open = true;
    so.fsync = false;
    so.rateLimit = 0;
    velquor::GameServerSetup::Apply(so);
    int port = server.Start(so);
    {
        httplib::Client c("127.0.0.1", port);
        // One connection per request: a kept-alive connection of cpp-httplib's client now and then
        // stalls against the server's worker pool during this fill (a transport matter of the
        // server's HTTP layer, which is being replaced).
        c.set_keep_alive(false);
        c.set_read_timeout(2, 0);
        for (int i = 0; i < 10000; ++i) {
            char id[40];
            std::snprintf(id, sizeof id, "%032x", i * 2654435761u);
            const std::string path = std::string("/v1/projects/velquor-game/databases/(default)/documents/leaderboardData/") + id;
            const std::string body = lbwire::EntryBody(i % 5000, i % 777, "2025-06-15 10:20:30");
            // A request caught by a connection the server is just closing is sent again.
            for (int attempt = 0; attempt < 3; ++attempt) {
                auto r = c.Patch(path, body, "application/json");
                if (r && r->status == 200) break;
            }
        }
    }
    vq::Log::SetConsole(false);
    vq::DataFolder::SetOverride(dir / "data");
    vq::Prefs::Load(dir / "data" / "prefs.json");
    vq::OnlineSettings s;
    s.docstoreUrl = "http://127.0.0.1:" + std::to_string(port);
    vq::OnlineServices::Configure(s);
    vq::Engine::Get().Reset();
    vq::InstallInput();
    vq::InstallPhysics();
    vq::InstallUi();
    vq::Engine::Get().AddModule<vq::TweenModule>();
    vq::Engine::Get().AddModule<vq::NetModule>();
    vq::OnlineServices::InstallModule();
    vq::ScriptCommands::RegisterBuiltins(120);
    RegisterGameScene();
    vq::SceneManager::LoadSceneNow(0);
    MaxFrameMs(240);  // start-up uploads settle

    double idle = 0, loading = 0;
    for (auto _ : state) {
        idle = MaxFrameMs(600);
        auto lb = VelquorLeaderboard::Instance;
        lb->ShowLeaderboard();
        loading = MaxFrameMs(20000, [&] { return lb && !lb->isLoading(); });
        loading = std::max(loading, MaxFrameMs(240));  // the rows' name fetches come in
        lb->HideLeaderboard();
    }
    state.counters["idle_max_frame_ms"] = idle;
    state.counters["loading_max_frame_ms"] = loading;
    state.counters["excess_ms"] = loading - idle;
    vq::Engine::Get().Reset();
    vq::HttpClient::Shutdown();
    server.Stop();
    vq::DataFolder::SetOverride({});
    fs::remove_all(dir);
}
BENCHMARK(BM_FrameTimeWithBoardLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
