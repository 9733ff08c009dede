// Unit tests of the pieces under the HTTP layer: times, field paths, the pretty printer, sizes, ids.
#include "ApiError.h"
#include "Document.h"
#include "Json.h"
#include "Path.h"
#include "app/server/RunVerifierHook.h"
#include "docstore/Sandbox.h"
#include "Time.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vq::docstore;

TEST(DocstoreUnits, Timestamps) {
    // FormatMicros writes six decimals even when they are zero, while FormatTimestampValue below
    // drops a zero fraction and shortens 123000 microseconds to .123.
    EXPECT_EQ(FormatMicros(0), "1970-01-01T00:00:00.000000Z");
    EXPECT_EQ(FormatMicros(1718446830123456), "2024-06-15T10:20:30.123456Z");
    EXPECT_EQ(FormatTimestampValue(1718446830000000), "2024-06-15T10:20:30Z");
    EXPECT_EQ(FormatTimestampValue(1718446830123000), "2024-06-15T10:20:30.123Z");
    // Times before 1970 must round down: -1 is second -1 plus 999999 microseconds. Plain integer
    // division would give second 0 and a negative fraction.
    EXPECT_EQ(FormatMicros(-1), "1969-12-31T23:59:59.999999Z");
    // Accepted are one to nine decimals, a numeric offset, a real leap day, and both ends of the
    // range from year 1 to year 9999.
    for (const char* ok : {"2024-06-15T10:20:30Z", "2024-06-15T10:20:30.1Z", "2024-06-15T10:20:30.123456789Z",
                           "2024-06-15T12:20:30+02:00", "2024-02-29T00:00:00Z", "0001-01-01T00:00:00Z",
                           "9999-12-31T23:59:59.999999999Z"})
        EXPECT_TRUE(ParseTimestamp(ok)) << ok;
    // The last entry looks like year 1, but its offset of one minute puts it at 23:59 on the last
    // day of year 0 in UTC, so the range has to be checked after the offset is applied.
    for (const char* bad : {"", "2024-06-15", "2024-06-15 10:20:30Z", "2023-02-29T00:00:00Z", "2024-06-15T24:00:00Z",
                            "2024-06-15T10:20:30", "2024-06-15T10:20:30.Z", "2024-06-15T10:20:30.1234567890Z",
                            "2024-06-15T10:20:30Zjunk", "0000-01-01T00:00:00Z", "0001-01-01T00:00:00+00:01"})
        EXPECT_FALSE(ParseTimestamp(bad)) << bad;
    // 12:20:30.5 at two hours ahead of UTC is 10:20:30.5, so the offset is subtracted.
    auto t = ParseTimestamp("2024-06-15T12:20:30.5+02:00");
    ASSERT_TRUE(t);
    EXPECT_EQ(FormatMicros(ToMicros(*t)), "2024-06-15T10:20:30.500000Z");
}

TEST(DocstoreUnits, FieldPaths) {
    EXPECT_EQ(ParseFieldPath("a"), (FieldPath{"a"}));
    EXPECT_EQ(ParseFieldPath("a.b_2.C"), (FieldPath{"a", "b_2", "C"}));
    // Inside backquotes a dot belongs to the name, so this path has two parts and not three.
    EXPECT_EQ(ParseFieldPath("`a.b`.c"), (FieldPath{"a.b", "c"}));
    // In the path text a backslash precedes the inner backquote, which makes it part of the name
    // instead of its end.
    EXPECT_EQ(ParseFieldPath("`x\\`y`"), (FieldPath{"x`y"}));
    EXPECT_EQ(ParseFieldPath("`caf\xC3\xA9`"), (FieldPath{"caf\xC3\xA9"}));
    // Covers empty parts, a leading digit, characters that need quoting, and empty or unclosed
    // quotes. Names that begin and end with two underscores are refused even inside backquotes.
    for (const char* bad : {"", ".", "a.", ".a", "a..b", "1a", "a b", "a-b", "``", "`open", "__x__", "a.`__y__`"})
        EXPECT_THROW(ParseFieldPath(bad), ApiError) << bad;
}

TEST(DocstoreUnits, PrettyPrinterMatchesTheServiceLayout) {
    std::string out;
    // The string value holds commas, braces, a colon and an escaped quote. The printer must copy
    // them unchanged and break lines only at the same characters outside strings. Empty objects
    // and arrays stay on one line.
    AppendPretty(out, R"({"a":{"b":[1,2],"e":{},"f":[]},"s":"x,{}:[\"y"})", 0);
    EXPECT_EQ(out, "{\n  \"a\": {\n    \"b\": [\n      1,\n      2\n    ],\n    \"e\": {},\n    \"f\": []\n  },\n"
                   "  \"s\": \"x,{}:[\\\"y\"\n}");
    EXPECT_EQ(FormatDouble(3.0), "3");
    EXPECT_EQ(FormatDouble(0.1), "0.1");
    EXPECT_EQ(FormatDouble(1e21), "1e+21");
    std::string q;
    // The length of 7 counts bytes: the letter, quote, backslash, newline and control byte, then
    // the two bytes of one accented letter, which passes through unescaped.
    AppendQuoted(q, std::string("a\"\\\n\x01\xC3\xA9", 7));
    EXPECT_EQ(q, "\"a\\\"\\\\\\n\\u0001\xC3\xA9\"");
}

