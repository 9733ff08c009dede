// Hostile and malformed input: every case gets its 4xx in the service's envelope, nothing is stored,
// and the server keeps serving.
#include "TestServer.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace vq::docstore::test;

namespace {

// Builds a document body whose field m holds a chain of maps ending in one integer. Each level
// adds three opening braces to one string and the matching three closing braces to the other, so
// the JSON stays balanced at any depth. Nested(1) gives
// {"fields":{"m":{"mapValue":{"fields":{"m":{"integerValue":"1"}}}}}}, and Nested(0) gives a plain
// integer field with no map at all.
std::string Nested(int levels) {
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
        open += R"({"mapValue":{"fields":{"m":)";
        close += "}}}";
    }
    return R"({"fields":{"m":)" + open + R"({"integerValue":"1"})" + close + "}}";
}

// One row of the refusal table: the request to send and the answer it must get. The rows share one
// server and none may leave a document behind, so a row can be added or moved without affecting
// the others.
struct Case {
    const char* what;
    std::string method;  // PATCH, GET
    std::string path;    // relative to the documents root unless it starts with '/'
    std::string body;
    // Compared twice, with the HTTP status and with the code inside the JSON error.
    int status;
    // Matched as a substring, so wording around it may change. An empty string would match any
    // message and check nothing.
    std::string messagePart;  // expected inside the message
};

// The ASSERT returns from this helper only, so a failed health check is recorded but the calling
// test carries on.
void ExpectServing(const TestServer& s) {
    auto h = s.Get("/healthz");
    ASSERT_EQ(h.status, 200) << "the server stopped serving";
}

}  // namespace

