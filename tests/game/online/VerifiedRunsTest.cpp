// Verified scores end to end: velquor-docstore in-process with run verification on, the real game
// as its verifier (a run played headless by the real binary), and a stand-in verifier that hangs,
// spins, crashes or reports what it can reach. Then the game's own client: its best run goes up
// before its board entries, and not at all to a service that does not verify.
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/game/GameTestSupport.h"
#include "game/online/VelquorLeaderboard.h"
#include "game/online/LeaderboardWire.h"
#include "app/server/GameServerSetup.h"
#include "docstore/Sandbox.h"
#include "docstore/Server.h"
#include "platform/core/Log.h"
#include "platform/device/Device.h"
#include "platform/net/HttpRequest.h"
#include "platform/net/NetModule.h"
#include "platform/replay/ReplayFile.h"
#include "platform/services/OnlineServices.h"
#include "platform/ui/Ui.h"
#include "tests/support/VelquorProcess.h"

using namespace gametest;
namespace fs = std::filesystem;

namespace {

constexpr const char* kDocs = "/v1/projects/p/databases/(default)/documents/";

std::string Bytes(const fs::path& p) { return vqtest::ReadFile(p); }

// A run of the real game, played headless by a script until the ship meets something: its record.
std::string PlayHonestRun() {
    static const std::string record = [] {
        fs::path dir = fs::temp_directory_path() / ("vq_verified_run_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "out");
        vqtest::WriteFile(dir / "play.qa", vqtest::PlayUntilHitScript());
        std::string cmd = "cd '" + dir.string() + "' && '" VELQUOR_BIN
                          "' --headless --data-dir data --script play.qa --output-dir out > console.txt 2>&1";
        int rc = std::system(cmd.c_str());
        std::string bytes = WIFEXITED(rc) && WEXITSTATUS(rc) == 0 ? Bytes(dir / "data" / "replays" / "best.vqr") : "";
        fs::remove_all(dir);
        return bytes;
    }();
    return record;
}

struct Answer {
    int status = 0;
    std::string body;
};

// A client of the server with its own account and claimed device.
class Player {
public:
    Player(int port, std::string device) : port_(port), device_(std::move(device)) {
        httplib::Client c("127.0.0.1", port_);
        auto r = c.Post("/v1/accounts:signUp", R"({"returnSecureToken":true})", "application/json");
        auto j = nlohmann::json::parse(r ? r->body : "", nullptr, false);
        if (j.is_object() && j.contains("idToken")) {
            bearer_ = "Bearer " + j["idToken"].get<std::string>();
            Patch("devices/" + device_ + "?currentDocument.exists=false",
                  R"({"fields":{"owner":{"stringValue":")" + j["localId"].get<std::string>() + R"("}}})");
        }
    }
    Answer Patch(const std::string& path, const std::string& body, bool withToken = true) const {
        httplib::Client c("127.0.0.1", port_);
        c.set_url_encode(false);
        c.set_read_timeout(60);
        httplib::Headers h;
        if (withToken) h.emplace("Authorization", bearer_);
        auto r = c.Patch(std::string(kDocs) + path, h, body, "application/json");
        return r ? Answer{r->status, r->body} : Answer{};
    }
    Answer Upload(const std::string& record, bool withToken = true) const {
        return Patch(lbwire::RunDocumentPath(device_, record), lbwire::RunUploadBody(record), withToken);
    }
    Answer Board(int highScore) const {
        return Patch("leaderboardData/" + device_, lbwire::EntryBody(10, highScore, "2027-01-01 00:00:00"));
    }
    const std::string& device() const { return device_; }

private:
    int port_;
    std::string device_;
    std::string bearer_;
};

Answer Get(int port, const std::string& path) {
    httplib::Client c("127.0.0.1", port);
    c.set_url_encode(false);
    auto r = c.Get(std::string(kDocs) + path);
    return r ? Answer{r->status, r->body} : Answer{};
}

bool Healthy(int port) {
    httplib::Client c("127.0.0.1", port);
    auto r = c.Get("/healthz");
    return r && r->status == 200;
}

class VerifiedRuns : public World {
protected:
    int StartServer(const std::string& verifier, double cpu = 20, double wall = 60, std::uint64_t memory = 0,
                    int perDevicePerHour = 1000) {
        vq::docstore::ServerOptions o;
        o.dataPath = (dir / "board.db").string();
        o.rateLimit = 0;
        o.fsync = false;
        std::shared_ptr<velquor::RunVerifierHook> hook;
        if (!verifier.empty()) {
            velquor::RunVerifierSettings v;
            v.verifierPath = verifier;
            v.limits.cpuSeconds = cpu;
            v.limits.wallSeconds = wall;
#if defined(__SANITIZE_ADDRESS__)
            v.limits.memoryBytes = 0;
#endif
            if (memory) v.limits.memoryBytes = memory;
            v.perDevicePerHour = perDevicePerHour;
            hook = std::make_shared<velquor::RunVerifierHook>(v, nullptr);
        }
        velquor::GameServerSetup::Apply(o, hook);
        return server.Start(o);
    }
    void TearDown() override {
        vq::OnlineServices::Configure({});
        vq::Engine::Get().Reset();
        vq::HttpClient::Shutdown();
        server.Stop();
        World::TearDown();
    }
    vq::docstore::Server server;
};

}  // namespace

TEST_F(VerifiedRuns, AnHonestRunRanksAndHigherOrDoctoredScoresAreRefused) {
    const std::string record = PlayHonestRun();
    ASSERT_FALSE(record.empty()) << "the game did not keep a run";
    auto rec = vq::replay::Decode(record);
    ASSERT_TRUE(rec) << rec.error();
    const std::int64_t score = rec->result.score;
    ASSERT_GT(score, 0);
    const int port = StartServer(VELQUOR_BIN);
    // The record names the device that played it: only that device's upload counts.
    Player p(port, rec->device);

    // Before any run: a board entry with a score is refused, one without a score is taken.
    Answer early = p.Board(static_cast<int>(score));
    EXPECT_EQ(early.status, 403) << early.body;
    EXPECT_NE(early.body.find("not backed by a verified run"), std::string::npos) << early.body;
    EXPECT_EQ(p.Board(0).status, 200);

    // Who may upload: the device's owner, as for its other documents, and nobody before the check.
    EXPECT_EQ(p.Upload(record, false).status, 403);
    Player other(port, "fedcba9876543210fedcba9876543210");
    EXPECT_EQ(other.Patch(lbwire::RunDocumentPath(p.device(), record), lbwire::RunUploadBody(record)).status, 403);

    Answer up = p.Upload(record);
    ASSERT_EQ(up.status, 200) << up.body;
    Answer best = Get(port, "verifiedBest/" + p.device());
    ASSERT_EQ(best.status, 200);
    EXPECT_NE(best.body.find("\"" + std::to_string(score) + "\""), std::string::npos) << best.body;
    const std::string runId = lbwire::RunDocumentPath(p.device(), record).substr(5);
    Answer result = Get(port, "verifiedRuns/" + runId);
    ASSERT_EQ(result.status, 200);
    // The same record again: it stands verified (not simulated again, the result untouched).
    ASSERT_EQ(p.Upload(record).status, 200);
    EXPECT_EQ(Get(port, "verifiedRuns/" + runId).body, result.body);

    // The honest score ranks; one point more is refused and the board keeps what it had.
    Answer ranked = p.Board(static_cast<int>(score));
    ASSERT_EQ(ranked.status, 200) << ranked.body;
    const std::string board = Get(port, "leaderboardData/" + p.device()).body;
    Answer higher = p.Board(static_cast<int>(score + 1));
    EXPECT_EQ(higher.status, 403);
    EXPECT_NE(higher.body.find("above this device's best verified run (" + std::to_string(score) + ")"), std::string::npos)
        << higher.body;
    EXPECT_EQ(Get(port, "leaderboardData/" + p.device()).body, board);

    // A doctored run: its result raised, re-encoded with a good checksum. The re-simulation ends
    // elsewhere; the upload is refused, and so is the score it claimed.
    rec->result.score += 1000;
    const std::string doctored = vq::replay::Encode(*rec);
    Answer bad = p.Upload(doctored);
    EXPECT_EQ(bad.status, 400);
    EXPECT_NE(bad.body.find("The run does not verify"), std::string::npos) << bad.body;
    EXPECT_NE(bad.body.find("score " + std::to_string(score) + " (recorded " + std::to_string(score + 1000) + ")"),
              std::string::npos)
        << bad.body;
    // Run records are their owner's: nobody else reads them.
    EXPECT_EQ(Get(port, lbwire::RunDocumentPath(p.device(), doctored)).status, 403);
    EXPECT_EQ(Get(port, lbwire::RunDocumentPath(p.device(), record)).status, 403);

    // The verified record copied by another device: refused, and that device's best stays unset.
    Answer copied = other.Patch(lbwire::RunDocumentPath(other.device(), record), lbwire::RunUploadBody(record));
    EXPECT_EQ(copied.status, 400) << copied.body;
    EXPECT_NE(copied.body.find("made by another device"), std::string::npos) << copied.body;
    EXPECT_EQ(Get(port, "verifiedBest/" + other.device()).status, 404);
    EXPECT_EQ(other.Board(static_cast<int>(score)).status, 403);
    // The same bytes under another {n}: refused before anything runs.
    Answer renamed = p.Patch("runs/" + p.device() + "_1", lbwire::RunUploadBody(record));
    EXPECT_EQ(renamed.status, 400) << renamed.body;
    EXPECT_NE(renamed.body.find("FNV-1a 64 of its bytes"), std::string::npos) << renamed.body;
    EXPECT_EQ(p.Board(static_cast<int>(score + 1000)).status, 403);
    EXPECT_EQ(Get(port, "leaderboardData/" + p.device()).body, board);

    // Bytes that are no record, and an upload that is not of the upload's form.
    Answer junk = p.Upload("not a run record at all");
    EXPECT_EQ(junk.status, 400);
    EXPECT_NE(junk.body.find("not a Velquor replay"), std::string::npos) << junk.body;
    EXPECT_EQ(p.Patch("runs/" + p.device() + "_1", R"({"fields":{"record":{"stringValue":"x"}}})").status, 403);
    EXPECT_EQ(p.Patch("runs/" + p.device() + "_1", R"({"fields":{"record":{"bytesValue":""}}})").status, 400);

    // The verified results are the server's: no client writes or deletes them.
    const std::string forged = R"({"fields":{"score":{"integerValue":"999999"}}})";
    EXPECT_EQ(p.Patch("verifiedBest/" + p.device(), forged).status, 403);
    EXPECT_EQ(Get(port, "verifiedBest/" + p.device()).body, best.body);
}

TEST_F(VerifiedRuns, AVerifierThatHangsSpinsOrCrashesIsCutOffAndTheServerStaysUp) {
    {
        // Cut off by its CPU time: with the wall-clock limit far off, a loaded machine that schedules
        // the spinning child slowly cannot reach that limit first.
        const int port = StartServer(VERIFIER_STUB, 1, 60, std::uint64_t{256} << 20);
        Player p(port, "0123456789abcdef0123456789abcdef");
        Answer a = p.Upload("spin");
        EXPECT_EQ(a.status, 400) << a.body;
        EXPECT_NE(a.body.find("more than its 1 s of CPU time"), std::string::npos) << a.body;
        EXPECT_TRUE(Healthy(port));
        EXPECT_EQ(Get(port, "verifiedBest/" + p.device()).status, 404);
        server.Stop();
    }
    const int port = StartServer(VERIFIER_STUB, 1, 2, std::uint64_t{256} << 20);
    Player p(port, "fedcba9876543210fedcba9876543210");  // the first device is claimed by the other account
    struct Case {
        const char* input;
        const char* message;
    } cases[] = {
        {"sleep", "did not end within 2 s"},
        {"abort", "ended abnormally (signal 6)"},
        {"alloc", "exited with status 42 without a verdict"},
    };
    for (const auto& c : cases) {
        const auto t0 = std::chrono::steady_clock::now();
        Answer a = p.Upload(c.input);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_EQ(a.status, 400) << c.input << ": " << a.body;
        EXPECT_NE(a.body.find(c.message), std::string::npos) << c.input << ": " << a.body;
        EXPECT_LT(took, 5.0) << c.input;
        EXPECT_TRUE(Healthy(port)) << c.input;
        EXPECT_EQ(Get(port, "verifiedBest/" + p.device()).status, 404) << c.input;
    }
    // The server answers the next upload, and a verdict of the stand-in counts like the game's.
    ASSERT_EQ(p.Upload("verify 5000 " + p.device()).status, 200);
    EXPECT_EQ(p.Board(5000).status, 200);
    EXPECT_EQ(p.Board(5001).status, 403);
}

TEST_F(VerifiedRuns, TheVerifierReachesNoNetworkNoServerFilesAndRunsUnderItsLimits) {
    const int port = StartServer(VERIFIER_STUB, 3, 10, std::uint64_t{512} << 20);
    Player p(port, "0123456789abcdef0123456789abcdef");
    Answer a = p.Upload("probe " + std::to_string(port));
    ASSERT_EQ(a.status, 400) << a.body;
    // Only its standard input, output and error are open; nothing of
    // the server's (sockets, database). Its limits are the server's settings; no core file.
    EXPECT_NE(a.body.find("fds=[] "), std::string::npos) << a.body;
    EXPECT_NE(a.body.find("cpu=3 "), std::string::npos) << a.body;
    EXPECT_NE(a.body.find("as=" + std::to_string(512ull << 20) + " "), std::string::npos) << a.body;
    EXPECT_NE(a.body.find("core=0 "), std::string::npos) << a.body;
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_NE(a.body.find("env=7 "), std::string::npos) << a.body;  // and ASAN_OPTIONS
#else
    EXPECT_NE(a.body.find("env=6 "), std::string::npos) << a.body;
#endif
    EXPECT_NE(a.body.find("cwd=" + fs::temp_directory_path().string()), std::string::npos) << a.body;
    // With a network namespace of its own it cannot even reach the server on loopback (where the
    // kernel allows none, the verifier mode's own promise of starting no services is what holds).
    if (vq::docstore::NetworkIsolationAvailable()) {
        EXPECT_NE(a.body.find("net=Network is unreachable"), std::string::npos) << a.body;
    }
}

TEST_F(VerifiedRuns, TheGameUploadsItsBestRunBeforeItsBoardEntries) {
    const std::string record = PlayHonestRun();
    ASSERT_FALSE(record.empty());
    auto rec = vq::replay::Decode(record);
    ASSERT_TRUE(rec);
    const int score = static_cast<int>(rec->result.score);
    const int port = StartServer(VELQUOR_BIN);
    vq::OnlineSettings s;
    s.docstoreUrl = "http://127.0.0.1:" + std::to_string(port);
    s.projectId = "p";
    s.uploadRuns = true;

    auto play = [&](const std::string& folder, int highScore, bool withRun) {
        vq::Engine::Get().Reset();
        vq::InstallUi();
        vq::Engine::Get().AddModule<vq::NetModule>();
        vq::OnlineServices::InstallModule();
        fs::create_directories(dir / folder / "replays");
        vq::DataFolder::SetOverride(dir / folder);
        vq::Device::ResetForTests();
        if (withRun) {
            // As this install would have recorded it: the record names its device.
            auto own = vq::replay::Decode(record);
            own->device = vq::Device::UniqueIdentifier();
            std::ofstream(dir / folder / "replays" / "best.vqr", std::ios::binary) << vq::replay::Encode(*own);
        }
        vq::Prefs::ResetForTests();
        vq::Prefs::Load(dir / folder / "prefs.json");
        vq::Prefs::SetInt("TotalCollectibles", 77);
        vq::Prefs::SetInt("HighScore", highScore);
        vq::OnlineServices::Configure(s);
        auto* lb = vq::SceneObject::Create("VelquorLeaderboard")->AddComponent<VelquorLeaderboard>();
        lb->projectId = "p";
        Step();
        return vq::Device::UniqueIdentifier();
    };
    auto runUntil = [](const std::function<bool()>& done) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < until) {
            Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    };

