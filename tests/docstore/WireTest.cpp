// The operations over real HTTP, against the behaviour of the real service: answers, preconditions,
// masks, paging, percent-decoding, projects kept apart, value forms.
#include "TestServer.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

using namespace vq::docstore::test;
using OJ = nlohmann::ordered_json;

namespace {

// Matches the form of createTime and updateTime: exactly six fractional digits and a literal Z,
// with nothing after it, since regex_match needs the whole string. As all such strings have the
// same width, comparing two of them as text also orders them by time; the updateTime check in the
// next tests relies on that.
const std::regex kTime(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z)");

// Cuts each name after its last '/', so ".../documents/c/a b" gives "a b", and keeps the order of
// the answer because the tests compare it. An answer without "documents" gives an empty list. That
// covers both the "{}" of an empty collection and an error envelope, so check the status where the
// difference matters.
std::vector<std::string> Ids(const Reply& r) {
    std::vector<std::string> ids;
    auto j = r.Json();
    if (!j.contains("documents")) return ids;
    for (auto& d : j["documents"]) {
        std::string n = d["name"];
        ids.push_back(n.substr(n.rfind('/') + 1));
    }
    return ids;
}

}  // namespace

TEST(DocstoreWire, PatchCreatesAndAnswersPrettyWithNameFirst) {
    TestServer s({}, true);
    auto r = s.PatchDoc("c/d", R"({"fields":{"n":{"integerValue":"42"},"a":{"stringValue":"x"}}})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_NE(r.Header("Content-Type").find("application/json"), std::string::npos);
    // Key order can be checked only because the parsed reply keeps the order of the text. A JSON
    // type that sorts its keys would put createTime first.
    auto j = r.Json();
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "fields", "createTime", "updateTime"}));
    EXPECT_EQ(j["name"], "projects/test/databases/(default)/documents/c/d");
    EXPECT_TRUE(std::regex_match(j["createTime"].get<std::string>(), kTime));
    // The first write of a document sets both times to the same instant.
    EXPECT_EQ(j["createTime"], j["updateTime"]);
    // Two-space indents, ": " separators, map keys sorted, a final line break.
    const std::string expectedStart =
        "{\n  \"name\": \"projects/test/databases/(default)/documents/c/d\",\n  \"fields\": {\n"
        "    \"a\": {\n      \"stringValue\": \"x\"\n    },\n    \"n\": {\n      \"integerValue\": \"42\"\n    }\n  },\n"
        "  \"createTime\": \"";
    // The comparison stops at the opening quote of createTime, since the time itself differs from
    // run to run. The request sent n before a, so finding a first shows that the server sorts the
    // keys.
    EXPECT_EQ(r.body.substr(0, expectedStart.size()), expectedStart);
    EXPECT_EQ(r.body.back(), '\n');

    auto g = s.GetDoc("c/d");
    ASSERT_EQ(g.status, 200);
    // Compared byte for byte: a read must give the same text as the write did, times included.
    EXPECT_EQ(g.body, r.body);
}

TEST(DocstoreWire, PatchReplacesWholeDocumentAndKeepsCreateTime) {
    TestServer s({}, true);
    auto a = s.PatchDoc("c/d", R"({"fields":{"x":{"integerValue":"1"},"y":{"integerValue":"2"}}})").Json();
    // The pause puts the second write in a later microsecond, so that the strict comparison of
    // updateTime below can hold.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    auto b = s.PatchDoc("c/d", R"({"fields":{"z":{"booleanValue":true}}})").Json();
    // Without an update mask the body is the whole new document, so x and y are gone and only z is
    // left.
    EXPECT_EQ(b["fields"], OJ::parse(R"({"z":{"booleanValue":true}})"));
    EXPECT_EQ(b["createTime"], a["createTime"]);
    EXPECT_GT(b["updateTime"].get<std::string>(), a["updateTime"].get<std::string>());
}

TEST(DocstoreWire, WriteThatChangesNothingKeepsUpdateTime) {
    TestServer s({}, true);
    auto a = s.PatchDoc("c/d", R"({"fields":{"n":{"integerValue":"7"}}})").Json();
    // Here the pause keeps the test honest: without it, an updateTime that wrongly moved could
    // still land on the same microsecond and go unnoticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The same value in another accepted form (a bare number) is the same document.
    auto b = s.PatchDoc("c/d", R"({"fields":{"n":{"integerValue":7}}})").Json();
    EXPECT_EQ(b["updateTime"], a["updateTime"]);
}

