// The leaderboard client on the wire: against a capture server started here (every request's method,
// path, headers and body as sent), and end to end against velquor-docstore with two players and an
// intruder.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "tests/game/GameTestSupport.h"
#include "game/online/AnalyticsManager.h"
#include "game/online/VelquorLeaderboard.h"
#include "tests/game/online/LeaderboardRows.h"
#include "app/server/GameServerSetup.h"
#include "docstore/Server.h"
#include "platform/device/Clock.h"
#include "platform/device/Device.h"
#include "platform/net/NetModule.h"
#include "platform/services/Analytics.h"
#include "platform/services/OnlineServices.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiFactory.h"

using namespace gametest;

namespace {

// One request as the server received it. path holds the raw target, so the query string and its
// percent escapes can be compared as sent. hasContentType is kept apart because get_header_value
// returns an empty string both for a missing header and for an empty one.
struct Captured {
    std::string method, path, body, contentType, authorization;
    bool hasContentType = false;
};

// A scripted HTTP server on a free loopback port. The handlers run on the server's own threads:
// they append a copy of each request to seen, then choose an answer from the path and from the
// fields a test has set. Tests read the log through Requests().
class CaptureServer {
public:
    CaptureServer() {
        // record takes and releases m by itself. The handlers lock m again for their answer, and
        // std::mutex is not recursive, so record has to run before a handler takes its own lock.
        auto record = [this](const httplib::Request& q) {
            std::lock_guard lock(m);
            Captured c{q.method, q.target, q.body, q.get_header_value("Content-Type"),
                       q.get_header_value("Authorization"), q.has_header("Content-Type")};
            seen.push_back(c);
        };
        // record is captured by value because the local lambda ends with the constructor, while
        // the handlers live as long as srv.
        srv.Post(R"(.*)", [this, record](const httplib::Request& q, httplib::Response& r) {
            record(q);
            // An older server: queries are not served, so the client lists the boards.
            if (q.path.find(":run") != std::string::npos || q.path.find(":batchGet") != std::string::npos) {
                std::lock_guard lock(m);
                // A test that sets queryAnswer gets it back with status 200, so the client takes
                // it for a served query and has to parse it. Left empty, the 501 below sends the
                // client to plain listing, which is what page1 and page2 answer.
                if (!queryAnswer.empty()) {
                    r.set_content(queryAnswer, "application/json");
                    return;
                }
                r.status = 501;
                r.set_content(R"({"error":{"code":501,"message":"Not served.","status":"UNIMPLEMENTED"}})", "application/json");
                return;
            }
            // One answer serves the remaining POSTs. Tests rely on its values: idToken comes back
            // as "Bearer tok.en.sig" on later requests, and localId L1 as the owner in the device
            // claim.
            r.set_content(R"({"kind":"k","idToken":"tok.en.sig","refreshToken":"r1.x.y","expiresIn":"3600","localId":"L1"})",
                          "application/json");
        });
        srv.Patch(R"(.*)", [this, record](const httplib::Request& q, httplib::Response& r) {
            record(q);
            std::lock_guard lock(m);
            // A server that verifies runs: board entries need a verified run of the device first.
            if (verifyRuns && q.path.find("/runs/") != std::string::npos) {
                // Counted whether the run is accepted or not, so a test can tell one upload shared
                // by several refused boards from one upload per board.
                ++runUploads;
                if (acceptRuns) {
                    runVerified = true;
                    r.set_content("{}", "application/json");
                } else {
                    r.status = 400;
                    r.set_content(R"({"error":{"code":400,"message":"the run did not verify: the re-simulated run did not end as recorded"}})",
                                  "application/json");
                }
                return;
            }
            // The first letter is left out so that one search matches leaderboardData as well as
            // weeklyLeaderboard and dailyLeaderboard.
            const bool board = q.path.find("eaderboard") != std::string::npos;
            // Only board entries are held back. The device claim and the user record still get
            // 200, so a refusal here can come only from the run not being verified yet.
            if (verifyRuns && board && !runVerified) {
                r.status = 403;
                r.set_content(R"({"error":{"code":403,"message":"The high score 4200 is not backed by a verified run of this device: upload the run first","status":"PERMISSION_DENIED"}})",
                              "application/json");
                return;
            }
            r.set_content("{}", "application/json");
        });
        srv.Get(R"(.*)", [this, record](const httplib::Request& q, httplib::Response& r) {
            record(q);
            std::lock_guard lock(m);
            // The two special users are tested before the general /users/ branch, which would
            // otherwise match them too. One gives a 404 and the other a document with an empty
            // name, the two ways a name lookup can yield nothing to show.
            if (q.path.find("/users/missing") != std::string::npos) {
                r.status = 404;
                r.set_content(R"({"error":{"code":404,"message":"Document not found.","status":"NOT_FOUND"}})",
                              "application/json");
            } else if (q.path.find("/users/blank") != std::string::npos) {
                r.set_content(R"({"fields":{"userName":{"stringValue":""}}})", "application/json");
            } else if (q.path.find("/users/") != std::string::npos) {
                r.set_content(R"({"fields":{"userName":{"stringValue":"Named"}}})", "application/json");
            } else if (q.has_param("pageToken")) {
                // The second page is chosen by the presence of pageToken, not by its value, so a
                // wrongly encoded token still gets an answer. Tests check the encoding on the
                // captured path instead.
                r.set_content(page2, "application/json");
            } else {
                r.set_content(page1, "application/json");
            }
        });
        srv.set_keep_alive_timeout(1);  // stop() waits for idle keep-alive connections
        // Binding comes before the thread starts, so port is known when the constructor returns.
        // The wait after it keeps a test from sending before the server accepts.
        port = srv.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { srv.listen_after_bind(); });
        while (!srv.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // stop() makes listen_after_bind return, which lets the join finish. Both must happen before
    // the members go: destroying a std::thread that is still joinable ends the process.
    ~CaptureServer() {
        srv.stop();
        thread.join();
    }
    // Returns a copy made under the lock, so the caller can index it while more requests arrive.
    // Indexes stay valid between calls because seen only grows.
    std::vector<Captured> Requests() {
        std::lock_guard lock(m);
        return seen;
    }
    httplib::Server srv;
    std::thread thread;
    int port = 0;
    std::mutex m;
    std::vector<Captured> seen;
    std::string page1 = "{}", page2 = "{}";
    std::string queryAnswer;  // set: queries are answered 200 with this text
    // verifyRuns turns the run check on and acceptRuns decides how an uploaded run is judged.
    // runVerified is set by the first accepted upload and stays set, so board writes after it
    // pass.
    bool verifyRuns = false, acceptRuns = true, runVerified = false;
    int runUploads = 0;
};

// Builds the engine with UI, network and online services for each test. Tests that need a fresh
// engine halfway repeat the same installs after Engine::Reset. No service is configured here: a
// test calls Configure itself, before or after making its board, depending on whether the board's
// uploads at start should reach a server.
class LeaderboardClient : public World {
protected:
    void SetUp() override {
        World::SetUp();
        vq::InstallUi();
        vq::Engine::Get().AddModule<vq::NetModule>();
        vq::OnlineServices::InstallModule();
        vq::Device::ResetForTests();
    }
    void TearDown() override {
        // The service settings and the analytics client are process-wide, so both are cleared here
        // to keep one test's server address and events out of the next.
        vq::OnlineServices::Configure({});
        World::TearDown();
        vq::AnalyticsClient::JoinChecks();
        vq::AnalyticsClient::Get().Reset();
    }
    // Steps frames (with real pauses, the answers come from another thread) until `done`, for at most 10 s.
    static bool RunUntil(const std::function<bool()>& done) {
        // The deadline runs on steady_clock, not on vq::Clock, because tests set the game clock to
        // a fixed date.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The condition is tested before the first step, so one that already holds runs no frame.
        // On timeout the result is false, which callers wrap in ASSERT_TRUE to end the test.
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // The board does its start work in a later Step(), not here, so a caller can still set
    // preferences or services after this returns. Without rows the board can upload and rank but
    // has nothing to show, which suits the tests that look only at requests or log lines.
    static VelquorLeaderboard* MakeBoard(bool withRows) {
        auto* obj = vq::SceneObject::Create("VelquorLeaderboard");
        auto* lb = obj->AddComponent<VelquorLeaderboard>();
        lb->projectId = "p";
        if (withRows) AttachLeaderboardRows(lb);
        return lb;
    }
    // The rows on show: the board keeps its rows between loads and hides the unused ones.
    static int ShownRows(VelquorLeaderboard* lb) {
        auto& t = lb->leaderboardContent->transform();
        int shown = 0;
        for (int i = 0; i < t.childCount(); ++i) shown += t.GetChild(i)->gameObject()->activeSelf() ? 1 : 0;
        return shown;
    }
    // Texts come in child order: 0 is the rank, 1 the name, 3 the high score and 5 the
    // collectibles, with the "-" texts at 2 and 4. For an entry of 3 collectibles and score 1
    // ranked first this gives 1, name, -, 1, -, 3.
    static std::vector<std::string> RowLabels(VelquorLeaderboard* lb, int row) {
        std::vector<std::string> out;
        auto* r = lb->leaderboardContent->transform().GetChild(row)->gameObject();
        for (auto* t : r->GetComponentsInChildren<vq::Text>()) out.push_back(t->text);
        return out;
    }
};

// Writes a document list as the service would send it, each row being uid, collectibles, high
// score. Integers are quoted strings, as in the REST form of document stores, and the line breaks
// make the client cope with whitespace. A token adds nextPageToken, which tells the client to ask
// for another page.
std::string BoardAnswer(const std::vector<std::tuple<std::string, int, int>>& rows, const std::string& token = "") {
    std::string s = "{\n  \"documents\": [\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto& [uid, c, h] = rows[i];
        s += "    {\n      \"name\": \"projects/p/databases/(default)/documents/leaderboardData/" + uid +
             "\",\n      \"fields\": {\n        \"collectibleCount\": {\n          \"integerValue\": \"" +
             std::to_string(c) + "\"\n        },\n        \"highScore\": {\n          \"integerValue\": \"" +
             std::to_string(h) + "\"\n        }\n      }\n    }" + (i + 1 < rows.size() ? ",\n" : "\n");
    }
    s += "  ]";
    if (!token.empty()) s += ",\n  \"nextPageToken\": \"" + token + "\"";
    return s + "\n}\n";
}

}  // namespace

TEST_F(LeaderboardClient, RequestsCarryTheBodiesAndTheBearerToken) {
    CaptureServer cap;
    vq::OnlineSettings s;
    s.docstoreUrl = "http://127.0.0.1:" + std::to_string(cap.port);
    s.projectId = "p";
    vq::OnlineServices::Configure(s);
    // The date is set before the board starts because it goes into the timestamps, the weekly and
    // daily paths and the analytics document names checked below.
    vq::Clock::SetNow(*vq::DateTime::Parse("2025-06-15T10:20:30Z"));
    // The quote in the name checks JSON escaping: the user record must carry it as a backslash and
    // a quote, or the body would be broken.
    vq::Prefs::SetString("SavedUsername", "Bo\"b");
    vq::Prefs::SetInt("HighScore", 4200);
    vq::Prefs::SetInt("TotalCollectibles", 77);
    auto* lb = MakeBoard(false);
    Step();
    const std::string id = vq::Device::UniqueIdentifier();
    ASSERT_TRUE(RunUntil([&] { return cap.Requests().size() >= 6; }));
    // RunUntil returns as soon as six requests are in. The pause gives a surplus seventh time to
    // arrive, so the exact count below means something.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto reqs = cap.Requests();
    ASSERT_EQ(reqs.size(), 6u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].path, "/v1/accounts:signUp");
    EXPECT_EQ(reqs[0].body, R"({"returnSecureToken":true})");
    EXPECT_EQ(reqs[1].method, "PATCH");
    // exists=false makes the claim a create: it can succeed only while the device has no owner
    // document, so a later account cannot take the device over by the same request.
    EXPECT_EQ(reqs[1].path, "/v1/projects/p/databases/(default)/documents/devices/" + id + "?currentDocument.exists=false");
    EXPECT_EQ(reqs[1].body, R"({"fields":{"owner":{"stringValue":"L1"}}})");

