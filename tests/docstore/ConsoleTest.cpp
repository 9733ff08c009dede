// The operator's console over real HTTP: who may act (key, session cookie, CSRF token, origin), the
// indexed pages and ranks against an order computed here, bans refusing a device's writes, the
// event summaries on a fixture with known answers, the write-check log fed by run verification, and
// the bounded logs and metrics underneath.
#include "TestServer.h"

#include "Admin.h"
#include "BanList.h"
#include "CheckLog.h"
#include "Metrics.h"
#include "Rules.h"
#include "Store.h"
#include "Time.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <tuple>

namespace vq::docstore::test {
namespace {

// The database that PatchDoc and GetDoc of the test server work in, so the console calls below see
// the documents written through them.
const std::string kDb = "projects/test/databases/(default)";
// Must match a declared index: the console refuses an order that has none. ConsoleServer declares
// this one by default.
const std::string kBoardOrder = "collectibleCount desc,highScore desc";

// Needed for nearly every parameter here: database names hold slashes and parentheses, and orders
// hold spaces and commas.
std::string Q(const std::string& s) { return httplib::detail::encode_query_param(s); }

// A file that cannot be opened gives an empty string, not an error, so callers check the content.
std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Only the end is trimmed, which drops a line break after the key. The cast matters because
// isspace is undefined for negative char values.
std::string Trimmed(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    return s;
}

// Builds the body by hand with the integers as quoted text, the form the store's integerValue
// takes.
std::string Entry(int collectibles, int highScore) {
    return R"({"fields":{"collectibleCount":{"integerValue":")" + std::to_string(collectibles) +
           R"("},"highScore":{"integerValue":")" + std::to_string(highScore) + R"("}}})";
}

// A server with the console, the game's built-in rules and the board order indexed; the log is kept.
struct ConsoleServer {
    // Declared before server, so it is destroyed after it: the log sink holds a reference to this
    // stream, and the server may still log while it shuts down.
    std::ostringstream logText;
    std::unique_ptr<TestServer> server;

    // Takes the options by value and overrides only what the console tests depend on, so a test
    // can still pass its own data path, key path or write checks.
    explicit ConsoleServer(ServerOptions o = {}) {
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(logText);
        o.logger = std::make_shared<spdlog::logger>("console-test", sink);
        o.logger->set_level(spdlog::level::info);
        o.logger->flush_on(spdlog::level::info);
        o.console = true;
        o.consoleDir = (std::filesystem::temp_directory_path()).string();
        // A test that declares its own indexes keeps them. The default covers the board order and
        // the name search.
        if (o.consoleIndexes.empty()) o.consoleIndexes = {kBoardOrder, "userName:string"};
        o.rateLimit = 0;
        server = std::make_unique<TestServer>(o);
    }
    // Read from the file at each call, the way an operator would get it; the tests have no other
    // way to learn the key.
    std::string Key() const { return Trimmed(ReadFile(server->Instance().AdminKeyPath())); }
    std::string Log() const { return logText.str(); }

    // The query is appended as it stands, so callers encode the values with Q first.
    Reply Api(const std::string& name, const std::string& query = {}) const {
        return ToReply(server->Client().Get("/console/api/" + name + (query.empty() ? "" : "?" + query)));
    }
    Reply Post(const std::string& name, const std::string& body, const httplib::Headers& h = {}) const {
        return ToReply(server->Client().Post("/console/api/" + name, h, body, "application/json"));
    }
};

// Signs in; returns the headers an action needs (cookie and CSRF token).
httplib::Headers SignIn(const ConsoleServer& s) {
    Reply r = s.Post("signin", nlohmann::json{{"key", s.Key()}}.dump());
    EXPECT_EQ(r.status, 200) << r.body;
    const std::string cookie = r.Header("Set-Cookie");
    // Keeps only the name=value part before the first semicolon, which is what a browser sends
    // back; the attributes after it are instructions to the browser.
    return {{"Cookie", cookie.substr(0, cookie.find(';'))}, {"X-CSRF-Token", r.Json()["csrf"].get<std::string>()}};
}

