// The leaderboard's wire functions: period keys, the event key, the bodies byte for byte, the scans
// of real-layout answers and the ranking.
#include <gtest/gtest.h>

#include <set>

#include "game/online/LeaderboardWire.h"

using namespace lbwire;

TEST(LeaderboardWire, WeekKeysAreIso8601WeeksSoAWeekNeverSplitsAtNewYear) {
    struct Case {
        int y, m, d;
        const char* key;
    } cases[] = {
        // Monday 30 December 2024 to Sunday 5 January 2025 is one week, 2025-W01.
        {2024, 12, 29, "2024-W52"}, {2024, 12, 30, "2025-W01"}, {2024, 12, 31, "2025-W01"},
        {2025, 1, 1, "2025-W01"},   {2025, 1, 5, "2025-W01"},   {2025, 1, 6, "2025-W02"},
        // The first days of 2021 belong to 2020's 53rd week.
        {2020, 12, 31, "2020-W53"}, {2021, 1, 1, "2020-W53"},   {2021, 1, 3, "2020-W53"},
        {2021, 1, 4, "2021-W01"},   {2025, 6, 15, "2025-W24"},  {2024, 2, 29, "2024-W09"},
        // A 53-week year that starts on a Thursday (2026), and a leap year starting on a Wednesday (2020).
        {2026, 12, 31, "2026-W53"}, {2027, 1, 3, "2026-W53"},   {2027, 1, 4, "2027-W01"},
        {2020, 1, 1, "2020-W01"},   {2019, 12, 30, "2020-W01"}, {2019, 12, 29, "2019-W52"},
        {2000, 1, 1, "1999-W52"},   {2008, 12, 29, "2009-W01"},
    };
    for (const auto& c : cases) EXPECT_EQ(WeekKey(c.y, c.m, c.d), c.key) << c.y << "-" << c.m << "-" << c.d;
    // Every day of a span of years: the key changes exactly on Mondays, never on another day.
    std::string last = WeekKey(2015, 1, 1);
    int y = 2015, m = 1, d = 1, weekday = 4;  // 1 January 2015 was a Thursday (Monday 1 .. Sunday 7)
    const int len[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    while (y < 2035) {
        const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        if (++d > len[m - 1] + (m == 2 && leap ? 1 : 0)) d = 1, m = m == 12 ? (++y, 1) : m + 1;
        weekday = weekday % 7 + 1;
        const std::string key = WeekKey(y, m, d);
        EXPECT_EQ(key != last, weekday == 1) << y << "-" << m << "-" << d;
        last = key;
    }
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

TEST(LeaderboardWire, TheNameReadBackUndoesJsonEscapes) {
    struct Case {
        const char* answer;
        const char* name;
    } cases[] = {
        {R"({"fields": {"userName": {"stringValue": "Ace"}}})", "Ace"},
        {R"({"fields":{"userName":{"stringValue":"Bo\"b"}}})", "Bo\"b"},
        {R"({"fields":{"userName":{"stringValue":"back\\slash"}}})", "back\\slash"},
        {R"({"fields":{"userName":{"stringValue":"\\\""}}})", "\\\""},
        {R"({"fields":{"userName":{"stringValue":"a\/b\tc"}}})", "a/b\tc"},
        {R"({"fields":{"userName":{"stringValue":"caf\u00e9 \u2605"}}})", "caf\u00e9 \u2605"},
        {R"({"fields":{"userName":{"stringValue":"\ud83d\ude80go"}}})", "\U0001F680go"},
        {R"({"fields":{"userName":{"stringValue":"Zo\u00eb"}}})", "Zo\u00eb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        auto got = ExtractUserName(c.answer);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.name);
    }
    // What names the game writes come back as written.
    for (std::string name : {"Quote\"d", "Back\\", "Tab\there", "Mixed \\\" end"}) {
        std::string body = ProfileBody(name, "dev", "2026-01-01T00:00:00Z");
        EXPECT_EQ(ExtractUserName(body).value_or("<none>"), name);
    }
    // Broken escapes are no name.
    for (const char* bad : {R"({"userName":{"stringValue":"a\x"}})", R"({"userName":{"stringValue":"a\u12"}})",
                            R"({"userName":{"stringValue":"a\"})"})
        EXPECT_FALSE(ExtractUserName(bad)) << bad;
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