TEST(DocstoreWire, DocumentWithoutFieldsHasNoFieldsMember) {
    TestServer s({}, true);
    // An empty request body is accepted and stores a document without fields, just as the explicit
    // empty map below does.
    auto r = s.PatchDoc("c/empty", "");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_FALSE(r.Json().contains("fields"));
    auto r2 = s.PatchDoc("c/empty2", R"({"fields":{}})");
    EXPECT_FALSE(r2.Json().contains("fields"));
}

TEST(DocstoreWire, GetMissingIsNotFoundInTheEnvelope) {
    TestServer s({}, true);
    auto r = s.GetDoc("c/missing");
    EXPECT_EQ(r.status, 404);
    // Objects of this ordered JSON type compare member by member in order, so this also fixes the
    // sequence code, message, status. The line breaks inside the raw string are only JSON
    // whitespace.
    EXPECT_EQ(r.Json(), OJ::parse(R"({"error":{"code":404,
        "message":"Document \"projects/test/databases/(default)/documents/c/missing\" not found.",
        "status":"NOT_FOUND"}})"));
}

TEST(DocstoreWire, DeleteAnswersEmptyObject) {
    TestServer s({}, true);
    s.PatchDoc("c/d", R"({"fields":{"n":{"integerValue":"1"}}})");
    auto r = s.DeleteDoc("c/d");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "{}\n");
    // The read proves the removal. The 200 above would not, since deleting a missing document
    // answers the same.
    EXPECT_EQ(s.GetDoc("c/d").status, 404);
    EXPECT_EQ(s.DeleteDoc("c/d").status, 200);  // deleting what is not there is not an error
}

TEST(DocstoreWire, ExistsPreconditions) {
    TestServer s({}, true);
    auto r = s.PatchDoc("c/d?currentDocument.exists=true", R"({"fields":{}})");
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.Status(), "NOT_FOUND");
    EXPECT_EQ(r.Message(), "No document to update: projects/test/databases/(default)/documents/c/d");
    // The refused write must not have created the document as a side effect.
    EXPECT_EQ(s.GetDoc("c/d").status, 404);

    EXPECT_EQ(s.PatchDoc("c/d?currentDocument.exists=false", R"({"fields":{"n":{"integerValue":"1"}}})").status, 200);
    // The line above created the document, so the same precondition now fails, with 409 instead of
    // 404. The value 2 is never stored; the next write, which requires the document to exist, goes
    // through with 3.
    r = s.PatchDoc("c/d?currentDocument.exists=false", R"({"fields":{"n":{"integerValue":"2"}}})");
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(r.Status(), "ALREADY_EXISTS");
    EXPECT_EQ(r.Message(), "Document already exists: projects/test/databases/(default)/documents/c/d");
    r = s.PatchDoc("c/d?currentDocument.exists=true", R"({"fields":{"n":{"integerValue":"3"}}})");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.Json()["fields"]["n"]["integerValue"], "3");

    // Deletes obey the precondition too: this one answers 404, although a plain delete of a
    // missing document answers 200.
    EXPECT_EQ(s.Delete(kBase + "c/other?currentDocument.exists=true").status, 404);
    // A value that is not a boolean is refused with the field's snake_case path, its type and the
    // text as it was sent.
    r = s.PatchDoc("c/d?currentDocument.exists=maybe", "{}");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.Message(), "Invalid value at 'current_document.exists' (TYPE_BOOL), \"maybe\"");
}