// Checks the file's mode, then signs in and runs an action so the log has lines from both, and
// searches it for the three secrets: key, CSRF token and session id.
TEST(DocstoreConsole, KeyFileIsOwnerOnlyAndNeverLogged) {
    ConsoleServer s;
    const std::string path = s.server->Instance().AdminKeyPath();
    ASSERT_FALSE(path.empty());
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries, leaving read and write for the
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string key = s.Key();
    EXPECT_GE(key.size(), 40u);
    auto headers = SignIn(s);
    // Nothing exists at this path and the delete still answers 200; it is here to put an action
    // into the log before the log is read.
    EXPECT_EQ(s.Post("delete", nlohmann::json{{"database", kDb}, {"path", "leaderboardData/x"}}.dump(), headers).status, 200);
    const std::string log = s.Log();
    EXPECT_NE(log.find(path), std::string::npos) << "the key's path is logged at start";
    EXPECT_EQ(log.find(key), std::string::npos);
    EXPECT_EQ(log.find(headers.find("X-CSRF-Token")->second), std::string::npos);
    const std::string cookie = headers.find("Cookie")->second;
    // Searches for the value after the equals sign, since the cookie's name alone would be no
    // secret.
    EXPECT_EQ(log.find(cookie.substr(cookie.find('=') + 1)), std::string::npos);
    // The same key at the next start.
    ServerOptions again;
    // The second server is pointed at the file the first one made, so it has to take over the
    // existing key and not write a new one.
    again.adminKeyPath = path;
    ConsoleServer t(again);
    EXPECT_EQ(t.Key(), key);
}