    std::map<std::string, Captured> byPath;
    // Sign-up and claim have a fixed order, but the four writes after them may come in any order,
    // so they are looked up by path. Four requests and four expected paths also mean a repeated
    // path would leave another one missing.
    for (std::size_t i = 2; i < reqs.size(); ++i) byPath[reqs[i].path] = reqs[i];
    const std::string base = "/v1/projects/p/databases/(default)/documents/";
    // The three boards receive the same body: 77 and 4200 are the preferences set above, and the
    // time is the set clock. The client sends integers as bare numbers, while the answers quote
    // them.
    const std::string entry =
        R"({"fields":{"collectibleCount":{"integerValue":77},"highScore":{"integerValue":4200},"timestamp":{"stringValue":"2025-06-15 10:20:30"}}})";
    // 15 June 2025 is a Sunday, the last day of ISO week 24, hence 2025-W24 in the weekly path.
    // The daily path uses the plain date.
    const std::map<std::string, std::string> expected = {
        {base + "users/" + id,
         R"({"fields":{"userName":{"stringValue":"Bo\"b"},"deviceInfo":{"stringValue":")" + vq::Device::Model() + " | " +
             vq::Device::OperatingSystem() + R"("},"lastUpdated":{"stringValue":"2025-06-15 10:20:30"}}})"},
        {base + "leaderboardData/" + id, entry},
        {base + "weeklyLeaderboard/2025-W24/collectibles/" + id, entry},
        {base + "dailyLeaderboard/2025-06-15/collectibles/" + id, entry},
    };
    for (const auto& [path, body] : expected) {
        SCOPED_TRACE(path);
        ASSERT_EQ(byPath.count(path), 1u);
        const auto& r = byPath[path];
        EXPECT_EQ(r.method, "PATCH");
        EXPECT_EQ(r.body, body);
        EXPECT_EQ(r.contentType, "application/json");
        EXPECT_EQ(r.authorization, "Bearer tok.en.sig");
    }

    // A list read follows every page before ranking; GETs carry no body and no content type.
    cap.page1 = BoardAnswer({{"x", 5, 1}, {id, 9, 0}}, "next/page=");
    cap.page2 = BoardAnswer({{"y", 50, 1}});
    lb->LoadLeaderboard();
    ASSERT_TRUE(RunUntil([&] { return !lb->isLoading(); }));
    // The order over both pages is y with 50, this device with 9, x with 5, so the rank is 2.
    // Ranking the first page alone would give 1.
    EXPECT_EQ(lb->lastRank(), 2);
    reqs = cap.Requests();
    std::vector<Captured> lists;
    // Keeps only reads of the collection itself. A slash after leaderboardData would mean a single
    // document, and the earlier uploads are PATCH requests.
    for (auto& r : reqs)
        if (r.method == "GET" && r.path.rfind(base + "leaderboardData", 0) == 0 && r.path.find("leaderboardData/") == std::string::npos)
            lists.push_back(r);
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0].path, base + "leaderboardData");
    // The token "next/page=" must be escaped, since a raw slash or equals sign could be misread in
    // a query. The page size is sent with the follow-up request only; the first list goes out
    // bare.
    EXPECT_EQ(lists[1].path, base + "leaderboardData?pageSize=300&pageToken=next%2Fpage%3D");
    EXPECT_FALSE(lists[0].hasContentType);
    EXPECT_TRUE(lists[0].body.empty());
    EXPECT_EQ(lists[0].authorization, "Bearer tok.en.sig");

    // Event records go through the one analytics client, whose events the analytics manager keeps as
    // documents: its app_open first (the operator's console counts sessions by it).
    vq::AnalyticsClient::Get().Reset();
    // Marks where the new requests begin: seen only grows, so index before is the first one sent
    // after this point.
    std::size_t before = cap.Requests().size();
    vq::SceneObject::Create("FirebaseAnalyticsManager")->AddComponent<AnalyticsManager>();
    vq::AnalyticsClient::JoinChecks();
    ASSERT_TRUE(RunUntil([&] { return cap.Requests().size() >= before + 1; }));
    {
        const auto open = cap.Requests()[before];
        EXPECT_EQ(open.method, "PATCH");
        EXPECT_EQ(open.path.rfind(base + "analytics/" + id + "_app_open_", 0), 0u) << open.path;
        // The comparison stops ahead of the seconds because the clock may have moved on from
        // 10:20:30 by the time the event is written. The search on the next line picks up again at
        // the closing Z.
        EXPECT_EQ(open.body.rfind(R"({"fields":{"eventName":{"stringValue":"app_open"},"timestamp":{"timestampValue":"2025-06-15T10:20:)", 0), 0u) << open.body;
        EXPECT_NE(open.body.find(R"(Z"},"parameters":{"mapValue":{"fields":{}}}}})"), std::string::npos) << open.body;
        EXPECT_EQ(open.authorization, "Bearer tok.en.sig");
    }
    before = cap.Requests().size();
    constexpr int kEvents = 150;
    for (int i = 0; i < kEvents; ++i)
        lb->LogAnalyticsEvent("leaderboard_tab_switch", {{"user_id", std::string("u1")}, {"tab_type", std::string("Daily")}});
    ASSERT_TRUE(RunUntil([&] { return cap.Requests().size() >= before + kEvents; }));
    reqs = cap.Requests();
    const std::string prefix = base + "analytics/" + id + "_leaderboard_tab_switch_";
    // Goes over everything sent since the mark, so any other kind of request in between fails the
    // prefix check as well.
    for (std::size_t i = before; i < reqs.size(); ++i) {
        const auto& r = reqs[i];
        ASSERT_EQ(r.path.rfind(prefix, 0), 0u) << r.path;
        std::string rest = r.path.substr(prefix.size());
        auto underscore = rest.find('_');
        ASSERT_NE(underscore, std::string::npos);
        // What follows the prefix is a time in milliseconds, an underscore and a number. A rest of
        // 1749982830123_4821 splits into 1749982830123 and 4821; the number has four digits, so
        // events logged in the same millisecond can still get different document names.
        long long ms = std::stoll(rest.substr(0, underscore));
        int random = std::stoi(rest.substr(underscore + 1));
        EXPECT_GE(random, 1000);
        EXPECT_LE(random, 9998);
        // A minute of tolerance covers the real time that passes while 150 events are sent.
        EXPECT_NEAR(static_cast<double>(ms), 1749982830000.0, 60000.0);  // 2025-06-15T10:20:30Z
        ASSERT_EQ(r.body.rfind(R"({"fields":{"eventName":{"stringValue":"leaderboard_tab_switch"},"timestamp":{"timestampValue":"2025-06-15T10:20:)", 0), 0u) << r.body;
        EXPECT_NE(r.body.find(R"(Z"},"parameters":{"mapValue":{"fields":{"user_id":{"stringValue":"u1"},"tab_type":{"stringValue":"Daily"}}}}}})"),
                  std::string::npos) << r.body;
        EXPECT_EQ(r.contentType, "application/json");
        EXPECT_EQ(r.authorization, "Bearer tok.en.sig");
    }
}

