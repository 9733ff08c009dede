// Access rules: the built-in set admits the game's own documents with the field types the game
// writes and nothing else; --rules replaces it; --open admits everything.
#include "TestServer.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace vq::docstore::test;

namespace {

// The integers here are bare JSON numbers, while other bodies below write them as strings such as
// "1". The server takes both forms on a write and returns them as strings on a read.
const std::string kEntry =
    R"({"fields":{"collectibleCount":{"integerValue":120},"highScore":{"integerValue":5000},"timestamp":{"stringValue":"2025-06-15 10:20:30"}}})";

// Both arguments are pasted into the JSON text unescaped, so a caller must not pass quotes or
// backslashes. Plain letters and UTF-8 bytes are fine.
std::string Profile(const std::string& name, const std::string& device = "Model | OS") {
    return R"({"fields":{"userName":{"stringValue":")" + name + R"("},"deviceInfo":{"stringValue":")" + device +
           R"("},"lastUpdated":{"stringValue":"2025-06-15 10:20:30"}}})";
}

}  // namespace

TEST(DocstoreRules, DefaultsAdmitTheGamesDocuments) {
    TestServer s;
    // Claims the id u1 and keeps the token, which the calls below then send. The sign-in has to
    // come before the first write.
    s.SignInAs({"u1"});
    EXPECT_EQ(s.PatchDoc("users/u1", Profile("BowlerAce4821")).status, 200);
    EXPECT_EQ(s.GetDoc("users/u1").status, 200);
    // Each board path has an odd number of segments (one or three) and so names a collection.
    // Appending "/u1" makes the count even and names a document in it.
    for (std::string board : {"leaderboardData", "weeklyLeaderboard/2025-W24/collectibles",
                              "dailyLeaderboard/2025-06-15/collectibles"}) {
        SCOPED_TRACE(board);
        EXPECT_EQ(s.PatchDoc(board + "/u1", kEntry).status, 200);
        EXPECT_EQ(s.GetDoc(board).status, 200);
        EXPECT_EQ(s.GetDoc(board + "/u1").status, 200);
    }
    // An analytics event carries a real timestampValue and a nested map, whereas a board entry
    // keeps its timestamp as a plain string.
    EXPECT_EQ(s.PatchDoc("analytics/u1_leaderboard_tab_switch_1718446830123_4821",
                         R"({"fields":{"eventName":{"stringValue":"leaderboard_tab_switch"},"timestamp":{"timestampValue":"2025-06-15T10:20:30.123Z"},"parameters":{"mapValue":{"fields":{"user_id":{"stringValue":"u1"}}}}}})")
                  .status,
              200);
}

TEST(DocstoreRules, DefaultsRefuseEverythingElse) {
    TestServer s;
    // All four ids are claimed up front, so that a refusal further down comes from the rule under
    // test and not from an unclaimed id.
    s.SignInAs({"u1", "u2", "u3", "u4"});
    // These two documents are written first so that the refused delete and read below aim at
    // something that was stored, not at an empty path.
    s.PatchDoc("users/u1", Profile("A"));
    s.PatchDoc("analytics/e1", R"({"fields":{"eventName":{"stringValue":"x"}}})");
    // The error fields are read only after a 403, because Status() and Message() parse the body
    // and would throw on a reply that has no error object.
    auto denied = [&](const Reply& r) {
        EXPECT_EQ(r.status, 403) << r.body;
        if (r.status == 403) {
            EXPECT_EQ(r.Status(), "PERMISSION_DENIED");
            EXPECT_EQ(r.Message(), "Missing or insufficient permissions.");
        }
    };
    denied(s.GetDoc("users"));                        // no listing of players
    denied(s.DeleteDoc("users/u1"));                  // nothing is deleted
    denied(s.GetDoc("analytics/e1"));                 // write only
    denied(s.GetDoc("analytics"));
    denied(s.PatchDoc("secrets/x", "{}"));
    denied(s.GetDoc("secrets/x"));
    // The boards that are admitted sit one level deeper, under a period document such as 2025-W24.
    // Neither the top collection nor the period document itself can be read or written.
    denied(s.GetDoc("weeklyLeaderboard"));
    denied(s.GetDoc("weeklyLeaderboard/2025-W24"));
    denied(s.PatchDoc("weeklyLeaderboard/2025-W24", "{}"));
    // Four segments: being allowed to write users/u1 does not extend to documents nested below it.
    denied(s.PatchDoc("users/u1/more/x", "{}"));
    // Field types and bounds.
    denied(s.PatchDoc("users/u2", Profile(std::string(65, 'n'))));
    // The name is a valid single letter here, so the 257 characters of device text alone cause the
    // refusal.
    denied(s.PatchDoc("users/u2", Profile("A", std::string(257, 'd'))));
    denied(s.PatchDoc("users/u2", R"({"fields":{"userName":{"integerValue":"1"}}})"));
    // One field the rule does not list is enough to refuse the whole write, even though userName
    // is well formed.
    denied(s.PatchDoc("users/u2", R"({"fields":{"userName":{"stringValue":"a"},"admin":{"booleanValue":true}}})"));
    denied(s.PatchDoc("leaderboardData/u2", R"({"fields":{"collectibleCount":{"integerValue":-1}}})"));
    // 2147483648 is one more than the largest signed 32-bit integer, 2147483647. It is sent as a
    // string and is still judged by its numeric value.
    denied(s.PatchDoc("leaderboardData/u2", R"({"fields":{"highScore":{"integerValue":"2147483648"}}})"));
    // The type tag decides, not the value: 5 is a whole number, but a doubleValue is refused where
    // an integer is expected.
    denied(s.PatchDoc("leaderboardData/u2", R"({"fields":{"highScore":{"doubleValue":5}}})"));
    denied(s.PatchDoc("leaderboardData/u2", R"({"fields":{"timestamp":{"timestampValue":"2025-06-15T10:20:30Z"}}})"));
    // A masked update is judged on the document it would leave.
    ASSERT_EQ(s.PatchDoc("leaderboardData/u3", kEntry).status, 200);
    // With the mask only highScore changes, so the result to judge is kEntry with a highScore of
    // -5. The update after it has the same shape with 6000 and passes, which shows that the mask
    // itself is not what is refused.
    denied(s.PatchDoc("leaderboardData/u3?updateMask.fieldPaths=highScore",
                      R"({"fields":{"highScore":{"integerValue":-5}}})"));
    EXPECT_EQ(s.PatchDoc("leaderboardData/u3?updateMask.fieldPaths=highScore",
                         R"({"fields":{"highScore":{"integerValue":6000}}})").status,
              200);
    // Limits count characters, not bytes: 64 two-byte characters are allowed.
    std::string e64;
    // Each turn appends one two-byte character, so the name ends up 128 bytes long but only 64
    // characters.
    for (int i = 0; i < 64; ++i) e64 += "\xC3\xA9";
    EXPECT_EQ(s.PatchDoc("users/u4", Profile(e64)).status, 200);
    // Nothing denied was stored.
    EXPECT_EQ(s.GetDoc("users/u2").status, 404);
    // Reading 6000 shows that the accepted update was applied and that the refused -5 was not.
    EXPECT_EQ(s.GetDoc("leaderboardData/u3").Json()["fields"]["highScore"]["integerValue"], "6000");
}

