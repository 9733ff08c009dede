// The HTTP transport: libmicrohttpd on epoll event threads, made for hostile networks. Idle and slow
// connections cost a few kilobytes and no thread; each connection's request line and headers live in a
// fixed memory pool; whole-request deadlines (headers within 10 s, bodies at 1 KiB/s or faster) are
// enforced by a sweeper, since MHD's own time-out only counts silence; ambiguous framing is refused
// with a close. Requests that may take a while (writes wait for the store's writer, lists build
// megabytes) run on a worker pool while their connection is suspended, so the event threads stay free
// for everyone else. What a request means is
// the Router's business (Router.h); this file only moves bytes.
#include "docstore/Server.h"
#include "docstore/Sandbox.h"

#include "Admin.h"
#include "Auth.h"
#include "BanList.h"
#include "Cors.h"
#include "Metrics.h"

#include "Document.h"
#include "RateLimiter.h"
#include "Gzip.h"
#include "Router.h"
#include "CheckLog.h"
#include "Rules.h"
#include "Service.h"
#include "Store.h"

#include <microhttpd.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_set>

namespace vq::docstore {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxHeaderBytes = 64 * 1024;  // request line and headers
constexpr std::size_t kMaxHeaders = 100;
// MHD keeps a connection's request line, headers and read buffer in one pool: our 64 KiB bound plus
// room for the answer's headers, so that a request that passes the bound can always be answered.
constexpr std::size_t kConnectionMemory = 96 * 1024;
constexpr double kMinBodyRate = 1024;       // bytes per second, on average once requestTimeoutSeconds passed
constexpr std::size_t kMaxDiscardedBody = 64u << 20;  // of a refused body, read so the client sees the answer

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// One open connection (MHD's socket context).
struct OpenConnection {
    enum Phase { kHeaders = 0, kBody = 1, kServing = 2 };
    MHD_socket fd = MHD_INVALID_SOCKET;
    std::string remote;
    std::string local;  // the address the connection arrived on
    std::atomic<int> phase{kHeaders};
    std::atomic<std::int64_t> phaseStartMs{0};
    std::atomic<std::uint64_t> bodyBytes{0};
    std::size_t requests = 0;  // event thread only
    std::atomic<bool> served{false};  // a request was answered: it is now a kept-alive connection
};

// One request (MHD's con_cls): created when its request line arrives, freed when it completes.
struct Request {
    OpenConnection* conn = nullptr;
    bool seen = false;
    HttpRequest http;
    std::optional<HttpResponse> answer;  // a refusal decided early, or the worker's result
    bool refusedBody = false;            // the body is read and dropped; `answer` goes out at its end
    std::size_t discarded = 0;
    bool suspended = false;
    Clock::time_point start;
    int status = 0;
};

std::string AddressText(const sockaddr* a) {
    char buf[INET6_ADDRSTRLEN] = {};
    if (!a) return {};
    if (a->sa_family == AF_INET) inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, buf, sizeof(buf));
    else if (a->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr, buf, sizeof(buf));
    return buf;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

ApiError PayloadTooLarge() { return InvalidArgument("Request payload size exceeds the limit: 10485760 bytes."); }

// Folded header lines (obs-fold: a line that starts with a space or a tab continues the one before).
// libmicrohttpd 0.9.75 accepts them at every strictness, and appends the continuation to the header's
// *name* in a block of its own, so "Content-Length:\r\n 3" becomes a header "Content-Length3" with
// an empty value: the length vanishes and the body would be read as the next request. A proxy in
// front may join the lines as RFC 7230 says instead. The library parses each header line in place in
// its read buffer, turning the colon into a NUL and skipping the white space after it, so the value
// of an unfolded line starts just past its name; a folded name was moved and no longer lies there.
// A name starting with white space (a continuation as the first header line) is caught too. Other
// versions parse headers differently: there the layout check is off (they have a setting of their
// own for folds, MHD_OPTION_CLIENT_DISCIPLINE_LVL).
bool HeadersParsedInPlace() {
    static const bool inPlace = std::string_view(MHD_get_version()) == "0.9.75";
    return inPlace;
}

bool IsFolded(const char* key, const char* value) {
    if (key[0] == ' ' || key[0] == '\t') return true;
    if (!value || !HeadersParsedInPlace()) return false;
    const std::size_t nameLength = std::strlen(key);
    const auto k = reinterpret_cast<std::uintptr_t>(key), v = reinterpret_cast<std::uintptr_t>(value);
    if (v < k + nameLength + 1 || v - k - nameLength - 1 > kMaxHeaderBytes) return true;
    for (const char* p = key + nameLength + 1; p < value; ++p)
        if (*p != ' ' && *p != '\t') return true;
    return false;
}

// Runs requests that may block (writes) away from the event threads.
class WorkerPool {
public:
    explicit WorkerPool(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) threads_.emplace_back([this] { Run(); });
    }
    ~WorkerPool() { Stop(); }
    void Submit(std::function<void()> f) {
        {
            std::lock_guard lock(m_);
            tasks_.push_back(std::move(f));
        }
        cv_.notify_one();
    }
    // Runs what is queued, then ends the threads.
    void Stop() {
        {
            std::lock_guard lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
        for (auto& t : threads_)
            if (t.joinable()) t.join();
        threads_.clear();
    }

private:
    void Run() {
        std::unique_lock lock(m_);
        while (true) {
            cv_.wait(lock, [&] { return stop_ || !tasks_.empty(); });
            if (tasks_.empty()) return;
            auto f = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            f();
            lock.lock();
        }
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
    bool stop_ = false;
};

}  // namespace

struct Server::Impl {
    ServerOptions options;
    std::unique_ptr<Rules> rules;
    std::unique_ptr<Auth> auth;
    std::unique_ptr<Store> store;
    std::unique_ptr<RateLimiter> signUps, collects;
    CheckLog checkLog;
    std::atomic<bool> cancelChecks{false};  // set first thing in Stop: checks in progress give up
    std::unique_ptr<Service> service;
    std::unique_ptr<RateLimiter> limiter;
    std::unique_ptr<Cors> cors;
    std::unique_ptr<Router> router;
    Metrics metrics;
    std::unique_ptr<BanList> bans;
    std::unique_ptr<Admin> admin;
    std::unique_ptr<WorkerPool> workers;
    MHD_Daemon* daemon = nullptr;
    int listenFd = -1;
    int port = 0;
    std::size_t maxConnections = 0;
    std::atomic<bool> running{false};
    bool served = false;  // Serve ran (a bound server waiting for it has false)
    std::atomic<bool> stopping{false};
    std::atomic<std::uint64_t> requests{0};
    std::atomic<int> suspended{0};  // requests handed to the workers and not yet answered
    std::mutex stopMutex;
    std::atomic<std::size_t> open{0};