TEST_F(LeaderboardClient, ALaterLoadSupersedesTheOneWaitingAndGarbageIsHarmless) {
    CaptureServer cap;
    vq::OnlineSettings s;
    s.docstoreUrl = "http://127.0.0.1:" + std::to_string(cap.port);
    vq::OnlineServices::Configure(s);
    auto* lb = MakeBoard(true);
    Step();
    // The four uids drive the name lookups: a and b resolve to "Named", missing answers 404 and
    // blank returns an empty name. Their collectibles fall from 3 to 0, so rows 2 and 3 are the
    // two without a usable name.
    cap.page1 = BoardAnswer({{"a", 3, 1}, {"b", 2, 1}, {"missing", 1, 1}, {"blank", 0, 0}});
    lb->LoadLeaderboard();
    lb->LoadLeaderboard();  // before the first has its answer
    ASSERT_TRUE(RunUntil([&] { return !lb->isLoading(); }));
    Step(5);
    // Four rows, not eight: the answer to the replaced load must not add its entries to those of
    // the second.
    EXPECT_EQ(ShownRows(lb), 4);
    // A failed or empty name fetch shows the fallback name.
    ASSERT_TRUE(RunUntil([&] { return RowLabels(lb, 2)[1] != "Loading Username..." && RowLabels(lb, 3)[1] != "Loading Username..."; }));
    EXPECT_EQ(RowLabels(lb, 2)[1], "VedazEzaro");
    EXPECT_EQ(RowLabels(lb, 3)[1], "VedazEzaro");
    // This device's id is not among the four listed uids, so it has no rank although the board
    // itself loaded.
    EXPECT_EQ(lb->currentRankText->text, "Your Rank: Unranked");
    EXPECT_EQ(lb->totalPlayersText->text, "Total Players: 4");
    // Each row's name is fetched by a request of its own: either may answer first.
    ASSERT_TRUE(RunUntil([&] { return RowLabels(lb, 0)[1] == "Named" && RowLabels(lb, 1)[1] == "Named"; }));
    EXPECT_EQ(RowLabels(lb, 0), (std::vector<std::string>{"1", "Named", "-", "1", "-", "3"}));

    // An HTML page, a list cut off in the middle and misplaced brackets all arrive with status
    // 200. Each has to end the load as a board without entries, not leave isLoading set.
    for (const char* garbage : {"<html>oops</html>", "{\"documents\": [ {\"name\": \"x/", "]]]{{{\"documents\":"}) {
        SCOPED_TRACE(garbage);
        cap.page1 = garbage;
        lb->LoadLeaderboard();
        ASSERT_TRUE(RunUntil([&] { return !lb->isLoading(); }));
        EXPECT_EQ(lb->totalPlayersText->text, "Total Players: 0");
    }

    // An answer over the cap fails the load; what was shown is cleared, the counts stay.
    vq::LogCapture cap2;
    // Blanks only, 1024 bytes over the limit, so it is the size that fails the load and not
    // anything in the content.
    cap.page1 = std::string(VelquorLeaderboard::kMaxBoardAnswer + 1024, ' ');
    lb->LoadLeaderboard();
    ASSERT_TRUE(RunUntil([&] { return !lb->isLoading(); }));
    EXPECT_TRUE(cap2.ContainsSubstring("❌ Failed to fetch AllTime leaderboard: Response larger than"));
    EXPECT_EQ(ShownRows(lb), 0);

    // The panel closed while the answer was on its way: the answer is logged and ignored.
    cap.page1 = BoardAnswer({{"a", 3, 1}});
    lb->LoadLeaderboard();
    // Hiding does not end the load: isLoading stays true until the answer arrives, so the wait
    // below still covers its arrival.
    lb->HideLeaderboard();
    ASSERT_TRUE(RunUntil([&] { return !lb->isLoading(); }));
    Step(3);
    EXPECT_TRUE(cap2.Contains("Leaderboard answer arrived after its screen closed; ignored"));
    EXPECT_EQ(ShownRows(lb), 0);
}

