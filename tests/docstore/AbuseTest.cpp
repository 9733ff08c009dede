// Hostile requests that cost the server more than they should or that it should not take: bodies
// wide enough to make a member-by-member parse quadratic, framing tricks, ids with control
// characters, an access log swollen by one request, floods of sign-ups and analytics.
#include "TestServer.h"

#include "platform/core/Codec.h"

#include <openssl/hmac.h>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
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

#if defined(__SANITIZE_ADDRESS__)
constexpr double kParseBound = 15.0;  // the sanitizers make parsing several times slower
#else
constexpr double kParseBound = 3.0;
#endif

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
        // Bounded for the refusals, whose cost is the parse (the accepted write also stores 20,000
        // index rows, which a loaded two-core machine under the sanitizers takes seconds for).
        if (c.status != 200) {
            EXPECT_LT(took, kParseBound);
        }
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
        // Folded header lines (obs-fold): the HTTP library joins the continuation to the header's
        // name, so a folded Content-Length vanishes and its body would be read as the next request.
        {"a folded header line", head + "X-Note: a\r\n folded\r\nContent-Length: 3\r\n\r\n{}\n", 400, true},
        {"a folded line after a tab", head + "X-Note: a\r\n\tfolded\r\n\tagain\r\nContent-Length: 3\r\n\r\n{}\n", 400,
         true},
        {"a folded Content-Length", head + "Content-Length:\r\n 3\r\n\r\n{}\n", 400, true},
        {"a folded Transfer-Encoding", head + "Transfer-Encoding:\r\n chunked\r\n\r\n" + chunked, 400, true},
        {"a first header line that is a continuation", head + " X-Note: a\r\nContent-Length: 3\r\n\r\n{}\n", 400,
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

namespace {

// A POST from a chosen loopback address (127.0.0.0/8 all reaches the server), on its own connection:
// the per-address limits are told apart by it.
Reply PostFrom(int port, const char* source, const std::string& target, const std::string& body) {
    Reply out;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
        close(fd);
        return out;
    }
    const std::string request = "POST " + target + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" +
                                "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string all;
    char buf[16384];
    for (ssize_t n; (n = recv(fd, buf, sizeof(buf), 0)) > 0;) all.append(buf, static_cast<std::size_t>(n));
    close(fd);
    if (all.rfind("HTTP/1.1 ", 0) != 0) return out;
    out.status = std::atoi(all.c_str() + 9);
    const auto sep = all.find("\r\n\r\n");
    if (sep != std::string::npos) out.body = all.substr(sep + 4);
    return out;
}

Reply SignUpFrom(int port, const char* source) {
    return PostFrom(port, source, "/v1/accounts:signUp", R"({"returnSecureToken":true})");
}

}  // namespace

