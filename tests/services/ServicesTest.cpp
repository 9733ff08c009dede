// The online clients of the platform layer: the analytics file and its batches to /mp/collect, the
// push inbox, the desktop share sheet.
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/server/GameServerSetup.h"
#include "docstore/Server.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/device/Clock.h"
#include "platform/net/NetModule.h"
#include "platform/services/Analytics.h"
#include "platform/services/OnlineServices.h"
#include "platform/services/Push.h"
#include "platform/services/ShareSheet.h"
#include "platform/storage/DataFolder.h"

namespace fs = std::filesystem;

namespace {

// Gives each test its own data folder and freshly reset clients. The clients are singletons or
// static classes, so whatever a test leaves in them would reach the next one.
class Services : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name: two builds' suites may run at once on one machine.
        dir = fs::temp_directory_path() / ("vq_services_" + std::to_string(::getpid()) + "_" +
                                           std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A killed earlier run with the same process id may have left the folder behind, and old
        // analytics lines or inbox files would upset the counts.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Set before the engine and the modules, so that anything which asks for the data folder
        // from here on gets the test's own.
        vq::DataFolder::SetOverride(dir);
        vq::Engine::Get().Reset();
        vq::Engine::Get().AddModule<vq::NetModule>();
        vq::OnlineServices::InstallModule();
        vq::AnalyticsClient::Get().Reset();
        vq::PushClient::Get().Reset();
        vq::ShareSheet::Reset();
    }
    void TearDown() override {
        vq::Engine::Get().Reset();
        vq::AnalyticsClient::Get().Reset();
        vq::PushClient::Get().Reset();
        vq::ShareSheet::Reset();
        vq::HttpClient::Shutdown();
        vq::DataFolder::SetOverride({});
        // The error code form does not throw, so a folder that cannot be removed does not fail the
        // test.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Runs whole engine frames of a fixed 1/60 second, whatever time really passes.
    static void Step(int n = 1) {
        for (int i = 0; i < n; ++i) vq::Engine::Get().Frame(1.0 / 60.0);
    }
    // Steps frames until the condition holds or ten real seconds are over. The limit uses the
    // steady clock because answers from a local server take real time, and the short sleep leaves
    // that server time to work. The condition is tested first, so one that already holds costs no
    // frame.
    static bool RunUntil(const std::function<bool()>& done) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Reads one JSON value per line. The parse throws on a broken line, so a half-written or
    // interleaved line fails the test by itself. A file that is missing gives an empty list.
    static std::vector<nlohmann::json> Lines(const fs::path& p) {
        std::vector<nlohmann::json> out;
        std::ifstream in(p);
        std::string line;
        while (std::getline(in, line)) out.push_back(nlohmann::json::parse(line));
        return out;
    }
    fs::path dir;
};

}  // namespace

TEST_F(Services, AnalyticsFileHoldsEventsInOrderAndRotates) {
    auto& a = vq::AnalyticsClient::Get();
    a.Configure(dir / "analytics.jsonl");
    a.LogEvent("dropped");  // collection is off until the manager switches it on
    a.SetCollectionEnabled(true);
    a.SetUserId("dev1");
    a.SetUserProperty("username", "Ace");
    a.LogEvent("game_over", {{"score", std::int64_t{45}}, {"survival_time", 12.5}, {"who", std::string("me")}});
    a.LogEvent("post_score", {{"score", std::int64_t{45}}});
    auto lines = Lines(dir / "analytics.jsonl");
    // Two lines for three events: the one logged while collection was off was not kept for later
    // either.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["name"], "game_over");
    // The whole object is compared as text, so an integer must stay 45 and not become 45.0, and a
    // fraction must keep its value.
    EXPECT_EQ(lines[0]["params"].dump(), R"({"score":45,"survival_time":12.5,"who":"me"})");
    EXPECT_EQ(lines[0]["userId"], "dev1");
    EXPECT_EQ(lines[0]["userProperties"]["username"], "Ace");
    EXPECT_EQ(lines[1]["name"], "post_score");
    // An empty name and a name of 41 characters are both refused with an exception.
    EXPECT_THROW(a.LogEvent(""), std::invalid_argument);
    EXPECT_THROW(a.LogEvent(std::string(41, 'e')), std::invalid_argument);

    // A limit of 400 bytes is small enough for ten events to overflow it. The older lines then
    // move to the file ending in .1, and the newest event, with speed 9, must be in the live file.
    a.SetRotateBytes(400);
    for (int i = 0; i < 10; ++i) a.LogEvent("level_progress", {{"speed", std::int64_t{i}}});
    EXPECT_TRUE(fs::exists(dir / "analytics.jsonl.1"));
    EXPECT_LE(fs::file_size(dir / "analytics.jsonl"), 400u);
    auto last = Lines(dir / "analytics.jsonl");
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.back()["params"]["speed"], 9);
}