    std::mutex connMutex;
    std::unordered_set<OpenConnection*> connections;
    std::thread sweeper;
    std::mutex sweepMutex;
    std::condition_variable sweepCv;
    bool sweepStop = false;

    std::atomic<std::int64_t> logWindowMs{0};
    std::atomic<int> logLines{0};

    void Listen();
    void StartDaemon();
    void Sweep();
    MHD_Result OnRequest(MHD_Connection* c, const char* method, const char* uploadData, std::size_t* uploadSize,
                         void** cls);
    MHD_Result Queue(MHD_Connection* c, Request& r, HttpResponse&& answer);
    std::optional<HttpResponse> CheckHead(MHD_Connection* c, Request& r);
    void LogMhd(const char* fmt, va_list ap);
    void LogAccess(const Request& r);

    // The access log's own bound: lines per client address and second; what is beyond is counted
    // and reported once a second.
    std::unique_ptr<RateLimiter> accessLogLimiter;
    std::atomic<std::uint64_t> accessLinesDropped{0};
    std::atomic<std::int64_t> accessDropReportMs{0};
};

// A client's text as one bounded log field: at most `max` bytes, control characters and bytes that
// are not UTF-8 escaped, so that no request can forge, break or swell a log line.
std::string LogField(std::string_view s, std::size_t max) {
    std::string out;
    const bool cut = s.size() > max;
    if (cut) s = s.substr(0, max);
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7F || c >= 0x80) out += fmt::format("\\x{:02x}", c);
        else out.push_back(static_cast<char>(c));
    }
    if (cut) out += "...";
    return out;
}