TEST(DocstoreWire, UpdateTimePrecondition) {
    TestServer s({}, true);
    auto a = s.PatchDoc("c/d", R"({"fields":{"n":{"integerValue":"1"}}})").Json();
    std::string t = a["updateTime"];
    // The time is sent back exactly as the server wrote it. The value must really change here,
    // from 1 to 2: an identical write would keep updateTime, and the stale request below would
    // then still match.
    auto ok = s.PatchDoc("c/d?currentDocument.updateTime=" + t, R"({"fields":{"n":{"integerValue":"2"}}})");
    ASSERT_EQ(ok.status, 200) << ok.body;
    // The same time again no longer matches: the write moved the document on.
    auto stale = s.PatchDoc("c/d?currentDocument.updateTime=" + t, R"({"fields":{"n":{"integerValue":"3"}}})");
    EXPECT_EQ(stale.status, 400);
    EXPECT_EQ(stale.Status(), "FAILED_PRECONDITION");
    // The value is still 2, so the refused write left the document alone.
    EXPECT_EQ(s.GetDoc("c/d").Json()["fields"]["n"]["integerValue"], "2");
    // Nine fractional digits name the same instant.
    std::string t2 = ok.Json()["updateTime"];
    // Drops the Z and appends three zeros, so a time ending in ".123456Z" becomes ".123456000Z".
    // The delete succeeds only if times are compared as instants and not as text.
    std::string nine = t2.substr(0, t2.size() - 1) + "000Z";
    EXPECT_EQ(s.Delete(kBase + "c/d?currentDocument.updateTime=" + nine).status, 200);
    auto bad = s.PatchDoc("c/d?currentDocument.updateTime=yesterday", "{}");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.Status(), "INVALID_ARGUMENT");
    // Giving both preconditions at once is a bad request. The document was deleted above, so
    // exists=true alone would have answered 404; the 400 shows that the pair is refused first.
    EXPECT_EQ(s.PatchDoc("c/d?currentDocument.exists=true&currentDocument.updateTime=" + t, "{}").status, 400);
}

TEST(DocstoreWire, UpdateMaskReplacesOnlyNamedFields) {
    TestServer s({}, true);
    s.PatchDoc("c/d", R"({"fields":{"a":{"integerValue":"1"},"b":{"integerValue":"2"},
        "m":{"mapValue":{"fields":{"x":{"integerValue":"1"},"y":{"integerValue":"2"}}}},
        "odd name":{"stringValue":"o"}}})");
    // The parameter is repeated once for each path. A dot steps into a map, and a name with a
    // space has to stand in backticks: %60odd%20name%60 decodes to `odd name`, one single field.
    auto r = s.PatchDoc("c/d?updateMask.fieldPaths=a&updateMask.fieldPaths=b&updateMask.fieldPaths=m.y"
                        "&updateMask.fieldPaths=m.z&updateMask.fieldPaths=%60odd%20name%60",
                        R"({"fields":{"a":{"integerValue":"10"},"m":{"mapValue":{"fields":{"z":{"integerValue":"3"}}}},
                            "ignored":{"integerValue":"5"}}})");
    ASSERT_EQ(r.status, 200) << r.body;
    // a replaced; b and m.y and `odd name` deleted (masked but absent); m.x kept; m.z added; ignored not masked.
    EXPECT_EQ(r.Json()["fields"], OJ::parse(R"({"a":{"integerValue":"10"},
        "m":{"mapValue":{"fields":{"x":{"integerValue":"1"},"z":{"integerValue":"3"}}}}})"));
    // A mask on a missing document creates it.
    auto c = s.PatchDoc("c/new?updateMask.fieldPaths=a", R"({"fields":{"a":{"integerValue":"1"}}})");
    EXPECT_EQ(c.status, 200);
    // Deleting the last key of a map leaves an empty map.
    auto e = s.PatchDoc("c/d?updateMask.fieldPaths=m.x&updateMask.fieldPaths=m.z", R"({})");
    // After the first masked write m holds x and z. The body {} supplies neither, so both are
    // deleted, but m itself was not named in the mask and stays.
    EXPECT_EQ(e.Json()["fields"]["m"], OJ::parse(R"({"mapValue":{}})"));
    // Two dots in a row leave an empty name between them, which makes the whole path invalid.
    auto bad = s.PatchDoc("c/d?updateMask.fieldPaths=a..b", "{}");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.Message(), "Invalid field path \"a..b\".");
}

