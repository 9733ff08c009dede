// The server against exactly what the game sends: compact bodies with bare integers, "(default)" and
// path parts unencoded, Content-Type application/json, no credentials; and the answers read the way
// the game reads them (a text scan for "documents", "name", "integerValue" and "stringValue").
#include "TestServer.h"

#include <gtest/gtest.h>

#include <charconv>

using namespace vq::docstore::test;

namespace {

const std::string kGameBase = "/v1/projects/velquor-game/databases/(default)/documents/";

// The game's scan of a list answer, step by step as the game client does it.
struct Entry {
    std::string uid;
    int collectibles = 0;
    int highScore = 0;
};

int ExtractIntValue(const std::string& doc, const std::string& field) {
    auto f = doc.find("\"" + field + "\"");
    if (f == std::string::npos) return 0;
    auto iv = doc.find("\"integerValue\":", f);
    if (iv == std::string::npos) return 0;
    auto start = iv + 15;
    auto end = doc.find_first_of(",}", start);
    std::string v = doc.substr(start, end - start);
    auto b = v.find_first_not_of(" \t\r\n");
    auto e = v.find_last_not_of(" \t\r\n");
    v = b == std::string::npos ? "" : v.substr(b, e - b + 1);
    while (!v.empty() && v.front() == '"') v.erase(0, 1);
    while (!v.empty() && v.back() == '"') v.pop_back();
    int n = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    return ec == std::errc() && p == v.data() + v.size() ? n : 0;
}

std::string ExtractUid(const std::string& doc) {
    auto n = doc.find("\"name\":");
    if (n == std::string::npos) return "";
    auto q1 = doc.find('"', n + 7);
    auto q2 = doc.find('"', q1 + 1);
    std::string value = doc.substr(q1 + 1, q2 - q1 - 1);
    return value.substr(value.rfind('/') + 1);
}

std::vector<Entry> ParseLeaderboardData(const std::string& text) {
    std::vector<Entry> out;
    if (text.find("documents") == std::string::npos) return out;
    auto d = text.find("\"documents\":");
    auto open = text.find('[', d);
    auto close = text.rfind(']');
    std::string array = text.substr(open, close - open + 1);
    int depth = 0;
    std::size_t start = std::string::npos;
    for (std::size_t i = 0; i < array.size(); ++i) {
        if (array[i] == '{') {
            if (depth == 0) start = i;
            ++depth;
        } else if (array[i] == '}') {
            if (start != std::string::npos && depth == 1) {
                std::string doc = array.substr(start, i - start + 1);
                Entry e{ExtractUid(doc), ExtractIntValue(doc, "collectibleCount"), ExtractIntValue(doc, "highScore")};
                if (!e.uid.empty()) out.push_back(e);
                depth = 0;
            } else {
                --depth;
            }
        }
    }
    return out;
}

std::string FetchName(const std::string& answer) {
    auto u = answer.find("\"userName\"");
    if (u == std::string::npos) return "VedazEzaro";
    auto sv = answer.find("\"stringValue\":", u);
    if (sv == std::string::npos) return "VedazEzaro";
    auto q1 = answer.find('"', sv + 14);
    auto q2 = answer.find('"', q1 + 1);
    std::string name = answer.substr(q1 + 1, q2 - q1 - 1);
    return name.empty() ? "VedazEzaro" : name;
}

std::string BoardBody(int count, int high) {
    return R"({"fields":{"collectibleCount":{"integerValue":)" + std::to_string(count) +
           R"(},"highScore":{"integerValue":)" + std::to_string(high) +
           R"(},"timestamp":{"stringValue":"2025-06-15 10:20:30"}}})";
}

}  // namespace

