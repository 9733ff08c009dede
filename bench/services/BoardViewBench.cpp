// One leaderboard tab as the player opens it, against an in-process docstore holding a board of N
// entries (filled by commit batches), the player ranked in the middle:
//  - BM_BoardView/N/queries: the top rows by a query, the player's entry, three counts (the board,
//    and the two that rank the player) and one batch read of the rows' names; BM_BoardView/N/list: the whole board listed and ranked on the device
//    (the path for services without queries).
//    Counters: wall ms of the load (open → rows and names shown, frames stepped as fast as they go),
//    bytes the client received and sent, requests, and the main thread's CPU ms beyond idle frames'
//    in a load stepped at 60 frames a second as the game steps them (and its longest frame).
//    Goals (queries, N = 1,000,000): ≤ 50 ms, ≤ 64 KB, ≤ 6 requests, ≤ 1 ms of main-thread work.
//  - BM_ConcurrentBoardViews/N: 100 players loading the board at once (the same requests, each
//    player on a connection of its own); the p50 and p99 of a request's time. Goal: p99 ≤ 50 ms.
// The traffic is counted by a loopback relay between the game and the server.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "docstore/Server.h"
#include "game/online/VelquorLeaderboard.h"
#include "tests/game/online/LeaderboardRows.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/net/HttpRequest.h"
#include "platform/net/NetModule.h"
#include "platform/services/OnlineServices.h"
#include "platform/storage/DataFolder.h"
#include "platform/storage/Prefs.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiFactory.h"

namespace {

namespace fs = std::filesystem;
const std::string kDocs = "/v1/projects/velquor-game/databases/(default)/documents";

// A TCP relay on loopback that counts the bytes each way and the requests going up.
class CountingRelay {
public:
    explicit CountingRelay(int upstreamPort) : upstream_(upstreamPort) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, 64);
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { Accept(); });
    }
    ~CountingRelay() {
        stop_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        ::close(listen_);
        acceptor_.join();
        for (auto& t : pumps_) t.join();
    }
    void Reset() { up = down = requests = 0; }
    int port = 0;
    std::atomic<std::uint64_t> up{0}, down{0}, requests{0};

private:
    void Accept() {
        while (!stop_) {
            int c = ::accept(listen_, nullptr, nullptr);
            if (c < 0) return;
            int s = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<std::uint16_t>(upstream_));
            if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                ::close(c);
                ::close(s);
                continue;
            }
            pumps_.emplace_back([this, c, s] { Pump(c, s); });
        }
    }
    void Pump(int client, int server) {
        char buf[65536];
        pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        while (!stop_) {
            if (::poll(fds, 2, 100) < 0) break;
            bool closed = false;
            for (int i = 0; i < 2; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                if (n <= 0) {
                    closed = true;
                    break;
                }
                if (i == 0) {
                    up += static_cast<std::uint64_t>(n);
                    std::string_view v(buf, static_cast<std::size_t>(n));
                    for (auto p = v.find(" HTTP/1.1\r\n"); p != std::string_view::npos; p = v.find(" HTTP/1.1\r\n", p + 1))
                        ++requests;
                } else {
                    down += static_cast<std::uint64_t>(n);
                }
                for (ssize_t off = 0; off < n;) {
                    ssize_t w = ::write(fds[1 - i].fd, buf + off, static_cast<std::size_t>(n - off));
                    if (w <= 0) {
                        closed = true;
                        break;
                    }
                    off += w;
                }
            }
            if (closed) break;
        }
        ::close(client);
        ::close(server);
    }
    int upstream_;
    int listen_ = -1;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::vector<std::thread> pumps_;
};

std::string Uid(int i) {
    char id[40];
    std::snprintf(id, sizeof id, "%032x", static_cast<unsigned>(i) * 2654435761u);
    return id;
}
int CollectiblesOf(int i) { return (i * 7919) % 100000; }
int HighScoreOf(int i) { return (i * 104729) % 50000; }

