// The document methods beyond get/patch/list/delete, over real HTTP against the in-process server:
// commits (atomicity, the rules on each write, transforms), transactions, queries in the service's
// value order, aggregations, streamed answers, CORS, and the index built for an older database.
#include "TestServer.h"

#include "Document.h"
#include "Json.h"
#include "ValueOrder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fmt/format.h>

#include <algorithm>

namespace vq::docstore::test {
namespace {

// The full resource name that write bodies and batchGet need, as opposed to the URL prefix kBase.
// It ends in a slash, so a relative path such as "c/kept" is appended as it is.
const std::string kName = "projects/test/databases/(default)/documents/";

// Builds one update write by pasting strings, with nothing escaped: fields has to be a complete
// JSON object. The extra text lands after the closing brace of "update", as its sibling, so it has
// to start with a comma, as in ,"currentDocument":{...}.
std::string Update(const std::string& rel, const std::string& fields, const std::string& extra = "") {
    return R"({"update":{"name":")" + kName + rel + R"(","fields":)" + fields + "}" + extra + "}";
}

// Wraps finished writes in a request body for :commit or :batchWrite. The order of the vector is
// the order of the writes, and with it the order of the results that the tests index into.
std::string CommitBody(const std::vector<std::string>& writes) {
    std::string b = R"({"writes":[)";
    for (std::size_t i = 0; i < writes.size(); ++i) b += (i ? "," : "") + writes[i];
    return b + "]}";
}

// The ids a runQuery answer holds, in order.
std::vector<std::string> Ids(const Reply& r) {
    // Elements without a document, such as the lone read time of an empty answer, are skipped, so
    // no matches gives an empty vector. The status is not looked at here; a test that cares about
    // it checks the reply first.
    std::vector<std::string> out;
    auto j = nlohmann::json::parse(r.body);
    for (const auto& e : j)
        if (e.contains("document")) {
            std::string n = e["document"]["name"];
            out.push_back(n.substr(n.rfind('/') + 1));
        }
    return out;
}

// Runs a query below the root or below a parent document. The method name follows the path
// directly, so at the root the last slash of kBase is cut off to give "documents:runQuery", while
// a parent such as "rooms/r2" is appended after that slash.
Reply Query(const TestServer& s, const std::string& structured, const std::string& parent = "") {
    const std::string at = parent.empty() ? kBase.substr(0, kBase.size() - 1) : kBase + parent;
    return s.Post(at + ":runQuery", R"({"structuredQuery":)" + structured + "}");
}

// Integers travel as JSON strings, which keeps all 64 bits: a reader that takes JSON numbers as
// doubles would round values beyond 2^53.
std::string IntValue(long long n) { return R"({"integerValue":")" + std::to_string(n) + R"("})"; }

}  // namespace

// Each case sends three harmless writes followed by one that fails, then looks for traces of the
// harmless ones. The second half pins the limit of 500 writes and the single commit time.
TEST(DocstoreQuery, ACommitIsAllOrNothing) {
    TestServer s({}, true);
    ASSERT_EQ(s.PatchDoc("c/kept", R"({"fields":{"n":{"integerValue":"1"}}})").status, 200);
    struct Case {
        const char* what;
        std::string failing;  // the last write of the commit, which fails
        int status;
    };
    // In the last case the string alone is 1,048,000 bytes, 576 short of 1 MiB (1,048,576). The
    // transform appends 1,000 more, so the document is too large only if its size is measured
    // after the transforms have been applied.
    const std::vector<Case> cases = {
        {"update of a missing document", Update("c/missing", "{}", R"(,"currentDocument":{"exists":true})"), 404},
        {"create of an existing one", Update("c/kept", "{}", R"(,"currentDocument":{"exists":false})"), 409},
        {"a stale update time", Update("c/kept", "{}", R"(,"currentDocument":{"updateTime":"2001-01-01T00:00:00Z"})"), 400},
        {"a document over 1 MiB after a transform",
         Update("c/big", R"({"s":{"stringValue":")" + std::string(1048000, 'x') + R"("}})",
                R"(,"updateTransforms":[{"fieldPath":"t","appendMissingElements":{"values":[{"stringValue":")" +
                    std::string(1000, 'y') + R"("}]}}])"),
         400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The failing write has to come last: by then the writes before it have been taken up, so
        // a commit that is not undone as a whole would leave c/new behind or n at 3.
        auto r = s.Rpc(":commit", CommitBody({Update("c/new", R"({"n":{"integerValue":"2"}})"),
                                              Update("c/kept", R"({"n":{"integerValue":"3"}})"),
                                              R"({"delete":")" + kName + R"(c/kept2"})", c.failing}));
        EXPECT_EQ(r.status, c.status) << r.body;
        EXPECT_EQ(s.GetDoc("c/new").status, 404);
        EXPECT_EQ(s.GetDoc("c/kept").Json()["fields"]["n"]["integerValue"], "1");
    }
    // A document sent without fields is an empty document, and reads back as one.
    ASSERT_EQ(s.Rpc(":commit", R"({"writes":[{"update":{"name":")" + kName + R"(c/empty"}}]})").status, 200);
    auto empty = s.GetDoc("c/empty");
    ASSERT_EQ(empty.status, 200);
    EXPECT_FALSE(empty.Json().contains("fields"));
    std::vector<std::string> many;
    // One write over the limit refuses the whole request, so not even c/m0 exists afterwards.
    // Dropping the last one leaves exactly 500, c/m0 to c/m499, which pass.
    for (int i = 0; i < 501; ++i) many.push_back(Update("c/m" + std::to_string(i), "{}"));
    EXPECT_EQ(s.Rpc(":commit", CommitBody(many)).status, 400);
    EXPECT_EQ(s.GetDoc("c/m0").status, 404);
    many.pop_back();
    auto ok = s.Rpc(":commit", CommitBody(many));
    ASSERT_EQ(ok.status, 200);
    auto j = ok.Json();
    EXPECT_EQ(j["writeResults"].size(), 500u);
    EXPECT_EQ(j["writeResults"][0]["updateTime"], j["commitTime"]);  // one time for the whole commit
    EXPECT_EQ(j["writeResults"][499]["updateTime"], j["commitTime"]);
    EXPECT_EQ(s.GetDoc("c/m499").status, 200);
}