void Server::Impl::LogAccess(const Request& r) {
    const std::int64_t now = NowMs();
    if (accessLogLimiter && !accessLogLimiter->Allow(r.http.remoteAddress)) {
        accessLinesDropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (accessLinesDropped.load(std::memory_order_relaxed) > 0 && now - accessDropReportMs.load() >= 1000) {
        accessDropReportMs = now;
        options.logger->warn("access log: {} lines left out (more than {} a second from one address)",
                             accessLinesDropped.exchange(0), options.accessLogLinesPerSecond);
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - r.start).count();
    // The path only: neither the query (it may carry an API key) nor any body is logged.
    std::string_view target = r.http.target;
    std::string_view path = target.substr(0, target.find('?'));
    const std::string* agent = r.http.Header("User-Agent");
    options.logger->info("{} {} {} {} {:.3f}ms \"{}\"", r.http.remoteAddress, LogField(r.http.method, 16),
                         LogField(path, 300), r.status, ms, agent ? LogField(*agent, 120) : std::string("-"));
}

void Server::Impl::Listen() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(options.port);
    if (getaddrinfo(options.host.c_str(), service.c_str(), &hints, &found) != 0 || !found)
        throw std::runtime_error("cannot listen on " + options.host + ":" + service + ": unknown address");
    std::string why = "no usable address";
    for (addrinfo* a = found; a && listenFd < 0; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        int yes = 1;
        // SO_REUSEADDR: a restarted server binds again at once. Not SO_REUSEPORT: a second server on the
        // same port must fail to start rather than silently share the port.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 1024) == 0) {
            listenFd = fd;
            sockaddr_storage bound{};
            socklen_t len = sizeof(bound);
            getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
            port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                     : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
        } else {
            why = std::strerror(errno);
            ::close(fd);
        }
    }
    freeaddrinfo(found);
    if (listenFd < 0) throw std::runtime_error("cannot listen on " + options.host + ":" + service + ": " + why);
}

std::optional<HttpResponse> Server::Impl::CheckHead(MHD_Connection* c, Request& r) {
    struct Scan {
        std::vector<HttpHeader>* headers;
        std::size_t bytes = 0, count = 0, lengths = 0, transfers = 0, folded = 0;
        const char* length = nullptr;
        const char* transfer = nullptr;
    } scan{&r.http.headers};
    scan.bytes = r.http.method.size() + r.http.target.size() + 12;
    MHD_get_connection_values(
        c, MHD_HEADER_KIND,
        [](void* p, MHD_ValueKind, const char* k, const char* v) -> MHD_Result {
            auto& s = *static_cast<Scan*>(p);
            ++s.count;
            s.bytes += std::strlen(k) + (v ? std::strlen(v) : 0) + 4;
            if (s.count > kMaxHeaders || s.bytes > kMaxHeaderBytes) return MHD_NO;
            if (IsFolded(k, v)) ++s.folded;
            if (SameName(k, "Content-Length")) {
                ++s.lengths;
                s.length = v ? v : "";
            }
            if (SameName(k, "Transfer-Encoding")) {
                ++s.transfers;
                s.transfer = v ? v : "";
            }
            s.headers->push_back({k, v ? v : ""});
            return MHD_YES;
        },
        &scan);
    if (scan.count > kMaxHeaders || scan.bytes > kMaxHeaderBytes)
        return ErrorResponse(ApiError(431, "INVALID_ARGUMENT",
                                      "Request header fields too large: at most 100 headers and 64 KiB."),
                             true);
    if (scan.folded) return ErrorResponse(InvalidArgument("A header line is folded (obs-fold) or starts with white space."), true);
    // MHD takes the first Content-Length and lets chunked win over a length; a proxy in front may take
    // another. Such a request is refused and its connection closed, so no body can pass for a request.
    if (scan.lengths > 1) return ErrorResponse(InvalidArgument("More than one Content-Length header."), true);
    if (scan.transfers > 1) return ErrorResponse(InvalidArgument("More than one Transfer-Encoding header."), true);
    if (scan.transfer) {
        if (scan.length) return ErrorResponse(InvalidArgument("Both Content-Length and Transfer-Encoding given."), true);
        if (!SameName(scan.transfer, "chunked"))
            return ErrorResponse(InvalidArgument("Unsupported Transfer-Encoding: only chunked is accepted."), true);
    }
    if (scan.length) {
        std::string_view v = scan.length;
        std::uint64_t n = 0;
        auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        if (v.empty() || ec != std::errc() || p != v.data() + v.size())
            return ErrorResponse(InvalidArgument("Invalid Content-Length."), true);
        if (n > kMaxDiscardedBody) return ErrorResponse(PayloadTooLarge(), true);
        if (n > kMaxRequestBytes) {
            r.refusedBody = true;  // read and dropped, then refused
            r.answer = ErrorResponse(PayloadTooLarge(), true);
        }
    }
    if (stopping) return ErrorResponse(Unavailable("The server is shutting down."), true);
    return std::nullopt;
}

// A streamed answer: its first part, then what the producer gives as the client reads (chunked).
struct StreamedBody {
    std::string part;
    std::size_t sent = 0;
    bool more = true;
    std::function<bool(std::string&)> next;
};