// A server with a board of `n` entries and a name for each, kept between benchmarks of one size.
struct Board {
    fs::path dir;
    std::unique_ptr<vq::docstore::Server> server;
    int port = 0;
    int n = 0;
    std::string player;  // ranked about in the middle
};

Board& BoardOf(int n) {
    static std::map<int, std::unique_ptr<Board>> boards;
    auto& b = boards[n];
    if (b) return *b;
    b = std::make_unique<Board>();
    b->n = n;
    // VQ_BENCH_BOARD_DIR keeps the filled boards between runs (a million entries take minutes to write).
    const char* keep = std::getenv("VQ_BENCH_BOARD_DIR");
    b->dir = keep && *keep ? fs::path(keep) / ("board_" + std::to_string(n))
                           : fs::temp_directory_path() / ("vq_bench_boardview_" + std::to_string(::getpid()) + "_" + std::to_string(n));
    const bool filled = keep && *keep && fs::exists(b->dir / "filled");
    if (!filled) fs::remove_all(b->dir);
    fs::create_directories(b->dir);
    b->server = std::make_unique<vq::docstore::Server>();
    vq::docstore::ServerOptions so;
    so.dataPath = (b->dir / "board.db").string();
    so.open = true;
    so.fsync = false;
    so.rateLimit = 0;
    // The all-time board's composite index, as docs/online.md declares it for a deployment.
    so.indexesText = R"({"indexes":[{"collectionGroup":"leaderboardData","queryScope":"COLLECTION","fields":[
        {"fieldPath":"collectibleCount","order":"DESCENDING"},{"fieldPath":"highScore","order":"DESCENDING"},
        {"fieldPath":"__name__","order":"ASCENDING"}]}]})";
    b->port = b->server->Start(so);
    httplib::Client c("127.0.0.1", b->port);
    c.set_read_timeout(60, 0);
    const auto t0 = std::chrono::steady_clock::now();
    // Commit batches of 500 writes: an entry and its name each.
    for (int first = 0; !filled && first < n; first += 250) {
        std::string body = "{\"writes\":[";
        for (int i = first; i < std::min(n, first + 250); ++i) {
            if (i != first) body += ',';
            const std::string name = "projects/velquor-game/databases/(default)/documents/";
            body += "{\"update\":{\"name\":\"" + name + "leaderboardData/" + Uid(i) +
                    "\",\"fields\":{\"collectibleCount\":{\"integerValue\":\"" + std::to_string(CollectiblesOf(i)) +
                    "\"},\"highScore\":{\"integerValue\":\"" + std::to_string(HighScoreOf(i)) +
                    "\"},\"timestamp\":{\"stringValue\":\"2025-06-15 10:20:30\"}}}},";
            body += "{\"update\":{\"name\":\"" + name + "users/" + Uid(i) + "\",\"fields\":{\"userName\":{\"stringValue\":\"Pilot" +
                    std::to_string(i) + "\"}}}}";
        }
        body += "]}";
        auto r = c.Post(kDocs + ":commit", body, "application/json");
        if (!r || r->status != 200) {
            std::fprintf(stderr, "fill failed at %d: %s\n", first, r ? r->body.substr(0, 300).c_str() : "no answer");
            std::abort();
        }
    }
    if (!filled) {
        std::fprintf(stderr, "board of %d filled in %.1f s\n", n,
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (keep && *keep) std::ofstream(b->dir / "filled") << n << "\n";
    }
    // The player in the middle of the ranking: the entry whose collectibles are the median.
    std::vector<std::pair<int, int>> byCollectibles;
    byCollectibles.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) byCollectibles.emplace_back(CollectiblesOf(i), i);
    std::nth_element(byCollectibles.begin(), byCollectibles.begin() + n / 2, byCollectibles.end());
    b->player = Uid(byCollectibles[static_cast<std::size_t>(n / 2)].second);
    return *b;
}

