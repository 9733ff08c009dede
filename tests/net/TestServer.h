/*
 * Gives the client tests fixed answers to compare with and a view of what the server is doing.
 * Start builds the object and calls Run, which registers the routes and binds the port before it
 * launches the listening thread. Handlers run on worker threads and report through atomic
 * counters, while released_ is guarded by m_ and announced through cv_.
 */
#pragma once
// A real HTTP server for the client tests: cpp-httplib on 127.0.0.1, an ephemeral port, its own
// thread, and enough worker threads that 50 parallel keep-alive connections are all served.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vq::test {

class TestServer {
public:
    // A plain server, or the one given (an SSLServer, say).
    static std::unique_ptr<TestServer> Start(std::unique_ptr<httplib::Server> server = nullptr) {
        // Some handlers capture this, so the object lives on the heap, where its address stays the
        // same when the unique_ptr is moved.
        auto t = std::unique_ptr<TestServer>(
            new TestServer(server ? std::move(server) : std::make_unique<httplib::Server>()));
        t->Run();
        return t;
    }
    ~TestServer() { Stop(); }
    void Stop() {
        // A handler still waiting in /slow could otherwise hold up the join for as long as 10 s.
        // The joinable test lets the destructor follow an explicit Stop.
        ReleaseSlow();
        if (thread_.joinable()) {
            srv_->stop();
            thread_.join();
        }
    }
    httplib::Server& server() { return *srv_; }
    int port() const { return port_; }
    std::string Url(const std::string& path, const char* scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + path;
    }

    // /slow blocks until released (or the server stops).
    void ReleaseSlow() {
        std::lock_guard lock(m_);
        // Stays true from here on, so a later /slow request is answered at once.
        released_ = true;
        cv_.notify_all();
    }
    int slowWaiting() const { return slowWaiting_.load(); }
    int peakConcurrent() const { return peak_.load(); }

private:
    explicit TestServer(std::unique_ptr<httplib::Server> s) : srv_(std::move(s)) {}

    void Run() {
        auto& s = *srv_;
        s.new_task_queue = [] { return new httplib::ThreadPool(64); };
        s.set_tcp_nodelay(true);
        // Lets one connection carry many requests, which the reuse test with /port depends on.
        s.set_keep_alive_max_count(10000);
        s.Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("world", "text/plain"); });
        s.Get("/port", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::to_string(req.remote_port), "text/plain");
        });
        s.Patch("/doc", [](const httplib::Request& req, httplib::Response& res) {
            res.status = 200;
            res.set_content("method=" + req.method + " type=" + req.get_header_value("Content-Type") +
                                " custom=" + req.get_header_value("X-Custom") + " body=" + req.body,
                            "text/plain");
        });
        s.Get("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            int now = ++concurrent_;
            int seen = peak_.load();
            // Raises peak_ to now unless it is already as high. A failed exchange reloads seen:
            // with now = 3 and seen = 2, if another thread has stored 5, seen becomes 5 and the
            // loop ends.
            while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            --concurrent_;
            res.set_content(req.get_param_value("i"), "text/plain");
        });
        s.Get("/teapot", [](const httplib::Request&, httplib::Response& res) {
            res.status = 418;
            res.set_content("short and stout", "text/plain");
        });
        s.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            ++slowWaiting_;
            std::unique_lock lock(m_);
            // The predicate covers spurious wake-ups and a release that came before the wait.
            cv_.wait_for(lock, std::chrono::seconds(10), [this] { return released_; });
            --slowWaiting_;
            res.set_content("late", "text/plain");
        });
        port_ = s.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { srv_->listen_after_bind(); });
        // Start returns once the server is running, or after roughly 2 s (2000 × 1 ms) if it does
        // not get there.
        for (int i = 0; i < 2000 && !srv_->is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::unique_ptr<httplib::Server> srv_;
    std::thread thread_;
    int port_ = -1;
    std::mutex m_;
    std::condition_variable cv_;
    bool released_ = false;
    std::atomic<int> slowWaiting_{0};
    std::atomic<int> concurrent_{0};
    std::atomic<int> peak_{0};
};

}  // namespace vq::test