// Sends one and the same delete with different headers, so a different answer can only come from
// the session, the token or the origin.
TEST(DocstoreConsole, ActionsNeedTheKeyTheSessionAndTheCsrfToken) {
    ConsoleServer s;
    s.server->PatchDoc("leaderboardData/victim", Entry(5, 5));  // refused by the rules (no token): nothing there
    // Kept as one string for all cases. The document does not exist, so the accepted delete
    // changes nothing for the checks after it.
    const std::string del = nlohmann::json{{"database", kDb}, {"path", "leaderboardData/victim"}}.dump();

    // Reads are open (the console is read-only without the key).
    EXPECT_EQ(s.Api("session").Json()["signedIn"], false);
    EXPECT_EQ(s.Api("page", "database=" + Q(kDb) + "&collection=leaderboardData&order=" + Q(kBoardOrder)).status, 200);

    Reply wrong = s.Post("signin", R"({"key":"not-the-key-at-all-0123456789"})");
    EXPECT_EQ(wrong.status, 403);
    EXPECT_TRUE(wrong.Header("Set-Cookie").empty());

    Reply in = s.Post("signin", nlohmann::json{{"key", s.Key()}}.dump());
    ASSERT_EQ(in.status, 200);
    const std::string setCookie = in.Header("Set-Cookie");
    EXPECT_NE(setCookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(setCookie.find("SameSite=Strict"), std::string::npos);
    EXPECT_NE(setCookie.find("Path=/console"), std::string::npos);
    const std::string cookie = setCookie.substr(0, setCookie.find(';'));
    const std::string csrf = in.Json()["csrf"].get<std::string>();
    // The page's script needs the CSRF token and gets it in the body. The session id must not be
    // there, or HttpOnly would no longer keep it from scripts.
    EXPECT_EQ(in.body.find(cookie.substr(cookie.find('=') + 1)), std::string::npos) << "the session id is only in the cookie";

    struct Case {
        const char* what;
        httplib::Headers headers;
        int status;
    };
    // The first six rows each lack or spoil something; the last row is the control that shows the
    // body itself is acceptable.
    const std::vector<Case> cases = {
        {"no session, no token", {}, 403},
        {"a token without the session", {{"X-CSRF-Token", csrf}}, 403},
        {"the session without a token", {{"Cookie", cookie}}, 403},
        {"the session with another token", {{"Cookie", cookie}, {"X-CSRF-Token", csrf + "x"}}, 403},
        {"a made-up session", {{"Cookie", "vq_console=forged"}, {"X-CSRF-Token", csrf}}, 403},
        {"from another site's page", {{"Cookie", cookie}, {"X-CSRF-Token", csrf}, {"Origin", "http://evil.example"}}, 403},
        {"session and token", {{"Cookie", cookie}, {"X-CSRF-Token", csrf}}, 200},
    };
    for (const auto& c : cases) {
        Reply r = s.Post("delete", del, c.headers);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        // Only refusals carry an error status to compare.
        if (c.status == 403) {
            EXPECT_EQ(r.Status(), "PERMISSION_DENIED") << c.what;
        }
    }
    EXPECT_NE(s.Log().find("console action by operator-"), std::string::npos);
    // The log names the full document path, and does so even though there was nothing to delete.
    EXPECT_NE(s.Log().find("deleted " + kDb + "/documents/leaderboardData/victim"), std::string::npos);
    EXPECT_EQ(s.Api("session", "").Json()["signedIn"], false) << "without the cookie";

    // Signed out, the cookie is worth nothing.
    EXPECT_EQ(s.Post("signout", "{}", {{"Cookie", cookie}, {"X-CSRF-Token", csrf}}).status, 200);
    // These are the headers that gave 200 above, so the session has to be dropped on the server
    // and not just in the browser.
    EXPECT_EQ(s.Post("delete", del, {{"Cookie", cookie}, {"X-CSRF-Token", csrf}}).status, 403);
    // An action is never a GET.
    EXPECT_NE(ToReply(s.server->Client().Get("/console/api/delete", {{"Cookie", cookie}, {"X-CSRF-Token", csrf}})).status, 200);
}

// Keeps its own sorted copy of the board in expected and compares it with the paged answers, first
// after the inserts and again after updates and a removal.
TEST(DocstoreConsole, PagesFollowTheBoardOrderThroughTheIndex) {
    ConsoleServer s;
    // 230 entries with many ties, written as the game's clients would.
    std::vector<std::string> devices;
    // 37 and 230 share no factor, so the ids d1000 to d1229 each come up once but out of order: i
    // = 1 gives d1037, i = 7 gives d1029. Insertion order therefore cannot pass for id order.
    for (int i = 0; i < 230; ++i) devices.push_back("d" + std::to_string(1000 + (i * 37) % 230));
    s.server->SignInAs(devices);
    std::vector<std::tuple<int, int, std::string>> expected;
    for (int i = 0; i < 230; ++i) {
        // There are 13 * 5 = 65 possible pairs for 230 entries, so each pair is shared by three or
        // four devices and the order within it rests on the id.
        const int c = (i * 7) % 13, h = (i * 11) % 5;
        ASSERT_EQ(s.server->PatchDoc("leaderboardData/" + devices[i], Entry(c, h)).status, 200);
        // Both numbers are negated so that a plain ascending sort puts the highest first while
        // equal entries still go by ascending id.
        expected.emplace_back(-c, -h, devices[i]);
    }
    std::sort(expected.begin(), expected.end());

    // Follows the page tokens from the first page to the last and returns the ids in the order
    // received.
    auto pageAll = [&](int* pages) {
        std::vector<std::string> seen;
        std::string token;
        *pages = 0;
        do {
            std::string q = "database=" + Q(kDb) + "&collection=leaderboardData&order=" + Q(kBoardOrder) + "&pageSize=64";
            if (!token.empty()) q += "&pageToken=" + Q(token);
            Reply r = s.Api("page", q);
            EXPECT_EQ(r.status, 200) << r.body;
            // EXPECT does not stop the lambda, so a failed answer must leave the loop here before
            // its body is read as a page.
            if (r.status != 200) break;
            auto j = r.Json();
            for (const auto& d : j["documents"]) {
                // Ranks run on across pages: with 64 rows a page, the second page has to start at
                // 65.
                EXPECT_EQ(d["rank"].get<std::size_t>(), seen.size() + 1);
                seen.push_back(d["id"].get<std::string>());
            }
            token = j.contains("nextPageToken") ? j["nextPageToken"].get<std::string>() : "";
            // The count also bounds the loop, so a token that never runs out ends the test after
            // ten pages instead of hanging it.
            ++*pages;
        } while (!token.empty() && *pages < 10);
        return seen;
    };
    auto expectedIds = [&] {
        std::vector<std::string> ids;
        for (const auto& e : expected) ids.push_back(std::get<2>(e));
        return ids;
    };
    int pages = 0;
    EXPECT_EQ(pageAll(&pages), expectedIds());
    // Three full pages hold 192 entries and the fourth the remaining 38.
    EXPECT_EQ(pages, 4);
    // Updates move entries (the key table follows every write); a document of the collection
    // without the field is not on the board.
    for (int i = 0; i < 230; i += 7) {
        // A second formula, so entries really move: device 7 had 49 % 13 = 10 collectibles and now
        // has 35 % 17 = 1.
        const int c = (i * 5) % 17;
        ASSERT_EQ(s.server->PatchDoc("leaderboardData/" + devices[i], Entry(c, 3)).status, 200);
        auto it = std::find_if(expected.begin(), expected.end(), [&](const auto& e) { return std::get<2>(e) == devices[i]; });
        *it = {-c, -3, devices[i]};
    }
    // The patch replaces the fields, so the entry loses both board values. Index 1 is not a
    // multiple of 7, so the loop above left it alone. From here expected has 229 rows.
    ASSERT_EQ(s.server->PatchDoc("leaderboardData/" + devices[1], R"({"fields":{"timestamp":{"stringValue":"x"}}})").status, 200);
    expected.erase(std::find_if(expected.begin(), expected.end(), [&](const auto& e) { return std::get<2>(e) == devices[1]; }));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(pageAll(&pages), expectedIds());

    // A player's rank is its row in that order.
    for (std::size_t i : {std::size_t{0}, std::size_t{57}, expected.size() - 1}) {
        // The index counts from 0 and the rank from 1. The three picks are the first row, one
        // inside the board and the last row.
        Reply r = s.Api("rank", "database=" + Q(kDb) + "&collection=leaderboardData&order=" + Q(kBoardOrder) + "&id=" + std::get<2>(expected[i]));
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.Json()["rank"].get<std::size_t>(), i + 1);
    }
    // An unknown id is answered with found = false, not with a made-up rank.
    EXPECT_EQ(s.Api("rank", "database=" + Q(kDb) + "&collection=leaderboardData&order=" + Q(kBoardOrder) + "&id=nobody").Json()["found"], false);

    // No index, no page: an order nobody declared is refused rather than scanned.
    Reply other = s.Api("page", "database=" + Q(kDb) + "&collection=leaderboardData&order=" + Q("highScore desc"));
    EXPECT_EQ(other.status, 400);
    EXPECT_EQ(other.Status(), "FAILED_PRECONDITION");
    // Hostile parameters are refused, never run.
    for (const std::string& q : std::vector<std::string>{"database=x&collection=leaderboardData&order=" + Q(kBoardOrder),
                                "database=" + Q(kDb) + "&collection=a/b&order=" + Q(kBoardOrder),
                                "database=" + Q(kDb) + "&collection=leaderboardData&order=" + Q("x'); DROP TABLE documents; --"),
                                "database=" + Q(kDb) + "&collection=leaderboardData&order=" + Q(kBoardOrder) + "&pageToken=garbage",
                                "database=" + Q(kDb) + "&collection=leaderboardData&order=" + Q(kBoardOrder) + "&pageSize=100000"}) {
        Reply r = s.Api("page", q);
        // Integer division accepts any status from 400 to 499, since the cases are refused for
        // different reasons.
        EXPECT_EQ(r.status / 100, 4) << q << ": " << r.body;
    }
    // The documents can still be read, so the SQL text sent as an order above was not executed.
    EXPECT_EQ(s.server->GetDoc("leaderboardData/" + devices[0]).status, 200);
}

