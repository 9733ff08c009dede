// Times the query methods against a running docstore holding a board filled by docstore_fill
// (collectibleCount = i % 997, highScore = i * 7919 % 1000003): N requests of one kind, one at a time,
// client-side latency; query.sh reads the server's own time of each from its access log.
//   docstore_query PORT PROJECT COLLECTION MODE N
//   MODE: top        orderBy(highScore desc) limit 100
//         board      the game's top rows: orderBy(collectibleCount desc, highScore desc, __name__) limit 100, with
//                    a select of the two numbers
//         count      count(where highScore > x), x spread over the values
//         count-top  count(where highScore > x), x in the top 1 %
//         rank       the rank of an entry as the game asks it: count(collectibleCount > c) + count(collectibleCount
//                    == c and (highScore > h or (highScore == h and __name__ < n))), entry i = u%07d of docstore_fill
//         total      the board's total: count of the collection
//         all        the whole collection in one streamed answer (N times), counting the documents read
//         commit     a 500-write commit of new documents (durable)
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s PORT PROJECT COLLECTION MODE N\n", argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::string project = argv[2], collection = argv[3], mode = argv[4];
    const int n = std::atoi(argv[5]);
    const std::string root = "/v1/projects/" + project + "/databases/(default)/documents";
    std::string parent = root, collectionId = collection;
    if (auto slash = collection.rfind('/'); slash != std::string::npos) {
        parent = root + "/" + collection.substr(0, slash);
        collectionId = collection.substr(slash + 1);
    }
    httplib::Client c("127.0.0.1", port);
    c.set_keep_alive(true);
    c.set_tcp_nodelay(true);  // else the body waits for the headers' ACK: 40 ms a request
    c.set_url_encode(false);
    c.set_read_timeout(600, 0);
    std::mt19937_64 rng(42);
    auto from = "{\"from\":[{\"collectionId\":\"" + collectionId + "\"}]";
    auto gt = [](const char* field, long long v) {
        return "{\"fieldFilter\":{\"field\":{\"fieldPath\":\"" + std::string(field) +
               "\"},\"op\":\"GREATER_THAN\",\"value\":{\"integerValue\":\"" + std::to_string(v) + "\"}}}";
    };
    auto eq = [](const char* field, long long v) {
        return "{\"fieldFilter\":{\"field\":{\"fieldPath\":\"" + std::string(field) +
               "\"},\"op\":\"EQUAL\",\"value\":{\"integerValue\":\"" + std::to_string(v) + "\"}}}";
    };
    auto count = [&](const std::string& where) {
        return "{\"structuredAggregationQuery\":{\"structuredQuery\":" + from + ",\"where\":" + where +
               "},\"aggregations\":[{\"alias\":\"n\",\"count\":{}}]}}";
    };
    std::vector<double> ms;
    long failed = 0;
    std::size_t bytes = 0;
    long commitSeq = 0;
    for (int i = 0; i < n; ++i) {
        std::vector<std::pair<std::string, std::string>> calls;  // path, body
        if (mode == "top") {
            calls.push_back({parent + ":runQuery", "{\"structuredQuery\":" + from +
                                                       ",\"orderBy\":[{\"field\":{\"fieldPath\":\"highScore\"},\"direction\":\"DESCENDING\"}],\"limit\":100}}"});
        } else if (mode == "board") {
            calls.push_back({parent + ":runQuery",
                             "{\"structuredQuery\":" + from +
                                 ",\"orderBy\":[{\"field\":{\"fieldPath\":\"collectibleCount\"},\"direction\":\"DESCENDING\"},"
                                 "{\"field\":{\"fieldPath\":\"highScore\"},\"direction\":\"DESCENDING\"},"
                                 "{\"field\":{\"fieldPath\":\"__name__\"},\"direction\":\"ASCENDING\"}],"
                                 "\"select\":{\"fields\":[{\"fieldPath\":\"collectibleCount\"},{\"fieldPath\":\"highScore\"}]},"
                                 "\"limit\":100}}"});
        } else if (mode == "count" || mode == "count-top") {
            const long long x = mode == "count" ? static_cast<long long>(rng() % 1000003) : 990000 + static_cast<long long>(rng() % 10003);
            calls.push_back({parent + ":runAggregationQuery", count(gt("highScore", x))});
        } else if (mode == "rank") {
            // An entry of the fill (its id u%07d, its numbers as docstore_fill makes them).
            const long long i = static_cast<long long>(rng() % 1000000);
            const long long cc = i % 997, hs = (i * 7919) % 1000003;
            char id[32];
            std::snprintf(id, sizeof id, "u%07lld", i);
            const std::string name = "projects/" + project + "/databases/(default)/documents/" + collection + "/" + id;
            calls.push_back({parent + ":runAggregationQuery", count(gt("collectibleCount", cc))});
            calls.push_back({parent + ":runAggregationQuery",
                             count("{\"compositeFilter\":{\"op\":\"AND\",\"filters\":[" + eq("collectibleCount", cc) +
                                   ",{\"compositeFilter\":{\"op\":\"OR\",\"filters\":[" + gt("highScore", hs) +
                                   ",{\"compositeFilter\":{\"op\":\"AND\",\"filters\":[" + eq("highScore", hs) +
                                   ",{\"fieldFilter\":{\"field\":{\"fieldPath\":\"__name__\"},\"op\":\"LESS_THAN\","
                                   "\"value\":{\"referenceValue\":\"" + name + "\"}}}]}}]}}]}}")});
        } else if (mode == "total") {
            calls.push_back({parent + ":runAggregationQuery", "{\"structuredAggregationQuery\":{\"structuredQuery\":" + from +
                                                              "},\"aggregations\":[{\"alias\":\"n\",\"count\":{}}]}}"});
        } else if (mode == "all") {
            calls.push_back({parent + ":runQuery", "{\"structuredQuery\":" + from + "}}"});
        } else if (mode == "commit") {
            std::string body = "{\"writes\":[";
            for (int w = 0; w < 500; ++w, ++commitSeq) {
                if (w) body += ',';
                body += "{\"update\":{\"name\":\"projects/" + project + "/databases/(default)/documents/benchCommits/c" +
                        std::to_string(commitSeq) + "\",\"fields\":{\"collectibleCount\":{\"integerValue\":\"" +
                        std::to_string(commitSeq % 997) + "\"},\"highScore\":{\"integerValue\":\"" + std::to_string(commitSeq) +
                        "\"},\"timestamp\":{\"stringValue\":\"2025-06-15 10:20:30\"}}}}";
            }
            body += "]}";
            calls.push_back({root + ":commit", body});
        } else {
            std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
            return 2;
        }
        const auto t0 = std::chrono::steady_clock::now();
        for (const auto& [path, body] : calls) {
            if (mode == "all") {
                // Read and drop: the client holds nothing, so only the server's memory is measured.
                std::size_t got = 0;
                httplib::Request req;
                req.method = "POST";
                req.path = path;
                req.body = body;
                req.set_header("Content-Type", "application/json");
                req.content_receiver = [&](const char*, std::size_t len, std::uint64_t, std::uint64_t) {
                    got += len;
                    return true;
                };
                auto r = c.send(req);
                if (!r || r->status != 200) ++failed;
                bytes = got;
                continue;
            }
            auto r = c.Post(path, body, "application/json");
            if (!r || r->status != 200) {
                ++failed;
                if (r && failed < 3) std::fprintf(stderr, "%d %s\n", r->status, r->body.substr(0, 300).c_str());
            }
        }
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    auto pct = [&](double p) { return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, static_cast<std::size_t>(p * ms.size()))]; };
    std::printf("QUERY mode=%s requests=%d failed=%ld client_p50_ms=%.3f client_p99_ms=%.3f client_max_ms=%.3f%s\n", mode.c_str(), n,
                failed, pct(0.5), pct(0.99), ms.empty() ? 0.0 : ms.back(),
                mode == "all" ? (" answer_mib=" + std::to_string(bytes >> 20)).c_str() : "");
    return failed == 0 ? 0 : 1;
}