TEST_F(Services, AnalyticsChecksOnAWorkerAndIsSafeFromManyThreads) {
    auto& a = vq::AnalyticsClient::Get();
    a.Configure(dir / "analytics.jsonl");
    // Starts at -1, so the later comparison fails if the callback never ran.
    std::atomic<int> status{-1};
    std::thread::id worker;
    vq::AnalyticsClient::CheckDependencies([&](vq::DependencyStatus s) {
        worker = std::this_thread::get_id();
        status = static_cast<int>(s);
    });
    // The join must come before worker is read: it is a plain variable written on the other
    // thread, and only status is atomic.
    vq::AnalyticsClient::JoinChecks();
    EXPECT_EQ(status.load(), static_cast<int>(vq::DependencyStatus::Available));
    EXPECT_NE(worker, std::this_thread::get_id());
    a.SetCollectionEnabled(true);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) a.LogEvent("e", {{"i", std::int64_t{i}}});
        });
    for (auto& t : threads) t.join();
    // Four threads with 50 events each make 200 lines. A lost event would lower the count, and two
    // writes mixed into one line would fail to parse.
    EXPECT_EQ(Lines(dir / "analytics.jsonl").size(), 200u);
}

TEST_F(Services, AnalyticsBatchesReachTheDocstoreCollector) {
    vq::docstore::Server server;
    vq::docstore::ServerOptions so;
    so.dataPath = (dir / "collector.db").string();
    so.collectorSecret = "s3cret";
    // Apply takes the options before Start does, and this is repeated for each of the three
    // servers below.
    velquor::GameServerSetup::Apply(so);
    int port = server.Start(so);
    const std::string root = "http://127.0.0.1:" + std::to_string(port);

    auto& a = vq::AnalyticsClient::Get();
    a.Configure(dir / "analytics.jsonl", root, "1:app:android", "s3cret");
    a.SetCollectionEnabled(true);
    a.SetUserId("dev1");
    // Captures from here to the end of the test, so the checks below cover the log of the good and
    // of the refused deliveries.
    vq::LogCapture cap;
    for (int i = 0; i < 30; ++i) a.LogEvent("level_progress", {{"speed", std::int64_t{i}}, {"game_time", 1.5}});
    // Of the 30 events 25 fill a batch, which leaves 5. The condition also accepts fewer, as the
    // rest may already have gone when it is looked at.
    ASSERT_TRUE(RunUntil([&] { return a.PendingCount() <= 5; }));  // a full batch of 25 went at once
    ASSERT_TRUE(RunUntil([&] { return a.PendingCount() == 0; }));  // the rest after the interval
    EXPECT_FALSE(cap.ContainsSubstring("s3cret"));

    // The stored events, read back from the server's own store by an open server on the same file.
    server.Stop();
    vq::docstore::Server reader;
    vq::docstore::ServerOptions ro = so;
    ro.open = true;
    velquor::GameServerSetup::Apply(ro);
    int rport = reader.Start(ro);
    httplib::Client c("127.0.0.1", rport);
    // A page size of 300 is well above the 30 expected events, so they all fit in one answer.
    auto r = c.Get("/v1/projects/1:app:android/databases/(default)/documents/mpEvents?pageSize=300");
    ASSERT_TRUE(r);
    auto j = nlohmann::json::parse(r->body);
    ASSERT_EQ(j["documents"].size(), 30u);
    EXPECT_EQ(j["documents"][0]["fields"]["name"]["stringValue"], "level_progress");
    EXPECT_EQ(j["documents"][0]["fields"]["userId"]["stringValue"], "dev1");
    reader.Stop();

    // A wrong secret is refused and the events stay queued.
    vq::docstore::Server strict;
    // Uses the first options again, without the open flag, so this server asks for the secret. The
    // reader was stopped first because it held the same file.
    velquor::GameServerSetup::Apply(so);
    int sport = strict.Start(so);
    a.Configure(dir / "analytics.jsonl", "http://127.0.0.1:" + std::to_string(sport), "1:app:android", "wrong");
    a.LogEvent("x");
    for (int i = 0; i < 30; ++i) a.LogEvent("y");
    // The log line is the sign that the server's refusal has come back. Checking the queue earlier
    // would prove nothing, as the events would be pending anyway.
    ASSERT_TRUE(RunUntil([&] { return cap.ContainsSubstring("Analytics batch not delivered"); }));
    EXPECT_FALSE(cap.ContainsSubstring("wrong"));
    // One "x" and 30 "y" make 31. More than a full batch was ready to go, and still none was
    // dropped by the refusal.
    EXPECT_EQ(a.PendingCount(), 31u);
    strict.Stop();
}