TEST(DocstoreWire, ReadMaskLimitsReturnedFields) {
    TestServer s({}, true);
    // Unlike updateMask, mask shapes only the answer: all the fields are stored. The read of b
    // below proves it, as b was left out of this answer.
    auto p = s.PatchDoc("c/d?mask.fieldPaths=a&mask.fieldPaths=m.x",
                        R"({"fields":{"a":{"integerValue":"1"},"b":{"integerValue":"2"},
                            "m":{"mapValue":{"fields":{"x":{"integerValue":"1"},"y":{"integerValue":"2"}}}}}})");
    EXPECT_EQ(p.Json()["fields"], OJ::parse(R"({"a":{"integerValue":"1"},"m":{"mapValue":{"fields":{"x":{"integerValue":"1"}}}}})"));
    EXPECT_EQ(s.GetDoc("c/d?mask.fieldPaths=b").Json()["fields"], OJ::parse(R"({"b":{"integerValue":"2"}})"));
    // A mask that matches nothing drops the fields member altogether, as for a document that has
    // no fields.
    EXPECT_FALSE(s.GetDoc("c/d?mask.fieldPaths=nothing").Json().contains("fields"));
    // In a listing the mask applies to the documents inside it.
    auto l = s.GetDoc("c?mask.fieldPaths=a").Json();
    EXPECT_EQ(l["documents"][0]["fields"], OJ::parse(R"({"a":{"integerValue":"1"}})"));
}

TEST(DocstoreWire, ListOrderedByIdBytesAndEmptyIsEmptyObject) {
    TestServer s({}, true);
    // A collection nobody has written to is not an error: it lists as an empty object with status
    // 200.
    EXPECT_EQ(s.GetDoc("c").body, "{}\n");
    EXPECT_EQ(s.GetDoc("c").status, 200);
    // The ids are percent-encoded for the path and deliberately sent out of order. %C3%A9 is the
    // UTF-8 form of one accented letter.
    for (const char* id : {"b", "a", "B", "10", "9", "%C3%A9", "a%20b", "~"})
        ASSERT_EQ(s.PatchDoc(std::string("c/") + id, "{}").status, 200) << id;
    // Plain byte order, not numeric or alphabetical: '1' (0x31) comes before '9' (0x39), so "10"
    // precedes "9"; 'B' (0x42) precedes 'a' (0x61); "a" precedes the longer "a b"; and the byte
    // 0xC3 comes after '~' (0x7E).
    EXPECT_EQ(Ids(s.GetDoc("c")), (std::vector<std::string>{"10", "9", "B", "a", "a b", "b", "~", "\xC3\xA9"}));
    // Other collections and sub-collections are not part of the listing.
    s.PatchDoc("c2/x", "{}");
    // This document lies beneath c/a, and c2 begins with the same letter as c. A listing that
    // matched on a bare path prefix would count both, and the size below would be 10 instead of 8.
    s.PatchDoc("c/a/sub/y", "{}");
    EXPECT_EQ(Ids(s.GetDoc("c")).size(), 8u);
}

TEST(DocstoreWire, ListWithoutPageSizeIsTheWholeCollection) {
    TestServer s({}, true);
    // 350 is more than the 300 that the next test finds as the cap for an explicit pageSize, so
    // this shows that the cap does not apply when no size is given.
    for (int i = 0; i < 350; ++i) ASSERT_EQ(s.PatchDoc("big/d" + std::to_string(1000 + i), "{}").status, 200);
    auto r = s.GetDoc("big");
    EXPECT_EQ(Ids(r).size(), 350u);
    EXPECT_FALSE(r.Json().contains("nextPageToken"));
}