TEST(DocstoreUnits, DocumentSizeFollowsTheServiceRules) {
    ResourcePath p;
    p.database = "projects/p/databases/(default)";
    p.segments = {"users", "u1"};  // name: 6 + 3 + 16 = 25
    // A name or string counts its bytes plus one, an integer 8 and a boolean 1. So "s" with "abc"
    // is 2 + 4, and the map is 2 for "m", 2 for "k" and 1 for the value. Together with the name
    // and the fixed 32 this makes 78.
    Json fields = ParseDocumentBody(R"({"fields":{"s":{"stringValue":"abc"},"i":{"integerValue":"1"},
        "m":{"mapValue":{"fields":{"k":{"booleanValue":true}}}}}})");
    // 25 + 32 + (2 + 4) + (2 + 8) + (2 + (2 + 1))
    EXPECT_EQ(DocumentSize(p, fields), 25u + 32u + 6u + 10u + 5u);
}

TEST(DocstoreUnits, ResourcePaths) {
    // Escapes are decoded in the database part as well as in the segments, so %28default%29 and
    // (default) name the same database.
    auto p = ParseResourcePath("/v1/projects/p/databases/%28default%29/documents/a/b%20c");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->database, "projects/p/databases/(default)");
    EXPECT_EQ(p->segments, (std::vector<std::string>{"a", "b c"}));
    EXPECT_TRUE(p->IsDocument());
    EXPECT_EQ(p->ParentPath(), "a");
    // A path of another shape gives an empty result, while one of the right shape with a bad part,
    // such as an encoded slash or an empty project, throws.
    EXPECT_FALSE(ParseResourcePath("/v2/projects/p/databases/d/documents/a"));
    EXPECT_FALSE(ParseResourcePath("/v1/projects/p/databases/d/documentz/a"));
    EXPECT_THROW(ParseResourcePath("/v1/projects/p/databases/d/documents/a%2Fb/c"), ApiError);
    EXPECT_THROW(ParseResourcePath("/v1/projects//databases/d/documents/a"), ApiError);
    EXPECT_TRUE(IsValidDocumentName("projects/p/databases/(default)/documents/a/b"));
    // A single segment names a collection, so it is not a document name.
    EXPECT_FALSE(IsValidDocumentName("projects/p/databases/(default)/documents/a"));
    EXPECT_FALSE(IsValidDocumentName("projects/p/databases/(default)/documents/a/.."));
    EXPECT_TRUE(IsValidUtf8("caf\xC3\xA9 \xF0\x9F\x98\x80"));
    EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));          // overlong
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80"));  // beyond U+10FFFF
    // The pairs keep their order and their duplicates, so a key such as a can appear twice. A plus
    // sign becomes a space, and a key without "=" gets an empty value.
    auto q = ParseQuery("a=1&b=x+y%21&a=2&flag");
    ASSERT_EQ(q.size(), 4u);
    EXPECT_EQ(q[1].second, "x y!");
    EXPECT_EQ(q[2], (std::pair<std::string, std::string>{"a", "2"}));
    EXPECT_EQ(q[3].second, "");
}

TEST(DocstoreUnits, JsonTextCheckAgreesWithTheParser) {
    // The list aims at places where a hand-written check could differ from the parser: number
    // syntax and overflow, lone surrogates, malformed UTF-8, text after the value, and nesting
    // 5000 levels deep.
    const std::vector<std::string> texts = {
        "", " ", "{}", "[]", "{ }", " [ ] ", "{\"a\":1}", "{\"a\":{\"b\":[1,2,{\"c\":null}]}}", "{\"a\":}", "{\"a\" 1}",
        "{\"a\":1,}", "[1,]", "[,1]", "{,}", "{\"a\":1 \"b\":2}", "[1 2]", "{1:2}", "\"x\"", "1", "-", "-0", "01", "1.",
        "1.5e", "1.5e+3", "-0.0E-0", "1e999", "-1e999", "1e-999", "18446744073709551616", std::string(400, '9'), "tru", "true", "truex", "nul", "null", "false ", "[true,false,null]",
        "\"\\u00e9\"", "\"\\ud83d\\ude00\"", "\"\\ud83d\"", "\"\\ude00\"", "\"\\ud83dx\"", "\"\\u12\"", "\"\\x\"",
        "\"a\nb\"", "\"\xC3\xA9\"", "\"\xC3\"", "\"\xC0\xAF\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"",
        "\"\xF0\x9F\x98\x80\"", "{\"a\":\"", "[[[[[[[[[[]]]]]]]]]]", "[[[[[[[[[[]]]]]]]]]", "{}{}", "[] x", "\"\\/\"",
        std::string(5000, '[') + std::string(5000, ']'), "{\"fields\":\"\"}", "{\"s\":\"\\\\\"}",
    };
    // The parser's own verdict is the expected value, so no answers are listed by hand. The
    // message is cut to 40 characters because some of the texts are thousands long.
    for (const auto& t : texts) EXPECT_EQ(IsJsonText(t), Json::accept(t)) << t.substr(0, 40);
    // The parser stops at a NUL byte; JSON text cannot hold one.
    EXPECT_FALSE(IsJsonText(std::string("{}\0x", 4)));
    // The explicit length keeps the NUL byte in the string. Without it the text would be just "7",
    // which is valid.
    EXPECT_FALSE(IsJsonText(std::string("7\0", 2)));
}

