// Writes exactly COUNT board entries (the game's body form) into a collection of a running docstore,
// over THREADS keep-alive connections, and reports the rate. Used by run.sh to build collections of a
// known size (10,000 for the list timing, 100,000 for the memory figure).
//   docstore_fill PORT PROJECT COLLECTION COUNT [THREADS]
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s PORT PROJECT COLLECTION COUNT [THREADS]\n", argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::string base = std::string("/v1/projects/") + argv[2] + "/databases/(default)/documents/" + argv[3] + "/";
    const long count = std::atol(argv[4]);
    const int threads = argc > 5 ? std::atoi(argv[5]) : 32;
    std::atomic<long> next{0}, failed{0};
    auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            httplib::Client c("127.0.0.1", port);
            c.set_keep_alive(true);
            c.set_tcp_nodelay(true);
            c.set_url_encode(false);
            for (long i = next++; i < count; i = next++) {
                char id[32];
                std::snprintf(id, sizeof(id), "u%07ld", i);
                std::string body = "{\"fields\":{\"collectibleCount\":{\"integerValue\":" + std::to_string(i % 997) +
                                   "},\"highScore\":{\"integerValue\":" + std::to_string(i % 5003) +
                                   "},\"timestamp\":{\"stringValue\":\"2025-06-15 10:20:30\"}}}";
                auto r = c.Patch(base + id, body, "application/json");
                if (!r || r->status != 200) ++failed;
            }
        });
    for (auto& w : workers) w.join();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("FILL documents=%ld failed=%ld seconds=%.2f rate=%.0f\n", count, failed.load(), s, count / s);
    return failed == 0 ? 0 : 1;
}