MHD_Response* StreamResponse(HttpResponse& answer) {
    auto* s = new StreamedBody{std::move(answer.body), 0, true, std::move(answer.stream)};
    MHD_ContentReaderCallback read = [](void* cls, std::uint64_t, char* buf, std::size_t max) -> ssize_t {
        auto& b = *static_cast<StreamedBody*>(cls);
        while (b.sent == b.part.size()) {
            if (!b.more) return MHD_CONTENT_READER_END_OF_STREAM;
            b.part.clear();
            b.sent = 0;
            try {
                b.more = b.next(b.part);
            } catch (...) {
                return MHD_CONTENT_READER_END_WITH_ERROR;  // the producers answer their errors in the stream
            }
        }
        const std::size_t n = std::min(max, b.part.size() - b.sent);
        std::memcpy(buf, b.part.data() + b.sent, n);
        b.sent += n;
        return static_cast<ssize_t>(n);
    };
    MHD_Response* resp = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 64 * 1024, read, s,
                                                           [](void* cls) { delete static_cast<StreamedBody*>(cls); });
    if (!resp) delete s;
    return resp;
}

MHD_Result Server::Impl::Queue(MHD_Connection* c, Request& r, HttpResponse&& answer) {
    MHD_Response* resp = nullptr;
    bool gzip = false;
    if (answer.status != 204 && answer.status != 304 && r.http.method != "HEAD") {
        const std::string* accept = r.http.Header("Accept-Encoding");
        gzip = accept && AcceptsGzip(*accept) && (answer.stream || answer.body.size() >= kMinGzipBytes);
        for (const auto& h : answer.headers) gzip = gzip && !SameName(h.name, "Content-Encoding");
    }
    if (gzip && answer.stream) {
        // The producer's parts compressed as they come: the answer still streams.
        auto z = std::make_shared<GzipStream>();
        std::string first;
        z->Add(answer.body, false, first);
        answer.body = std::move(first);
        answer.stream = [z, next = std::move(answer.stream)](std::string& out) {
            std::string part;
            const bool more = next(part);
            z->Add(part, !more, out);
            return more;
        };
    } else if (gzip) {
        answer.body = GzipWhole(answer.body);
    }
    if (answer.stream) {
        resp = StreamResponse(answer);
        if (!resp) return MHD_NO;
    } else {
        auto* body = new std::string(std::move(answer.body));
        resp = MHD_create_response_from_buffer_with_free_callback_cls(
            body->size(), body->data(), [](void* p) { delete static_cast<std::string*>(p); }, body);
        if (!resp) {
            delete body;
            return MHD_NO;
        }
    }
    MHD_add_response_header(resp, "Content-Type", answer.contentType.c_str());
    if (gzip) {
        MHD_add_response_header(resp, "Content-Encoding", "gzip");
        MHD_add_response_header(resp, "Vary", "Accept-Encoding");
    }
    for (const auto& h : answer.headers) MHD_add_response_header(resp, h.name.c_str(), h.value.c_str());
    OpenConnection* conn = r.conn;
    const bool last = conn && conn->requests >= std::max<std::size_t>(1, options.maxRequestsPerConnection);
    if (answer.close || last || stopping) MHD_add_response_header(resp, "Connection", "close");
    r.status = answer.status;
    MHD_Result rc = MHD_queue_response(c, static_cast<unsigned>(answer.status), resp);
    MHD_destroy_response(resp);
    if (conn) conn->phase = OpenConnection::kServing;
    return rc;
}

MHD_Result Server::Impl::OnRequest(MHD_Connection* c, const char* method, const char* uploadData,
                                   std::size_t* uploadSize, void** cls) {
    auto* r = static_cast<Request*>(*cls);
    if (!r) return MHD_NO;  // the URI callback always sets one
    if (!r->seen) {
        r->seen = true;
        r->start = Clock::now();
        requests.fetch_add(1, std::memory_order_relaxed);
        r->http.method = method;
        if (auto* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT))
            r->conn = static_cast<OpenConnection*>(info->socket_context);
        if (r->conn) {
            ++r->conn->requests;
            r->http.remoteAddress = r->conn->remote;
            r->http.localAddress = r->conn->local;
            r->conn->bodyBytes = 0;
            r->conn->phaseStartMs = NowMs();
            r->conn->phase = OpenConnection::kBody;
        }
        if (auto refusal = CheckHead(c, *r)) return Queue(c, *r, std::move(*refusal));
        return MHD_YES;  // the body (if any) follows
    }
    if (*uploadSize > 0) {
        if (r->refusedBody || r->http.body.size() + *uploadSize > kMaxRequestBytes) {
            if (!r->refusedBody) {
                r->refusedBody = true;
                r->answer = ErrorResponse(PayloadTooLarge(), true);
                r->discarded = r->http.body.size();
                r->http.body = {};
            }
            r->discarded += *uploadSize;
            if (r->discarded > kMaxDiscardedBody) return MHD_NO;  // a chunked flood: close without answer
        } else {
            r->http.body.append(uploadData, *uploadSize);
        }
        if (r->conn) r->conn->bodyBytes += *uploadSize;
        *uploadSize = 0;
        return MHD_YES;
    }
    // The whole request is here (or the worker has answered it).
    if (r->suspended) {
        r->suspended = false;
        suspended.fetch_sub(1);
        return Queue(c, *r, std::move(*r->answer));
    }
    if (r->answer) return Queue(c, *r, std::move(*r->answer));
    if (r->conn) r->conn->phase = OpenConnection::kServing;
    if (!Router::IsQuick(r->http) && workers) {
        {
            // MHD must never stop with a connection suspended: Stop sets `stopping` under this lock and
            // then waits for `suspended` to drain, so nothing is suspended behind its back.
            std::lock_guard lock(stopMutex);
            if (stopping) return Queue(c, *r, ErrorResponse(Unavailable("The server is shutting down."), true));
            r->suspended = true;
            suspended.fetch_add(1);
        }
        MHD_suspend_connection(c);
        workers->Submit([this, c, r] {
            r->answer = router->Handle(r->http);
            MHD_resume_connection(c);
        });
        return MHD_YES;
    }
    return Queue(c, *r, router->Handle(r->http));
}