TEST(DocstoreQuery, TransformsReportTheirResults) {
    TestServer s({}, true);
    // The integer is 7 below the largest 64-bit value, so adding 100 would overshoot it by 93. The
    // other fields give each transform a value of another type to meet: a double against an
    // integer, a string against a number, integers against 1.0.
    ASSERT_EQ(s.PatchDoc("t/d", R"({"fields":{"i":{"integerValue":"9223372036854775800"},"d":{"doubleValue":1.5},
        "a":{"arrayValue":{"values":[{"integerValue":"1"},{"integerValue":"2"}]}},"s":{"stringValue":"x"}}})").status, 200);
    // The empty updateMask matters: an update without a mask replaces the document, and with "{}"
    // as its fields the old values would be gone before the transforms could use them. With the
    // mask, the transforms alone change the document.
    auto r = s.Rpc(":commit", CommitBody({Update("t/d", "{}", R"(,"updateMask":{"fieldPaths":[]},"updateTransforms":[
        {"fieldPath":"i","increment":{"integerValue":"100"}},
        {"fieldPath":"d","maximum":{"integerValue":"2"}},
        {"fieldPath":"s","minimum":{"doubleValue":0.5}},
        {"fieldPath":"a","removeAllFromArray":{"values":[{"doubleValue":1.0}]}},
        {"fieldPath":"n.m","setToServerValue":"REQUEST_TIME"}])")}));
    ASSERT_EQ(r.status, 200) << r.body;
    // The results stand in the order of the transforms, so res[k] belongs to the k-th one.
    // Removing from an array has no value to report and holds its place with a null.
    auto res = r.Json()["writeResults"][0]["transformResults"];
    EXPECT_EQ(res[0]["integerValue"], "9223372036854775807");  // an overflow stops at the largest integer
    EXPECT_EQ(res[1]["integerValue"], "2");                    // the larger operand, with its type
    EXPECT_EQ(res[2]["doubleValue"], 0.5);                     // not a number before: the operand
    EXPECT_TRUE(res[3].contains("nullValue"));
    auto f = s.GetDoc("t/d").Json()["fields"];
    EXPECT_EQ(f["a"]["arrayValue"]["values"].size(), 1u);  // 1.0 removed the integer 1: one number line
    // The field path n.m creates the map n on the way. The stored time is compared with the
    // reported one and not with a clock, so the test does not depend on timing.
    EXPECT_EQ(f["n"]["mapValue"]["fields"]["m"]["timestampValue"], res[4]["timestampValue"]);
}

// This server is started without the second argument that the other tests pass as true, so the
// rules decide here, and who is signed in matters.
TEST(DocstoreQuery, RulesJudgeEveryWriteOfACommit) {
    TestServer s;  // the built-in rules: device-owned board entries
    const std::string other = s.SignInAs({"devB"});
    (void)other;
    // The later sign-in is the one the requests below go out with: the entry of devA is accepted
    // further down and that of devB refused. Swapping the two calls would turn the expectations
    // round.
    s.SignInAs({"devA"});
    const std::string entry = R"({"collectibleCount":{"integerValue":"5"},"highScore":{"integerValue":"50"},"timestamp":{"stringValue":"t"}})";
    struct Case {
        const char* what;
        std::string refused;
    };
    // Each write here is the second of its commit. In the transform case the entry holds a
    // highScore of 50 and the increment brings it to 2147483697, so the refusal shows that the
    // rules judge the value after the transform and not the one that was sent.
    const std::vector<Case> cases = {
        {"another device's entry", Update("leaderboardData/devB", entry)},
        {"a field the rules do not know", Update("leaderboardData/devA", R"({"cheat":{"booleanValue":true}})")},
        {"a value out of range after a transform",
         Update("leaderboardData/devA", entry, R"(,"updateTransforms":[{"fieldPath":"highScore","increment":{"integerValue":"2147483647"}}])")},
        {"a delete the rules forbid", R"({"delete":")" + kName + R"(leaderboardData/devA"})"},
        {"a collection nobody may write", Update("secrets/x", "{}")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The first write is one the rules accept, as the batchWrite below shows, so the 403 has
        // to come from the second, and the missing devA entry shows that the first was held back
        // with it.
        auto r = s.Rpc(":commit", CommitBody({Update("leaderboardData/devA", entry), c.refused}));
        EXPECT_EQ(r.status, 403) << r.body;
        EXPECT_EQ(s.GetDoc("leaderboardData/devA").status, 404);  // nothing written
        EXPECT_EQ(s.GetDoc("leaderboardData/devB").status, 404);
    }
    // batchWrite: the refused write is reported, the others are written.
    auto b = s.Rpc(":batchWrite", CommitBody({Update("leaderboardData/devA", entry), Update("leaderboardData/devB", entry)}));
    // The request as a whole succeeds even though one of its writes is refused; the outcome of
    // each write is in the status array, at the same position as the write. An empty object there
    // stands for success.
    ASSERT_EQ(b.status, 200) << b.body;
    auto j = b.Json();
    EXPECT_EQ(j["status"][0], nlohmann::json::object());
    EXPECT_EQ(j["status"][1]["code"], 7);  // PERMISSION_DENIED
    EXPECT_EQ(s.GetDoc("leaderboardData/devA").status, 200);
    EXPECT_EQ(s.GetDoc("leaderboardData/devB").status, 404);
    // Queries read what a list may read.
    EXPECT_EQ(Query(s, R"({"from":[{"collectionId":"leaderboardData"}]})").status, 200);
    EXPECT_EQ(Query(s, R"({"from":[{"collectionId":"users"}]})").status, 403);
    // Reading by name is judged as well as querying: a document in a closed collection gives 403
    // rather than an answer that it is missing.
    EXPECT_EQ(s.Rpc(":batchGet", R"({"documents":[")" + kName + R"(analytics/x"]})").status, 403);
}

// The table picks neighbours that a simpler comparison would get wrong. 9007199254740993 (2^53 +
// 1) becomes 9007199254740992 as a double, so integers cannot just be converted. "a" followed by a
// zero byte sorts between "a" and "ab", so a string cannot end at the zero. The reference a/b/c/d
// comes before a-c/b because paths go segment by segment; as plain text '-' sorts before '/' and
// the two would swap. Maps compare a key before its value, so {b:0} follows {a:1,b:null}.
TEST(DocstoreQuery, ValuesOrderAcrossTypes) {
    // Ascending, as the service orders them; entries in one group compare equal.
    const std::vector<std::vector<std::string>> order = {
        {R"({"nullValue":null})"},
        {R"({"booleanValue":false})"},
        {R"({"booleanValue":true})"},
        {R"({"doubleValue":"NaN"})"},
        {R"({"doubleValue":"-Infinity"})"},
        {R"({"integerValue":"-9223372036854775808"})"},
        {R"({"doubleValue":-1.5})"},
        {R"({"integerValue":"0"})", R"({"doubleValue":-0.0})"},
        {R"({"integerValue":"1"})", R"({"doubleValue":1})"},
        {R"({"doubleValue":9007199254740992})", R"({"integerValue":"9007199254740992"})"},
        {R"({"integerValue":"9007199254740993"})"},
        {R"({"integerValue":"9223372036854775807"})"},
        {R"({"doubleValue":"Infinity"})"},
        {R"({"timestampValue":"1969-12-31T23:59:59.999999Z"})"},
        {R"({"timestampValue":"2025-01-01T00:00:00Z"})"},
        {R"({"stringValue":""})"},
        {R"({"stringValue":"a"})"},
        {R"({"stringValue":"a\u0000"})"},
        {R"({"stringValue":"ab"})"},
        {R"({"stringValue":"é"})"},
        {R"({"bytesValue":""})"},
        {R"({"bytesValue":"AA=="})"},
        {R"({"bytesValue":"AQ=="})"},
        {R"({"referenceValue":"projects/test/databases/(default)/documents/a/b"})"},
        {R"({"referenceValue":"projects/test/databases/(default)/documents/a/b/c/d"})"},
        {R"({"referenceValue":"projects/test/databases/(default)/documents/a-c/b"})"},
        {R"({"geoPointValue":{"latitude":-10,"longitude":5}})"},
        {R"({"geoPointValue":{"latitude":0,"longitude":-5}})"},
        {R"({"arrayValue":{}})"},
        {R"({"arrayValue":{"values":[{"integerValue":"1"}]}})"},
        {R"({"arrayValue":{"values":[{"integerValue":"1"},{"nullValue":null}]}})"},
        {R"({"arrayValue":{"values":[{"integerValue":"2"}]}})"},
        {R"({"mapValue":{}})"},
        {R"({"mapValue":{"fields":{"a":{"integerValue":"1"}}}})"},
        {R"({"mapValue":{"fields":{"a":{"integerValue":"1"},"b":{"nullValue":null}}}})"},
        {R"({"mapValue":{"fields":{"b":{"integerValue":"0"}}}})"},
    };
    // The comparison and the index encoding agree with the table and with each other.
    std::vector<std::pair<std::size_t, Json>> all;
    // Each value carries the number of its group, so the expected result of any comparison follows
    // from two group numbers. Equal values share one: 0 and -0.0 are both in group 7.
    for (std::size_t g = 0; g < order.size(); ++g)
        for (const auto& v : order[g]) all.push_back({g, CanonicalValue(OrderedJson::parse(v), "v")});
    // Runs over every ordered pair, each value with itself included, so it also checks that
    // swapping the operands flips the sign and that a value equals itself.
    for (const auto& [ga, a] : all)
        for (const auto& [gb, b] : all) {
            const int want = ga < gb ? -1 : ga > gb ? 1 : 0;
            const int got = CompareValues(a, b);
            // Only the sign of a comparison counts, so both sides are reduced to -1, 0 or 1 before
            // they are compared.
            EXPECT_EQ((got > 0) - (got < 0), want) << a.dump() << " vs " << b.dump();
            // The keys are compared as plain strings, without knowing the types inside. They have
            // to give the same sign as CompareValues, or an answer read in key order would differ
            // from one sorted by value.
            const int k = IndexKey(a).compare(IndexKey(b));
            EXPECT_EQ((k > 0) - (k < 0), want) << "index keys of " << a.dump() << " vs " << b.dump();
        }
    // Over HTTP: a query ordered by the field returns them in this order, either way.
    TestServer s({}, true);
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < all.size(); ++i) {
        // The ids follow the table order and are padded to two digits, so that sorting them as
        // text keeps that order: d02 comes before d10. The 39 values give d00 to d38; from a
        // hundred values on, the padding would have to grow.
        const std::string id = fmt::format("d{:02}", i);
        ids.push_back(id);
        ASSERT_EQ(s.PatchDoc("mixed/" + id, R"({"fields":{"v":)" + all[i].second.dump() + "}}").status, 200);
    }
    auto asc = Ids(Query(s, R"({"from":[{"collectionId":"mixed"}],"orderBy":[{"field":{"fieldPath":"v"}}]})"));
    EXPECT_EQ(asc, ids);  // ties (equal values) in id order
    auto desc = Ids(Query(s, R"({"from":[{"collectionId":"mixed"}],"orderBy":[{"field":{"fieldPath":"v"},"direction":"DESCENDING"}]})"));
    // The exact reverse is expected, ties included: d08 (-0.0) comes before d07 (0), because the
    // tie-break by name takes the direction of the last order.
    std::reverse(ids.begin(), ids.end());
    EXPECT_EQ(desc, ids);
    // A range stays within its type: > 0 finds the numbers above zero only.
    auto above = Ids(Query(s, R"({"from":[{"collectionId":"mixed"}],"where":{"fieldFilter":{"field":{"fieldPath":"v"},"op":"GREATER_THAN","value":{"integerValue":"0"}}}})"));
    // d07 and d08 are 0 and -0.0, both equal to the bound and so left out. d09 is the integer 1
    // and d15 is Infinity; d16 is the first timestamp, which sorts above every number but is of
    // another type.
    EXPECT_EQ(above, (std::vector<std::string>{"d09", "d10", "d11", "d12", "d13", "d14", "d15"}));
    // The index holds a string's first 1,500 bytes (as the service's queries consider them); an
    // equality still matches the whole value.
    const std::string head(1500, 'x');
    // The two strings differ only in byte 1,501, just past what the key holds, so their keys are
    // the same.
    EXPECT_EQ(IndexKey(Json{{"stringValue", head + "a"}}), IndexKey(Json{{"stringValue", head + "b"}}));
    ASSERT_EQ(s.PatchDoc("long/a", R"({"fields":{"s":{"stringValue":")" + head + R"(a"}}})").status, 200);
    ASSERT_EQ(s.PatchDoc("long/b", R"({"fields":{"s":{"stringValue":")" + head + R"(b"}}})").status, 200);
    // The index alone would offer both documents here. Getting only b shows that the stored value
    // is compared again after the lookup.
    EXPECT_EQ(Ids(Query(s, R"({"from":[{"collectionId":"long"}],"where":{"fieldFilter":{"field":{"fieldPath":"s"},"op":"EQUAL","value":{"stringValue":")" +
                               head + R"(b"}}}})")),
              std::vector<std::string>{"b"});
}