TEST_F(LeaderboardClient, GarbledQueryAnswersFailTheViewWithoutHarm) {
    CaptureServer cap;
    vq::OnlineSettings s;
    s.docstoreUrl = "http://127.0.0.1:" + std::to_string(cap.port);
    vq::OnlineServices::Configure(s);
    auto* lb = MakeBoard(true);
    Step();
    vq::LogCapture log;
    for (const char* garbage : {"{\"kind\":\"k\"}", "[", "[{\"result\":{\"aggregateFields\":{\"total\":{\"integerValue\":", "]]][[[",
                                "[{\"document\":{\"name\":\"", "<html>oops</html>"}) {
        SCOPED_TRACE(garbage);
        {
            // The lock is needed because queries of an earlier, replaced load may still be reading
            // queryAnswer on a server thread.
            std::lock_guard lock(cap.m);
            cap.queryAnswer = garbage;
        }
        lb->LoadLeaderboard();
        lb->LoadLeaderboard();  // a second load supersedes the first while its queries are out
        ASSERT_TRUE(RunUntil([&] { return !lb->isLoading(); }));
        Step(3);
        EXPECT_EQ(ShownRows(lb), 0);
    }
    // The log spans all six answers, so this shows that the failure was reported at least once,
    // not once per answer.
    EXPECT_TRUE(log.ContainsSubstring("❌ Failed to fetch AllTime leaderboard: "));
}