void Server::Impl::Sweep() {
    std::unique_lock lock(sweepMutex);
    while (!sweepCv.wait_for(lock, std::chrono::milliseconds(250), [&] { return sweepStop; })) {
        const std::int64_t now = NowMs();
        // A kept-alive connection may first idle (MHD closes it after keepAliveTimeoutSeconds of silence);
        // when its next request starts is not visible, so it gets both times.
        const std::int64_t limitMs = 1000LL * std::max(1, options.requestTimeoutSeconds);
        const std::int64_t keptMs = limitMs + 1000LL * std::max(1, options.keepAliveTimeoutSeconds);
        std::lock_guard connLock(connMutex);
        for (OpenConnection* conn : connections) {
            const int phase = conn->phase.load();
            const std::int64_t elapsed = now - conn->phaseStartMs.load();
            bool late = false;
            if (phase == OpenConnection::kHeaders) late = elapsed > (conn->served.load() ? keptMs : limitMs);
            else if (phase == OpenConnection::kBody)
                late = elapsed > limitMs &&
                       static_cast<double>(conn->bodyBytes.load()) < kMinBodyRate * static_cast<double>(elapsed) / 1000.0;
            // MHD sees the end of the stream and closes the connection itself (the fd stays valid until
            // its close notification, which takes connMutex).
            if (late) ::shutdown(conn->fd, SHUT_RDWR);
        }
    }
}

void Server::Impl::LogMhd(const char* fmt, va_list ap) {
    if (!options.logger) return;
    // A flood of refused connections must not become a flood of log lines.
    const std::int64_t now = NowMs();
    if (now - logWindowMs.load() > 1000) {
        logWindowMs = now;
        logLines = 0;
    }
    if (logLines.fetch_add(1) >= 10) return;
    char buf[512];
    std::vsnprintf(buf, sizeof(buf), fmt, ap);
    std::string_view line = buf;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    options.logger->warn("http: {}", line);
}