TEST(DocstoreQuery, FiltersOrdersCursorsAndLimits) {
    TestServer s({}, true);
    struct Doc {
        const char* id;
        std::string fields;
    };
    // Sorted by n the documents run d (null), f (NaN), b (1), c (2.5), then a and g (both 3); e
    // has no n and does not appear in that order. Most of the expected lists below can be read off
    // this sequence.
    const std::vector<Doc> docs = {
        {"a", R"({"n":{"integerValue":"3"},"t":{"stringValue":"x"},"tags":{"arrayValue":{"values":[{"stringValue":"p"}]}}})"},
        {"b", R"({"n":{"integerValue":"1"},"t":{"stringValue":"y"},"tags":{"arrayValue":{"values":[{"stringValue":"q"},{"stringValue":"p"}]}}})"},
        {"c", R"({"n":{"doubleValue":2.5},"t":{"stringValue":"x"}})"},
        {"d", R"({"n":{"nullValue":null},"t":{"stringValue":"y"}})"},
        {"e", R"({"t":{"stringValue":"z"}})"},
        {"f", R"({"n":{"doubleValue":"NaN"},"t":{"stringValue":"x"}})"},
        {"g", R"({"n":{"integerValue":"3"},"t":{"stringValue":"w"}})"},
    };
    for (const auto& d : docs) ASSERT_EQ(s.PatchDoc(std::string("q/") + d.id, R"({"fields":)" + d.fields + "}").status, 200);
    // Doubled braces are how fmt writes a literal brace. The value is pasted in as JSON, so the
    // same helper takes single values and the arrays that IN and NOT_IN need.
    auto field = [](const char* path, const char* op, const std::string& value) {
        return fmt::format(R"({{"fieldFilter":{{"field":{{"fieldPath":"{}"}},"op":"{}","value":{}}}}})", path, op, value);
    };
    // The rest goes inside the query object after "from", so each piece passed in starts with a
    // comma.
    auto from = [](const std::string& rest) { return R"({"from":[{"collectionId":"q"}])" + rest + "}"; };
    const std::string three = IntValue(3);
    struct Case {
        const char* what;
        std::string query;
        std::vector<std::string> ids;
    };
    // The order of the ids is part of each case. An inequality sorts by its field, so != 3 gives
    // f, b, c; IN does not, so e comes before g by name although its t, "z", is the larger. For
    // the offset case the order by t is g, a, c, f, b, d, e: skipping two and taking three leaves
    // c, f, b. For the cursor with a name, descending n gives g, a, c, b, f, d, and the answer
    // resumes after g with a, although both have n = 3.
    const std::vector<Case> cases = {
        {"== on a number", from(R"(,"where":)" + field("n", "EQUAL", three)), {"a", "g"}},
        {"!= leaves out missing fields and nulls", from(R"(,"where":)" + field("n", "NOT_EQUAL", three)), {"f", "b", "c"}},
        {"not-in likewise", from(R"(,"where":)" + field("n", "NOT_IN", R"({"arrayValue":{"values":[{"integerValue":"1"}]}})")),
         {"f", "c", "a", "g"}},
        {"in", from(R"(,"where":)" + field("t", "IN", R"({"arrayValue":{"values":[{"stringValue":"z"},{"stringValue":"w"}]}})")), {"e", "g"}},
        {"array-contains", from(R"(,"where":)" + field("tags", "ARRAY_CONTAINS", R"({"stringValue":"p"})")), {"a", "b"}},
        {"array-contains-any", from(R"(,"where":)" + field("tags", "ARRAY_CONTAINS_ANY", R"({"arrayValue":{"values":[{"stringValue":"q"}]}})")), {"b"}},
        {"is null", from(R"(,"where":{"unaryFilter":{"op":"IS_NULL","field":{"fieldPath":"n"}}})"), {"d"}},
        {"is NaN", from(R"(,"where":{"unaryFilter":{"op":"IS_NAN","field":{"fieldPath":"n"}}})"), {"f"}},
        {"or", from(R"(,"where":{"compositeFilter":{"op":"OR","filters":[)" + field("t", "EQUAL", R"({"stringValue":"z"})") + "," +
                    field("n", "LESS_THAN", IntValue(2)) + "]}}"),
         {"f", "b"}},  // the inequality orders by n: e, which lacks n, is not in that order; NaN sorts first
        {"and of a range and an equality on another field",
         from(R"(,"where":{"compositeFilter":{"op":"AND","filters":[)" + field("t", "EQUAL", R"({"stringValue":"x"})") + "," +
              field("n", "GREATER_THAN_OR_EQUAL", IntValue(1)) + "]}}"),
         {"c", "a"}},
        {"two orders: t descending, then n", from(R"(,"orderBy":[{"field":{"fieldPath":"t"},"direction":"DESCENDING"},{"field":{"fieldPath":"n"}}])"),
         {"d", "b", "f", "c", "a", "g"}},
        {"start after a value, end before another",
         from(R"(,"orderBy":[{"field":{"fieldPath":"n"}}],"startAt":{"values":[{"integerValue":"1"}],"before":false},"endAt":{"values":[{"integerValue":"3"}],"before":true})"),
         {"c"}},
        {"a cursor with the name: ties resume after it",
         from(R"(,"orderBy":[{"field":{"fieldPath":"n"},"direction":"DESCENDING"}],"startAt":{"values":[{"integerValue":"3"},{"referenceValue":")" +
              kName + R"(q/g"}],"before":false})"),
         {"a", "c", "b", "f", "d"}},
        {"offset and limit", from(R"(,"orderBy":[{"field":{"fieldPath":"t"}}],"offset":2,"limit":3)"), {"c", "f", "b"}},
        {"name descending", from(R"(,"orderBy":[{"field":{"fieldPath":"__name__"},"direction":"DESCENDING"}],"limit":2)"), {"g", "f"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = Query(s, c.query);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(Ids(r), c.ids);
    }
    // select: only the fields asked for.
    auto sel = nlohmann::json::parse(Query(s, from(R"(,"select":{"fields":[{"fieldPath":"t"}]},"limit":1)")).body);
    EXPECT_EQ(sel[0]["document"]["fields"], nlohmann::json::parse(R"({"t":{"stringValue":"x"}})"));
    // An empty answer is one element with only the read time.
    auto none = nlohmann::json::parse(Query(s, from(R"(,"where":)" + field("t", "EQUAL", R"({"stringValue":"none"})"))).body);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_TRUE(none[0].contains("readTime"));
    EXPECT_FALSE(none[0].contains("document"));
    // Under a parent document, and a collection group across parents.
    ASSERT_EQ(s.PatchDoc("rooms/r1/msgs/m1", "{}").status, 200);
    ASSERT_EQ(s.PatchDoc("rooms/r2/msgs/m2", "{}").status, 200);
    ASSERT_EQ(s.PatchDoc("msgs/m0", "{}").status, 200);
    // Without allDescendants, only the collection directly under the given parent is read: neither
    // msgs/m0 nor the messages of r1 appear.
    EXPECT_EQ(Ids(Query(s, R"({"from":[{"collectionId":"msgs"}]})", "rooms/r2")), std::vector<std::string>{"m2"});
    EXPECT_EQ(Ids(Query(s, R"({"from":[{"collectionId":"msgs","allDescendants":true}]})")),
              (std::vector<std::string>{"m0", "m1", "m2"}));
    // A parent also bounds a collection group, so the messages of r2 and the top-level m0 stay
    // out.
    EXPECT_EQ(Ids(Query(s, R"({"from":[{"collectionId":"msgs","allDescendants":true}]})", "rooms/r1")),
              std::vector<std::string>{"m1"});
    // Bad queries are 400, in the envelope.
    for (const char* bad : {R"({"from":[]})", R"({"from":[{"collectionId":"q"}],"limit":-1})",
                            R"({"from":[{"collectionId":"q"}],"where":{"fieldFilter":{"field":{"fieldPath":"n"},"op":"LIKE","value":{"nullValue":null}}}})",
                            R"({"from":[{"collectionId":"q"}],"orderBy":[{"field":{"fieldPath":"a..b"}}]})"}) {
        // The four bad queries are an empty "from", a negative limit, an unknown operator and a
        // field path with an empty segment.
        auto r = Query(s, bad);
        EXPECT_EQ(r.status, 400) << bad;
        EXPECT_EQ(r.Status(), "INVALID_ARGUMENT");
    }
}