// Covers the lookups that do not use the board order: names by prefix, ids by prefix, a batch of
// paths and the collection names.
TEST(DocstoreConsole, SearchByNamePrefixAndListByIdPrefix) {
    ConsoleServer s;
    s.server->SignInAs({"a1", "a2", "a3"});
    s.server->PatchDoc("users/a1", R"({"fields":{"userName":{"stringValue":"Nova Racer"}}})");
    s.server->PatchDoc("users/a2", R"({"fields":{"userName":{"stringValue":"Novak"}}})");
    s.server->PatchDoc("users/a3", R"({"fields":{"userName":{"stringValue":"Orbit"}}})");
    // "Nova Racer" and "Novak" match and "Orbit" does not. The space sorts before the k, so a1
    // comes first by name as well as by id.
    Reply r = s.Api("search", "database=" + Q(kDb) + "&collection=users&field=userName&prefix=Nov");
    ASSERT_EQ(r.status, 200) << r.body;
    auto docs = r.Json()["documents"];
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0]["id"], "a1");
    EXPECT_EQ(docs[1]["id"], "a2");
    // deviceInfo has no declared index, so the search is refused, just as an undeclared board
    // order is.
    EXPECT_EQ(s.Api("search", "database=" + Q(kDb) + "&collection=users&field=deviceInfo&prefix=x").status, 400);

    Reply list = s.Api("list", "database=" + Q(kDb) + "&collection=users&prefix=a");
    EXPECT_EQ(list.Json()["documents"].size(), 3u);
    Reply batch = s.Post("get", nlohmann::json{{"database", kDb}, {"paths", {"users/a3", "users/zz"}}}.dump());
    ASSERT_EQ(batch.status, 200) << batch.body;
    EXPECT_EQ(batch.Json()["documents"][0]["fields"]["userName"]["stringValue"], "Orbit");
    // Answers keep the order of the requested paths, and a path without a document gets a marked
    // place instead of being left out.
    EXPECT_EQ(batch.Json()["documents"][1]["missing"], true);
    auto parents = s.Api("parents", "database=" + Q(kDb) + "&prefix=" + Q("us")).Json()["collections"];
    ASSERT_EQ(parents.size(), 1u);
    EXPECT_EQ(parents[0], "users");
}