double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

VelquorLeaderboard* MakeBoardView() {
    auto* obj = vq::SceneObject::Create("VelquorLeaderboard");
    auto* lb = obj->AddComponent<VelquorLeaderboard>();
    gametest::AttachLeaderboardRows(lb);
    return lb;
}

bool NamesShown(VelquorLeaderboard* lb) {
    auto& t = lb->leaderboardContent->transform();
    for (int i = 0; i < t.childCount(); ++i) {
        auto labels = t.GetChild(i)->gameObject()->GetComponentsInChildren<vq::Text>();
        if (labels.size() > 1 && labels[1]->text == "Loading Username...") return false;
    }
    return true;
}

void BM_BoardView(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool queries = state.range(1) != 0;
    Board& board = BoardOf(n);
    // Both paths meet the same server and data; the list path is chosen as it is for a service
    // that answered a query with "not implemented".
    CountingRelay relay(board.port);
    vq::Log::SetConsole(false);
    fs::path data = board.dir / (queries ? "data-q" : "data-l");
    fs::create_directories(data);
    vq::DataFolder::SetOverride(data);
    vq::Prefs::Load(data / "prefs.json");
    vq::Engine::Get().Reset();
    vq::InstallUi();
    vq::Engine::Get().AddModule<vq::NetModule>();
    vq::OnlineServices::InstallModule();
    vq::OnlineServices::Configure({});
    auto* lb = MakeBoardView();
    for (int i = 0; i < 3; ++i) vq::Engine::Get().Frame(1.0 / 120.0);
    vq::OnlineSettings s;
    s.docstoreUrl = "http://127.0.0.1:" + std::to_string(relay.port);
    vq::OnlineServices::Configure(s);
    lb->userID = board.player;
    VelquorLeaderboard::ListWholeBoards(!queries);

    auto step = [] {
        const double c0 = ThreadCpuMs();
        vq::Engine::Get().Frame(1.0 / 120.0);
        return ThreadCpuMs() - c0;
    };
    // An idle frame's main-thread CPU (the median: one preempted frame must not move it), to count
    // only what the load adds.
    // Measured at the pace of the paced load (a frame after 16 ms asleep finds colder caches) and
    // after a first load (not counted), so that idle frames carry the board's rows as the load's do.
    lb->LoadLeaderboard();
    while (lb->isLoading() || !NamesShown(lb)) step();
    std::vector<double> idleFrames;
    for (auto next = std::chrono::steady_clock::now(); idleFrames.size() < 60;) {
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
        idleFrames.push_back(step());
    }
    std::nth_element(idleFrames.begin(), idleFrames.begin() + 30, idleFrames.end());
    const double idle = idleFrames[30];

    // Two loads an iteration. The first steps frames as fast as it can, to time the load to the
    // millisecond; it runs hundreds of frames where a game runs a few, so its main-thread figure is
    // mostly the per-frame polling of the waits (kept as `unpaced_*`, for comparison). The second
    // steps frames at 60 a second, as the game does: its main-thread CPU beyond idle frames is the
    // load's work (the requests started, the answers handed over, the rows bound).
    struct Load {
        double wallMs = 0, mainMs = 0, longestMs = 0;
        int frames = 0;
    };
    auto load = [&](std::chrono::microseconds pace) {
        Load out;
        double cpu = 0;
        const auto t0 = std::chrono::steady_clock::now();
        auto next = t0;
        lb->LoadLeaderboard();
        while (lb->isLoading() || !NamesShown(lb)) {
            if (pace.count() > 0) {
                next += pace;
                std::this_thread::sleep_until(next);
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
            const double f = step();
            cpu += f;
            out.longestMs = std::max(out.longestMs, f - idle);
            ++out.frames;
        }
        out.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        out.mainMs = std::max(0.0, cpu - idle * out.frames);
        return out;
    };

    Load fast, paced;
    std::uint64_t up = 0, down = 0, requests = 0;
    int rank = 0;
    for (auto _ : state) {
        relay.Reset();
        fast = load(std::chrono::microseconds(0));
        up = relay.up;
        down = relay.down;
        requests = relay.requests;
        rank = lb->lastRank();
        state.SetIterationTime(fast.wallMs / 1e3);
        paced = load(std::chrono::microseconds(16667));
    }
    const double wallMs = fast.wallMs, mainMs = paced.mainMs;
    state.counters["frames_60hz"] = paced.frames;
    state.counters["longest_frame_ms"] = paced.longestMs;
    state.counters["unpaced_main_ms"] = fast.mainMs;
    state.counters["unpaced_frames"] = fast.frames;
    state.counters["wall_ms"] = wallMs;
    state.counters["main_thread_ms"] = mainMs;
    state.counters["KB_received"] = static_cast<double>(down) / 1024.0;
    state.counters["KB_sent"] = static_cast<double>(up) / 1024.0;
    state.counters["requests"] = static_cast<double>(requests);
    state.counters["rank"] = rank;
    vq::OnlineServices::Configure({});
    vq::Engine::Get().Reset();
    vq::HttpClient::Shutdown();
    vq::DataFolder::SetOverride({});
}
BENCHMARK(BM_BoardView)
    ->ArgsProduct({{10000, 100000}, {1, 0}})
    ->Args({1000000, 1})
    ->ArgNames({"entries", "queries"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// 100 players at once, each loading a tab with the query path's requests over its own connection.
void BM_ConcurrentBoardViews(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Board& board = BoardOf(n);
    const std::string top = lbwire::TopRowsQueryBody("leaderboardData", 100);
    const std::string total = lbwire::TotalCountBody("leaderboardData");
    std::vector<double> times;
    std::mutex m;
    for (auto _ : state) {
        times.clear();
        std::vector<std::thread> players;
        std::atomic<int> failures{0};
        for (int p = 0; p < 100; ++p) {
            players.emplace_back([&, p] {
                httplib::Client c("127.0.0.1", board.port);
                c.set_read_timeout(30, 0);
                const std::string uid = Uid((p * 7777) % n);
                LeaderboardEntry e{uid, CollectiblesOf((p * 7777) % n), HighScoreOf((p * 7777) % n), 0};
                const std::string aboveBody = lbwire::RankCountAboveBody("leaderboardData", e);
                const std::string tiedBody = lbwire::RankCountTiedBody(
                    "leaderboardData", e, "projects/velquor-game/databases/(default)/documents/leaderboardData/" + uid);
                auto timed = [&](auto&& call) {
                    const auto t0 = std::chrono::steady_clock::now();
                    auto r = call();
                    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                    if (!r || r->status != 200) ++failures;
                    std::lock_guard lock(m);
                    times.push_back(ms);
                };
                timed([&] { return c.Post(kDocs + ":runQuery", top, "application/json"); });
                timed([&] { return c.Get(kDocs + "/leaderboardData/" + uid); });
                timed([&] { return c.Post(kDocs + ":runAggregationQuery", total, "application/json"); });
                timed([&] { return c.Post(kDocs + ":runAggregationQuery", aboveBody, "application/json"); });
                timed([&] { return c.Post(kDocs + ":runAggregationQuery", tiedBody, "application/json"); });
            });
        }
        for (auto& t : players) t.join();
        if (failures) state.SkipWithError("requests failed");
    }
    std::sort(times.begin(), times.end());
    auto pct = [&](double q) { return times.empty() ? 0.0 : times[static_cast<std::size_t>(q * static_cast<double>(times.size() - 1))]; };
    state.counters["p50_ms"] = pct(0.5);
    state.counters["p99_ms"] = pct(0.99);
    state.counters["requests"] = static_cast<double>(times.size());
}
BENCHMARK(BM_ConcurrentBoardViews)->Arg(1000000)->ArgName("entries")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