TEST_F(LeaderboardClient, TwoPlayersOnTheDocstoreAndAnIntruderIsRefused) {
    vq::docstore::Server server;
    vq::docstore::ServerOptions so;
    so.dataPath = (dir / "board.db").string();
    so.rateLimit = 0;
    velquor::GameServerSetup::Apply(so);
    int port = server.Start(so);
    vq::OnlineSettings s;
    s.docstoreUrl = "http://127.0.0.1:" + std::to_string(port);
    s.projectId = "p";

    // Each player has a data folder of their own: their device id and token live there.
    auto play = [&](const std::string& folder, int collectibles, int best) {
        // Switching player rebuilds the engine with the modules of SetUp. The data folder is
        // redirected before the device and the preferences are reset, so both are read from the
        // new folder. Preferences and service come before MakeBoard because the board uploads its
        // scores when it starts.
        vq::Engine::Get().Reset();
        vq::InstallUi();
        vq::Engine::Get().AddModule<vq::NetModule>();
        vq::OnlineServices::InstallModule();
        std::filesystem::create_directories(dir / folder);
        vq::DataFolder::SetOverride(dir / folder);
        vq::Device::ResetForTests();
        vq::Prefs::ResetForTests();
        vq::Prefs::Load(dir / folder / "prefs.json");
        vq::Prefs::SetInt("TotalCollectibles", collectibles);
        vq::Prefs::SetInt("HighScore", best);
        vq::OnlineServices::Configure(s);
        auto* lb = MakeBoard(true);
        Step();
        return lb;
    };
    // Asks the server directly, through a connection of its own and without a token, so it shows
    // what was stored and not what the client believes it sent.
    auto uploaded = [&](const std::string& id) {
        httplib::Client c("127.0.0.1", port);
        auto r = c.Get("/v1/projects/p/databases/(default)/documents/leaderboardData/" + id);
        return r && r->status == 200;
    };
    auto* one = play("one", 300, 40);
    std::string idOne = vq::Device::UniqueIdentifier();
    ASSERT_TRUE(RunUntil([&] { return uploaded(idOne); }));
    // The session belongs to whoever is playing, so this token has to be copied before play("two")
    // replaces it. The later writes as the owner depend on it.
    std::string tokenOne = vq::OnlineServices::Session().AuthorizationHeader();
    (void)one;

    auto* two = play("two", 500, 10);
    std::string idTwo = vq::Device::UniqueIdentifier();
    ASSERT_NE(idOne, idTwo);
    ASSERT_TRUE(RunUntil([&] { return uploaded(idTwo); }));
    std::string tokenTwo = vq::OnlineServices::Session().AuthorizationHeader();
    ASSERT_NE(tokenOne, tokenTwo);
    two->LoadLeaderboard();
    ASSERT_TRUE(RunUntil([&] { return !two->isLoading(); }));
    // Collectibles rank first: 500 beats 300 although this player's high score is 10 against 40.
    EXPECT_EQ(two->currentRankText->text, "Your Rank: #1");
    EXPECT_EQ(two->totalPlayersText->text, "Total Players: 2");
    ASSERT_EQ(ShownRows(two), 2);
    auto* first = two->leaderboardContent->transform().GetChild(0)->gameObject();
    EXPECT_EQ(first->GetComponent<vq::Image>()->color, (vq::Color{1.0f, 0.9f, 0.6f, 1.0f}));  // own row
    EXPECT_EQ(RowLabels(two, 1)[5], "300");

    // A third client: without a token, and with the second player's token, the first player's
    // entry cannot be overwritten; it stays as it was.
    httplib::Client intruder("127.0.0.1", port);
    // Turns off the client's own escaping, so the path with its "(default)" goes out exactly as
    // written.
    intruder.set_url_encode(false);
    const std::string path = "/v1/projects/p/databases/(default)/documents/leaderboardData/" + idOne;
    const std::string forged = R"({"fields":{"collectibleCount":{"integerValue":999999},"highScore":{"integerValue":1}}})";
    auto anon = intruder.Patch(path, forged, "application/json");
    ASSERT_TRUE(anon);
    // The status tells the cases apart: 403 for a missing token or a valid one of another account,
    // 401 further down for a token that does not verify.
    EXPECT_EQ(anon->status, 403) << anon->body;
    auto other = intruder.Patch(path, {{"Authorization", tokenTwo}}, forged, "application/json");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 403) << other->body;
    // Entries are tied to the device document, so rewriting its owner would be a way around the
    // refusals above. It has to be refused on the same grounds.
    auto reclaim = intruder.Patch("/v1/projects/p/databases/(default)/documents/devices/" + idOne,
                                  {{"Authorization", tokenTwo}},
                                  R"({"fields":{"owner":{"stringValue":"someone"}}})", "application/json");
    ASSERT_TRUE(reclaim);
    EXPECT_EQ(reclaim->status, 403) << reclaim->body;
    auto bogus = intruder.Patch(path, {{"Authorization", "Bearer forged.token.sig"}}, forged, "application/json");
    ASSERT_TRUE(bogus);
    EXPECT_EQ(bogus->status, 401);
    auto kept = intruder.Get(path);
    ASSERT_TRUE(kept);
    // The store returns integers as quoted strings, so the quotes keep "300" from matching inside
    // a longer number.
    EXPECT_NE(kept->body.find("\"300\""), std::string::npos) << kept->body;
    // The owner itself still writes.
    auto own = intruder.Patch(path, {{"Authorization", tokenOne}}, forged, "application/json");
    ASSERT_TRUE(own);
    // The same body that was refused above is accepted with the owner's token, which shows that
    // the refusals depended on who was writing and not on the content.
    EXPECT_EQ(own->status, 200) << own->body;

    // The first player's sign-in is lost (its file deleted): the new account's claim of the device is
    // refused once, and the boards still load without asking again before every request.
    std::filesystem::remove(dir / "one" / "docstore_session.json");
    vq::LogCapture log;
    auto* again = play("one", 300, 40);
    const std::string refused = "❌ This device is registered to another leaderboard account; its scores cannot be uploaded";
    ASSERT_TRUE(RunUntil([&] { return log.Contains(refused); }));
    for (int load = 0; load < 2; ++load) {
        again->LoadLeaderboard();
        ASSERT_TRUE(RunUntil([&] { return !again->isLoading(); }));
        EXPECT_EQ(again->totalPlayersText->text, "Total Players: 2");
    }
    const int told = log.IndexOf(refused);
    // Searches on from just past the first report. Two loads have run since then, so a claim
    // repeated before requests would have logged the line again.
    EXPECT_EQ(log.IndexOf(refused, told + 1), -1) << "the refused claim was asked again";
    // The client side is taken down first, so no request of the game is still under way when the
    // server stops.
    vq::Engine::Get().Reset();
    vq::HttpClient::Shutdown();
    server.Stop();
}

namespace {
// A board to store and the player to look it up as. player need not be among the entries: that is
// the unranked case.
struct BoardCase {
    const char* name;
    std::vector<std::tuple<std::string, int, int>> entries;  // uid, collectibles, high score
    std::string player;
};

std::vector<BoardCase> BoardCases() {
    std::vector<BoardCase> cases = {
        {"empty", {}, "me"},
        {"player absent", {{"a", 5, 1}, {"b", 9, 2}}, "me"},
        {"player first", {{"a", 5, 1}, {"me", 50, 0}, {"z", 9, 2}}, "me"},
        {"player last", {{"a", 5, 1}, {"me", 1, 0}, {"z", 9, 2}}, "me"},
        {"ties on collectibles", {{"a", 7, 10}, {"me", 7, 30}, {"c", 7, 20}, {"d", 8, 0}}, "me"},
        {"ties on both numbers, broken by the name", {{"m2", 7, 10}, {"me", 7, 10}, {"ma", 7, 10}, {"zz", 7, 10}}, "me"},
        {"the player's own entry without points", {{"a", 0, 0}, {"me", 0, 0}, {"b", 3, 0}}, "me"},
    };
    // A board larger than the shown rows, the player at 150 of 160 (pinned under the top 100), with
    // ties around it.
    BoardCase deep{"beyond the top 100", {}, "p150"};
    // Neighbours share their collectibles: p150 and p151 both get 1000 - 75 = 925. The score i % 3
    // then decides, 0 against 1, so p151 goes ahead and p150 ends at rank 152: p000 to p149 and
    // p151 are before it.
    for (int i = 0; i < 160; ++i) {
        char id[8];
        // Three digits with leading zeros make name order the same as number order, and four
        // characters with the terminator fit the buffer.
        std::snprintf(id, sizeof id, "p%03d", i);
        deep.entries.emplace_back(id, 1000 - i / 2, i % 3);
    }
    // Must stay the last case: the test of the kept rows takes this board with
    // BoardCases().back().
    cases.push_back(deep);
    return cases;
}
}  // namespace