TEST(DocstoreHostile, TableOfInputsAllRefusedAndServerKeepsServing) {
    TestServer s;  // the default rules: the game's documents only
    // 1,048,600 bytes, just above the 1,048,487 allowed for one string, so used whole it trips the
    // string limit. Two 600,000-byte pieces each stay below that limit and together exceed 1 MiB,
    // which reaches the document size check instead.
    const std::string big(1048600, 'x');
    // Refusals differ by stage, so the message matters as much as the status: 21 levels must name
    // the limit of 20, while 500 levels only has to be called invalid. The row with a NUL passes
    // its length of 21 explicitly (13 bytes, the NUL, then 7 more), because a string built from
    // the bare literal would end at the NUL and send a valid body.
    const std::vector<Case> cases = {
        {"malformed JSON", "PATCH", "users/u1", R"({"fields":)", 400, "Invalid JSON payload received."},
        {"not an object", "PATCH", "users/u1", "[1,2]", 400, "Root element must be a message"},
        {"garbage", "PATCH", "users/u1", "\x01\x02 hello", 400, "Invalid JSON payload received. Unexpected token."},
        {"unknown member", "PATCH", "users/u1", R"({"fields":{},"x":1})", 400,
         "Unknown name \"x\" at 'document': Cannot find field."},
        {"unknown value member", "PATCH", "users/u1", R"({"fields":{"userName":{"strValue":"a"}}})", 400,
         "Unknown name \"strValue\" at 'document.fields[0].value'"},
        {"two kinds in one value", "PATCH", "users/u1",
         R"({"fields":{"userName":{"stringValue":"a","integerValue":"1"}}})", 400, "Oneof field"},
        {"zero kinds", "PATCH", "users/u1", R"({"fields":{"userName":{}}})", 400, "exactly one type"},
        {"duplicate member", "PATCH", "users/u1", R"({"fields":{"a":{"stringValue":"a"},"a":{"stringValue":"b"}}})",
         400, "Duplicate name"},
        {"fraction as integer", "PATCH", "leaderboardData/u1", R"({"fields":{"highScore":{"integerValue":1.5}}})",
         400, "Invalid value at 'document.fields[0].value.integer_value' (TYPE_INT64), 1.5"},
        {"integer out of range", "PATCH", "leaderboardData/u1",
         R"({"fields":{"highScore":{"integerValue":"9223372036854775808"}}})", 400, "(TYPE_INT64)"},
        {"integer not a number", "PATCH", "leaderboardData/u1", R"({"fields":{"highScore":{"integerValue":"12a"}}})",
         400, "(TYPE_INT64), \"12a\""},
        {"integer with spaces", "PATCH", "leaderboardData/u1", R"({"fields":{"highScore":{"integerValue":" 12"}}})",
         400, "(TYPE_INT64)"},
        {"double not a number", "PATCH", "users/u1", R"({"fields":{"x":{"doubleValue":"fast"}}})", 400,
         "(TYPE_DOUBLE), \"fast\""},
        {"double as inf text", "PATCH", "users/u1", R"({"fields":{"x":{"doubleValue":"inf"}}})", 400, "(TYPE_DOUBLE)"},
        {"bad timestamp", "PATCH", "users/u1", R"({"fields":{"x":{"timestampValue":"2025-13-01T00:00:00Z"}}})", 400,
         "timestamp_value"},
        {"bad bytes", "PATCH", "users/u1", R"({"fields":{"x":{"bytesValue":"***"}}})", 400, "(TYPE_BYTES)"},
        {"array in array", "PATCH", "users/u1",
         R"({"fields":{"x":{"arrayValue":{"values":[{"arrayValue":{}}]}}}})", 400, "cannot directly contain"},
        {"reserved field name", "PATCH", "users/u1", R"({"fields":{"__x__":{"stringValue":"a"}}})", 400, "reserved"},
        {"empty field name", "PATCH", "users/u1", R"({"fields":{"":{"stringValue":"a"}}})", 400, "must not be empty"},
        {"nesting 21 deep", "PATCH", "users/u1", Nested(21), 400, "at most 20 levels"},
        {"nesting 500 deep", "PATCH", "users/u1", Nested(500), 400, "Invalid"},
        {"document over 1 MiB", "PATCH", "users/u1",
         R"({"fields":{"a":{"stringValue":")" + big.substr(0, 600000) + R"("},"b":{"stringValue":")" +
             big.substr(0, 600000) + R"("}}})",
         400, "cannot be written because its size (1,200,"},
        {"string over 1 MiB - 89", "PATCH", "users/u1", R"({"fields":{"a":{"stringValue":")" + big + R"("}}})", 400,
         "is longer than 1048487 bytes"},
        {"invalid UTF-8 in a string", "PATCH", "users/u1", "{\"fields\":{\"a\":{\"stringValue\":\"\xC3\x28\"}}}", 400,
         "Invalid UTF-8"},
        {"invalid UTF-8 in a name", "PATCH", "users/u1", "{\"fields\":{\"\xFF\":{\"stringValue\":\"a\"}}}", 400,
         "Invalid UTF-8"},
        {"a NUL byte, then more", "PATCH", "users/u1", std::string("{\"fields\":{}}\0{\"x\":1}", 21), 400,
         "Unexpected token"},
        {"lone surrogate escape", "PATCH", "users/u1", R"({"fields":{"a":{"stringValue":"\ud800"}}})", 400,
         "Invalid UTF-8"},
        {"dot-dot id", "PATCH", "users/..", "{}", 400, "Resource id \"..\" is invalid because it is reserved."},
        {"dot id", "GET", "users/.", "", 400, "reserved"},
        {"__x__ id", "PATCH", "users/__x__", "{}", 400, "Resource id \"__x__\" is invalid because it is reserved."},
        {"__x__ collection", "GET", "__x__", "", 400, "reserved"},
        {"%2F in an id", "PATCH", "users/a%2Fb", "{}", 400, "contains \"/\""},
        {"empty segment", "GET", "users//x", "", 400, "empty segment"},
        {"id over 1500 bytes", "PATCH", "users/" + std::string(1501, 'a'), "{}", 400, "too long"},
        {"invalid UTF-8 in the path", "GET", "users/%FF", "", 400, "UTF-8"},
        {"bad escape in the path", "GET", "users/%G1", "", 400, "percent-encoding"},
        {"SQL-looking collection", "PATCH", "users'%3B%20DROP%20TABLE%20documents%3B--/x", "{}", 403,
         "Missing or insufficient permissions."},
        {"SQL-looking field path", "PATCH", "users/u1?updateMask.fieldPaths=a'%3B%20DROP%20TABLE%20documents", "{}",
         400, "Invalid field path"},
        {"SQL-looking page token", "GET", "leaderboardData?pageToken='%20OR%201=1%20--", "", 400, "page token"},
        {"SQL-looking project", "GET", "/v1/projects/p'%20OR%20'1'='1/databases/(default)/documents/users/u1", "",
         404, "not found"},
        {"unknown parameter", "GET", "users/u1?drop=1", "", 400, "Cannot bind query parameter"},
        {"field type against the rules", "PATCH", "leaderboardData/u1",
         R"({"fields":{"highScore":{"stringValue":"9999"}}})", 403, "Missing or insufficient permissions."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // rfind with position 0 can only match at the start, so this is a prefix test. The row
        // with a project of its own begins with a slash and bypasses kBase.
        std::string path = c.path.rfind("/", 0) == 0 ? c.path : kBase + c.path;
        // Any method other than PATCH is sent as GET, and the row's body is then ignored.
        Reply r = c.method == "PATCH" ? s.Patch(path, c.body) : s.Get(path);
        EXPECT_EQ(r.status, c.status) << r.body.substr(0, 300);
        nlohmann::ordered_json j;
        // From here a failure ends the whole test, since the checks below need a parsed object
        // with an error member; without one, reading the message as a string would throw.
        ASSERT_NO_THROW(j = r.Json()) << r.body.substr(0, 300);
        ASSERT_TRUE(j.contains("error")) << r.body.substr(0, 300);
        EXPECT_EQ(j["error"]["code"], c.status);
        EXPECT_NE(j["error"]["message"].get<std::string>().find(c.messagePart), std::string::npos)
            << j["error"]["message"];
        ExpectServing(s);
    }
    // Nothing of it was stored.
    EXPECT_EQ(s.GetDoc("users/u1").status, 404);
    // An empty collection lists as a bare object with no documents member, so the exact comparison
    // fails if any leaderboard row was stored.
    EXPECT_EQ(s.GetDoc("leaderboardData").body, "{}\n");
}