// Bans one of two signed-in devices and compares them, lifts the ban, sets it again and then opens
// the same data with a second server.
TEST(DocstoreConsole, BannedDeviceWritesAreRefusedWithTheReasonUntilUnbanned) {
    ServerOptions o;
    auto dir = MakeTempDir();
    // A path set by the test, so both servers use the same data. The inner blocks matter: the
    // first server must be gone before the second opens the file.
    o.dataPath = (dir / "bans.db").string();
    {
        ConsoleServer s(o);
        s.server->SignInAs({"cheat", "fair"});
        auto admin = SignIn(s);
        Reply ban = s.Post("ban", nlohmann::json{{"database", kDb}, {"identity", "cheat"}, {"reason", "impossible scores"}}.dump(), admin);
        ASSERT_EQ(ban.status, 200) << ban.body;
        // The device writes its own document, which it may normally do; the same write passes
        // after the unban below, so the ban alone refuses it.
        Reply refused = s.server->PatchDoc("users/cheat", R"({"fields":{"userName":{"stringValue":"x"}}})");
        EXPECT_EQ(refused.status, 403);
        EXPECT_NE(refused.Message().find("impossible scores"), std::string::npos) << refused.body;
        // The ban holds for other collections too, not only for the one tried first.
        EXPECT_EQ(s.server->PatchDoc("leaderboardData/cheat", Entry(1, 1)).status, 403);
        EXPECT_EQ(s.server->PatchDoc("users/fair", R"({"fields":{"userName":{"stringValue":"y"}}})").status, 200);
        EXPECT_EQ(s.server->GetDoc("users/fair").status, 200) << "reads are not affected";
        auto bans = s.Api("bans", "database=" + Q(kDb)).Json()["bans"];
        ASSERT_EQ(bans.size(), 1u);
        EXPECT_EQ(bans[0]["identity"], "cheat");
        EXPECT_NE(s.Log().find("banned device cheat"), std::string::npos);
        // Another project's device of the same id is someone else.
        EXPECT_TRUE(s.Api("bans", "database=" + Q("projects/other/databases/(default)")).Json()["bans"].empty());
        // Bans and unbans are actions too.
        EXPECT_EQ(s.Post("ban", nlohmann::json{{"database", kDb}, {"identity", "fair"}, {"reason", "x"}}.dump()).status, 403);
        EXPECT_EQ(s.Post("unban", nlohmann::json{{"database", kDb}, {"identity", "cheat"}}.dump(), admin).status, 200);
        EXPECT_EQ(s.server->PatchDoc("users/cheat", R"({"fields":{"userName":{"stringValue":"x"}}})").status, 200);
        // Banned again with a new reason, so the second server can only pass by reading the latest
        // state and not the first ban.
        ASSERT_EQ(s.Post("ban", nlohmann::json{{"database", kDb}, {"identity", "cheat"}, {"reason", "again"}}.dump(), admin).status, 200);
    }
    {
        ConsoleServer s(o);  // the ban outlives a restart
        auto bans = s.Api("bans", "database=" + Q(kDb)).Json()["bans"];
        ASSERT_EQ(bans.size(), 1u);
        EXPECT_EQ(bans[0]["identity"], "cheat");
        EXPECT_EQ(bans[0]["reason"], "again");
        // The record also says who set the ban, under the same operator- prefix the log uses.
        EXPECT_TRUE(bans[0]["by"].get<std::string>().starts_with("operator-"));
    }
    // With the error code, a folder that cannot be removed does not throw and fail the test.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// One delete has to show in both views: the document itself answers 404, and the board index no
// longer lists it.
TEST(DocstoreConsole, RemovedEntryIsGoneFromThePageAndTheRestAnswer) {
    ConsoleServer s;
    s.server->SignInAs({"top", "next"});
    ASSERT_EQ(s.server->PatchDoc("leaderboardData/top", Entry(90, 0)).status, 200);
    ASSERT_EQ(s.server->PatchDoc("leaderboardData/next", Entry(10, 0)).status, 200);
    auto admin = SignIn(s);
    ASSERT_EQ(s.Post("delete", nlohmann::json{{"database", kDb}, {"path", "leaderboardData/top"}}.dump(), admin).status, 200);
    EXPECT_EQ(s.server->GetDoc("leaderboardData/top").status, 404);
    auto docs = s.Api("page", "database=" + Q(kDb) + "&collection=leaderboardData&order=" + Q(kBoardOrder)).Json()["documents"];
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0]["id"], "next");
    // The remaining entry moves up from second place, so ranks are not stored with the entries.
    EXPECT_EQ(docs[0]["rank"], 1);
    // Paths that are not documents are refused.
    for (const char* p : {"leaderboardData", "a/b/c", "../x/y", "__x__/y"})
        EXPECT_EQ(s.Post("delete", nlohmann::json{{"database", kDb}, {"path", p}}.dump(), admin).status, 400) << p;
}