TEST(DocstoreWire, ListPagesWithTokensAndCapsAt300) {
    TestServer s({}, true);
    // Counting from 1000 gives all ids the same length, so byte order is also the order of
    // creation. With 305 documents, a page cut to 300 leaves 5 over.
    for (int i = 0; i < 305; ++i) ASSERT_EQ(s.PatchDoc("p/d" + std::to_string(1000 + i), "{}").status, 200);
    auto capped = s.GetDoc("p?pageSize=1000").Json();
    EXPECT_EQ(capped["documents"].size(), 300u);
    EXPECT_TRUE(capped.contains("nextPageToken"));

    std::vector<std::string> all;
    std::string token;
    int pages = 0;
    // The first request carries no token, and each later one carries the token of the page before.
    // The pages hold 100, 100, 100 and 5 documents, which makes four. The limit of 10 ends the
    // loop if tokens never stop coming.
    do {
        auto r = s.GetDoc("p?pageSize=100" + (token.empty() ? "" : "&pageToken=" + token));
        ASSERT_EQ(r.status, 200) << r.body;
        auto ids = Ids(r);
        all.insert(all.end(), ids.begin(), ids.end());
        auto j = r.Json();
        token = j.contains("nextPageToken") ? j["nextPageToken"].get<std::string>() : "";
        ++pages;
    } while (!token.empty() && pages < 10);
    EXPECT_EQ(pages, 4);
    EXPECT_EQ(all.size(), 305u);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    // Together with the total of 305, the set shows that no document came twice or was lost at a
    // page border.
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 305u);

    // Exactly a page: no token when nothing follows.
    auto exact = s.GetDoc("p?pageSize=300&pageToken=" + capped["nextPageToken"].get<std::string>()).Json();
    // The token came from a request with pageSize=1000 and is used here with 300, so the size may
    // change between pages. 305 less the 300 already returned leaves 5.
    EXPECT_EQ(exact["documents"].size(), 5u);
    EXPECT_FALSE(exact.contains("nextPageToken"));

    EXPECT_EQ(s.GetDoc("p?pageToken=garbage!").status, 400);
    auto other = s.GetDoc("q?pageToken=" + capped["nextPageToken"].get<std::string>());
    EXPECT_EQ(other.status, 400);  // a token of another listing
    EXPECT_EQ(s.GetDoc("p?pageSize=-1").status, 400);
    EXPECT_EQ(s.GetDoc("p?pageSize=abc").Message(), "Invalid value at 'page_size' (TYPE_INT32), \"abc\"");
    EXPECT_EQ(s.GetDoc("p?orderBy=__name__").status, 200);
    // After decoding, the order is "score sideways", and the second word is not a direction.
    EXPECT_EQ(s.GetDoc("p?orderBy=score%20sideways").status, 400);
}

TEST(DocstoreWire, SubCollectionsUnderMissingParentsAndShowMissing) {
    TestServer s({}, true);
    // Writing below 2025-W24 does not create the document 2025-W24 itself. It becomes a missing
    // parent, which only showMissing brings into a listing.
    ASSERT_EQ(s.PatchDoc("weeklyLeaderboard/2025-W24/collectibles/u1", "{}").status, 200);
    ASSERT_EQ(s.PatchDoc("weeklyLeaderboard/2025-W24/collectibles/u2", "{}").status, 200);
    ASSERT_EQ(s.PatchDoc("weeklyLeaderboard/2025-W25/collectibles/u1", "{}").status, 200);
    // This id extends "2025-W25" with a space, and a space (0x20) sorts before '/' (0x2F). Ordered
    // by full path, "2025-W25 x/other" would come before "2025-W25/collectibles"; ordered by id,
    // as expected below, the shorter id comes first.
    ASSERT_EQ(s.PatchDoc("weeklyLeaderboard/2025-W25%20x/other/u1", "{}").status, 200);
    ASSERT_EQ(s.PatchDoc("weeklyLeaderboard/real", "{}").status, 200);
    EXPECT_EQ(Ids(s.GetDoc("weeklyLeaderboard/2025-W24/collectibles")), (std::vector<std::string>{"u1", "u2"}));
    EXPECT_EQ(s.GetDoc("weeklyLeaderboard/2025-W24").status, 404);  // the parent does not exist
    EXPECT_EQ(Ids(s.GetDoc("weeklyLeaderboard")), (std::vector<std::string>{"real"}));
    auto m = s.GetDoc("weeklyLeaderboard?showMissing=true");
    EXPECT_EQ(Ids(m), (std::vector<std::string>{"2025-W24", "2025-W25", "2025-W25 x", "real"}));
    auto j = m.Json();
    EXPECT_FALSE(j["documents"][0].contains("createTime"));  // a missing document has its name only
    EXPECT_TRUE(j["documents"][3].contains("createTime"));
    auto p1 = s.GetDoc("weeklyLeaderboard?showMissing=true&pageSize=2").Json();
    ASSERT_TRUE(p1.contains("nextPageToken"));
    // The first page ends at 2025-W25, which does not exist as a document, so the token must be
    // able to resume after a missing one. showMissing is sent again with the token.
    auto p2 = s.GetDoc("weeklyLeaderboard?showMissing=true&pageSize=2&pageToken=" + p1["nextPageToken"].get<std::string>());
    EXPECT_EQ(Ids(p2), (std::vector<std::string>{"2025-W25 x", "real"}));
}

