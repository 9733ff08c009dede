// The HTTP layer: cpp-httplib tuned as these machines need (TCP_NODELAY, a real listen backlog, a
// worker pool that grows with the open keep-alive connections, a raised per-connection request count,
// SO_REUSEADDR),
// bounded bodies, rate limiting, the access log and a graceful stop.
#include "docstore/Server.h"

#include "Auth.h"

#include "Document.h"
#include "RateLimiter.h"
#include "Rules.h"
#include "Service.h"
#include "Store.h"
#include "WorkerPool.h"

#include <httplib.h>
#include <spdlog/spdlog.h>

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace vq::docstore {
namespace {

// Per-request state, kept per worker thread: httplib serves one request at a time on a thread.
struct RequestState {
    std::chrono::steady_clock::time_point start;
    bool started = false;
    bool limited = false;
};
thread_local RequestState tRequest;

void Send(httplib::Response& res, ApiResponse&& r) {
    res.status = r.status;
    res.body = std::move(r.body);  // set_content would copy it (a long list answer is megabytes)
    res.set_header("Content-Type", r.contentType);
}

void SendError(httplib::Response& res, const ApiError& e) { Send(res, Service::Error(e)); }

ApiError TooManyRequests() {
    return ResourceExhausted("Too many requests from this address; slow down and retry later.");
}

constexpr std::size_t kMaxSkippedBodyBytes = 64u << 20;

ApiError PayloadTooLarge() {
    return InvalidArgument("Request payload size exceeds the limit: 10485760 bytes.");
}

// Shuts the reading side of every accepted connection of `port` in this process, so that worker
// threads waiting for another request on an idle keep-alive connection see its end at once.
// Responses being written are not affected.
void WakeIdleConnections(int port) {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return;
    while (dirent* e = readdir(dir)) {
        int fd = std::atoi(e->d_name);
        if (fd <= 2 || fd == dirfd(dir)) continue;
        sockaddr_storage local{}, peer{};
        socklen_t len = sizeof(local), plen = sizeof(peer);
        int type = 0;
        socklen_t tlen = sizeof(type);
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &tlen) != 0 || type != SOCK_STREAM) continue;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) continue;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &plen) != 0) continue;  // not connected
        int localPort = -1;
        if (local.ss_family == AF_INET) localPort = ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
        if (local.ss_family == AF_INET6) localPort = ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
        if (localPort == port) shutdown(fd, SHUT_RD);
    }
    closedir(dir);
}

}  // namespace

const char* DefaultRules() { return DefaultRulesText(); }

struct Server::Impl {
    ServerOptions options;
    std::unique_ptr<Rules> rules;
    std::unique_ptr<Auth> auth;
    std::unique_ptr<Store> store;
    std::unique_ptr<Service> service;
    std::unique_ptr<httplib::Server> http;
    std::unique_ptr<RateLimiter> limiter;
    std::thread listenThread;
    int port = 0;
    int listenFd = -1;
    std::atomic<bool> running{false};
    std::atomic<std::uint64_t> requests{0};
    std::mutex doneMutex;
    std::condition_variable doneCv;
    bool listenDone = false;

    void Configure();
    void ReadBody(const httplib::ContentReader& reader, httplib::Response& res, std::string& body, bool& ok);
};

void Server::Impl::ReadBody(const httplib::ContentReader& reader, httplib::Response& res, std::string& body,
                            bool& ok) {
    bool tooBig = false;
    ok = reader([&](const char* data, std::size_t n) {
        if (body.size() + n > kMaxRequestBytes) {
            tooBig = true;
            return false;
        }
        body.append(data, n);
        return true;
    });
    if (ok) return;
    // The rest of the body is unread: this connection cannot carry another request.
    SendError(res, tooBig || res.status == 413 ? PayloadTooLarge() : InvalidArgument("The request body could not be read."));
    res.set_header("Connection", "close");
}

