// The leaderboard's wire functions: period keys, the event key, the bodies byte for byte, the scans
// of real-layout answers and the ranking.
#include <gtest/gtest.h>

#include <set>

#include "game/online/LeaderboardWire.h"

using namespace lbwire;

TEST(LeaderboardWire, WeekKeysFollowTheCalendarYearRule) {
    struct Case {
        int y, m, d;
        const char* key;
    } cases[] = {
        {2024, 12, 29, "2024-W52"}, {2024, 12, 30, "2024-W53"}, {2024, 12, 31, "2024-W53"},
        {2025, 1, 1, "2025-W01"},   {2025, 1, 5, "2025-W01"},   {2025, 1, 6, "2025-W02"},
        {2021, 1, 1, "2021-W53"},   {2021, 1, 3, "2021-W53"},   {2021, 1, 4, "2021-W01"},
        {2025, 6, 15, "2025-W24"},  {2024, 2, 29, "2024-W09"},
    };
    for (const auto& c : cases) EXPECT_EQ(WeekKey(c.y, c.m, c.d), c.key) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(DateKey(2025, 6, 5), "2025-06-05");
}

TEST(LeaderboardWire, EventKeyAndNames) {
    EXPECT_EQ(EventDocumentKey("app_open", 1718446830124, 1000), "app_open_1718446830124_1000");
    EXPECT_EQ(GenerateName(3, 5, 4821), "BowlerAce4821");
    EXPECT_EQ(GenerateName(4, 6, 1000), "StumpLegend1000");
}

TEST(LeaderboardWire, BodiesAreCompactWithMembersInOrder) {
    EXPECT_EQ(ProfileBody("Bo\"b\\", "PC | Linux 6.1", "2025-06-15 10:20:30"),
              R"({"fields":{"userName":{"stringValue":"Bo\"b\\"},"deviceInfo":{"stringValue":"PC | Linux 6.1"},)"
              R"("lastUpdated":{"stringValue":"2025-06-15 10:20:30"}}})");
    EXPECT_EQ(EntryBody(120, -5, "2025-06-15 10:20:30"),
              R"({"fields":{"collectibleCount":{"integerValue":120},"highScore":{"integerValue":-5},)"
              R"("timestamp":{"stringValue":"2025-06-15 10:20:30"}}})");
    EventParams p{{"user_id", std::string("u\n1")}, {"n", 3}, {"f", 1.5f}, {"d", 0.1}, {"b", true}, {"none", {}}};
    EXPECT_EQ(EventBody("tab", "2025-06-15T10:20:30.123Z", p),
              R"({"fields":{"eventName":{"stringValue":"tab"},"timestamp":{"timestampValue":"2025-06-15T10:20:30.123Z"},)"
              R"("parameters":{"mapValue":{"fields":{"user_id":{"stringValue":"u\n1"},"n":{"doubleValue":"3"},)"
              R"("f":{"doubleValue":"1.5"},"d":{"doubleValue":"0.1"},"b":{"booleanValue":true}}}}}})");
    EXPECT_EQ(EventBody("x", "t", {}),
              R"({"fields":{"eventName":{"stringValue":"x"},"timestamp":{"timestampValue":"t"},"parameters":{"mapValue":{"fields":{}}}}})");
    EXPECT_EQ(ParamsText(p), "user_id=u\n1, n=3, f=1.5, d=0.1, b=True, none=");
    EXPECT_EQ(EncodePath("users/a b/c%/d"), "users/a%20b/c%25/d");
}