// Writes eleven events for three users on fixed days relative to today, then compares the
// console's summary with figures worked out by hand.
TEST(DocstoreConsole, EventSummaryOnAKnownFixture) {
    ConsoleServer s;
    const auto now = std::chrono::system_clock::now();
    auto stamp = [&](int daysAgo, int minute) {
        const auto t = now - std::chrono::hours(24 * daysAgo);
        std::int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
        // Integer division cuts the time of day off: a day and a half becomes 1, and multiplying
        // back gives the start of that day. Events thus stay on their UTC day whatever hour the
        // test runs.
        us = us / 86'400'000'000LL * 86'400'000'000LL + minute * 60'000'000LL;  // that day, at 00:minute UTC
        return FormatMicros(us);
    };
    // Gives each event a minute of its own and a unique id. The minute is taken before the
    // increment, so the first event is at minute 0 with number 1.
    int n = 0;
    auto event = [&](const std::string& user, const std::string& name, int daysAgo, double length, int score) {
        // Only a finished run carries parameters; for other names length and score are ignored and
        // the map stays empty.
        std::string params = name == "game_over" ? R"({"survival_time":{"doubleValue":)" + std::to_string(length) +
                                                       R"(},"score":{"integerValue":")" + std::to_string(score) + R"("}})"
                                                 : "{}";
        std::string body = R"({"fields":{"eventName":{"stringValue":")" + name + R"("},"timestamp":{"timestampValue":")" +
                           stamp(daysAgo, n % 50) + R"("},"parameters":{"mapValue":{"fields":)" + params + "}}}}";
        Reply r = s.server->PatchDoc("analytics/" + user + "_" + name + "_" + std::to_string(++n) + "_1000", body);
        // A failing ASSERT returns from this lambda only, and the test goes on to the next event;
        // it also requires that the lambda return nothing.
        ASSERT_EQ(r.status, 200) << r.body;
    };
    s.server->SignInAs({"u1", "u2", "u3"});
    // u1: first 10 days ago, back the next day and a week later. u2: first 10 days ago, never back.
    // u3: first 3 days ago, back the next day.
    event("u1", "app_open", 10, 0, 0);
    event("u1", "game_over", 10, 30, 25);
    event("u1", "app_open", 9, 0, 0);
    event("u1", "game_over", 9, 50, 120);
    event("u1", "app_open", 3, 0, 0);
    event("u2", "app_open", 10, 0, 0);
    event("u2", "game_over", 10, 10, 5);
    event("u3", "app_open", 3, 0, 0);
    event("u3", "game_over", 3, 90, 600);
    event("u3", "app_open", 2, 0, 0);
    event("u3", "leaderboard_tab_switch", 2, 0, 0);
    Reply r = s.Api("events", "database=" + Q(kDb) + "&sessions=app_open&runs=game_over&length=survival_time&milestone=score"
                              "&thresholds=6,100,500,1000&days=14");
    ASSERT_EQ(r.status, 200) << r.body;
    auto j = r.Json();
    // Three app_open events of u1, one of u2 and two of u3. The tab switch is neither a session
    // nor a run and must not be counted as one.
    EXPECT_EQ(j["sessions"], 6);
    EXPECT_EQ(j["runs"], 4);
    EXPECT_EQ(j["users"], 3);
    // With an even number of runs the median is the mean of the middle two, (30 + 50) / 2.
    EXPECT_DOUBLE_EQ(j["medianLength"].get<double>(), 40.0);  // of 10, 30, 50, 90
    ASSERT_EQ(j["days"].size(), 14u);
    // The days run from oldest to today, so today is index 13 and ten days ago is index 3.
    auto day = [&](int ago) { return j["days"][13 - ago]; };
    EXPECT_EQ(day(10)["sessions"], 2);
    EXPECT_EQ(day(10)["runs"], 2);
    // The two runs of that day lasted 30 and 10.
    EXPECT_DOUBLE_EQ(day(10)["medianLength"].get<double>(), 20.0);
    EXPECT_EQ(day(2)["sessions"], 1);
    // A day without runs has no median, which is reported as null and not as 0.
    EXPECT_TRUE(day(5)["medianLength"].is_null());
    // One group for each day on which someone was first seen; days without new users get no row,
    // and the older group comes first.
    ASSERT_EQ(j["retention"].size(), 2u);
    EXPECT_EQ(j["retention"][0]["users"], 2);  // u1, u2 (10 days ago)
    // Of the two users first seen ten days ago only u1 opened the app the next day, and only u1
    // was there again three days ago, which is day 7.
    EXPECT_DOUBLE_EQ(j["retention"][0]["day1"].get<double>(), 0.5);
    EXPECT_DOUBLE_EQ(j["retention"][0]["day7"].get<double>(), 0.5);
    EXPECT_EQ(j["retention"][1]["users"], 1);  // u3 (3 days ago): day 7 has not come
    EXPECT_DOUBLE_EQ(j["retention"][1]["day1"].get<double>(), 1.0);
    // Null means the day has not been reached yet. A 0 would claim that nobody came back.
    EXPECT_TRUE(j["retention"][1]["day7"].is_null());
    auto m = j["milestones"];
    // One entry for each threshold, in the order asked: 6, 100, 500, 1000. The scores are 25, 120,
    // 5 and 600.
    ASSERT_EQ(m.size(), 4u);
    EXPECT_DOUBLE_EQ(m[0]["share"].get<double>(), 0.75);  // 25, 120, 600 of 4 runs reach 6
    // 120 and 600 reach 100, so 2 of 4 runs; 500 is reached by the last one alone and 1000 by
    // none.
    EXPECT_DOUBLE_EQ(m[1]["share"].get<double>(), 0.5);
    EXPECT_DOUBLE_EQ(m[2]["share"].get<double>(), 0.25);
    EXPECT_DOUBLE_EQ(m[3]["share"].get<double>(), 0.0);
    EXPECT_EQ(j["truncated"], false);
    // Field names come from the request, so one with a quote in it has to be turned down.
    EXPECT_EQ(s.Api("events", "database=" + Q(kDb) + "&length=" + Q("a') --")).status, 400);
}