void Server::Impl::Configure() {
    auto& s = *http;
    // One thread per open connection (httplib holds it for the connection's life), started on demand.
    const std::size_t maxThreads = options.threads > 0 ? static_cast<std::size_t>(options.threads) : 512;
    const std::size_t initial = std::min<std::size_t>(maxThreads, std::max(8u, std::thread::hardware_concurrency()));
    s.new_task_queue = [initial, maxThreads] { return new WorkerPool(initial, maxThreads); };
    s.set_tcp_nodelay(true);
    s.set_keep_alive_max_count(std::max<std::size_t>(1, options.maxRequestsPerConnection));
    s.set_keep_alive_timeout(std::max(1, options.keepAliveTimeoutSeconds));
    s.set_read_timeout(10, 0);
    s.set_write_timeout(10, 0);
    s.set_payload_max_length(kMaxRequestBytes);
    s.set_socket_options([this](socket_t fd) {
        int yes = 1;
        // SO_REUSEADDR: a restarted server binds again at once. Not SO_REUSEPORT: a second server on the
        // same port must fail to start rather than silently share the port.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        if (listenFd < 0) listenFd = fd;
    });

    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        tRequest.start = std::chrono::steady_clock::now();
        tRequest.started = true;
        requests.fetch_add(1, std::memory_order_relaxed);
        tRequest.limited = limiter && !limiter->Allow(req.remote_addr);
        const std::string& m = req.method;
        if (m != "GET" && m != "HEAD" && m != "PATCH" && m != "DELETE" && m != "POST") {
            // Answered before any body is read, so the connection is closed after it.
            Send(res, service->Other(m, req.target));
            res.set_header("Connection", "close");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.has_header("Content-Length")) {
            // A body somewhat over the limit is read and dropped by httplib, so that the client sees
            // the 400; a malformed or absurd length is refused before httplib waits for those bytes.
            const std::string v = req.get_header_value("Content-Length");
            std::size_t length = 0;
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), length);
            bool valid = !v.empty() && ec == std::errc() && p == v.data() + v.size();
            if (!valid || length > kMaxSkippedBodyBytes) {
                SendError(res, valid ? PayloadTooLarge() : InvalidArgument("Invalid Content-Length."));
                res.set_header("Connection", "close");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        if (tRequest.limited && (m == "GET" || m == "HEAD")) {
            SendError(res, TooManyRequests());
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    const char* any = R"([\s\S]*)";
    s.Get(any, [this](const httplib::Request& req, httplib::Response& res) {
        Send(res, service->Get(req.target, req.get_header_value("Authorization")));
    });
    s.Post(any, [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        std::string body;
        bool ok = false;
        ReadBody(reader, res, body, ok);
        if (!ok) return;
        if (tRequest.limited) return SendError(res, TooManyRequests());
        Send(res, service->Post(req.target, body, req.get_header_value("Authorization")));
    });
    s.Patch(any, [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        std::string body;
        bool ok = false;
        ReadBody(reader, res, body, ok);
        if (!ok) return;
        if (tRequest.limited) return SendError(res, TooManyRequests());
        Send(res, service->Patch(req.target, body, req.get_header_value("Authorization")));
    });
    s.Delete(any, [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        std::string body;
        bool ok = false;
        ReadBody(reader, res, body, ok);
        if (!ok) return;
        if (tRequest.limited) return SendError(res, TooManyRequests());
        Send(res, service->Delete(req.target, req.get_header_value("Authorization")));
    });

    // httplib's own refusals (malformed request line, URI too long, body over the limit) in the envelope.
    s.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            if (res.status == 413) {
                SendError(res, PayloadTooLarge());
            } else if (res.status == 414) {
                SendError(res, InvalidArgument("The request URL is too long."));
            } else {
                SendError(res, ApiError(res.status, StatusNameFor(res.status),
                                        res.status == 400 ? "The request is malformed." : "The request failed."));
            }
            return httplib::Server::HandlerResponse::Handled;
        }));
    s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        SendError(res, Internal("Internal error."));
    });

    if (auto log = options.logger) {
        s.set_logger([log](const httplib::Request& req, const httplib::Response& res) {
            double ms = 0;
            if (tRequest.started)
                ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - tRequest.start).count();
            tRequest.started = false;
            // The path only: neither the query (it may carry an API key) nor any body is logged.
            std::string_view target = req.target;
            std::string_view path = target.substr(0, target.find('?'));
            if (path.size() > 300) path = path.substr(0, 300);
            log->info("{} {} {} {} {:.3f}ms", req.remote_addr, req.method, path, res.status, ms);
        });
    }
}