void Server::Impl::StartDaemon() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned eventThreads =
        options.eventThreads > 0 ? static_cast<unsigned>(options.eventThreads) : std::clamp(cores / 2, 2u, 8u);
    // Each connection is a file descriptor: stay below the process limit, with room for the database.
    rlimit rl{};
    std::size_t wanted = options.maxConnections > 0 ? options.maxConnections : 4096;
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < wanted + 128) {
        std::size_t fit = rl.rlim_cur > 256 ? static_cast<std::size_t>(rl.rlim_cur) - 128 : 128;
        if (options.logger)
            options.logger->warn("at most {} connections: the open-file limit is {}", fit, static_cast<std::size_t>(rl.rlim_cur));
        wanted = fit;
    }
    maxConnections = wanted;
    const std::size_t workerCount = options.threads > 0 ? static_cast<std::size_t>(options.threads) : 64;
    workers = std::make_unique<WorkerPool>(workerCount);

    MHD_set_panic_func(
        [](void* self, const char* file, unsigned line, const char* reason) {
            auto* impl = static_cast<Impl*>(self);
            std::fprintf(stderr, "velquor-docstore: http library failure at %s:%u: %s\n", file ? file : "?", line,
                         reason ? reason : "");
            if (impl->options.logger) {
                impl->options.logger->critical("http library failure at {}:{}: {}", file ? file : "?", line,
                                               reason ? reason : "");
                impl->options.logger->flush();
            }
            std::abort();
        },
        this);
    using Logger = void (*)(void*, const char*, va_list);
    Logger logger = [](void* self, const char* fmt, va_list ap) { static_cast<Impl*>(self)->LogMhd(fmt, ap); };
    using UriLog = void* (*)(void*, const char*, MHD_Connection*);
    UriLog uriLog = [](void*, const char* uri, MHD_Connection*) -> void* {
        auto* r = new Request;
        r->http.target = uri ? uri : "";  // raw: the handler's url is already percent-decoded
        // MHD would next split the query into one record per parameter, kept in the connection's
        // memory pool: a query of 1,500 short parameters (well inside the head's bound) exhausted the
        // pool, and MHD then closed the connection without its 431 ever reaching the client. The
        // service reads the raw target above and never MHD's parameters, so MHD is left an empty
        // query: its copy of the target lies in its own writable read buffer, and it has already
        // noted where the query starts.
        if (uri) {
            if (const char* q = std::strchr(uri, '?')) const_cast<char*>(q)[1] = '\0';
        }
        return r;
    };
    MHD_RequestCompletedCallback completed = [](void* self, MHD_Connection*, void** cls, MHD_RequestTerminationCode) {
        auto* impl = static_cast<Impl*>(self);
        auto* r = static_cast<Request*>(*cls);
        *cls = nullptr;
        if (!r) return;
        // Resumed but never handed back to the handler (the client went away meanwhile).
        if (r->suspended) impl->suspended.fetch_sub(1);
        if (r->conn) {
            r->conn->served = true;
            r->conn->phase = OpenConnection::kHeaders;
            r->conn->phaseStartMs = NowMs();
        }
        if (r->seen && r->status != 0)
            impl->metrics.Record(r->status, std::chrono::duration<double, std::milli>(Clock::now() - r->start).count());
        if (r->seen && impl->options.logger) impl->LogAccess(*r);
        delete r;
    };
    MHD_NotifyConnectionCallback notify = [](void* self, MHD_Connection* c, void** socketContext,
                                             MHD_ConnectionNotificationCode code) {
        auto* impl = static_cast<Impl*>(self);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto* conn = new OpenConnection;
            if (auto* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD)) conn->fd = info->connect_fd;
            if (auto* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
                conn->remote = AddressText(info->client_addr);
            if (conn->fd != MHD_INVALID_SOCKET) {
                sockaddr_storage local{};
                socklen_t len = sizeof(local);
                if (::getsockname(conn->fd, reinterpret_cast<sockaddr*>(&local), &len) == 0)
                    conn->local = AddressText(reinterpret_cast<const sockaddr*>(&local));
            }
            conn->phaseStartMs = NowMs();
            if (conn->fd != MHD_INVALID_SOCKET) {
                int yes = 1;
                setsockopt(conn->fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
            }
            std::lock_guard lock(impl->connMutex);
            impl->connections.insert(conn);
            *socketContext = conn;
        } else if (auto* conn = static_cast<OpenConnection*>(*socketContext)) {
            std::lock_guard lock(impl->connMutex);
            impl->connections.erase(conn);
            delete conn;
            *socketContext = nullptr;
        }
    };
    // The connection limit: the excess is accepted and closed at once rather than left waiting in the
    // backlog, where it would look like a hung server.
    MHD_AcceptPolicyCallback accept = [](void* self, const sockaddr*, socklen_t) -> MHD_Result {
        auto* impl = static_cast<Impl*>(self);
        std::lock_guard lock(impl->connMutex);
        return impl->connections.size() < impl->maxConnections ? MHD_YES : MHD_NO;
    };
    MHD_AccessHandlerCallback handler = [](void* self, MHD_Connection* c, const char*, const char* method,
                                           const char*, const char* data, std::size_t* size, void** cls) {
        return static_cast<Impl*>(self)->OnRequest(c, method, data, size, cls);
    };

    // One event thread is MHD's internal thread without a pool: the option is left out (a pool of 0
    // or 1 draws a warning).
    MHD_OptionItem pool[] = {
        {eventThreads > 1 ? MHD_OPTION_THREAD_POOL_SIZE : MHD_OPTION_END, static_cast<intptr_t>(eventThreads), nullptr},
        {MHD_OPTION_END, 0, nullptr}};
    daemon = MHD_start_daemon(
        MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ITC | MHD_USE_ERROR_LOG, 0, accept, this,
        handler, this,
        // First, so that what MHD says about the options that follow reaches our log too.
        MHD_OPTION_EXTERNAL_LOGGER, logger, this,
        MHD_OPTION_LISTEN_SOCKET, static_cast<MHD_socket>(listenFd),
        MHD_OPTION_ARRAY, pool,
        // MHD splits its own limit between the event threads; the exact bound is the accept policy's.
        MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(maxConnections + 64 * eventThreads),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
        MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(std::max(1, options.keepAliveTimeoutSeconds)),
        MHD_OPTION_URI_LOG_CALLBACK, uriLog, this,
        MHD_OPTION_NOTIFY_COMPLETED, completed, this,
        MHD_OPTION_NOTIFY_CONNECTION, notify, this,
        MHD_OPTION_END);
    if (!daemon) throw std::runtime_error("cannot start the HTTP server on " + options.host + ":" + std::to_string(port));
    sweeper = std::thread([this] { Sweep(); });
}