// The board view read through queries shows exactly what ranking the whole listed board gives:
// the rows, the player's rank and the total, ties included.
TEST_F(LeaderboardClient, QueriedBoardsShowTheRowsRankAndTotalOfTheWholeBoard) {
    const auto cases = BoardCases();
    // From the single-field index alone, and from the game server's built-in board index.
    for (bool indexed : {false, true})
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const BoardCase& c = cases[k];
        SCOPED_TRACE(std::string(c.name) + (indexed ? " (board index)" : " (single-field index)"));
        vq::docstore::Server server;
        vq::docstore::ServerOptions so;
        // Each case and index mode gets a database file of its own, and a leftover one is deleted,
        // so the total counts only the entries written below.
        so.dataPath = (dir / ("crafted-" + std::to_string(k) + (indexed ? "-indexed" : "") + ".db")).string();
        std::filesystem::remove(so.dataPath);
        // With an open server the setup can write entries for made-up uids without signing in,
        // which the ownership rule would otherwise refuse.
        so.open = true;
        if (indexed) so.indexesText = velquor::GameServerSetup::Indexes();
        so.rateLimit = 0;
        int port = server.Start(so);
        httplib::Client fill("127.0.0.1", port);
        const std::string base = "/v1/projects/p/databases/(default)/documents/";
        for (const auto& [uid, collectibles, best] : c.entries) {
            auto e = fill.Patch(base + "leaderboardData/" + uid,
                                R"({"fields":{"collectibleCount":{"integerValue":")" + std::to_string(collectibles) +
                                    R"("},"highScore":{"integerValue":")" + std::to_string(best) + R"("}}})",
                                "application/json");
            ASSERT_TRUE(e && e->status == 200) << (e ? e->body : "no answer");
            // The stored name differs from the uid, so a row showing the bare uid, or another
            // entry's name, is noticed.
            auto u = fill.Patch(base + "users/" + uid, R"({"fields":{"userName":{"stringValue":"N-)" + uid + R"("}}})",
                                "application/json");
            ASSERT_TRUE(u && u->status == 200);
        }

        // What the whole board gives: listed in name order, ranked, the shown rows picked.
        std::vector<LeaderboardEntry> all;
        for (const auto& [uid, collectibles, best] : c.entries) all.push_back({uid, collectibles, best, 0});
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.uid < b.uid; });
        // RankEntries sorts all in place and returns the player's rank, 0 when there is none.
        // RowsToShow then picks from that order, so the two calls cannot be swapped.
        const int rank = lbwire::RankEntries(all, c.player);
        const auto rows = lbwire::RowsToShow(all, rank);

        // The board starts with no service configured: its own upload at start goes nowhere, so the
        // server holds exactly the crafted board.
        vq::OnlineServices::Configure({});
        auto* lb = MakeBoard(true);
        Step(3);
        vq::OnlineSettings s;
        s.docstoreUrl = "http://127.0.0.1:" + std::to_string(port);
        s.projectId = "p";
        vq::OnlineServices::Configure(s);
        // Replaces the device's own id with the crafted player. It is set after the start frames
        // and before the load, which works out the rank for this id.
        lb->userID = c.player;
        vq::LogCapture log;
        lb->LoadLeaderboard();
        ASSERT_TRUE(RunUntil([&] { return !lb->isLoading(); }));
        // This line would mean the client fell back to listing. The comparison would then set the
        // listing against itself and say nothing about the queries.
        EXPECT_FALSE(log.ContainsSubstring("boards are listed whole"));
        EXPECT_EQ(lb->lastRank(), rank);
        EXPECT_EQ(lb->currentRankText->text, rank > 0 ? "Your Rank: #" + std::to_string(rank) : "Your Rank: Unranked");
        EXPECT_EQ(lb->totalPlayersText->text, "Total Players: " + std::to_string(c.entries.size()));
        ASSERT_EQ(ShownRows(lb), static_cast<int>(rows.size()));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(i);
            const auto labels = RowLabels(lb, static_cast<int>(i));
            // A shown row can carry rank 0, in which case its label is its position, counted from
            // 1.
            const int shownRank = rows[i].rank > 0 ? rows[i].rank : static_cast<int>(i + 1);
            EXPECT_EQ(labels[0], std::to_string(shownRank));
            EXPECT_EQ(labels[1], "N-" + rows[i].uid);  // read in one batch, not row by row
            EXPECT_EQ(labels[3], std::to_string(rows[i].highScore));
            EXPECT_EQ(labels[5], std::to_string(rows[i].collectibles));
        }
        // The service is cleared and the engine rebuilt before the server stops, so the next case
        // starts from an engine without a board and nothing is left talking to this one.
        vq::OnlineServices::Configure({});
        vq::Engine::Get().Reset();
        vq::InstallUi();
        vq::Engine::Get().AddModule<vq::NetModule>();
        vq::OnlineServices::InstallModule();
        server.Stop();
    }
}