Server::Server() = default;
Server::~Server() { Stop(); }

int Server::Start(const ServerOptions& options) {
    if (impl_ && impl_->running) throw std::runtime_error("the docstore server is already running");
    if (options.dataPath.empty()) throw std::runtime_error("the docstore server needs a data file");
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    if (options.open) impl->rules = std::make_unique<Rules>(Rules::AllowAll());
    else if (!options.rulesPath.empty()) impl->rules = std::make_unique<Rules>(Rules::Load(options.rulesPath));
    else impl->rules = std::make_unique<Rules>(Rules::Default());
    impl->store = std::make_unique<Store>(options.dataPath, options.fsync, *impl->rules, options.logger);
    // The identity endpoints are served in --open mode too (clients sign in the same way); the
    // open rules then name no owners, so tokens are never asked for.
    impl->auth = std::make_unique<Auth>(options.authKeyPath.empty() ? options.dataPath + ".key" : options.authKeyPath);
    impl->service = std::make_unique<Service>(*impl->store, *impl->rules, impl->auth.get(), options.collectorSecret);
    if (options.rateLimit > 0)
        impl->limiter = std::make_unique<RateLimiter>(options.rateLimit, std::max(1.0, options.rateBurst));
    impl->http = std::make_unique<httplib::Server>();
    impl->Configure();

    auto& http = *impl->http;
    int port = options.port;
    if (port == 0) {
        port = http.bind_to_any_port(options.host);
        if (port <= 0) port = -1;
    } else if (!http.bind_to_port(options.host, port)) {
        port = -1;
    }
    if (port < 0 || impl->listenFd < 0) {
        impl->store->Close();
        throw std::runtime_error("cannot listen on " + options.host + ":" + std::to_string(options.port));
    }
    ::listen(impl->listenFd, 1024);  // httplib listens with a backlog of 5
    impl->port = port;
    Impl* raw = impl.get();
    impl->listenThread = std::thread([raw] {
        raw->http->listen_after_bind();
        std::lock_guard lock(raw->doneMutex);
        raw->listenDone = true;
        raw->doneCv.notify_all();
    });
    // httplib ignores stop() until its accept loop runs: do not return before it does.
    {
        std::unique_lock lock(impl->doneMutex);
        while (!impl->http->is_running() && !impl->listenDone) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            lock.lock();
        }
    }
    impl->running = true;
    impl_ = std::move(impl);
    if (options.logger) options.logger->info("velquor-docstore serving on {}:{} (data {})", options.host, port, options.dataPath);
    return port;
}

void Server::Stop() {
    if (!impl_ || !impl_->running.exchange(false)) return;
    Impl& i = *impl_;
    i.http->stop();
    {
        // In-flight requests finish; idle keep-alive connections are woken so their threads end now,
        // not at their keep-alive timeout.
        std::unique_lock lock(i.doneMutex);
        while (!i.doneCv.wait_for(lock, std::chrono::milliseconds(200), [&] { return i.listenDone; })) {
            lock.unlock();
            i.http->stop();
            WakeIdleConnections(i.port);
            lock.lock();
        }
    }
    if (i.listenThread.joinable()) i.listenThread.join();
    i.store->Close();
    if (i.options.logger) {
        i.options.logger->info("velquor-docstore stopped; the database is closed");
        i.options.logger->flush();
    }
}

bool Server::IsRunning() const { return impl_ && impl_->running; }
int Server::Port() const { return impl_ ? impl_->port : 0; }

ServerStats Server::Stats() const {
    if (!impl_) return {};
    StoreStats s = impl_->store->Stats();
    return {impl_->requests.load(), s.writes, s.commits};
}

}  // namespace vq::docstore