TEST(DocstoreGameClient, BoardWritesAndTheListScan) {
    TestServer s;  // the default rules, as the embedded server runs
    s.SignInAs({"0f3a9c2e7b1d4e5f", "a1b2c3"}, kGameBase);
    const char* boards[] = {"leaderboardData", "weeklyLeaderboard/2025-W24/collectibles",
                            "dailyLeaderboard/2025-06-15/collectibles"};
    for (const char* board : boards) {
        SCOPED_TRACE(board);
        ASSERT_EQ(s.Patch(kGameBase + board + "/0f3a9c2e7b1d4e5f", BoardBody(120, 5000)).status, 200);
        ASSERT_EQ(s.Patch(kGameBase + board + "/a1b2c3", BoardBody(500, 10)).status, 200);
        ASSERT_EQ(s.Patch(kGameBase + board + "/a1b2c3", BoardBody(501, 12)).status, 200);  // replaced
        auto list = s.Get(kGameBase + board);
        ASSERT_EQ(list.status, 200);
        auto entries = ParseLeaderboardData(list.body);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].uid, "0f3a9c2e7b1d4e5f");
        EXPECT_EQ(entries[0].collectibles, 120);
        EXPECT_EQ(entries[0].highScore, 5000);
        EXPECT_EQ(entries[1].uid, "a1b2c3");
        EXPECT_EQ(entries[1].collectibles, 501);
        EXPECT_EQ(entries[1].highScore, 12);
    }
    // An empty board: no "documents" anywhere in the answer.
    auto empty = s.Get(kGameBase + "dailyLeaderboard/2025-06-16/collectibles");
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.body.find("documents"), std::string::npos);
}

TEST(DocstoreGameClient, ProfileWriteAndNameFetch) {
    TestServer s;
    const std::string body =
        R"({"fields":{"userName":{"stringValue":"Zo\u00eb \"Ace\""},"deviceInfo":{"stringValue":"Desktop | Linux 6.1.0-18-amd64"},"lastUpdated":{"stringValue":"2025-06-15 10:20:30"}}})";
    s.SignInAs({"0f3a9c2e7b1d4e5f", "p2"}, kGameBase);
    ASSERT_EQ(s.Patch(kGameBase + "users/0f3a9c2e7b1d4e5f", body).status, 200);
    auto r = s.Get(kGameBase + "users/0f3a9c2e7b1d4e5f");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.Json()["fields"]["userName"]["stringValue"], "Zo\u00eb \"Ace\"");
    // The game takes the raw text up to the next quote: the escaped quote ends it.
    EXPECT_EQ(FetchName(r.body), "Zo\u00eb \\");
    ASSERT_EQ(s.Patch(kGameBase + "users/p2", R"({"fields":{"userName":{"stringValue":"StumpLegend1000"},"deviceInfo":{"stringValue":"m | o"},"lastUpdated":{"stringValue":"2025-06-15 10:20:30"}}})").status, 200);
    EXPECT_EQ(FetchName(s.Get(kGameBase + "users/p2").body), "StumpLegend1000");
    EXPECT_EQ(s.Get(kGameBase + "users/nobody").status, 404);  // the game falls back to its default name
}

TEST(DocstoreGameClient, EventRecords) {
    TestServer s;
    const std::string body =
        R"({"fields":{"eventName":{"stringValue":"run_end"},"timestamp":{"timestampValue":"2025-06-15T10:20:30.123Z"},"parameters":{"mapValue":{"fields":{"user_id":{"stringValue":"0f3a"},"distance":{"doubleValue":"19.8"},"score":{"doubleValue":"1200"},"new_best":{"booleanValue":true}}}}}})";
    s.SignInAs({"0f3a"}, kGameBase);
    auto r = s.Patch(kGameBase + "analytics/0f3a_run_end_1718446830123_4821", body);
    ASSERT_EQ(r.status, 200) << r.body;
    auto f = r.Json()["fields"];
    EXPECT_EQ(f["timestamp"]["timestampValue"], "2025-06-15T10:20:30.123Z");
    EXPECT_EQ(f["parameters"]["mapValue"]["fields"]["distance"]["doubleValue"], 19.8);
    // An event without parameters.
    auto empty = s.Patch(kGameBase + "analytics/0f3a_app_open_1718446830124_1000",
                         R"({"fields":{"eventName":{"stringValue":"app_open"},"timestamp":{"timestampValue":"2025-06-15T10:20:30.124Z"},"parameters":{"mapValue":{"fields":{}}}}})");
    EXPECT_EQ(empty.status, 200) << empty.body;
}

TEST(DocstoreGameClient, CurlStyleRequestWithExpectContinue) {
    // libcurl announces bodies over 1 KiB with "Expect: 100-continue".
    TestServer s({}, true);
    std::string body = R"({"fields":{"note":{"stringValue":")" + std::string(2000, 'n') + R"("}}})";
    std::string req = "PATCH " + kGameBase + "notes/n1 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                      "Expect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body;
    int interim = 0;
    auto r = s.Raw(req, false, &interim);
    EXPECT_EQ(interim, 100);  // the interim answer, then the final one
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(s.Get(kGameBase + "notes/n1").status, 200);
}
