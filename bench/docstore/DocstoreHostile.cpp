// Hostile load against a running velquor-docstore on loopback, bounded in count and time. Modes:
//   slow   PORT PID SLOW SECONDS WRITERS  SLOW connections sending headers at one byte a second while
//                                          WRITERS normal clients PATCH; /healthz probed 20 times a second
//   quiet  PORT PID SECONDS WRITERS       the same normal clients with nothing else (the baseline)
//   headers PORT PID CONNS MIB            CONNS connections each sending MIB MiB of small headers
//   writers PORT PID WRITERS SECONDS WAL  WRITERS concurrent writers for SECONDS, then every acknowledged
//                                          write checked; WAL: the server's WAL file, sampled for its peak
// PID is the server's (its memory is read from /proc). Prints one RESULT line of key=value pairs.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
int gPort = 0;

int Connect(bool nonBlocking = false) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(gPort));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        close(fd);
        return -1;
    }
    if (nonBlocking) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// A minimal keep-alive HTTP/1.1 client: one request at a time, answers framed by Content-Length.
class Client {
public:
    ~Client() {
        if (fd_ >= 0) close(fd_);
    }
    // Status, or 0 when the connection failed (it is reopened on the next call).
    int Send(const std::string& method, const std::string& path, const std::string& body, std::string* answer = nullptr) {
        if (fd_ < 0 && (fd_ = Connect()) < 0) return 0;
        std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        if (!body.empty() || method == "PATCH")
            req += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        req += "\r\n" + body;
        if (!SendAll(req)) return Fail();
        buf_.clear();
        std::size_t head = std::string::npos;
        char tmp[16384];
        while ((head = buf_.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = recv(fd_, tmp, sizeof(tmp), 0);
            if (n <= 0) return Fail();
            buf_.append(tmp, static_cast<std::size_t>(n));
        }
        int status = std::atoi(buf_.c_str() + 9);
        std::size_t length = 0;
        auto cl = buf_.find("Content-Length: ");
        if (cl != std::string::npos && cl < head) length = std::strtoul(buf_.c_str() + cl + 16, nullptr, 10);
        bool closing = buf_.find("Connection: close") < head;
        while (buf_.size() < head + 4 + length) {
            ssize_t n = recv(fd_, tmp, sizeof(tmp), 0);
            if (n <= 0) return Fail();
            buf_.append(tmp, static_cast<std::size_t>(n));
        }
        if (answer) *answer = buf_.substr(head + 4, length);
        if (closing) {
            close(fd_);
            fd_ = -1;
        }
        return status;
    }

private:
    bool SendAll(const std::string& s) {
        std::size_t sent = 0;
        while (sent < s.size()) {
            ssize_t n = send(fd_, s.data() + sent, s.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    int Fail() {
        close(fd_);
        fd_ = -1;
        return 0;
    }
    int fd_ = -1;
    std::string buf_;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p / 100.0 * static_cast<double>(v.size())))];
}

long RssKiB(int pid, const char* key = "VmRSS:") {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string k;
    long v = 0;
    while (in >> k) {
        if (k == key) {
            in >> v;
            return v;
        }
        in.ignore(1 << 12, '\n');
    }
    return -1;
}

const std::string kDocs = "/v1/projects/bench/databases/(default)/documents/";

std::string Entry(long n) {
    return R"({"fields":{"collectibleCount":{"integerValue":)" + std::to_string(n) + R"(},"highScore":{"integerValue":)" +
           std::to_string(n * 3) + R"(},"timestamp":{"stringValue":"2025-06-15 10:20:30"}}})";
}

// /healthz on its own connection, 20 times a second, until `stop`.
struct Prober {
    std::vector<double> ms;
    int failures = 0;
    std::thread t;
    void Start(std::atomic<bool>& stop) {
        t = std::thread([this, &stop] {
            while (!stop) {
                Client c;
                auto t0 = Clock::now();
                int s = c.Send("GET", "/healthz", "");
                double d = Ms(Clock::now() - t0);
                if (s != 200) ++failures;
                ms.push_back(d);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
};

// WRITERS clients PATCHing board entries in a loop until `stop`; returns requests answered 200.
struct Writers {
    std::atomic<long> ok{0}, errors{0};
    std::vector<std::thread> threads;
    void Start(int n, std::atomic<bool>& stop) {
        for (int i = 0; i < n; ++i)
            threads.emplace_back([this, i, &stop] {
                Client c;
                for (long k = 0; !stop; ++k) {
                    int s = c.Send("PATCH", kDocs + "leaderboardData/n" + std::to_string(i) + "-" + std::to_string(k % 500), Entry(k));
                    (s == 200 ? ok : errors)++;
                }
            });
    }
    void Join() {
        for (auto& t : threads) t.join();
    }
};

int Normal(int pid, int slow, int seconds, int writers) {
    std::vector<int> fds;
    for (int i = 0; i < slow; ++i) {
        int fd = Connect(true);
        if (fd >= 0) fds.push_back(fd);
    }
    std::atomic<bool> stop{false};
    Prober probe;
    Writers w;
    const long rssBefore = RssKiB(pid);
    probe.Start(stop);
    w.Start(writers, stop);
    const std::string line = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(4096, 's');
    auto t0 = Clock::now();
    long rssPeak = rssBefore;
    int alive = 0;
    long reconnects = 0;
    for (int s = 0; Clock::now() - t0 < std::chrono::seconds(seconds); ++s) {
        alive = 0;
        char c = line[static_cast<std::size_t>(s) % line.size()];
        // A connection the server cut off is opened again at once, as an attacker would.
        for (int& fd : fds) {
            if (send(fd, &c, 1, MSG_NOSIGNAL) == 1) {
                ++alive;
                continue;
            }
            close(fd);
            fd = Connect(true);
            ++reconnects;
            if (fd >= 0 && send(fd, line.data(), 1, MSG_NOSIGNAL) == 1) ++alive;
        }
        rssPeak = std::max(rssPeak, RssKiB(pid));
        std::this_thread::sleep_until(t0 + std::chrono::seconds(s + 1));
    }
    const double took = std::chrono::duration<double>(Clock::now() - t0).count();
    stop = true;
    w.Join();
    probe.t.join();
    for (int fd : fds)
        if (fd >= 0) close(fd);
    std::printf("RESULT slow_connections=%zu open_at_end=%d reconnects=%ld seconds=%.1f writers=%d writes_per_s=%.0f write_errors=%ld "
                "healthz_probes=%zu healthz_failures=%d healthz_p50_ms=%.2f healthz_p99_ms=%.2f healthz_max_ms=%.2f "
                "rss_before_mib=%.1f rss_peak_mib=%.1f\n",
                fds.size(), alive, reconnects, took, writers, static_cast<double>(w.ok) / took, w.errors.load(), probe.ms.size(),
                probe.failures, Percentile(probe.ms, 50), Percentile(probe.ms, 99), Percentile(probe.ms, 100),
                rssBefore / 1024.0, rssPeak / 1024.0);
    return 0;
}

int Headers(int pid, int conns, int mib) {
    const long before = RssKiB(pid);
    std::atomic<long> peak{before};
    std::atomic<bool> done{false};
    std::thread sampler([&] {
        while (!done) {
            long r = RssKiB(pid);
            if (r > peak) peak = r;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    std::atomic<int> refused431{0}, closedEarly{0};
    std::atomic<long> sentTotal{0};
    std::vector<std::thread> threads;
    auto t0 = Clock::now();
    for (int i = 0; i < conns; ++i)
        threads.emplace_back([&] {
            int fd = Connect();
            if (fd < 0) return;
            std::string block = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n";
            while (block.size() < 64 * 1024) block += "X-Flood: 0123456789abcdef\r\n";
            const std::size_t limit = static_cast<std::size_t>(mib) << 20;
            std::size_t sent = 0;
            while (sent < limit) {
                ssize_t n = send(fd, block.data(), block.size(), MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            sentTotal += static_cast<long>(sent);
            if (sent < limit) ++closedEarly;
            char buf[4096];
            ssize_t n = recv(fd, buf, sizeof(buf) - 1, 0);
            if (n > 12 && std::strncmp(buf, "HTTP/1.1 431", 12) == 0) ++refused431;
            close(fd);
        });
    for (auto& t : threads) t.join();
    const double took = Ms(Clock::now() - t0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    done = true;
    sampler.join();
    Client c;
    int health = c.Send("GET", "/healthz", "");
    std::printf("RESULT connections=%d mib_each=%d answered_431=%d cut_off_before_all_was_sent=%d bytes_sent_mib=%.1f ms=%.0f "
                "rss_before_mib=%.1f rss_peak_mib=%.1f rss_growth_mib=%.1f rss_after_mib=%.1f healthz_after=%d\n",
                conns, mib, refused431.load(), closedEarly.load(), sentTotal / 1048576.0, took, before / 1024.0,
                peak / 1024.0, (peak - before) / 1024.0, RssKiB(pid) / 1024.0, health);
    return 0;
}

int WritersRun(int pid, int writers, int seconds, const std::string& wal) {
    std::atomic<bool> stop{false};
    std::atomic<long> walPeak{0};
    std::thread walSampler([&] {
        while (!stop) {
            struct stat st{};
            if (stat(wal.c_str(), &st) == 0 && st.st_size > walPeak) walPeak = st.st_size;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    Prober probe;
    probe.Start(stop);
    std::vector<long> lastAck(static_cast<std::size_t>(writers), -1);
    std::vector<std::vector<double>> lat(static_cast<std::size_t>(writers));
    std::atomic<long> errors{0}, ok{0};
    std::vector<std::thread> threads;
    auto t0 = Clock::now();
    for (int i = 0; i < writers; ++i)
        threads.emplace_back([&, i] {
            Client c;
            for (long k = 0; !stop; ++k) {
                auto r0 = Clock::now();
                int s = c.Send("PATCH", kDocs + "leaderboardData/w" + std::to_string(i), Entry(k));
                lat[static_cast<std::size_t>(i)].push_back(Ms(Clock::now() - r0));
                if (s == 200) {
                    lastAck[static_cast<std::size_t>(i)] = k;
                    ++ok;
                } else {
                    ++errors;
                }
            }
        });
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (auto& t : threads) t.join();
    const double took = std::chrono::duration<double>(Clock::now() - t0).count();
    probe.t.join();
    walSampler.join();
    // Every writer's last acknowledged value must be the stored one.
    long lost = 0;
    Client check;
    for (int i = 0; i < writers; ++i) {
        if (lastAck[static_cast<std::size_t>(i)] < 0) continue;
        std::string body;
        int s = check.Send("GET", kDocs + "leaderboardData/w" + std::to_string(i), "", &body);
        std::string want = "\"integerValue\": \"" + std::to_string(lastAck[static_cast<std::size_t>(i)]) + "\"";
        if (s != 200 || body.find(want) == std::string::npos) ++lost;
    }
    std::vector<double> all;
    for (auto& v : lat) all.insert(all.end(), v.begin(), v.end());
    std::printf("RESULT writers=%d seconds=%.1f acknowledged=%ld writes_per_s=%.0f errors=%ld lost=%ld p50_ms=%.2f p99_ms=%.2f "
                "slowest_ms=%.1f healthz_probes=%zu healthz_failures=%d healthz_p99_ms=%.2f healthz_max_ms=%.2f wal_peak_mib=%.1f "
                "rss_peak_mib=%.1f\n",
                writers, took, ok.load(), static_cast<double>(ok) / took, errors.load(), lost, Percentile(all, 50),
                Percentile(all, 99), Percentile(all, 100), probe.ms.size(), probe.failures, Percentile(probe.ms, 99),
                Percentile(probe.ms, 100), walPeak / 1048576.0, RssKiB(pid, "VmHWM:") / 1024.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: docstore_hostile slow|quiet|headers|writers PORT PID ...\n");
        return 2;
    }
    std::string mode = argv[1];
    gPort = std::atoi(argv[2]);
    int pid = std::atoi(argv[3]);
    auto arg = [&](int i, int def) { return argc > i ? std::atoi(argv[i]) : def; };
    if (mode == "slow") return Normal(pid, arg(4, 2000), arg(5, 20), arg(6, 32));
    if (mode == "quiet") return Normal(pid, 0, arg(4, 20), arg(5, 32));
    if (mode == "headers") return Headers(pid, arg(4, 100), arg(5, 32));
    if (mode == "writers") return WritersRun(pid, arg(4, 1000), arg(5, 60), argc > 6 ? argv[6] : "");
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
}
