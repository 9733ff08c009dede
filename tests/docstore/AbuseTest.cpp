// Hostile requests that cost the server more than they should or that it should not take: bodies
// wide enough to make a member-by-member parse quadratic, framing tricks, ids with control
// characters, an access log swollen by one request, floods of sign-ups and analytics.
#include "TestServer.h"

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

using namespace vq::docstore;
using namespace vq::docstore::test;
using Clock = std::chrono::steady_clock;

namespace {

double SecondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// {"fields":{"f0":{"integerValue":"0"},"f1":...}} with `n` fields.
std::string WideDocument(int n) {
    std::string b = R"({"fields":{)";
    for (int i = 0; i < n; ++i) {
        if (i) b += ',';
        b += "\"f" + std::to_string(i) + R"(":{"integerValue":"1"})";
    }
    return b + "}}";
}

}  // namespace

TEST(DocstoreAbuse, WideBodiesAreParsedInLinearTimeAndCapped) {
    ServerOptions o;
    o.rateLimit = 0;
    TestServer s(o, true);
    struct Case {
        const char* what;
        std::string body;
        int status;
        const char* message;  // part of the answer's message, for refusals
    } cases[] = {
        // The largest object taken: 20,000 fields (the real service's own bound on a document).
        {"20,000 fields", WideDocument(20000), 200, ""},
        {"100,000 fields", WideDocument(100000), 400, "more than 20000 members"},
        // Unknown members are refused at the first, however many follow.
        {"200,000 unknown members", [] {
             std::string b = "{";
             for (int i = 0; i < 200000; ++i) b += (i ? ",\"x" : "\"x") + std::to_string(i) + "\":1";
             return b + "}";
         }(), 400, "more than 20000 members"},
        // Narrow but many: arrays of small values count against the whole body's values.
        {"250,000 values in arrays", [] {
             std::string b = R"({"fields":{"a":{"arrayValue":{"values":[)";
             for (int i = 0; i < 250000; ++i) b += i ? ",{\"nullValue\":null}" : "{\"nullValue\":null}";
             return b + "]}}}}";
         }(), 400, "more than 200000 values"},
        {"a duplicate member far in", WideDocument(19999).insert(11, R"("f19998":{"integerValue":"2"},)"), 400,
         "Duplicate name \"f19998\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto t0 = Clock::now();
        Reply r = s.PatchDoc("wide/doc", c.body);
        const double took = SecondsSince(t0);
        EXPECT_EQ(r.status, c.status) << r.body.substr(0, 300);
        if (c.status != 200) {
            EXPECT_NE(r.Message().find(c.message), std::string::npos) << r.body.substr(0, 300);
        }
        // Quadratic parsing took 19 s and more for the 100,000 fields; linear, well under a second.
        EXPECT_LT(took, 3.0);
    }
    EXPECT_EQ(s.GetDoc("wide/doc").Json()["fields"].size(), 20000u);
}

TEST(DocstoreAbuse, WideBodiesInParallelDoNotStallAnOrdinaryWrite) {
    ServerOptions o;
    o.rateLimit = 0;
    TestServer s(o, true);
    const std::string wide = WideDocument(100000);  // 2.6 MB
    std::vector<std::thread> senders;
    for (int i = 0; i < 24; ++i) senders.emplace_back([&] { s.PatchDoc("wide/x", wide); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto t0 = Clock::now();
    Reply r = s.PatchDoc("plain/doc", R"({"fields":{"n":{"integerValue":"1"}}})");
    const double took = SecondsSince(t0);
    for (auto& t : senders) t.join();
    EXPECT_EQ(r.status, 200);
    EXPECT_LT(took, 5.0);
}

TEST(DocstoreAbuse, FramingTricksAreRefusedAndClosed) {
    TestServer s({}, true);
    const std::string head = "PATCH " + kBase + "c/framed HTTP/1.1\r\nHost: x\r\n";
    const std::string chunked = "3\r\n{}\n\r\n0\r\n\r\n";
    struct Case {
        const char* what;
        std::string request;
        int status;
        bool closed = false;  // the answer ends the connection
    } cases[] = {
        {"chunked twice", head + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked, 400,
         true},
        // 1,500 query parameters: under the 64 KiB bound of the head, but past what the connection's
        // memory held of them; the client waited for an answer that never came. Too long a URL (400)
        // or unknown parameters (400): either way an answer.
        {"1,500 query parameters", [] {
             std::string q = "GET " + kBase + "c/d?";
             for (int i = 0; i < 1500; ++i) q += (i ? "&p" : "p") + std::to_string(i) + "=v";
             return q + " HTTP/1.1\r\nHost: x\r\n\r\n";
         }(), 400},
        {"1,500 short query parameters", [] {
             std::string q = "GET " + kBase + "c/d?";
             for (int i = 0; i < 1500; ++i) q += i ? "&a=" : "a=";
             return q + " HTTP/1.1\r\nHost: x\r\n\r\n";
         }(), 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto t0 = Clock::now();
        Reply r = s.Raw(c.request, c.closed);
        EXPECT_LT(SecondsSince(t0), 3.0) << "no answer, or the connection was left open";
        EXPECT_EQ(r.status, c.status) << r.body.substr(0, 300);
    }
    EXPECT_EQ(s.GetDoc("c/framed").status, 404);
    EXPECT_EQ(s.Get("/healthz").status, 200);
}

TEST(DocstoreAbuse, IdsWithControlCharactersAreRefused) {
    TestServer s({}, true);
    for (const char* id : {"a%00b", "%00", "a%0Ab", "tab%09", "del%7F", "a%1Fb"}) {
        SCOPED_TRACE(id);
        Reply w = s.PatchDoc(std::string("c/") + id, R"({"fields":{}})");
        EXPECT_EQ(w.status, 400) << w.body;
        EXPECT_NE(w.body.find("control character"), std::string::npos) << w.body;
        EXPECT_EQ(s.GetDoc(std::string("c/") + id).status, 400);
        EXPECT_EQ(s.GetDoc(std::string(id) + "/d").status, 400);
    }
    // Not control characters: a space, a percent sign, non-ASCII text.
    for (const char* id : {"a%20b", "100%25", "%C3%A9t%C3%A9"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(s.PatchDoc(std::string("c/") + id, R"({"fields":{}})").status, 200);
    }
}

TEST(DocstoreAbuse, AccessLogLinesAreBoundedInSizeAndRate) {
    std::ostringstream captured;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
    auto logger = std::make_shared<spdlog::logger>("docstore-abuse", sink);
    logger->set_pattern("%v");
    ServerOptions o;
    o.open = true;
    o.rateLimit = 0;
    o.logger = logger;
    o.accessLogLinesPerSecond = 50;
    {
        TestServer s(o);
        // A 60 KB method, a user agent with a line break in an escape and 10 KB of it, a long path.
        s.Raw(std::string(60000, 'M') + " /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", true);
        s.Raw("GET /healthz HTTP/1.1\r\nHost: x\r\nUser-Agent: evil\x01" + std::string(10000, 'u') +
                  "\r\nConnection: close\r\n\r\n",
              true);
        s.GetDoc("c/" + std::string(5000, 'p'));
        // 400 requests at once from one address: the log keeps at most its burst and a note.
        std::vector<std::thread> t;
        for (int k = 0; k < 4; ++k)
            t.emplace_back([&] {
                httplib::Client c = s.Client();
                for (int i = 0; i < 100; ++i) c.Get("/healthz");
            });
        for (auto& th : t) th.join();
    }
    logger->flush();
    const std::string log = captured.str();
    std::istringstream lines(log);
    std::string line;
    std::size_t longest = 0, count = 0;
    while (std::getline(lines, line)) {
        longest = std::max(longest, line.size());
        ++count;
    }
    EXPECT_LT(longest, 700u) << log.substr(0, 2000);
    EXPECT_EQ(log.find('\x01'), std::string::npos);
    EXPECT_NE(log.find("\\x01"), std::string::npos) << log.substr(0, 2000);
    EXPECT_LT(count, 150u);
    EXPECT_NE(log.find("lines left out"), std::string::npos) << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
}