// The verifier's output is the only thing of the child the server reads: only a complete verdict on
// its last line counts, and a result out of range is no verdict.
TEST(DocstoreUnits, VerifierVerdicts) {
    const char* ok = R"({"verified":true,"score":53,"runTime":53.9,"collectibles":17,"stateHash":"ce9a8c2a006bfc44"})";
    // The line before the verdict is ignored, and the newline that ends the output does not count
    // as a further, empty line.
    auto v = velquor::RunVerifierHook::ParseVerdict(std::string("noise\n") + ok + "\n");
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->verified);
    EXPECT_EQ(v->score, 53);
    EXPECT_EQ(v->collectibles, 17);
    EXPECT_EQ(v->stateHash, "ce9a8c2a006bfc44");
    // The raw string has its own delimiter because the reason ends in a parenthesis and a quote,
    // which would otherwise close the literal early.
    auto no = velquor::RunVerifierHook::ParseVerdict(R"v({"verified":false,"reason":"score 1 (recorded 2)"})v");
    // This checks that a verdict was found at all. A refused run is still a complete verdict,
    // unlike the texts further down that yield none.
    ASSERT_TRUE(no);
    EXPECT_FALSE(no->verified);
    EXPECT_EQ(no->reason, "score 1 (recorded 2)");
    // A reason that is not a string does not spoil a refusal; a fixed text takes its place.
    EXPECT_EQ(velquor::RunVerifierHook::ParseVerdict(R"({"verified":false,"reason":7})")->reason, "the verifier gave no reason");
    // A verified result needs every field with the right type and range, so a negative or
    // fractional score or a run time given as a string yields no verdict.
    for (const char* bad : {"", "garbage", "{}", R"({"verified":"yes"})", R"({"verified":true})",
                            R"({"verified":true,"score":-1,"runTime":1,"collectibles":0,"stateHash":"0"})",
                            R"({"verified":true,"score":1.5,"runTime":1,"collectibles":0,"stateHash":"0"})",
                            R"({"verified":true,"score":1,"runTime":"1","collectibles":0,"stateHash":"0"})",
                            // A verdict followed by anything else: the last line decides.
                            "{\"verified\":true,\"score\":1,\"runTime\":1,\"collectibles\":0,\"stateHash\":\"0\"}\nmore"})
        EXPECT_FALSE(velquor::RunVerifierHook::ParseVerdict(bad)) << bad;
}

// The limits plumbing on a plain program: a fixed argv, the input as standard input, a fresh
// environment, the exit status and the output; a program that cannot start is said so.
TEST(DocstoreUnits, LimitedRunsOfAProgram) {
    SandboxLimits limits;
    limits.wallSeconds = 5;
    const std::string dir = std::filesystem::temp_directory_path().string();
    // cat returns the standard input, which has no newline, so the first echo ends that line. The
    // second prints the home folder, the number of extra arguments (0) and the shell's own name,
    // and the script leaves with status 3.
    LimitedRun echo = RunLimited("/bin/sh", {"-c", "cat; echo; echo \"$HOME|$#|$0\"; exit 3"}, "from stdin", limits, dir);
    EXPECT_EQ(echo.end, LimitedRun::End::Exited) << echo.error;
    EXPECT_EQ(echo.code, 3);
    EXPECT_EQ(echo.output, "from stdin\n" + dir + "|0|/bin/sh\n");
    // One second against a sleep of 30, so only the wall limit can end this run.
    limits.wallSeconds = 1;
    LimitedRun slow = RunLimited("/bin/sleep", {"30"}, "", limits, dir);
    EXPECT_EQ(slow.end, LimitedRun::End::WallLimit);
    LimitedRun missing = RunLimited("/nonexistent/velquor", {"--verify-run", "-"}, "", limits, dir);
    EXPECT_EQ(missing.end, LimitedRun::End::StartFailed);
    EXPECT_NE(missing.error.find("No such file or directory while starting the program"), std::string::npos)
        << missing.error;
    // The program writes 100000 bytes, of which 10 are kept. Too much output only shortens the
    // result: the run still counts as having exited by itself.
    limits.maxOutputBytes = 10;
    LimitedRun loud = RunLimited("/bin/sh", {"-c", "yes | head -c 100000"}, "", limits, dir);
    EXPECT_EQ(loud.end, LimitedRun::End::Exited);
    EXPECT_EQ(loud.output.size(), 10u);
}