Server::Server() = default;
Server::~Server() { Stop(); }

int Server::Start(const ServerOptions& options) {
    const int port = Bind(options);
    Serve();
    return port;
}

int Server::Bind(const ServerOptions& options) {
    if (impl_ && impl_->running) throw std::runtime_error("the docstore server is already running");
    if (impl_ && !impl_->served) throw std::runtime_error("the docstore server is already bound");
    if (options.dataPath.empty()) throw std::runtime_error("the docstore server needs a data file");
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    impl->Listen();
    impl_ = std::move(impl);
    return impl_->port;
}

void Server::Serve() {
    if (!impl_ || impl_->listenFd < 0) throw std::runtime_error("the docstore server is not bound");
    if (impl_->running) throw std::runtime_error("the docstore server is already running");
    Impl& impl = *impl_;
    const ServerOptions& options = impl.options;
    try {
        if (options.open) impl.rules = std::make_unique<Rules>(Rules::AllowAll());
        else if (!options.rulesPath.empty()) impl.rules = std::make_unique<Rules>(Rules::Load(options.rulesPath));
        else if (!options.rulesText.empty()) impl.rules = std::make_unique<Rules>(Rules::Parse(options.rulesText));
        else impl.rules = std::make_unique<Rules>(Rules::None());
        impl.store = std::make_unique<Store>(options.dataPath, options.fsync, *impl.rules, options.logger,
                                             options.countCacheBytes,
                                             LoadCompositeIndexes(options.indexesPath, options.indexesText));
        // The identity endpoints are served in --open mode too (clients sign in the same way); the
        // open rules then name no owners, so tokens are never asked for.
        impl.auth = std::make_unique<Auth>(options.authKeyPath.empty() ? options.dataPath + ".key" : options.authKeyPath);
        impl.auth->UseStore(impl.store.get(), options.refreshTokenDays);
        if (options.signUpsPerHour > 0)
            impl.signUps = std::make_unique<RateLimiter>(options.signUpsPerHour / 3600.0, options.signUpsPerHour);
        if (options.collectPerMinute > 0)
            impl.collects = std::make_unique<RateLimiter>(options.collectPerMinute / 60.0, options.collectPerMinute);
        if (!options.writeChecks.empty() && options.logger)
            options.logger->info("{} write checks; programs they run are sandboxed: {}", options.writeChecks.size(),
                                 SandboxReport());
        ServiceHooks hooks;
        hooks.checks = &impl.options.writeChecks;
        hooks.checkLog = &impl.checkLog;
        hooks.stopping = &impl.cancelChecks;
        hooks.signUps = impl.signUps.get();
        hooks.collects = impl.collects.get();
        hooks.collectMaxBodyBytes = options.collectMaxBodyBytes;
        impl.service = std::make_unique<Service>(*impl.store, *impl.rules, impl.auth.get(), options.collectorSecret, hooks);
        if (options.rateLimit > 0)
            impl.limiter = std::make_unique<RateLimiter>(options.rateLimit, std::max(1.0, options.rateBurst));
        if (!options.corsOrigins.empty()) impl.cors = std::make_unique<Cors>(options.corsOrigins);
        impl.router = std::make_unique<Router>(*impl.service, impl.limiter.get(), impl.cors.get());
        impl.bans = std::make_unique<BanList>(*impl.store, *impl.rules);
        impl.service->SetBans(impl.bans.get());
        if (options.console) {
            AdminOptions ao;
            ao.dataPath = options.dataPath;
            ao.staticDir = options.consoleDir.empty() ? DefaultConsoleDir() : options.consoleDir;
            ao.keyPath = options.adminKeyPath.empty() ? options.dataPath + ".admin-key" : options.adminKeyPath;
            ao.hosts = options.consoleHosts;
            ao.indexes = options.consoleIndexes;
            AdminProbes probes;
            probes.connections = [&impl] {
                std::lock_guard lock(impl.connMutex);
                return impl.connections.size();
            };
            impl.admin = std::make_unique<Admin>(std::move(ao), *impl.store, *impl.bans, impl.checkLog, impl.metrics,
                                                 std::move(probes), options.logger);
            impl.router->SetConsole(impl.admin.get());
            if (options.logger) options.logger->info("console: the admin key is in {}", impl.admin->KeyPath());
        }
        if (options.accessLogLinesPerSecond > 0)
            impl.accessLogLimiter =
                std::make_unique<RateLimiter>(options.accessLogLinesPerSecond, 2 * options.accessLogLinesPerSecond);
        impl.StartDaemon();
    } catch (...) {
        // Connections waiting in the backlog are refused with the socket, rather than left hanging.
        // The rest stays (Port() may be read meanwhile on another thread); the server counts as
        // stopped and can be bound again.
        ::close(impl.listenFd);
        impl.listenFd = -1;
        if (impl.workers) impl.workers->Stop();
        if (impl.store) impl.store->Close();
        impl.router.reset();
        impl.admin.reset();
        impl.bans.reset();
        impl.service.reset();
        impl.store.reset();
        impl.served = true;
        throw;
    }
    impl.served = true;
    impl.running = true;
    if (options.logger)
        options.logger->info("velquor-docstore serving on {}:{} (data {})", options.host, impl.port, options.dataPath);
}