// One panel loading boards one after another: its rows are made once and rebound, so a later load
// must leave nothing of an earlier one (a pinned row, the own row's colour, a name) on show.
TEST_F(LeaderboardClient, RowsKeptBetweenLoadsShowOnlyTheLatestBoard) {
    vq::docstore::Server server;
    vq::docstore::ServerOptions so;
    so.dataPath = (dir / "kept-rows.db").string();
    so.open = true;
    so.rateLimit = 0;
    int port = server.Start(so);
    httplib::Client fill("127.0.0.1", port);
    const std::string base = "/v1/projects/p/databases/(default)/documents/";
    // The 160-entry board is needed here because only a player beyond the first 100 gets a pinned
    // extra row, the thing a later load could leave behind.
    const BoardCase deep = BoardCases().back();
    for (const auto& [uid, collectibles, best] : deep.entries) {
        auto e = fill.Patch(base + "leaderboardData/" + uid,
                            R"({"fields":{"collectibleCount":{"integerValue":")" + std::to_string(collectibles) +
                                R"("},"highScore":{"integerValue":")" + std::to_string(best) + R"("}}})",
                            "application/json");
        ASSERT_TRUE(e && e->status == 200);
        ASSERT_TRUE(fill.Patch(base + "users/" + uid, R"({"fields":{"userName":{"stringValue":"N-)" + uid + R"("}}})",
                               "application/json"));
    }
    vq::OnlineServices::Configure({});
    auto* lb = MakeBoard(true);
    Step(3);
    vq::OnlineSettings s;
    s.docstoreUrl = "http://127.0.0.1:" + std::to_string(port);
    s.projectId = "p";
    vq::OnlineServices::Configure(s);
    const vq::Color own{1.0f, 0.9f, 0.6f, 1.0f};
    // Positions of the visible rows in the own-row colour. Hidden rows are skipped: they are kept
    // for reuse, and their colour does not matter while they are not shown.
    auto highlighted = [&] {
        std::vector<int> at;
        auto& t = lb->leaderboardContent->transform();
        for (int i = 0; i < t.childCount(); ++i) {
            auto* row = t.GetChild(i)->gameObject();
            if (row->activeSelf() && row->GetComponent<vq::Image>()->color == own) at.push_back(i);
        }
        return at;
    };
    // The player ranked 150th: the top 100 and its own row pinned under them.
    lb->userID = "p150";
    lb->LoadLeaderboard();
    ASSERT_TRUE(RunUntil([&] { return !lb->isLoading(); }));
    ASSERT_EQ(ShownRows(lb), 101);
    EXPECT_EQ(RowLabels(lb, 100)[0], "152");  // p151 ties on collectibles with a higher score
    EXPECT_EQ(RowLabels(lb, 100)[1], "N-p150");
    EXPECT_EQ(highlighted(), std::vector<int>{100});
    // Counted after the load that shows the most rows, so the later, smaller ones have no reason
    // to make more.
    const int made = lb->leaderboardContent->transform().childCount();
    // Another player, in the top 100: no pinned row, its own row the only one coloured.
    lb->userID = "p003";
    lb->LoadLeaderboard();
    ASSERT_TRUE(RunUntil([&] { return !lb->isLoading(); }));
    EXPECT_EQ(ShownRows(lb), 100);
    // p001 and p000 share 1000 collectibles, p002 and p003 share 999, and within a pair the higher
    // score leads. p003 has score 0 against 2, so it comes fourth, at index 3.
    EXPECT_EQ(highlighted(), std::vector<int>{3});
    EXPECT_EQ(RowLabels(lb, 3)[1], "N-p003");
    EXPECT_EQ(RowLabels(lb, 99)[0], "100");
    EXPECT_EQ(lb->leaderboardContent->transform().childCount(), made) << "rows were made again";
    // An unranked player on a board listed whole: the names come row by row into the kept rows.
    VelquorLeaderboard::ListWholeBoards(true);
    lb->userID = "nobody";
    lb->LoadLeaderboard();
    ASSERT_TRUE(RunUntil([&] { return !lb->isLoading(); }));
    // The switch is static and not tied to this board, so it is set back as soon as the load is
    // over.
    VelquorLeaderboard::ListWholeBoards(false);
    EXPECT_EQ(ShownRows(lb), 100);
    EXPECT_TRUE(highlighted().empty());
    ASSERT_TRUE(RunUntil([&] { return RowLabels(lb, 0)[1] != "Loading Username..." && RowLabels(lb, 99)[1] != "Loading Username..."; }));
    std::vector<LeaderboardEntry> all;
    for (const auto& [uid, collectibles, best] : deep.entries) all.push_back({uid, collectibles, best, 0});
    // Called for the order it leaves in all; the rank is not used. The listed board must show its
    // first 100 entries in this order.
    lbwire::RankEntries(all, "nobody");
    // Names arrive one by one after isLoading has turned false, so the whole set is polled. A name
    // bound to the wrong kept row would never match, and the wait would time out.
    ASSERT_TRUE(RunUntil([&] {
        for (int i = 0; i < 100; ++i)
            if (RowLabels(lb, i)[1] != "N-" + all[static_cast<std::size_t>(i)].uid) return false;
        return true;
    })) << "row 0 shows " << RowLabels(lb, 0)[1];
    vq::OnlineServices::Configure({});
    vq::Engine::Get().Reset();
    vq::HttpClient::Shutdown();
    server.Stop();
}

TEST_F(LeaderboardClient, AFailedLoadSaysTheBoardIsUnavailableAndOpeningAgainRetries) {
    int closedPort = 0;
    {
        // Started and destroyed at once to obtain a port on which nobody listens any more, so
        // connecting fails instead of getting an error answer.
        CaptureServer gone;
        closedPort = gone.port;
    }
    vq::OnlineSettings s;
    s.docstoreUrl = "http://127.0.0.1:" + std::to_string(closedPort);
    vq::OnlineServices::Configure(s);
    auto* lb = MakeBoard(true);
    Step();
    lb->ShowLeaderboard();
    ASSERT_TRUE(RunUntil([&] { return !lb->isLoading(); }));
    EXPECT_EQ(lb->currentRankText->text, "Board unavailable");
    EXPECT_EQ(lb->totalPlayersText->text, "Offline: try later");
    EXPECT_EQ(ShownRows(lb), 0);

    // The service is back: opening the board again loads it.
    CaptureServer cap;
    cap.page1 = BoardAnswer({{"a", 3, 1}, {"b", 2, 1}});
    s.docstoreUrl = "http://127.0.0.1:" + std::to_string(cap.port);
    vq::OnlineServices::Configure(s);
    // The panel is still open from the failed load, so it is closed first: the retry hangs on
    // opening it again.
    lb->HideLeaderboard();
    lb->ShowLeaderboard();
    ASSERT_TRUE(RunUntil([&] { return !lb->isLoading(); }));
    EXPECT_EQ(lb->totalPlayersText->text, "Total Players: 2");
    EXPECT_EQ(lb->currentRankText->text, "Your Rank: Unranked");
}

