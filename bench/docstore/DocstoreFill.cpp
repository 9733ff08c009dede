// Writes exactly COUNT board entries (the game's body form) into a collection of a running docstore,
// over THREADS keep-alive connections, and reports the rate. It signs in first, as the game does: an
// anonymous sign-up, then a claim of each device whose entry it writes (devices/{id}), then the
// writes with the token; under the built-in rules nothing else is admitted.
//   docstore_fill PORT PROJECT COLLECTION COUNT [THREADS] [options]
//     --prefix P     ids are P%07d (default "u")
//     --claim-only   claim the COUNT devices, write no entries (for patch.lua); prints TOKEN <token>
//     --open         no sign-in (a server started with --open)
//     --batch N      N writes per :commit request instead of one PATCH each
// Exits 1 when any request was not answered 200.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string JsonMember(const std::string& body, const std::string& name) {
    const std::string key = "\"" + name + "\"";
    auto k = body.find(key);
    if (k == std::string::npos) return {};
    auto q1 = body.find('"', body.find(':', k) + 1);
    auto q2 = body.find('"', q1 + 1);
    return body.substr(q1 + 1, q2 - q1 - 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s PORT PROJECT COLLECTION COUNT [THREADS] [--prefix P] [--claim-only] [--open] [--batch N]\n", argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::string project = argv[2];
    const std::string root = "/v1/projects/" + project + "/databases/(default)/documents";
    const std::string base = root + "/" + argv[3] + "/";
    const long count = std::atol(argv[4]);
    int threads = 32;
    std::string prefix = "u";
    bool claimOnly = false, open = false;
    long batch = 0;
    for (int i = 5; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--prefix") && i + 1 < argc) prefix = argv[++i];
        else if (!std::strcmp(argv[i], "--claim-only")) claimOnly = true;
        else if (!std::strcmp(argv[i], "--open")) open = true;
        else if (!std::strcmp(argv[i], "--batch") && i + 1 < argc) batch = std::atol(argv[++i]);
        else if (i == 5) threads = std::atoi(argv[i]);
        else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    httplib::Headers auth;
    std::string uid;
    if (!open) {
        httplib::Client c("127.0.0.1", port);
        auto r = c.Post("/v1/accounts:signUp", R"({"returnSecureToken":true})", "application/json");
        if (!r || r->status != 200) {
            std::fprintf(stderr, "sign-up failed (%d)\n", r ? r->status : 0);
            return 1;
        }
        auth = {{"Authorization", "Bearer " + JsonMember(r->body, "idToken")}};
        uid = JsonMember(r->body, "localId");
        std::printf("TOKEN %s\n", JsonMember(r->body, "idToken").c_str());
    }
    auto idOf = [&](long i) {
        char id[64];
        std::snprintf(id, sizeof(id), "%s%07ld", prefix.c_str(), i);
        return std::string(id);
    };
    auto entry = [&](long i) {
        return "{\"collectibleCount\":{\"integerValue\":" + std::to_string(i % 997) + "},\"highScore\":{\"integerValue\":" +
               std::to_string((i * 7919) % 1000003) + "},\"timestamp\":{\"stringValue\":\"2025-06-15 10:20:30\"}}";
    };
    std::atomic<long> failed{0};
    auto run = [&](const char* what, auto&& one) {
        std::atomic<long> next{0};
        const long step = batch > 0 ? batch : 1;
        auto t0 = std::chrono::steady_clock::now();
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&] {
                httplib::Client c("127.0.0.1", port);
                c.set_keep_alive(true);
                c.set_tcp_nodelay(true);
                c.set_url_encode(false);
                c.set_read_timeout(60, 0);
                for (long i = next.fetch_add(step); i < count; i = next.fetch_add(step)) one(c, i, std::min(count, i + step));
            });
        for (auto& w : workers) w.join();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("%s documents=%ld failed=%ld seconds=%.2f rate=%.0f\n", what, count, failed.load(), s, count / s);
    };
    auto check = [&](const httplib::Result& r) {
        if (!r || r->status != 200) ++failed;
    };
    if (!open) {
        run("CLAIM", [&](httplib::Client& c, long from, long to) {
            for (long i = from; i < to; ++i)
                check(c.Patch(root + "/devices/" + idOf(i) + "?currentDocument.exists=false", auth,
                              "{\"fields\":{\"owner\":{\"stringValue\":\"" + uid + "\"}}}", "application/json"));
        });
    }
    if (!claimOnly) {
        const std::string db = "projects/" + project + "/databases/(default)/documents/" + argv[3] + "/";
        run("FILL", [&](httplib::Client& c, long from, long to) {
            if (batch == 0) {
                check(c.Patch(base + idOf(from), auth, "{\"fields\":" + entry(from) + "}", "application/json"));
                return;
            }
            std::string body = "{\"writes\":[";
            for (long i = from; i < to; ++i) {
                if (i > from) body += ',';
                body += "{\"update\":{\"name\":\"" + db + idOf(i) + "\",\"fields\":" + entry(i) + "}}";
            }
            body += "]}";
            check(c.Post(root + ":commit", auth, body, "application/json"));
        });
    }
    return failed == 0 ? 0 : 1;
}