void Server::Stop() {
    if (impl_ && !impl_->served) {  // bound, never served: only the socket to close
        ::close(impl_->listenFd);
        impl_.reset();
        return;
    }
    if (!impl_ || !impl_->running.exchange(false)) return;
    Impl& i = *impl_;
    // No new connections; requests that arrive on open ones are answered 503 with a close; requests in
    // flight finish (MHD must not stop while a connection is suspended). Then every idle keep-alive
    // connection is closed at once by the stop.
    // Checks in progress (a program run under limits) give up at once: their writes are answered
    // 503 with a Retry-After, so the stop never waits for them.
    i.cancelChecks = true;
    {
        std::lock_guard lock(i.stopMutex);
        i.stopping = true;
    }
    MHD_socket quiesced = MHD_quiesce_daemon(i.daemon);
    // Every request in flight is answered within the deadline, which is longer than any request
    // may take (the request time-out, a check's limits, a commit); the workers resume their
    // connections as they answer.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                             std::max(1.0, i.options.stopDeadlineSeconds)));
    while (i.suspended.load() > 0 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (i.suspended.load() > 0) {
        // MHD aborts the process when stopped with a connection suspended. A request still running
        // now is stuck for good: the database is left as it is (every acknowledged write is in its
        // WAL, which the next open recovers) rather than the process aborted.
        if (i.options.logger) {
            i.options.logger->critical("stop: {} requests still running after {} s; the server is left as it is",
                                       i.suspended.load(), i.options.stopDeadlineSeconds);
            i.options.logger->flush();
        }
        return;
    }
    MHD_stop_daemon(i.daemon);
    i.daemon = nullptr;
    if (quiesced != MHD_INVALID_SOCKET) ::close(quiesced);
    else ::close(i.listenFd);
    {
        std::lock_guard lock(i.sweepMutex);
        i.sweepStop = true;
    }
    i.sweepCv.notify_all();
    if (i.sweeper.joinable()) i.sweeper.join();
    i.workers->Stop();
    i.admin.reset();  // its read connections, so that closing the store removes the WAL
    i.store->Close();
    if (i.options.logger) {
        if (const std::uint64_t dropped = i.accessLinesDropped.exchange(0))
            i.options.logger->warn("access log: {} lines left out (more than {} a second from one address)", dropped,
                                   i.options.accessLogLinesPerSecond);
        i.options.logger->info("velquor-docstore stopped; the database is closed");
        i.options.logger->flush();
    }
}

bool Server::IsRunning() const { return impl_ && impl_->running; }
int Server::Port() const { return impl_ ? impl_->port : 0; }

std::string DefaultConsoleDir() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    for (const std::filesystem::path& built : {self.parent_path() / "console", self.parent_path().parent_path() / "docstore" / "console"})
        if (std::filesystem::is_regular_file(built / "index.html", ec)) return built.string();
    return (self.parent_path() / ".." / "share" / "velquor" / "console").lexically_normal().string();
}

std::string Server::AdminKeyPath() const { return impl_ && impl_->admin ? impl_->admin->KeyPath() : std::string(); }

std::vector<WriteCheckRecord> Server::RecentChecks() const {
    if (!impl_) return {};
    return impl_->checkLog.Recent();
}

ServerStats Server::Stats() const {
    if (!impl_ || !impl_->store) return {};
    StoreStats s = impl_->store->Stats();
    const CountCacheStats c = impl_->store->Counts().Stats();
    return {impl_->requests.load(), s.writes, s.commits, static_cast<std::uint64_t>(s.walPeakPages), c.structures, c.bytes,
            c.builds};
}

}  // namespace vq::docstore