TEST(LeaderboardWire, ScansRealLayoutAnswers) {
    // Pretty-printed as the service answers, integers as strings and as numbers, a missing field,
    // a brace inside a string value, and a document without a name.
    const std::string answer = R"({
  "documents": [
    {
      "name": "projects/p/databases/(default)/documents/weeklyLeaderboard/2025-W24/collectibles/abc123",
      "fields": {
        "collectibleCount": {
          "integerValue": "120"
        },
        "highScore": {
          "integerValue": 5000
        },
        "timestamp": {
          "stringValue": "2025-06-15 10:20:30"
        }
      },
      "createTime": "2025-06-15T10:20:30.123456Z"
    },
    {
      "name": "projects/p/databases/(default)/documents/leaderboardData/def",
      "fields": {
        "collectibleCount": { "integerValue": "7" },
        "note": { "stringValue": "a brace } inside" }
      }
    },
    {
      "fields": { "collectibleCount": { "integerValue": "1" } }
    }
  ],
  "nextPageToken": "tok/+="
}
)";
    auto r = ParseLeaderboardData(answer);
    EXPECT_TRUE(r.error.empty());
    ASSERT_GE(r.entries.size(), 2u);
    EXPECT_EQ(r.entries[0].uid, "abc123");
    EXPECT_EQ(r.entries[0].collectibles, 120);
    EXPECT_EQ(r.entries[0].highScore, 5000);
    EXPECT_EQ(r.entries[1].uid, "def");
    EXPECT_EQ(r.entries[1].collectibles, 7);
    EXPECT_EQ(r.entries[1].highScore, 0);  // missing
    EXPECT_EQ(ExtractNextPageToken(answer), "tok/+=");

    EXPECT_TRUE(ParseLeaderboardData("").noDocuments);
    EXPECT_TRUE(ParseLeaderboardData("{}\n").noDocuments);
    auto truncated = ParseLeaderboardData(R"({"documents": [ {"name": "a/b", "fields": {"collectibleCount": {"integerValue": "3"}}}, {"name": "a/c)");
    ASSERT_EQ(truncated.entries.size(), 0u);  // no closing bracket at all: nothing is read
    auto cut = ParseLeaderboardData(R"({"documents": [ {"name": "a/b", "fields": {}} ] , {"name": "a/c" )");
    EXPECT_EQ(cut.entries.size(), 1u);
    auto reversed = ParseLeaderboardData(R"(] "documents": [)");
    EXPECT_FALSE(reversed.error.empty());

    // Another value type first: the search runs on to the next integer of the document.
    EXPECT_EQ(ExtractIntValue(R"({"collectibleCount":{"doubleValue":2.5},"highScore":{"integerValue":"9"}})",
                              "collectibleCount"),
              9);
    EXPECT_EQ(ExtractIntValue(R"({"highScore":{"integerValue":"99999999999"}})", "highScore"), 0);
    EXPECT_EQ(ExtractIntValue(R"({"highScore":{"integerValue":  "-42" }})", "highScore"), -42);
}

TEST(LeaderboardWire, NameScanKeepsEscapesRaw) {
    EXPECT_EQ(ExtractUserName(R"({"fields": {"userName": {"stringValue": "Ace"}}})").value(), "Ace");
    EXPECT_EQ(ExtractUserName(R"({"fields":{"userName":{"stringValue":"Bo\"b"}}})").value(), "Bo\\");
    EXPECT_FALSE(ExtractUserName(R"({"fields":{"userName":{"stringValue":""}}})"));
    EXPECT_FALSE(ExtractUserName(R"({"fields":{"deviceInfo":{"stringValue":"x"}}})"));
    EXPECT_FALSE(ExtractUserName(R"({"userName":{"stringValue":"unterminated)"));
}

TEST(LeaderboardWire, RankingIsStableAndTheOwnRowFollowsTheFirstHundred) {
    std::vector<LeaderboardEntry> e = {{"a", 500, 10}, {"b", 500, 20}, {"c", 900, 0}, {"d", 500, 20}};
    EXPECT_EQ(RankEntries(e, "d"), 3);
    EXPECT_EQ(e[0].uid, "c");
    EXPECT_EQ(e[1].uid, "b");  // equal in both: the answer's order
    EXPECT_EQ(e[2].uid, "d");
    EXPECT_EQ(RankEntries(e, "zz"), 0);

    std::vector<LeaderboardEntry> board;
    for (int i = 0; i < 200; ++i) board.push_back({"u" + std::to_string(i), 1000 - i, 0});
    int rank = RankEntries(board, "u149");
    EXPECT_EQ(rank, 150);
    auto rows = RowsToShow(board, rank);
    ASSERT_EQ(rows.size(), 101u);
    EXPECT_EQ(rows.back().uid, "u149");
    EXPECT_EQ(rows.back().rank, 150);
    EXPECT_EQ(rows[99].rank, 0);
    EXPECT_EQ(RowsToShow(board, 5).size(), 100u);
}