    {
        vq::LogCapture log;
        const std::string id = play("honest", score, true);
        ASSERT_TRUE(runUntil([&] { return log.ContainsSubstring("Collectibles uploaded to leaderboardData"); }))
            << ::testing::PrintToString(log.Messages());
        const int verified = log.IndexOf("✅ Best run verified by the leaderboard");
        ASSERT_GE(verified, 0);
        EXPECT_GT(log.IndexOf("✅ Collectibles uploaded to leaderboardData: 77"), verified);
        Answer entry = Get(port, "leaderboardData/" + id);
        EXPECT_NE(entry.body.find("\"" + std::to_string(score) + "\""), std::string::npos) << entry.body;
        EXPECT_EQ(Get(port, "verifiedBest/" + id).status, 200);
    }
    {
        // A high score no kept run shows: the entry is refused, and the log says why, once.
        vq::LogCapture log;
        const std::string id = play("unbacked", score + 50, false);
        ASSERT_TRUE(runUntil([&] { return log.ContainsSubstring("⚠ The leaderboard keeps only verified scores"); }));
        EXPECT_FALSE(log.ContainsSubstring("Best run"));
        EXPECT_EQ(Get(port, "leaderboardData/" + id).status, 404);
    }
}

TEST_F(VerifiedRuns, NoRunIsUploadedToAServiceThatDoesNotVerify) {
    const std::string record = PlayHonestRun();
    ASSERT_FALSE(record.empty());
    const int port = StartServer("");
    vq::OnlineSettings s;
    s.docstoreUrl = "http://127.0.0.1:" + std::to_string(port);
    s.projectId = "p";
    vq::InstallUi();
    vq::Engine::Get().AddModule<vq::NetModule>();
    vq::OnlineServices::InstallModule();
    fs::create_directories(dir / "replays");
    std::ofstream(dir / "replays" / "best.vqr", std::ios::binary) << record;
    vq::Device::ResetForTests();
    vq::Prefs::SetInt("HighScore", 123456);
    vq::OnlineServices::Configure(s);
    vq::LogCapture log;
    auto* lb = vq::SceneObject::Create("VelquorLeaderboard")->AddComponent<VelquorLeaderboard>();
    lb->projectId = "p";
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!log.ContainsSubstring("to leaderboardData") && std::chrono::steady_clock::now() < until) {
        Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(log.Contains("✅ Collectibles uploaded to leaderboardData: 0"));
    EXPECT_FALSE(log.ContainsSubstring("Best run"));
    EXPECT_EQ(Get(port, "verifiedBest/" + vq::Device::UniqueIdentifier()).status, 404);
}