TEST_F(LeaderboardClient, AScoreRefusedForWantOfAVerifiedRunUploadsTheRunAndIsWrittenAgain) {
    struct Case {
        const char* name;
        bool haveRun, acceptRun;
        const char* says;  // the one line saying why, when the scores stay off the board
    };
    const Case cases[] = {
        {"verified", true, true, nullptr},
        {"refused run", true, false, "the run did not verify"},
        {"no run", false, true, "no run of this device is recorded here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vq::Engine::Get().Reset();
        vq::InstallUi();
        vq::Engine::Get().AddModule<vq::NetModule>();
        vq::OnlineServices::InstallModule();
        // The cases share one data folder, so a run recorded for an earlier case is removed before
        // this one decides whether there is a run.
        std::filesystem::remove_all(dir / "replays");
        if (c.haveRun) {
            std::filesystem::create_directories(dir / "replays");
            // The content can be anything, since the capture server judges the run by acceptRuns
            // alone. What matters to the client is that the file is there.
            std::ofstream(dir / "replays" / "best.vqr", std::ios::binary) << "VQRP a recorded run";
        }
        CaptureServer cap;
        // Both switches are set before the board exists, because its first uploads already depend
        // on them.
        cap.verifyRuns = true;
        cap.acceptRuns = c.acceptRun;
        vq::OnlineSettings s;
        s.docstoreUrl = "http://127.0.0.1:" + std::to_string(cap.port);  // given, not the embedded one
        s.projectId = "p";
        vq::OnlineServices::Configure(s);
        vq::Prefs::SetInt("HighScore", 4200);
        vq::LogCapture log;
        MakeBoard(false);
        // Counts every attempt on the three boards, refused or accepted.
        auto boardWrites = [&] {
            int n = 0;
            for (const auto& r : cap.Requests()) n += r.method == "PATCH" && r.path.find("eaderboard") != std::string::npos;
            return n;
        };
        auto allWritten = [&] {
            int n = 0;
            for (const char* board : {"leaderboardData", "weeklyLeaderboard/", "dailyLeaderboard/"})
                n += log.ContainsSubstring(std::string("✅ Collectibles uploaded to ") + board);
            return n == 3;
        };
        // With an expected reason, the wait is for one attempt per board and the reason in the
        // log; without one, for the three success lines. The short pause after it lets a surplus
        // run upload or board write show up in the counts.
        ASSERT_TRUE(RunUntil([&] { return c.says ? boardWrites() >= 3 && log.ContainsSubstring(c.says) : allWritten(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Step(3);
        EXPECT_EQ(cap.runUploads, c.haveRun ? 1 : 0);  // one upload for all the refusals
        if (!c.says) {
            // Each refused write is written again; one sent after the run was verified goes at once.
            EXPECT_GE(boardWrites(), 4);
            // At best one write is refused before the run is verified and the three successful
            // ones follow, 4 in all. At worst all three are refused and written again, which makes
            // 6.
            EXPECT_LE(boardWrites(), 6);
            for (const char* board : {"leaderboardData", "weeklyLeaderboard/", "dailyLeaderboard/"})
                EXPECT_TRUE(log.ContainsSubstring(std::string("✅ Collectibles uploaded to ") + board)) << board;
            EXPECT_TRUE(log.Contains("✅ Best run verified by the leaderboard"));
        } else {
            int told = 0;
            // Three boards are refused for the same reason, so a line logged per board would count
            // 3 here.
            for (const auto& m : log.Messages()) told += m.find(c.says) != std::string::npos;
            EXPECT_EQ(told, 1) << "said once, not once per board";
            EXPECT_FALSE(log.ContainsSubstring("✅ Collectibles uploaded to "));
        }
    }
}

// Without a configured document service nothing is sent and the game plays offline: each write's
// failure line is a warning. A server that refuses the writes is a failure: the same lines are errors.
TEST_F(LeaderboardClient, WritesWithNoServiceAreOfflineWarningsAndRefusedOnesErrors) {
    httplib::Server refusing;
    auto unavailable = [](const httplib::Request&, httplib::Response& r) {
        // Answers sign-up and writes alike, so the client reaches a server and is turned down,
        // unlike the round with an empty address, where there is nothing to reach.
        r.status = 503;
        r.set_content(R"({"error":{"code":503,"message":"down","status":"UNAVAILABLE"}})", "application/json");
    };
    refusing.Post(R"(.*)", unavailable);
    refusing.Patch(R"(.*)", unavailable);
    refusing.set_keep_alive_timeout(1);
    const int port = refusing.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { refusing.listen_after_bind(); });
    while (!refusing.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Stops the server and joins its thread on every way out, including an ASSERT that returns
    // early. Declared after both, it is destroyed before them, so the thread is never destroyed
    // while joinable.
    struct Stop {
        httplib::Server& s;
        std::thread& t;
        ~Stop() {
            s.stop();
            t.join();
        }
    } stop{refusing, serving};
    struct Case {
        std::string url;
        vq::LogLevel level;
    };
    // The same two calls run in both rounds and must log the same line starts; only the level may
    // differ.
    for (const Case& c : {Case{"", vq::LogLevel::Warning}, Case{"http://127.0.0.1:" + std::to_string(port), vq::LogLevel::Error}}) {
        SCOPED_TRACE(c.url.empty() ? "no service" : c.url);
        vq::OnlineSettings s;
        s.docstoreUrl = c.url;
        s.projectId = "p";
        vq::OnlineServices::Configure(s);
        auto* lb = MakeBoard(false);
        Step();
        vq::LogCapture log;
        lb->SaveUserInfo("u1", "Bob", "d1");
        lb->SaveCollectibles("u1", 5);
        const std::vector<std::string> lines = {"❌ Failed to save username: ", "❌ Failed to upload collectibles to leaderboardData: "};
        // Matches the start of the message, since the reason after the colon differs between the
        // rounds. It gives nullopt until the line has been logged, which is what the wait below
        // polls for.
        auto levelOf = [&](const std::string& start) -> std::optional<vq::LogLevel> {
            for (const auto& e : log.entries())
                if (e.message.rfind(start, 0) == 0) return e.level;
            return std::nullopt;
        };
        ASSERT_TRUE(RunUntil([&] {
            for (const auto& l : lines)
                if (!levelOf(l)) return false;
            return true;
        })) << ::testing::PrintToString(log.Messages());
        for (const auto& l : lines) {
            EXPECT_EQ(levelOf(l), c.level) << l;
        }
        if (c.url.empty()) {
            EXPECT_TRUE(log.Contains("❌ Failed to save username: No document service is configured"));
        }
        // Removes the board before the next round configures another service, so only that round's
        // board writes to it.
        vq::Destroy(lb->gameObject());
        Step();
    }
}