TEST(DocstoreAbuse, SignUpsAreLimitedPerAddress) {
    struct Case {
        const char* what;
        double perHour;  // 0: the default
        int allowed;
    } cases[] = {{"the default, 30 an hour", 0, 30}, {"a setting of 5", 5, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ServerOptions o;
        o.open = true;
        o.rateLimit = 0;
        if (c.perHour > 0) o.signUpsPerHour = c.perHour;
        TestServer s(o);
        std::string refresh;
        for (int i = 0; i < c.allowed; ++i) {
            Reply r = SignUpFrom(s.Port(), "127.0.0.1");
            ASSERT_EQ(r.status, 200) << "sign-up " << i + 1 << ": " << r.body;
            refresh = r.Json()["refreshToken"].get<std::string>();
        }
        Reply refused = SignUpFrom(s.Port(), "127.0.0.1");
        EXPECT_EQ(refused.status, 429) << refused.body;
        EXPECT_EQ(refused.Status(), "RESOURCE_EXHAUSTED");
        EXPECT_EQ(refused.Json()["error"]["code"], 429);
        EXPECT_NE(refused.Message().find("Too many accounts"), std::string::npos) << refused.body;
        // Another address has its own allowance; the refused one is not let in by the other's.
        EXPECT_EQ(SignUpFrom(s.Port(), "127.0.0.2").status, 200);
        EXPECT_EQ(SignUpFrom(s.Port(), "127.0.0.1").status, 429);
        // Refreshing is not signing up: an account of the refused address still gets its tokens.
        EXPECT_EQ(PostFrom(s.Port(), "127.0.0.1", "/v1/token",
                           R"({"grant_type":"refresh_token","refresh_token":")" + refresh + R"("})")
                      .status,
                  200);
    }
}

namespace {

Reply Refresh(int port, const std::string& token) {
    return PostFrom(port, "127.0.0.1", "/v1/token", R"({"grant_type":"refresh_token","refresh_token":")" + token + R"("})");
}

// A refresh token of `uid` with `nonce` as the server would have issued it `ageSeconds` ago, signed
// with the server's own key (the file beside its database): how an old token is had without waiting.
std::string TokenIssuedAgo(const TestServer& s, const std::string& uid, const std::string& nonce, std::int64_t ageSeconds) {
    std::ifstream in(s.Options().dataPath + ".key", std::ios::binary);
    const std::string key((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string body = uid + "." + std::to_string(now - ageSeconds) + "." + nonce;
    const std::string data = "refresh:" + body;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), mac, &len);
    return "r2." + body + "." + vq::codec::Base64Url(std::string_view(reinterpret_cast<const char*>(mac), len));
}

// The nonce of an issued token: r2.{uid}.{issued}.{nonce}.{signature}
std::string NonceOf(const std::string& token) {
    const auto last = token.rfind('.');
    const auto before = token.rfind('.', last - 1);
    return token.substr(before + 1, last - before - 1);
}

}  // namespace

TEST(DocstoreAbuse, RefreshTokensRotateAndExpire) {
    ServerOptions o;
    o.open = true;
    o.rateLimit = 0;
    {
        TestServer s(o);
        Reply up = SignUpFrom(s.Port(), "127.0.0.1");
        ASSERT_EQ(up.status, 200) << up.body;
        const std::string uid = up.Json()["localId"].get<std::string>();
        const std::string first = up.Json()["refreshToken"].get<std::string>();
        // Each exchange hands out a new token for the same user and retires the one it took.
        Reply r1 = Refresh(s.Port(), first);
        ASSERT_EQ(r1.status, 200) << r1.body;
        const std::string second = r1.Json()["refresh_token"].get<std::string>();
        EXPECT_NE(second, first);
        EXPECT_EQ(r1.Json()["user_id"], uid);
        Reply again = Refresh(s.Port(), first);
        EXPECT_EQ(again.status, 400) << again.body;
        EXPECT_EQ(again.Message(), "INVALID_REFRESH_TOKEN");
        Reply r2 = Refresh(s.Port(), second);
        ASSERT_EQ(r2.status, 200) << r2.body;
        const std::string third = r2.Json()["refresh_token"].get<std::string>();
        EXPECT_EQ(Refresh(s.Port(), second).Message(), "INVALID_REFRESH_TOKEN");

        // Age against the default lifetime of 30 days, for the user's current token (only that one
        // is taken): just inside is exchanged, past it refused as expired.
        const std::string nonce = NonceOf(third);
        Reply young = Refresh(s.Port(), TokenIssuedAgo(s, uid, nonce, 29 * 86400));
        ASSERT_EQ(young.status, 200) << young.body;
        const std::string current = young.Json()["refresh_token"].get<std::string>();
        Reply old = Refresh(s.Port(), TokenIssuedAgo(s, uid, NonceOf(current), 30 * 86400 + 60));
        EXPECT_EQ(old.status, 400) << old.body;
        EXPECT_EQ(old.Message(), "TOKEN_EXPIRED");
        EXPECT_EQ(old.Status(), "INVALID_ARGUMENT");
        // A signature that is not the server's is no token at all, whatever its age.
        std::string forged = TokenIssuedAgo(s, uid, NonceOf(current), 60);
        forged.back() = forged.back() == 'A' ? 'B' : 'A';
        EXPECT_EQ(Refresh(s.Port(), forged).Message(), "INVALID_REFRESH_TOKEN");
        EXPECT_EQ(Refresh(s.Port(), current).status, 200);
    }
    {
        // A longer lifetime is respected: the 31-day-old token is exchanged.
        o.refreshTokenDays = 60;
        TestServer s(o);
        Reply up = SignUpFrom(s.Port(), "127.0.0.1");
        ASSERT_EQ(up.status, 200) << up.body;
        const std::string uid = up.Json()["localId"].get<std::string>();
        const std::string nonce = NonceOf(up.Json()["refreshToken"].get<std::string>());
        Reply r = Refresh(s.Port(), TokenIssuedAgo(s, uid, nonce, 31 * 86400));
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(Refresh(s.Port(), TokenIssuedAgo(s, uid, nonce, 61 * 86400)).Message(), "TOKEN_EXPIRED");
    }
}

namespace {

// A measurement request of one event, padded with white space to `bytes` when asked.
std::string Measurement(std::size_t bytes = 0) {
    std::string b = R"({"app_instance_id":"inst1","events":[{"name":"level_end","params":{"score":12}}]})";
    if (b.size() < bytes) b.insert(1, std::string(bytes - b.size(), ' '));
    return b;
}

const char* const kCollect = "/mp/collect?firebase_app_id=test&api_secret=s";

}  // namespace

TEST(DocstoreAbuse, TheCollectorIsBoundedPerAddressAndInSize) {
    {
        ServerOptions o;
        o.open = true;
        o.rateLimit = 0;
        TestServer s(o);
        // Normal use: a minute's worth at once, including a body of 100 KiB, is taken.
        for (int i = 0; i < 60; ++i) {
            Reply r = PostFrom(s.Port(), "127.0.0.1", kCollect, Measurement(i == 0 ? 100 * 1024 : 0));
            ASSERT_EQ(r.status, 204) << "request " << i + 1 << ": " << r.body;
        }
        Reply refused = PostFrom(s.Port(), "127.0.0.1", kCollect, Measurement());
        EXPECT_EQ(refused.status, 429) << refused.body;
        EXPECT_EQ(refused.Status(), "RESOURCE_EXHAUSTED");
        EXPECT_EQ(PostFrom(s.Port(), "127.0.0.2", kCollect, Measurement()).status, 204);
        // What was taken is stored, one document per event.
        Reply stored = s.Get("/v1/projects/test/databases/(default)/documents/mpEvents");
        ASSERT_EQ(stored.status, 200);
        EXPECT_EQ(stored.Json()["documents"].size(), 61u);
    }
    {
        ServerOptions o;
        o.open = true;
        o.rateLimit = 0;
        o.collectPerMinute = 5;
        o.collectMaxBodyBytes = 8 * 1024;
        TestServer s(o);
        struct Case {
            const char* what;
            std::size_t bytes;
            int status;
        } cases[] = {
            {"under the bound", 8 * 1024, 204},
            {"over it", 8 * 1024 + 1, 400},
            {"far over it", 1 << 20, 400},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            Reply r = PostFrom(s.Port(), "127.0.0.1", kCollect, Measurement(c.bytes));
            EXPECT_EQ(r.status, c.status) << r.body.substr(0, 300);
            if (c.status == 400) {
                EXPECT_NE(r.Message().find("at most 8192 bytes"), std::string::npos) << r.body;
            }
        }
        // The setting of 5 a minute: the refused bodies counted for nothing; four more are taken, then no more.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(PostFrom(s.Port(), "127.0.0.1", kCollect, Measurement()).status, 204);
        EXPECT_EQ(PostFrom(s.Port(), "127.0.0.1", kCollect, Measurement()).status, 429);
    }
}