TEST(DocstoreWire, PercentDecodingAndProjectsKeptApart) {
    TestServer s({}, true);
    // Encoded parentheses name the same database as plain ones. %20 becomes a space and %2B a plus
    // sign, and the name in the answer shows the decoded form.
    auto a = s.Patch("/v1/projects/test/databases/%28default%29/documents/c/a%20b%2Bc", R"({"fields":{"v":{"integerValue":"1"}}})");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.Json()["name"], "projects/test/databases/(default)/documents/c/a b+c");
    EXPECT_EQ(s.GetDoc("c/a%20b+c").status, 200);  // '+' in a path is itself
    // Same path, other project: other data.
    EXPECT_EQ(s.Get("/v1/projects/other/databases/(default)/documents/c/a%20b%2Bc").status, 404);
    ASSERT_EQ(s.Patch("/v1/projects/other/databases/(default)/documents/c/a%20b%2Bc", R"({"fields":{"v":{"integerValue":"2"}}})").status, 200);
    // The write of 2 went to the other project, so the value here is still 1.
    EXPECT_EQ(s.GetDoc("c/a%20b%2Bc").Json()["fields"]["v"]["integerValue"], "1");
    EXPECT_EQ(Ids(s.Get("/v1/projects/other/databases/(default)/documents/c")).size(), 1u);
    // %2F is never a separator: it is a '/' inside an id, which ids may not hold.
    auto slash = s.PatchDoc("c/x%2Fy", "{}");
    // The path must be split before it is decoded. The other way round, c/x%2Fy would turn into
    // c/x/y, a collection path, instead of an invalid id.
    EXPECT_EQ(slash.status, 400);
    EXPECT_EQ(s.GetDoc("c/x/y").body, "{}\n");  // c/x/y is a sub-collection: nothing was written there
}

TEST(DocstoreWire, ValueKindsRoundTripInCanonicalForm) {
    TestServer s({}, true);
    auto r = s.PatchDoc("c/kinds", R"({"fields":{
        "n":{"nullValue":null},
        "b":{"booleanValue":false},
        "i":{"integerValue":-9223372036854775808},
        "i2":{"integerValue":"9223372036854775807"},
        "d":{"doubleValue":3},
        "d2":{"doubleValue":"1.5"},
        "d3":{"doubleValue":"NaN"},
        "d4":{"doubleValue":"-Infinity"},
        "t":{"timestampValue":"2025-06-15T10:20:30.123Z"},
        "t2":{"timestampValue":"2025-06-15T12:20:30+02:00"},
        "s":{"stringValue":"Zo\u00eb \"Ace\" \n"},
        "y":{"bytesValue":"aGk"},
        "r":{"referenceValue":"projects/test/databases/(default)/documents/c/d"},
        "g":{"geoPointValue":{"latitude":45.5,"longitude":-73.25}},
        "ea":{"arrayValue":{}},
        "a":{"arrayValue":{"values":[{"integerValue":"1"},{"stringValue":"x"},{"mapValue":{"fields":{"k":{"booleanValue":true}}}}]}},
        "em":{"mapValue":{}},
        "m":{"mapValue":{"fields":{"z":{"integerValue":"1"},"a":{"integerValue":"2"}}}}
    }})");
    ASSERT_EQ(r.status, 200) << r.body;
    auto f = r.Json()["fields"];
    EXPECT_EQ(f["n"], OJ::parse(R"({"nullValue":null})"));
    EXPECT_EQ(f["b"], OJ::parse(R"({"booleanValue":false})"));
    // Together with the line above, these are the two ends of the signed 64-bit range, one sent as
    // a number and one as a string, both answered as strings. This one cannot be held exactly in a
    // double, so parsing through one would change it.
    EXPECT_EQ(f["i"]["integerValue"], "-9223372036854775808");
    EXPECT_EQ(f["i2"]["integerValue"], "9223372036854775807");
    EXPECT_EQ(f["d2"]["doubleValue"], 1.5);
    // JSON has no number for NaN or the infinities, so these doubles stay strings, while "1.5"
    // above came back as a number.
    EXPECT_EQ(f["d3"]["doubleValue"], "NaN");
    EXPECT_EQ(f["d4"]["doubleValue"], "-Infinity");
    EXPECT_EQ(f["t"]["timestampValue"], "2025-06-15T10:20:30.123Z");
    // 12:20:30 at +02:00 is 10:20:30 in UTC. A zero fraction is left out, while the .123 above
    // keeps its three digits.
    EXPECT_EQ(f["t2"]["timestampValue"], "2025-06-15T10:20:30Z");
    // In the request the raw string passes the escapes on for the JSON parser to decode; here the
    // compiler decodes them. Both give the same text.
    EXPECT_EQ(f["s"]["stringValue"], "Zo\u00eb \"Ace\" \n");
    // Base64 sent without its padding is accepted and answered with it: "aGk" becomes "aGk=".
    EXPECT_EQ(f["y"]["bytesValue"], "aGk=");
    EXPECT_EQ(f["g"], OJ::parse(R"({"geoPointValue":{"latitude":45.5,"longitude":-73.25}})"));
    EXPECT_EQ(f["ea"], OJ::parse(R"({"arrayValue":{}})"));
    EXPECT_EQ(f["em"], OJ::parse(R"({"mapValue":{}})"));
    EXPECT_EQ(f["a"]["arrayValue"]["values"].size(), 3u);
    // Map keys sorted; doubles as numbers ("3", not "3.0"); empty containers on one line.
    EXPECT_NE(r.body.find("\"doubleValue\": 3\n"), std::string::npos);
    EXPECT_NE(r.body.find("\"arrayValue\": {}"), std::string::npos);
    // The request sent z before a within m. Both searches start at the offset of m, since the
    // document also has a top-level field named a, which would otherwise be found first.
    auto m = r.body.find("\"m\": {");
    ASSERT_NE(m, std::string::npos);
    EXPECT_LT(r.body.find("\"a\": {", m), r.body.find("\"z\": {", m));
    // The answer to the write could be a mere echo; the read shows that the values were stored
    // this way.
    EXPECT_EQ(s.GetDoc("c/kinds").Json()["fields"], f);
}