TEST_F(VerifiedRuns, TheVerifierCannotReadTheKeyWriteOutsideOrLeaveProcessesBehind) {
    const int port = StartServer(VERIFIER_STUB, 3, 10, std::uint64_t{512} << 20);
    Player p(port, "0123456789abcdef0123456789abcdef");
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    const std::string key = (dir / "board.db.key").string();
    ASSERT_TRUE(fs::exists(key));
    Answer a = p.Upload("escape " + key + " " + outside.string());
    ASSERT_EQ(a.status, 400) << a.body;
    if (vq::docstore::LandlockAbi() > 0) {
        EXPECT_NE(a.body.find("read=Permission denied"), std::string::npos) << a.body;
        EXPECT_NE(a.body.find("wrote=Permission denied"), std::string::npos) << a.body;
        EXPECT_FALSE(fs::exists(outside / "escaped.txt"));
    }
    // The process limit (64) held against 300 forks, and the setsid grandchild and the children
    // it did fork went with it.
    auto at = a.body.find("forks=");
    ASSERT_NE(at, std::string::npos) << a.body;
    if (vq::docstore::NetworkIsolationAvailable()) {
        EXPECT_LT(std::atoi(a.body.c_str() + at + 6), 64) << a.body;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    bool left = false;
    for (const auto& e : fs::directory_iterator("/proc")) {
        std::ifstream cmd(e.path() / "cmdline");
        std::string c((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
        if (c.find("987654") != std::string::npos) left = true;
    }
    EXPECT_FALSE(left) << "a process of the verifier outlived it";
}

TEST_F(VerifiedRuns, AStopDuringAVerificationAnswersTheUpload503AndEnds) {
    const int port = StartServer(VERIFIER_STUB, 60, 60);
    Player p(port, "0123456789abcdef0123456789abcdef");
    Answer answer;
    std::thread upload([&] { answer = p.Upload("sleep"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto t0 = std::chrono::steady_clock::now();
    server.Stop();
    upload.join();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 10.0);
    EXPECT_EQ(answer.status, 503) << answer.body;
    EXPECT_NE(answer.body.find("stopping"), std::string::npos) << answer.body;
}

// The program, stopped with SIGTERM while a verification runs (a stand-in that sleeps, with the
// default 60 s time-out, longer than a stop used to wait): the upload is answered 503, the program
// exits 0 and the database is closed (its WAL checkpointed away).
TEST_F(VerifiedRuns, SigtermDuringAVerificationAnswersTheUploadAndExitsCleanly) {
    const std::string data = (dir / "program.db").string();
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execl(VELQUOR_DOCSTORE_BIN, VELQUOR_DOCSTORE_BIN, "--port", "0", "--rate-limit", "0", "--data", data.c_str(),
                "--log", (data + ".log").c_str(), "--verify-runs", "--verifier", VERIFIER_STUB,
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    const int port = std::atoi(line.c_str() + line.rfind(':') + 1);
    ASSERT_GT(port, 0) << line;
    Player p(port, "0123456789abcdef0123456789abcdef");
    Answer answer;
    std::thread upload([&] { answer = p.Upload("sleep"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const auto t0 = std::chrono::steady_clock::now();
    ::kill(pid, SIGTERM);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (std::chrono::steady_clock::now() - t0 >= std::chrono::seconds(30)) ::kill(pid, SIGKILL);
    upload.join();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 10.0);
    EXPECT_EQ(answer.status, 503) << answer.body;
    EXPECT_NE(answer.body.find("stopping"), std::string::npos) << answer.body;
    EXPECT_FALSE(fs::exists(data + "-wal"));
}
