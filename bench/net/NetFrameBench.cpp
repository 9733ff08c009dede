// Main-thread cost of a frame while 50 HTTP requests are in flight, against the same frame with
// 50 routines waiting on something that is not a request. The difference is what the network
// layer costs the frame.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/core/Behaviour.h"
#include "platform/core/Engine.h"
#include "platform/net/HttpRequest.h"
#include "platform/net/NetModule.h"

namespace {

using namespace std::chrono_literals;

// A loopback server whose /hold answers only when released.
class HoldServer {
public:
    HoldServer() {
        // Each held request blocks a worker, so the pool must exceed the 50 requests; with fewer
        // threads some would queue instead of being held. The server takes ownership of the pool.
        srv_.new_task_queue = [] { return new httplib::ThreadPool(64); };
        srv_.set_tcp_nodelay(true);
        srv_.Get("/hold", [this](const httplib::Request&, httplib::Response& res) {
            ++waiting_;
            std::unique_lock lock(m_);
            cv_.wait_for(lock, 60s, [this] { return released_; });
            --waiting_;
            res.set_content("ok", "text/plain");
        });
        // Binding before the thread starts fixes port_ while only one thread can see it. The
        // constructor returns once the server is running, so Url() can be used straight away.
        port_ = srv_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { srv_.listen_after_bind(); });
        while (!srv_.is_running()) std::this_thread::sleep_for(1ms);
    }
    ~HoldServer() {
        {
            // Handlers are released before the server stops, as joining would otherwise wait for
            // their 60 s timeout. The flag changes under the mutex so that a handler about to
            // sleep cannot miss the notification.
            std::lock_guard lock(m_);
            released_ = true;
        }
        cv_.notify_all();
        srv_.stop();
        thread_.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/hold"; }
    int waiting() const { return waiting_.load(); }

private:
    httplib::Server srv_;
    std::thread thread_;
    int port_ = 0;
    std::mutex m_;
    std::condition_variable cv_;
    bool released_ = false;
    // Atomic because handlers change it outside the mutex while the benchmark thread reads it.
    std::atomic<int> waiting_{0};
};

// The baseline's wait: Poll never reports completion, so the routine stays suspended until the
// engine is reset.
struct Never {
    bool Poll() { return false; }
};

class Waiter : public vq::Behaviour {
public:
    // The URL is taken by value because the caller passes a temporary; the coroutine keeps its own
    // copy, and req also lives in it across the wait.
    vq::Routine WaitRequest(std::string url) {
        vq::HttpRequest req("GET", url);
        co_await req.Send();
    }
    vq::Routine WaitNever() {
        Never n;
        co_await n;
    }
};

void Setup(bool withRequests, HoldServer* server) {
    auto& e = vq::Engine::Get();
    e.Reset();
    // Added in both cases, so the module's fixed cost is in both figures and cancels out in the
    // comparison.
    e.AddModule<vq::NetModule>();
    for (int i = 0; i < 50; ++i) {
        auto* w = vq::SceneObject::Create("waiter")->AddComponent<Waiter>();
        if (withRequests) w->StartRoutine(w->WaitRequest(server->Url()));
        else w->StartRoutine(w->WaitNever());
    }
    // One untimed frame follows the start of the routines, keeping it out of the measured loop.
    e.Frame(1.0 / 120.0);
}

void BM_FrameWith50RoutinesWaiting(benchmark::State& state) {
    Setup(false, nullptr);
    for (auto _ : state) vq::Engine::Get().Frame(1.0 / 120.0);
    vq::Engine::Get().Reset();
}
BENCHMARK(BM_FrameWith50RoutinesWaiting)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_FrameWith50RequestsInFlight(benchmark::State& state) {
    HoldServer server;
    Setup(true, &server);
    // Wait until every request has reached the server: all 50 are really in flight.
    for (int i = 0; i < 5000 && (server.waiting() < 16 || vq::HttpClient::InFlight() < 50); ++i)
        std::this_thread::sleep_for(1ms);
    // The wait ends with 16 requests held at the server and 50 in flight, or after 5,000 sleeps of
    // 1 ms; these counters record the state the timed loop starts from.
    state.counters["inFlight"] = vq::HttpClient::InFlight();
    state.counters["atServer"] = server.waiting();
    for (auto _ : state) vq::Engine::Get().Frame(1.0 / 120.0);
    // The routines and the client are shut down while the server still exists; its destructor runs
    // afterwards, at the end of the scope.
    vq::Engine::Get().Reset();
    vq::HttpClient::Shutdown();
}
BENCHMARK(BM_FrameWith50RequestsInFlight)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