TEST(DocstoreWire, UnknownQueryParameterAndSystemParameters) {
    TestServer s({}, true);
    s.PatchDoc("c/d", "{}");
    auto r = s.GetDoc("c/d?foo=1");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.Message(), "Invalid JSON payload received. Unknown name \"foo\": Cannot bind query parameter. "
                           "Field 'foo' could not be found in request message.");
    // These are accepted on a read, unlike foo above. %24 decodes to '$'.
    EXPECT_EQ(s.GetDoc("c/d?key=abc&alt=json&%24.xgafv=2").status, 200);
    auto compact = s.GetDoc("c/d?prettyPrint=false");
    // The compact form has no line break at all, not even the final one of the pretty form.
    EXPECT_EQ(compact.body.find('\n'), std::string::npos);
    // Searching backwards from position 0 can match only there, so this tests how the body begins,
    // with no space after the colon.
    EXPECT_EQ(compact.body.rfind("{\"name\":", 0), 0u);
    EXPECT_EQ(s.GetDoc("c/d?pageSize=3").status, 400);  // a list parameter on a get
    // Answered as not implemented, not as an unknown name, which would be 400.
    EXPECT_EQ(s.GetDoc("c/d?transaction=abc").status, 501);
}

TEST(DocstoreWire, OtherMethodsAndPaths) {
    TestServer s({}, true);
    auto post = ToReply(s.Client().Post(kBase + "c/d", "{}", "application/json"));  // POST of a document
    EXPECT_EQ(post.status, 501);
    EXPECT_EQ(post.Status(), "UNIMPLEMENTED");
    auto unknown = s.Get("/nothing/here");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.Status(), "NOT_FOUND");
    // kBase ends in '/'. Without it the path stops at "documents" and names neither a collection
    // nor a document.
    auto root = s.Get(kBase.substr(0, kBase.size() - 1));
    EXPECT_EQ(root.status, 400);
    // A single segment names a collection, and only a document can be patched.
    auto patchCollection = s.PatchDoc("c", "{}");
    EXPECT_EQ(patchCollection.status, 400);
    EXPECT_EQ(s.Get("/healthz").body, "ok\n");
}