// Sends one refused and one accepted write through a registered check and reads both outcomes back
// from the console.
TEST(DocstoreConsole, WriteCheckOutcomesReachTheVerificationLog) {
    // A check of the kind the game registers for its run uploads: it refuses all but "good" records.
    ServerOptions o;
    WriteCheck c;
    c.match = "users/{uid}";
    // Decides on the text of the fields alone, so the test steers the verdict by the name it
    // writes.
    c.check = [](const CheckedWrite& w, CheckStore&) {
        WriteVerdict v = w.fieldsJson.find("good") != std::string::npos ? WriteVerdict::Accept()
                                                                           : WriteVerdict::Refuse("score 53 (recorded 1053)");
        // Quarters and eighths are exact in binary, so the values can be compared after their way
        // through the log and JSON.
        v.wallSeconds = 0.25;
        v.cpuSeconds = 0.125;
        return v;
    };
    // Has to be in the options before the server is built from them on the next line.
    o.writeChecks.push_back(c);
    ConsoleServer s(o);
    const std::string uid = s.server->SignInAs({"dev"});
    EXPECT_EQ(s.server->PatchDoc("users/dev", R"({"fields":{"userName":{"stringValue":"forged"}}})").status, 400);
    EXPECT_EQ(s.server->PatchDoc("users/dev", R"({"fields":{"userName":{"stringValue":"good"}}})").status, 200);
    auto api = s.Api("checks", "n=10").Json()["checks"];
    ASSERT_EQ(api.size(), 2u);
    EXPECT_EQ(api[0]["accepted"], true);  // newest first
    EXPECT_EQ(api[1]["accepted"], false);
    EXPECT_EQ(api[1]["collection"], "users");
    EXPECT_EQ(api[1]["documentId"], "dev");
    EXPECT_EQ(api[1]["owner"], uid);
    // Looks for the check's reason inside the logged text, so wording around it is allowed.
    EXPECT_NE(api[1]["reason"].get<std::string>().find("score 53 (recorded 1053)"), std::string::npos);
    EXPECT_DOUBLE_EQ(api[1]["wallSeconds"].get<double>(), 0.25);
    EXPECT_DOUBLE_EQ(api[1]["cpuSeconds"].get<double>(), 0.125);
    const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Allows a minute either way, enough to tell milliseconds from seconds or microseconds without
    // depending on the machine's speed.
    EXPECT_LE(std::abs(nowMs - api[1]["unixMillis"].get<std::int64_t>()), 60'000);
    // Two outcomes are stored, so a single row shows that n limits the answer.
    EXPECT_EQ(s.Api("checks", "n=1").Json()["checks"].size(), 1u);
    auto health = s.Api("health").Json();
    EXPECT_TRUE(health["verifier"].is_null());
    EXPECT_GT(health["databaseBytes"].get<std::int64_t>(), 0);
    EXPECT_GE(health["connections"].get<int>(), 1);
}

// Calls Admin directly, without a network server, so a request can claim any local address and any
// raw target path.
TEST(DocstoreConsole, AnswersOnLoopbackOnlyUnlessTold) {
    auto dir = MakeTempDir();
    Rules rules = Rules::Parse(velquor::GameServerSetup::Rules());
    Store store((dir / "d.db").string(), false, rules, nullptr);
    BanList bans(store, rules);
    CheckLog checks;
    Metrics metrics;
    // Builds a fresh Admin for a list of hosts. The store, the key path and the page folder stay
    // the same, so only the hosts differ between cases.
    auto make = [&](std::vector<std::string> hosts) {
        AdminOptions ao;
        ao.dataPath = (dir / "d.db").string();
        ao.keyPath = (dir / "admin.key").string();
        ao.staticDir = (dir / "page").string();
        ao.hosts = std::move(hosts);
        return std::make_unique<Admin>(ao, store, bans, checks, metrics, AdminProbes{}, nullptr);
    };
    HttpRequest req;
    req.method = "GET";
    req.target = "/console/api/health";
    struct Case {
        std::vector<std::string> hosts;
        const char* local;
        int status;
    };
    // Without hosts only the two loopback addresses are answered, and an empty local address
    // counts as not loopback. A named host admits just that address, and a star admits all. Others
    // get 404, as if there were no console.
    for (const Case& c : std::vector<Case>{{{}, "127.0.0.1", 200},
                                           {{}, "::1", 200},
                                           {{}, "192.0.2.7", 404},
                                           {{}, "", 404},
                                           {{"192.0.2.7"}, "192.0.2.7", 200},
                                           {{"192.0.2.7"}, "192.0.2.8", 404},
                                           {{"*"}, "198.51.100.1", 200}}) {
        auto admin = make(c.hosts);
        req.localAddress = c.local;
        EXPECT_EQ(admin->Handle(req).status, c.status) << c.local;
    }
    // The page's files: only plain names inside the folder.
    std::filesystem::create_directories(dir / "page");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the first request.
    std::ofstream(dir / "page" / "index.html") << "<!doctype html><title>t</title>";
    auto admin = make({});
    req.localAddress = "127.0.0.1";
    // The database lies in the folder above the page, so its 404 comes from refusing the path and
    // not from a missing file. The percent form spells the same two dots, and nothing.js is a
    // plain name that does not exist.
    for (const auto& [target, status] : std::vector<std::pair<std::string, int>>{
             {"/console", 200}, {"/console/index.html", 200}, {"/console/../d.db", 404}, {"/console/.hidden", 404},
             {"/console/%2e%2e/d.db", 404}, {"/console/../admin.key", 404}, {"/console/nothing.js", 404}}) {
        req.target = target;
        EXPECT_EQ(admin->Handle(req).status, status) << target;
    }
    // The store has its file in this folder, so it is closed before the folder is removed.
    store.Close();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// Two units without a server: the request figures over recent seconds, and the parser for index
// declarations.
TEST(DocstoreConsoleUnits, MetricsBoundThePercentilesAndIndexDeclarationsAreChecked) {
    Metrics m;
    // 99 fast requests and one slow one make 100, so the median and the 90th percentile must both
    // fall among the fast ones.
    for (int i = 0; i < 99; ++i) m.Record(200, 1.0);
    m.Record(503, 80.0);
    // The current second is not summarised; wait for it to pass.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    auto s = m.Summarize(5);
    EXPECT_EQ(s.requests, 100u);
    EXPECT_GE(s.p50, 1.0);
    // The upper bound leaves room for a percentile that is an estimate; the maximum below is
    // expected to be exact.
    EXPECT_LE(s.p50, 1.5);
    EXPECT_LE(s.p90, 1.5);
    // Only a lower bound: the 99th of 100 values sits right beside the slow one, so the rounding
    // decides which is reported.
    EXPECT_GE(s.p99, 1.0);
    EXPECT_DOUBLE_EQ(s.max, 80.0);
    // Summed over the seconds, because the records may fall on both sides of a second's boundary.
    std::uint64_t ok = 0, unavailable = 0;
    for (const auto& sec : s.seconds) {
        // Checked with count first, as at throws for a status that did not occur in that second.
        if (sec.byStatus.count(200)) ok += sec.byStatus.at(200);
        if (sec.byStatus.count(503)) unavailable += sec.byStatus.at(503);
    }
    EXPECT_EQ(ok, 99u);
    EXPECT_EQ(unavailable, 1u);

    // In turn: nothing at all, too many words, an unknown type, a type together with a direction,
    // five fields, and a separator that is no comma.
    for (const char* bad : {"", "a b c", "x:float", "userName:string desc", "a,b,c,d,e", "a;b"})
        EXPECT_THROW(ConsoleIndex::Parse(bad), std::runtime_error) << bad;
    // Spacing and letter case are evened out, and the result is exactly kBoardOrder, so
    // differently typed declarations name the same index.
    EXPECT_EQ(ConsoleIndex::Parse(" collectibleCount  desc , highScore DESC").Text(), "collectibleCount desc,highScore desc");
}

}  // namespace
}  // namespace vq::docstore::test
