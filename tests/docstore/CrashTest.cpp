// Crash test: a load of writes against the velquor-docstore program, the program killed with SIGKILL in
// the middle of it, restarted on the same file: every write that was acknowledged is there and the
// file passes SQLite's integrity check.
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef VQ_DOCSTORE_EXE
#error "VQ_DOCSTORE_EXE must name the velquor-docstore program"
#endif

namespace {

const std::string kBase = "/v1/projects/crash/databases/(default)/documents/";

struct Process {
    pid_t pid = -1;
    int port = 0;
};

// Starts the program on an ephemeral port and reads the port from its first line.
Process Launch(const std::string& data) {
    int out[2];
    if (pipe(out) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(VQ_DOCSTORE_EXE, VQ_DOCSTORE_EXE, "--port", "0", "--open", "--rate-limit", "0", "--data", data.c_str(),
              "--log", (data + ".log").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(out[0]);
    Process p{pid, 0};
    auto colon = line.rfind(':');
    if (colon != std::string::npos) p.port = std::atoi(line.c_str() + colon + 1);
    return p;
}

std::string IntegrityCheck(const std::string& path) {
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK) {
            result.clear();
            while (sqlite3_step(st) == SQLITE_ROW) result += reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return result;
}

}  // namespace

TEST(DocstoreCrash, AcknowledgedWritesSurviveSigkill) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "docstore-crash-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(tmpl.data()));
    const std::filesystem::path dir = tmpl;
    const std::string data = (dir / "crash.db").string();

    // value acknowledged last, per document; for the shared counters a later value may also be there
    std::map<std::string, long> acked;
    std::mutex m;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Process p = Launch(data);
        ASSERT_GT(p.port, 0) << "the program did not start";
        std::atomic<bool> dead{false};
        std::vector<std::thread> writers;
        for (int t = 0; t < 16; ++t)
            writers.emplace_back([&, t] {
                httplib::Client c("127.0.0.1", p.port);
                c.set_keep_alive(true);
                c.set_tcp_nodelay(true);
                c.set_read_timeout(5, 0);
                for (long i = 0; i < 1000000 && !dead; ++i) {
                    // Alternately a document of its own and the thread's counter document.
                    std::string id = i % 2 ? "r" + std::to_string(round) + "t" + std::to_string(t) + "-" + std::to_string(i)
                                           : "counter" + std::to_string(t);
                    std::string body = R"({"fields":{"v":{"integerValue":")" + std::to_string(i + round * 1000000) + R"("}}})";
                    auto r = c.Patch(kBase + "c/" + id, body, "application/json");
                    if (!r) break;  // the server is gone
                    if (r->status != 200) continue;
                    std::lock_guard lock(m);
                    acked[id] = i + round * 1000000;
                }
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(400 + round * 200));
        kill(p.pid, SIGKILL);
        dead = true;
        for (auto& w : writers) w.join();
        int status = 0;
        waitpid(p.pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(IntegrityCheck(data), "ok");
    }
    ASSERT_GT(acked.size(), 100u) << "too few writes happened before the kill to test anything";

    Process p = Launch(data);
    ASSERT_GT(p.port, 0);
    httplib::Client c("127.0.0.1", p.port);
    auto list = c.Get(kBase + "c");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->status, 200) << list->body;
    std::map<std::string, long> stored;
    const auto answer = nlohmann::json::parse(list->body);
    for (const auto& d : answer["documents"]) {
        std::string n = d["name"];
        stored[n.substr(n.rfind('/') + 1)] = std::stol(d["fields"]["v"]["integerValue"].get<std::string>());
    }
    std::size_t missing = 0;
    for (const auto& [id, v] : acked) {
        auto it = stored.find(id);
        if (it == stored.end()) {
            ++missing;
            ADD_FAILURE() << "acknowledged write lost: " << id;
            continue;
        }
        if (id.rfind("counter", 0) == 0) EXPECT_GE(it->second, v) << id;  // a later write may have landed
        else EXPECT_EQ(it->second, v) << id;
    }
    EXPECT_EQ(missing, 0u);
    std::printf("crash test: %zu acknowledged writes checked, %zu documents stored\n", acked.size(), stored.size());
    kill(p.pid, SIGTERM);
    int status = 0;
    waitpid(p.pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(IntegrityCheck(data), "ok");
    if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
    else std::printf("kept %s\n", dir.c_str());
}