TEST(DocstoreQuery, AggregationsCountSumAndAverage) {
    TestServer s({}, true);
    // Three numbers and a string that looks like one. The string counts as a document but takes no
    // part in the arithmetic.
    const std::vector<std::string> values = {IntValue(5), IntValue(10), R"({"doubleValue":2.5})", R"({"stringValue":"7"})"};
    for (std::size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(s.PatchDoc("agg/d" + std::to_string(i), R"({"fields":{"v":)" + values[i] + "}}").status, 200);
    // The optional where goes inside structuredQuery, after "from", and starts with a comma. The
    // status is checked with EXPECT because the ASSERT macros return without a value, which a
    // lambda that returns JSON does not allow.
    auto run = [&](const std::string& aggregations, const std::string& where = "") {
        auto r = s.Rpc(":runAggregationQuery", R"({"structuredAggregationQuery":{"structuredQuery":{"from":[{"collectionId":"agg"}])" +
                                                   where + R"(},"aggregations":)" + aggregations + "}}");
        EXPECT_EQ(r.status, 200) << r.body;
        return nlohmann::json::parse(r.body)[0]["result"]["aggregateFields"];
    };
    auto f = run(R"([{"alias":"n","count":{}},{"alias":"s","sum":{"field":{"fieldPath":"v"}}},{"alias":"a","avg":{"field":{"fieldPath":"v"}}}])");
    EXPECT_EQ(f["n"]["integerValue"], "4");
    EXPECT_EQ(f["s"]["doubleValue"], 17.5);  // strings are not summed; a double makes the sum a double
    // The divisor is the three numbers and not the four documents: 17.5 / 3 is about 5.83, where
    // 17.5 / 4 would be 4.375.
    EXPECT_NEAR(f["a"]["doubleValue"].get<double>(), 17.5 / 3, 1e-12);
    // Four documents match, but upTo caps the count at 2.
    EXPECT_EQ(run(R"([{"alias":"n","count":{"upTo":"2"}}])")["n"]["integerValue"], "2");
    const std::string over = R"(,"where":{"fieldFilter":{"field":{"fieldPath":"v"},"op":"GREATER_THAN","value":{"integerValue":"4"}}})";
    EXPECT_EQ(run(R"([{"alias":"n","count":{}}])", over)["n"]["integerValue"], "2");
    // Only 5 and 10 are above 4. With the double 2.5 filtered out the sum stays an integer, 15;
    // the string is left out by its type.
    EXPECT_EQ(run(R"([{"alias":"s","sum":{"field":{"fieldPath":"v"}}}])", over)["s"]["integerValue"], "15");
    // No document has the field, so there is nothing to divide by, and the average is null instead
    // of zero.
    EXPECT_TRUE(run(R"([{"alias":"a","avg":{"field":{"fieldPath":"none"}}}])")["a"].contains("nullValue"));
}

TEST(DocstoreQuery, TransactionsAbortWhenAReadDocumentChanged) {
    TestServer s({}, true);
    ASSERT_EQ(s.PatchDoc("acct/x", R"({"fields":{"n":{"integerValue":"1"}}})").status, 200);
    auto begin = [&] { return s.Rpc(":beginTransaction", "{}").Json()["transaction"].get<std::string>(); };
    // Reads one document that exists and one that does not. Both become part of what the
    // transaction has seen, which the second conflict below depends on.
    auto read = [&](const std::string& t) {
        return s.Rpc(":batchGet", R"({"documents":[")" + kName + R"(acct/x",")" + kName + R"(acct/none"],"transaction":")" + t + R"("})");
    };
    auto commit = [&](const std::string& t, long long n) {
        return s.Rpc(":commit", R"({"transaction":")" + t + R"(","writes":[)" + Update("acct/x", R"({"n":)" + IntValue(n) + "}") + "]}");
    };
    // Read, then another client writes, then the commit: ABORTED, nothing written.
    const std::string t1 = begin();
    auto got = read(t1);
    ASSERT_EQ(got.status, 200) << got.body;
    auto items = nlohmann::json::parse(got.body);
    ASSERT_EQ(items.size(), 2u);
    // Comparing the two flags with != checks that exactly one was found without relying on the
    // order of the answer.
    EXPECT_TRUE(items[0].contains("found") != items[1].contains("found"));  // one found, one missing
    // Sent without the transaction, so it counts as a write by somebody else between the read and
    // the commit.
    ASSERT_EQ(s.PatchDoc("acct/x", R"({"fields":{"n":{"integerValue":"5"}}})").status, 200);
    auto aborted = commit(t1, 2);
    EXPECT_EQ(aborted.status, 409);
    // A create of an existing document is a 409 as well, so the status text is what tells a
    // conflict between transactions apart.
    EXPECT_EQ(aborted.Status(), "ABORTED");
    EXPECT_EQ(s.GetDoc("acct/x").Json()["fields"]["n"]["integerValue"], "5");
    // A document that was missing and is created meanwhile counts as changed too.
    const std::string t2 = begin();
    read(t2);
    // The commit that follows writes only acct/x, which nobody has touched since t2 read it. It
    // can fail only because acct/none was read as missing and now exists.
    ASSERT_EQ(s.PatchDoc("acct/none", "{}").status, 200);
    EXPECT_EQ(commit(t2, 3).status, 409);
    // Unchanged: the commit goes through; the transaction is then over.
    const std::string t3 = begin();
    read(t3);
    EXPECT_EQ(commit(t3, 4).status, 200);
    EXPECT_EQ(s.GetDoc("acct/x").Json()["fields"]["n"]["integerValue"], "4");
    // A transaction can be committed once. Using its id again is a bad request (400) and not a
    // conflict (409), so a client can tell that reading again under the same id will not help.
    EXPECT_EQ(commit(t3, 6).status, 400);
    // newTransaction in a read; rollback ends it.
    auto fresh = nlohmann::json::parse(s.Rpc(":batchGet", R"({"documents":[")" + kName + R"(acct/x"],"newTransaction":{}})").body);
    // A read that opens its own transaction reports the new id in the first element of the answer.
    const std::string t4 = fresh[0]["transaction"];
    EXPECT_EQ(s.Rpc(":rollback", R"({"transaction":")" + t4 + R"("})").status, 200);
    EXPECT_EQ(commit(t4, 7).status, 400);
}

TEST(DocstoreQuery, LongAnswersAreStreamedWhole) {
    TestServer s({}, true);
    const std::string pad(2000, 'p');
    std::vector<std::string> writes;
    for (int i = 0; i < 1200; ++i) {
        writes.push_back(Update(fmt::format("big/d{:04}", i), R"({"i":)" + IntValue(i % 7) + R"(,"pad":{"stringValue":")" + pad + R"("}})"));
        // The writes go out in batches of 400 to stay under the 500 that a commit may hold. 1,200
        // is a multiple of 400, so nothing is left over after the loop; with another total the
        // remainder would have to be sent separately.
        if (writes.size() == 400) {
            ASSERT_EQ(s.Rpc(":commit", CommitBody(writes)).status, 200);
            writes.clear();
        }
    }
    // 1,200 documents of 2 KB: several parts of the stream, in order.
    auto r = Query(s, R"({"from":[{"collectionId":"big"}],"orderBy":[{"field":{"fieldPath":"i"},"direction":"DESCENDING"}]})");
    ASSERT_EQ(r.status, 200);
    // The answer has to be sent in chunks; the checks that follow make sure that none is lost,
    // repeated or out of place.
    EXPECT_EQ(r.Header("Transfer-Encoding"), "chunked");
    auto ids = Ids(r);
    ASSERT_EQ(ids.size(), 1200u);
    EXPECT_EQ(ids.front(), "d1196");  // the last id with i = 6
    for (std::size_t k = 1; k < ids.size(); ++k) {
        // The field i is worked out again from the id, because each document was written with its
        // number modulo 7: d1196 gives 6, since 1196 = 7 * 170 + 6.
        const int a = std::stoi(ids[k - 1].substr(1)) % 7, b = std::stoi(ids[k].substr(1)) % 7;
        // Within one value of i the ids have to fall: d1196 is followed by d1189, both with i = 6,
        // and after d0006 comes d1195 with i = 5. Comparing ids as text works because they all
        // have four digits.
        ASSERT_TRUE(a > b || (a == b && ids[k - 1] > ids[k])) << ids[k - 1] << " before " << ids[k];
    }
    // The same through a list ordered by the field, paged with its tokens.
    std::vector<std::string> paged;
    std::string token;
    do {
        // Pages of 300 cut through the runs of equal i, about 171 documents each, so a token has
        // to remember the id as well as the value. Otherwise a page would repeat or skip part of a
        // run.
        auto page = s.GetDoc("big?orderBy=i%20desc&pageSize=300&mask.fieldPaths=i" + (token.empty() ? "" : "&pageToken=" + token));
        ASSERT_EQ(page.status, 200) << page.body;
        auto j = page.Json();
        for (const auto& d : j["documents"]) {
            std::string n = d["name"];
            paged.push_back(n.substr(n.rfind('/') + 1));
            EXPECT_FALSE(d["fields"].contains("pad"));
        }
        // A page without a token is the last one; the empty string then ends the loop.
        token = j.contains("nextPageToken") ? j["nextPageToken"].get<std::string>() : "";
    } while (!token.empty());
    EXPECT_EQ(paged, ids);
}

TEST(DocstoreQuery, CreateDocumentAndListCollectionIds) {
    TestServer s({}, true);
    auto made = s.Post(kBase + "notes", R"({"fields":{"t":{"stringValue":"a"}}})");
    ASSERT_EQ(made.status, 200) << made.body;
    std::string name = made.Json()["name"];
    // Without a documentId the server makes up an id of 20 characters.
    EXPECT_EQ(name.substr(name.rfind('/') + 1).size(), 20u);
    EXPECT_EQ(s.Post(kBase + "notes?documentId=mine", "{}").status, 200);
    // Creating never overwrites: the same id a second time is refused, where a patch would have
    // updated the document.
    EXPECT_EQ(s.Post(kBase + "notes?documentId=mine", "{}").status, 409);
    ASSERT_EQ(s.PatchDoc("a-b/x", "{}").status, 200);
    // The document a/x itself is never written, only documents below it. The collection "a" still
    // has to be listed at the root, and sub and sub2 under a/x.
    ASSERT_EQ(s.PatchDoc("a/x/sub/y", "{}").status, 200);
    ASSERT_EQ(s.PatchDoc("a/x/sub2/y", "{}").status, 200);
    auto root = s.Rpc(":listCollectionIds", "{}").Json();
    // Each collection appears once, although notes holds two documents. The expected order is that
    // of the ids: as whole paths "a-b/x" would sort before "a/x", since '-' comes before '/'.
    EXPECT_EQ(root["collectionIds"], nlohmann::json::parse(R"(["a","a-b","notes"])"));
    auto under = s.Post(kBase + "a/x:listCollectionIds", R"({"pageSize":1})").Json();
    EXPECT_EQ(under["collectionIds"], nlohmann::json::parse(R"(["sub"])"));
    // The second request sets no page size, so getting only sub2 shows that the token resumes
    // after sub and that nothing else is left.
    auto next = s.Post(kBase + "a/x:listCollectionIds", R"({"pageToken":")" + under["nextPageToken"].get<std::string>() + R"("})").Json();
    EXPECT_EQ(next["collectionIds"], nlohmann::json::parse(R"(["sub2"])"));
}

TEST(DocstoreQuery, CrossOriginRequests) {
    ServerOptions o;
    o.corsOrigins = {"https://app.example"};
    TestServer s(o, true);
    auto keepAlive = s.Client();
    // Without this the client could itself ask for the connection to be closed, and the check on
    // the Connection header below would say nothing about what the server does after a preflight.
    keepAlive.set_keep_alive(true);
    auto pre = ToReply(keepAlive.Options(kBase + "c", {{"Origin", "https://app.example"},
                                                        {"Access-Control-Request-Method", "POST"},
                                                        {"Access-Control-Request-Headers", "authorization, content-type, x-goog-api-client, x-firebase-gmpid"}}));
    EXPECT_EQ(pre.status, 204);
    EXPECT_EQ(pre.Header("Access-Control-Allow-Origin"), "https://app.example");
    EXPECT_NE(pre.Header("Access-Control-Allow-Methods").find("PATCH"), std::string::npos);
    EXPECT_EQ(pre.Header("Access-Control-Allow-Headers"), "authorization, content-type, x-goog-api-client, x-firebase-gmpid");
    // A preflight is followed by the real request, so the connection has to stay open for it.
    EXPECT_EQ(pre.Header("Connection").find("close"), std::string::npos);
    EXPECT_EQ(ToReply(s.Client().Options(kBase + "c", {{"Origin", "https://evil.example"}})).status, 403);
    // The origin is allowed here; the one header that is not on the server's list is enough to
    // refuse the preflight.
    EXPECT_EQ(ToReply(s.Client().Options(kBase + "c", {{"Origin", "https://app.example"},
                                                       {"Access-Control-Request-Headers", "x-other"}})).status, 403);
    auto get = ToReply(s.Client().Get(kBase + "c/none", {{"Origin", "https://app.example"}}));
    EXPECT_EQ(get.status, 404);
    // Errors need the header too: without it a browser keeps the answer from the page, and the
    // script could not tell a missing document from a failed connection.
    EXPECT_EQ(get.Header("Access-Control-Allow-Origin"), "https://app.example");
    // An ordinary request from another origin is answered without the header, and it is then the
    // browser that withholds the answer from the page.
    EXPECT_EQ(ToReply(s.Client().Get(kBase + "c/none", {{"Origin", "https://evil.example"}})).Header("Access-Control-Allow-Origin"), "");
}

TEST(DocstoreQuery, AnOlderDatabaseGetsItsIndexOnOpen) {
    const auto dir = MakeTempDir();
    const std::string path = (dir / "old.db").string();
    {
        // The format before the index: one table, user_version 1.
        sqlite3* db = nullptr;
        // The file is made with SQLite directly, because the server would create it in its present
        // format.
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        std::string sql =
            "PRAGMA journal_mode=WAL; CREATE TABLE documents (db TEXT NOT NULL, parent TEXT NOT NULL, id TEXT NOT NULL, "
            "fields TEXT NOT NULL, create_us INTEGER NOT NULL, update_us INTEGER NOT NULL, PRIMARY KEY (db, parent, id)) "
            "WITHOUT ROWID; PRAGMA user_version=1;";
        // 37 and 50 have no common factor, so i * 37 % 50 gives each value from 0 to 49 exactly
        // once: no ties, and an order unlike that of the ids. For i = 27 it is 999 % 50 = 49, and
        // for i = 4 it is 148 % 50 = 48.
        for (int i = 0; i < 50; ++i)
            sql += fmt::format("INSERT INTO documents VALUES('projects/test/databases/(default)', 'old', 'd{:02}', "
                               "'{{\"s\":{{\"integerValue\":\"{}\"}}}}', 1, 1);",
                               i, (i * 37) % 50);
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    ServerOptions o;
    o.dataPath = path;
    TestServer s(o, true);
    // The rows were inserted without index entries, so the right top two show that opening the
    // database indexed the documents already in it.
    auto top = Ids(Query(s, R"({"from":[{"collectionId":"old"}],"orderBy":[{"field":{"fieldPath":"s"},"direction":"DESCENDING"}],"limit":2})"));
    EXPECT_EQ(top, (std::vector<std::string>{"d27", "d04"}));  // s = 49 and 48
    // The server is stopped before the file is opened a second time, so that the version is read
    // after its work on the file is over.
    s.Instance().Stop();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr);
    sqlite3_step(st);
    // The step from 1 to 2 is stored in the file itself, which is how a later open can tell that
    // the index is there.
    EXPECT_EQ(sqlite3_column_int(st, 0), 2);
    sqlite3_finalize(st);
    sqlite3_close(db);
    // With an error code the removal does not throw, so a directory that cannot be deleted does
    // not fail the test.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

TEST(DocstoreQuery, WriteChecksSeeEveryWriteOfACommit) {
    ServerOptions o;
    // The check keeps a reference to this vector. It is declared before the server, so it is
    // destroyed after it and outlives any call to the check.
    std::vector<std::string> seen;
    WriteCheck check;
    check.match = "scores/{id}";
    check.check = [&seen](const CheckedWrite& w, CheckStore&) {
        seen.push_back(w.fieldsJson);
        // The quotes belong to the search: integers are strings in the JSON, so "666" matches that
        // whole number and not 1666.
        return w.fieldsJson.find("\"666\"") != std::string::npos ? WriteVerdict::Refuse("not that one")
                                                                 : WriteVerdict::Accept();
    };
    o.writeChecks = {check};
    TestServer s(o, true);
    const std::string good = Update("scores/a", R"({"n":{"integerValue":"1"}})");
    auto refused = s.Rpc(":commit", CommitBody({good, Update("scores/b", R"({"n":{"integerValue":"666"}})")}));
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(s.GetDoc("scores/a").status, 404);  // the refusal of one write refuses the commit
    // Both writes were shown to the check, the acceptable one first; its approval did not get it
    // written ahead of the refusal.
    EXPECT_EQ(seen.size(), 2u);
    // A transform's result is not known to a check: refused on the documents checks judge.
    auto transform = s.Rpc(":commit", CommitBody({Update("scores/a", "{}", R"(,"updateTransforms":[{"fieldPath":"n","increment":{"integerValue":"665"}}])")}));
    EXPECT_EQ(transform.status, 400);
    EXPECT_EQ(transform.Status(), "FAILED_PRECONDITION");
    EXPECT_EQ(s.Rpc(":commit", CommitBody({good})).status, 200);
    // The same kind of transform passes on a path that the pattern scores/{id} does not match.
    EXPECT_EQ(s.Rpc(":commit", CommitBody({Update("other/a", "{}", R"(,"updateTransforms":[{"fieldPath":"n","increment":{"integerValue":"1"}}])")})).status, 200);
}

}  // namespace vq::docstore::test
