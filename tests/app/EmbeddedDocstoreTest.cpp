// The game's embedded document server as the online services start it: listening before its store
// is open, serving the game's rules, falling back when it cannot verify runs or open its store, and
// stopped on quit.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/server/EmbeddedDocstore.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/net/HttpRequest.h"
#include "platform/net/NetModule.h"
#include "platform/services/OnlineServices.h"
#include "platform/storage/DataFolder.h"

namespace fs = std::filesystem;

namespace {

class EmbeddedDocstoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("vq_embedded_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        vq::DataFolder::SetOverride(dir);
        vq::Engine::Get().Reset();
        vq::Engine::Get().AddModule<vq::NetModule>();
    }
    void TearDown() override {
        vq::OnlineServices::Shutdown();
        vq::OnlineServices::Configure({});
        vq::Engine::Get().Reset();
        vq::HttpClient::Shutdown();
        vq::DataFolder::SetOverride({});
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    static bool Install(velquor::EmbeddedDocstoreOptions options, std::string* error) {
        vq::OnlineOptions online;
        online.startLocalService = velquor::EmbeddedDocstore::Starter(std::move(options));
        return vq::OnlineServices::Install(online, error);
    }
    // A sign-up through the engine's HTTP client, frame by frame: the status, 0 without an answer.
    static long SignUp() {
        vq::HttpRequest req("POST", vq::OnlineServices::Settings().docstoreUrl + "/v1/accounts:signUp");
        req.SetHeader("Content-Type", "application/json");
        req.SetBody(R"({"returnSecureToken":true})");
        req.SetTimeout(10.0);
        req.Send();
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!req.Poll() && std::chrono::steady_clock::now() < until) {
            vq::Engine::Get().Frame(1.0 / 60.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return req.statusCode();
    }
    static bool Refuses(int port) {
        httplib::Client c("127.0.0.1", port);
        c.set_connection_timeout(2);
        return !c.Get("/");
    }
    fs::path dir;
};

}  // namespace

TEST_F(EmbeddedDocstoreTest, ServesOnLoopbackWithItsStoreInTheDataFolderAndStopsOnQuit) {
    std::string error;
    ASSERT_TRUE(Install({.verifyRuns = false, .verifierPath = {}}, &error)) << error;
    const int port = vq::OnlineServices::EmbeddedPort();
    ASSERT_GT(port, 0);
    EXPECT_EQ(vq::OnlineServices::Settings().docstoreUrl, "http://127.0.0.1:" + std::to_string(port));
    EXPECT_FALSE(vq::OnlineServices::Settings().uploadRuns);
    EXPECT_EQ(SignUp(), 200);
    EXPECT_TRUE(fs::exists(dir / "leaderboard.db"));
    EXPECT_TRUE(fs::exists(dir / "leaderboard.db.key"));

    // The game's rules are in force: a board entry without a token is refused.
    httplib::Client c("127.0.0.1", port);
    auto r = c.Patch("/v1/projects/velquor-game/databases/(default)/documents/leaderboardData/abc",
                     R"({"fields":{"collectibles":{"integerValue":"1"}}})", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);

    // Quitting stops it: the port no longer answers.
    ASSERT_TRUE(vq::Engine::Get().onQuit);
    vq::Engine::Get().onQuit();
    EXPECT_EQ(vq::OnlineServices::EmbeddedPort(), 0);
    EXPECT_TRUE(Refuses(port));
}

TEST_F(EmbeddedDocstoreTest, AVerifierThatCannotRunLeavesABoardThatTakesEveryScore) {
    vq::LogCapture cap;
    std::string error;
    ASSERT_TRUE(Install({.verifyRuns = true, .verifierPath = "not/an/absolute/path"}, &error)) << error;
    EXPECT_FALSE(vq::OnlineServices::Settings().uploadRuns);
    EXPECT_EQ(SignUp(), 200);
    vq::OnlineServices::Shutdown();  // joins the server's start-up thread before the capture is read
    EXPECT_TRUE(cap.ContainsSubstring("⚠ The leaderboard cannot verify runs: --verify-runs: the run verifier"));
}

TEST_F(EmbeddedDocstoreTest, AStoreThatCannotOpenLeavesTheGameOfflineWithoutWaiting) {
    // The store's file is taken by a folder: listening works, opening the store does not.
    fs::create_directories(dir / "leaderboard.db");
    vq::LogCapture cap;
    std::string error;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(Install({.verifyRuns = false, .verifierPath = {}}, &error)) << error;
    const int port = vq::OnlineServices::EmbeddedPort();
    ASSERT_GT(port, 0);
    // A request is refused (the socket closed), not left hanging.
    EXPECT_EQ(SignUp(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    vq::OnlineServices::Shutdown();
    EXPECT_TRUE(cap.ContainsSubstring("⚠ Playing offline: the embedded docstore could not start: "));
    EXPECT_TRUE(Refuses(port));
}