TEST(DocstoreHostile, SqlLookingIdsAreStoredLiterally) {
    TestServer s;
    // Percent-encoded for use in a URL; it decodes to Robert'); DROP TABLE documents;-- and the
    // quote is sent as it is.
    const std::string id = "Robert'%29%3B%20DROP%20TABLE%20documents%3B--";
    s.SignInAs({id});
    auto w = s.PatchDoc("leaderboardData/" + id, R"({"fields":{"highScore":{"integerValue":1}}})");
    ASSERT_EQ(w.status, 200) << w.body;
    // The returned name carries the decoded id, with quote, semicolons and spaces intact.
    EXPECT_EQ(w.Json()["name"], "projects/test/databases/(default)/documents/leaderboardData/Robert'); DROP TABLE documents;--");
    EXPECT_EQ(s.GetDoc("leaderboardData/" + id).status, 200);
    // Exactly one document in the listing shows that the table survived and that the id was not
    // split or stored twice.
    EXPECT_EQ(s.GetDoc("leaderboardData").Json()["documents"].size(), 1u);
}

TEST(DocstoreHostile, NestingOfTwentyIsAccepted) {
    TestServer s({}, true);
    // The deepest nesting accepted; the table of refusals covers 21, one level more.
    auto r = s.PatchDoc("c/deep", Nested(20));
    EXPECT_EQ(r.status, 200) << r.body.substr(0, 300);
}

TEST(DocstoreHostile, BodyOverTenMiB) {
    TestServer s({}, true);
    // The string alone is exactly the 10,485,760-byte limit, and the 35 bytes of JSON around it
    // push the body over. It also breaks the limit for a single string, so the message checked
    // below proves that the payload size is judged first.
    std::string body = R"({"fields":{"a":{"stringValue":")" + std::string(10 * 1024 * 1024, 'x') + R"("}}})";
    auto r = s.PatchDoc("c/huge", body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.Message(), "Request payload size exceeds the limit: 10485760 bytes.");
    // Chunked, so no length is announced: cut at the limit as well.
    std::string chunked = "PATCH " + kBase + "c/huge HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    std::string chunk(1 << 20, 'y');
    // Chunk sizes are hexadecimal: 100000 is 1,048,576, which must equal the length of chunk.
    // Eleven of them make 11,534,336 bytes, past the limit. The content is not JSON, so the size
    // message also shows that the body was not parsed first.
    for (int i = 0; i < 11; ++i) chunked += "100000\r\n" + chunk + "\r\n";
    // The zero-length chunk ends the body properly, so the request is well formed apart from its
    // size.
    chunked += "0\r\n\r\n";
    auto c = s.Raw(chunked);
    EXPECT_EQ(c.status, 400);
    EXPECT_NE(c.body.find("Request payload size exceeds the limit"), std::string::npos);
    // Covers both the announced and the chunked upload.
    EXPECT_EQ(s.GetDoc("c/huge").status, 404);
    // A length far over the limit, or not a length at all, is refused before any body is read.
    for (std::string length : {"99999999999999999999", "100000000", "-5", "12abc"}) {
        SCOPED_TRACE(length);
        auto t0 = std::chrono::steady_clock::now();
        // The request stops after the headers. A server that waited for the announced body would
        // hang here, which the two-second bound below would catch.
        auto l = s.Raw("PATCH " + kBase + "c/huge HTTP/1.1\r\nHost: x\r\nContent-Length: " + length + "\r\n\r\n");
        // A length beyond 64 bits is refused by the HTTP library itself, as 413.
        EXPECT_EQ(l.status, length.size() > 19 ? 413 : 400);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    }
    ExpectServing(s);
}

TEST(DocstoreHostile, MalformedHttpGetsTheEnvelope) {
    TestServer s({}, true);
    // A request line that is not one gets no answer at all: the connection is closed.
    auto r = s.Raw("GARBAGE\r\n\r\n", true);
    EXPECT_TRUE(r.status == 0 || r.status == 400) << r.status;
    // The path is 9,001 characters long, and the refusal must still carry the error status in the
    // service's JSON form.
    auto longUrl = s.Get("/" + std::string(9000, 'a'));
    EXPECT_EQ(longUrl.status, 400);
    EXPECT_EQ(longUrl.Status(), "INVALID_ARGUMENT");
    // Sends the bytes FF FE unescaped in the request line, whereas the table above tests the
    // percent-encoded form.
    auto raw = s.Raw("GET " + kBase + "users/\xFF\xFE HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(raw.status, 400);
    ExpectServing(s);
}