TEST(DocstoreRules, RulesFileReplacesTheDefaults) {
    auto dir = MakeTempDir();
    std::string rulesPath = (dir / "rules.json").string();
    // {id} stands for a single path segment, while {rest=**} takes in whatever follows at any
    // depth. The temporary stream is closed at the end of the statement, so the file is complete
    // before a server reads it.
    std::ofstream(rulesPath) << R"({"rules":[
        {"match":"notes/{id}","allow":["read","write"],"fields":{"text":{"type":"string","maxLength":5}},"required":["text"]},
        {"match":"open/{rest=**}","allow":["read","write"]}
    ]})";
    vq::docstore::ServerOptions o;
    o.rulesPath = rulesPath;
    {
        TestServer s(o);
        EXPECT_EQ(s.PatchDoc("notes/a", R"({"fields":{"text":{"stringValue":"hi"}}})").status, 200);
        // "too long" has 8 characters against a maxLength of 5, while "hi" above fits.
        EXPECT_EQ(s.PatchDoc("notes/b", R"({"fields":{"text":{"stringValue":"too long"}}})").status, 403);
        EXPECT_EQ(s.PatchDoc("notes/c", R"({"fields":{}})").status, 403);  // required
        // Only notes/a can be listed, because the writes of b and c were refused.
        EXPECT_EQ(s.GetDoc("notes").Json()["documents"].size(), 1u);
        EXPECT_EQ(s.DeleteDoc("notes/a").status, 200);
        // The same rule covers this four-segment document and the three-segment collection listed
        // on the next line.
        EXPECT_EQ(s.PatchDoc("open/x/deep/y", R"({"fields":{"any":{"integerValue":"1"}}})").status, 200);
        EXPECT_EQ(s.GetDoc("open/x/deep").status, 200);
        EXPECT_EQ(s.PatchDoc("leaderboardData/u1", kEntry).status, 403);  // the defaults are gone
    }
    // Opening the file again truncates it, so this text replaces the earlier rules. "fly" is not a
    // known operation, and the server must refuse to start rather than skip the rule.
    std::ofstream(rulesPath) << R"({"rules":[{"match":"notes/{id}","allow":["fly"]}]})";
    o.rulesPath = rulesPath;
    EXPECT_THROW(TestServer{o}, std::runtime_error);
    std::ofstream(rulesPath) << "not json";
    EXPECT_THROW(TestServer{o}, std::runtime_error);
    // A TestServer removes only the folder it made itself, so this one has to be removed by the
    // test.
    std::filesystem::remove_all(dir);
}

TEST(DocstoreRules, OpenAllowsEverything) {
    // No sign-in follows, so these requests carry no token and are still admitted, including the
    // delete that the built-in rules refuse.
    TestServer s({}, true);
    EXPECT_EQ(s.PatchDoc("anything/x", R"({"fields":{"k":{"integerValue":"1"}}})").status, 200);
    EXPECT_EQ(s.GetDoc("anything").status, 200);
    EXPECT_EQ(s.DeleteDoc("anything/x").status, 200);
}

TEST(DocstoreRules, BuiltInRulesTextIsValidRulesFileInput) {
    auto dir = MakeTempDir();
    std::string rulesPath = (dir / "rules.json").string();
    // Writes the built-in text to a file and loads it through rulesPath, so it has to pass the
    // same reading as rules supplied by a user.
    std::ofstream(rulesPath) << velquor::GameServerSetup::Rules();
    vq::docstore::ServerOptions o;
    o.rulesPath = rulesPath;
    TestServer s(o);
    s.SignInAs({"u1"});
    EXPECT_EQ(s.PatchDoc("leaderboardData/u1", kEntry).status, 200);
    // Signed in and with a valid entry, the write is still refused, because no built-in rule
    // covers this collection.
    EXPECT_EQ(s.PatchDoc("other/u1", kEntry).status, 403);
    std::filesystem::remove_all(dir);
}