TEST_F(Services, PushInboxDeliversMessagesOnceAndRejectsJunk) {
    auto& push = vq::PushClient::Get();
    std::vector<vq::PushMessage> got;
    std::string token;
    // The handlers are registered before the first frame, so that the token and the messages of
    // that frame reach them.
    push.AddTokenHandler([&](const std::string& t) { token = t; });
    push.AddMessageHandler([&](const vq::PushMessage& m) { got.push_back(m); });
    fs::create_directories(dir / "inbox");
    // Five files for five cases: a message with a notification, one with data only, one without a
    // sender, one that is not JSON, and one with another extension. The streams are temporaries
    // and close at the end of each statement, so the files are complete before a frame runs.
    std::ofstream(dir / "inbox" / "01.json") << R"({"from":"server","notification":{"title":"Hi","body":"Come back"}})";
    std::ofstream(dir / "inbox" / "02.json") << R"({"from":"data-only","data":{"k":"v"}})";
    std::ofstream(dir / "inbox" / "03.json") << R"({"notification":{"title":"no sender"}})";
    std::ofstream(dir / "inbox" / "04.json") << "not json";
    std::ofstream(dir / "inbox" / "05.txt") << R"({"from":"ignored, not .json"})";
    Step(2);
    EXPECT_EQ(token.size(), 64u);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].from, "server");
    EXPECT_TRUE(got[0].hasNotification);
    EXPECT_EQ(got[0].title, "Hi");
    EXPECT_EQ(got[0].body, "Come back");
    EXPECT_EQ(got[1].from, "data-only");
    EXPECT_FALSE(got[1].hasNotification);
    // A delivered file is gone from the inbox, a bad one is moved to the rejected folder, and a
    // file that does not end in .json stays where it is.
    EXPECT_FALSE(fs::exists(dir / "inbox" / "01.json"));
    EXPECT_TRUE(fs::exists(dir / "inbox" / "rejected" / "03.json"));
    EXPECT_TRUE(fs::exists(dir / "inbox" / "rejected" / "04.json"));
    EXPECT_TRUE(fs::exists(dir / "inbox" / "05.txt"));
    // A second's worth of frames gives the inbox time to be looked at again. A message read twice
    // would show up as a third entry.
    Step(60);
    EXPECT_EQ(got.size(), 2u);  // delivered once
}

TEST_F(Services, ShareSheetCopiesShowsTheToastAndReportsNextFrame) {
    std::string toast;
    vq::ShareSheet::SetToastPresenter([&](const std::string& t) { toast = t; });
    int calls = 0;
    vq::ShareResult result = vq::ShareResult::Unknown;
    // The handler is called by a later frame and not by Open, so the variables it captures by
    // reference must still exist then.
    vq::ShareSheet::Open({"Beat My Score!", "Challenge", "I just scored 4200! Can you beat my high score?",
                          "https://example.org/x"},
                         [&](vq::ShareResult r, const std::string& target) {
                             ++calls;
                             result = r;
                             EXPECT_EQ(target, "clipboard");
                         });
    EXPECT_EQ(calls, 0);  // never inside Open
    EXPECT_EQ(toast, "Copied — paste it to a friend");
    // The copied text is the third string, a space and the link. The first two strings do not
    // appear in it.
    EXPECT_EQ(vq::ShareSheet::LastCopiedText(), "I just scored 4200! Can you beat my high score? https://example.org/x");
    Step();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(result, vq::ShareResult::Shared);
    // Three more frames show that the handler is dropped after its one call.
    Step(3);
    EXPECT_EQ(calls, 1);
}

namespace {
// A local service that only records what the online services ask of it.
struct FakeLocalService final : vq::LocalDocumentService {
    // Keeps a pointer to the test's counter and not a count of its own, so the number of stops can
    // still be read after the service object is destroyed.
    explicit FakeLocalService(int* stops) : stops(stops) {}
    std::string Url() const override { return "http://127.0.0.1:7"; }
    int Port() const override { return 7; }
    bool VerifiesRuns() const override { return true; }
    void Stop() override { ++*stops; }
    int* stops;
};
}  // namespace

TEST_F(Services, TheLocalServiceIsUsedOnlyWithoutAConfiguredOneAndStoppedOnceOnQuit) {
    int stops = 0;
    fs::path askedFolder;
    vq::OnlineOptions o;
    // Notes the folder it was asked to use. An empty askedFolder later means that this function
    // was not called.
    o.startLocalService = [&](const fs::path& folder) -> std::unique_ptr<vq::LocalDocumentService> {
        askedFolder = folder;
        return std::make_unique<FakeLocalService>(&stops);
    };
    ASSERT_TRUE(vq::OnlineServices::Install(o));
    EXPECT_EQ(askedFolder, dir);
    EXPECT_EQ(vq::OnlineServices::Settings().docstoreUrl, "http://127.0.0.1:7");
    // The local service answers true from VerifiesRuns, and uploads are on. With the configured
    // address below they are off.
    EXPECT_TRUE(vq::OnlineServices::Settings().uploadRuns);
    EXPECT_EQ(vq::OnlineServices::EmbeddedPort(), 7);
    vq::Engine::Get().onQuit();
    // The quit handler has already stopped the service. The explicit shutdown after it must find
    // nothing left to stop, which keeps the count at 1 and the port at 0.
    vq::OnlineServices::Shutdown();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(vq::OnlineServices::EmbeddedPort(), 0);

    // A configured service wins: nothing is started.
    askedFolder.clear();
    // The address is given with a slash at the end, and the settings must hold it without one.
    o.docstoreUrl = "http://127.0.0.1:9/";
    ASSERT_TRUE(vq::OnlineServices::Install(o));
    EXPECT_TRUE(askedFolder.empty());
    EXPECT_EQ(vq::OnlineServices::Settings().docstoreUrl, "http://127.0.0.1:9");
    EXPECT_FALSE(vq::OnlineServices::Settings().uploadRuns);

    // A service that cannot start: offline, with the reason.
    o.docstoreUrl.clear();
    o.startLocalService = [](const fs::path&) -> std::unique_ptr<vq::LocalDocumentService> {
        throw std::runtime_error("address in use");
    };
    std::string error;
    // The exception from the start function must not leave Install. It becomes a false result with
    // its text at the end of the error message.
    EXPECT_FALSE(vq::OnlineServices::Install(o, &error));
    EXPECT_EQ(error, "the embedded docstore could not start: address in use");
    EXPECT_TRUE(vq::OnlineServices::Settings().docstoreUrl.empty());
    EXPECT_TRUE(vq::OnlineServices::DocumentsRoot().empty());
    // The settings are reached through static calls and outlive this test, so it ends by
    // configuring default options.
    vq::OnlineServices::Configure({});
}

TEST_F(Services, AnalyticsForwardsEveryRecordedEventOnTheMainThread) {
    auto& a = vq::AnalyticsClient::Get();
    a.Configure(dir / "analytics.jsonl");
    // Holds copies of what the test needs from an event, because the forwarder only gets a
    // reference to it.
    struct Seen {
        std::string name;
        std::size_t params;
        std::int64_t ms;
        std::thread::id thread;
    };
    std::vector<Seen> seen;
    // Runs again inside itself for "inner". The outer entry is pushed before the nested call,
    // which fixes the order of the two in seen.
    a.SetForwarder([&](const vq::AnalyticsEvent& e) {
        seen.push_back({e.name, e.params.size(), e.time.UnixMilliseconds(), std::this_thread::get_id()});
        // The forwarder may record events itself (the client's lock is not held).
        if (e.name == "outer") a.LogEvent("inner");
    });
    a.LogEvent("off");  // collection is off: neither recorded nor forwarded
    EXPECT_TRUE(seen.empty());
    a.SetCollectionEnabled(true);

    // The event's time must lie between this reading and one taken after the call, which proves
    // that it is stamped when it is logged.
    const auto before = vq::Clock::UtcNow().UnixMilliseconds();
    a.LogEvent("game_over", {{"score", std::int64_t{45}}, {"survival_time", 12.5}});
    ASSERT_EQ(seen.size(), 1u);  // at once, on the thread that set the forwarder
    EXPECT_EQ(seen[0].name, "game_over");
    EXPECT_EQ(seen[0].params, 2u);
    EXPECT_GE(seen[0].ms, before);
    EXPECT_LE(seen[0].ms, vq::Clock::UtcNow().UnixMilliseconds());
    a.LogEvent("outer");
    // One entry from before plus "outer" and the "inner" it caused makes 3.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].name, "inner");

    // Another thread's events wait for the next pump and arrive in order on the main thread.
    std::thread worker([&] {
        a.LogEvent("app_open");
        a.LogEvent("app_background");
    });
    worker.join();
    // The worker is joined and its two events are recorded, yet nothing was forwarded: the count
    // stays at 3 until Pump runs on this thread.
    EXPECT_EQ(seen.size(), 3u);
    a.Pump();
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[3].name, "app_open");
    EXPECT_EQ(seen[4].name, "app_background");
    EXPECT_EQ(seen[3].thread, std::this_thread::get_id());
    // The file holds them all, the forwarder's own event included.
    EXPECT_EQ(Lines(dir / "analytics.jsonl").size(), 5u);

    // An empty function switches forwarding off while recording goes on, so the file gains a sixth
    // line and seen stays at 5.
    a.SetForwarder({});
    a.LogEvent("after");
    a.Pump();
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_EQ(Lines(dir / "analytics.jsonl").size(), 6u);
}
