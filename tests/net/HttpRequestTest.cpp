/*
 * Drives HttpRequest through the engine against a TestServer on loopback. A Fetcher routine builds
 * a request from an Order, awaits it and copies the result into an Outcome that the test owns,
 * while the test pumps frames until finished turns true. The fixture gives each of its tests a
 * reset engine with NetModule and a new server, and takes them down in the order engine, client,
 * server. Some tests need no answer at all: they ask IsAllowedUrl directly or send a request that
 * is refused on the spot.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "../storage/TempDir.h"
#include "TestServer.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Engine.h"
#include "platform/core/Time.h"
#include "platform/net/HttpRequest.h"
#include "platform/net/NetModule.h"

namespace vq {
namespace {

using namespace std::chrono_literals;

struct Outcome {
    bool finished = false;
    bool success = false;
    // -1 means never filled in, which keeps it apart from 0, the status of a request that got no
    // HTTP answer.
    long status = -1;
    std::string error;
    std::string text;
    int resumedFrame = -1;
};

// Sets a flag when destroyed: shows that a routine's frame (and its locals) went away.
struct Sentinel {
    bool* flag;
    ~Sentinel() { *flag = true; }
};

class Fetcher : public Behaviour {
public:
    struct Order {
        explicit Order(std::string u, std::string m = "GET") : method(std::move(m)), url(std::move(u)) {}
        std::string method;
        std::string url;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        // Only a positive value reaches SetTimeout; 0 leaves the request's own setting alone.
        double timeout = 0;
    };
    // The order is taken by value so that it lives in the coroutine frame across the wait; out and
    // frameGone are plain pointers and must outlive the routine. If the routine is destroyed while
    // suspended, nothing after the await runs, but s still sets the flag.
    Routine Fetch(Order order, Outcome* out, bool* frameGone) {
        Sentinel s{frameGone};
        HttpRequest req(order.method, order.url);
        for (auto& [k, v] : order.headers) req.SetHeader(k, v);
        if (!order.body.empty()) req.SetBody(order.body);
        if (order.timeout > 0) req.SetTimeout(order.timeout);
        co_await req.Send();
        out->finished = true;
        out->success = req.success();
        out->status = req.statusCode();
        out->error = req.error();
        out->text = req.text();
        out->resumedFrame = Time::frameCount;
    }
};

class HttpRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Get().Reset();
        Engine::Get().AddModule<NetModule>();
        server = test::TestServer::Start();
    }
    void TearDown() override {
        Engine::Get().Reset();
        HttpClient::Shutdown();  // closes kept-alive connections, so the server stops at once
        server.reset();
    }
    // Starts one request on a fresh behaviour.
    Fetcher* Start(Fetcher::Order order, Outcome* out, bool* gone) {
        auto* obj = SceneObject::Create("fetcher");
        auto* f = obj->AddComponent<Fetcher>();
        f->StartRoutine(f->Fetch(std::move(order), out, gone));
        return f;
    }
    // Runs frames until `done` holds; a generous bound keeps a broken client from hanging the suite.
    template <class Pred>
    bool FramesUntil(Pred done, std::chrono::milliseconds limit = 10000ms) {
        auto end = std::chrono::steady_clock::now() + limit;
        // The condition is tested before the clock, so one that already holds succeeds without
        // running a frame. The 1/60 s of a frame is only simulated; the sleep is what gives the
        // server's threads real time to answer.
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Engine::Get().Frame(1.0 / 60.0);
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    Outcome Run(Fetcher::Order order) {
        Outcome out;
        bool gone = false;
        Start(std::move(order), &out, &gone);
        EXPECT_TRUE(FramesUntil([&] { return out.finished; })) << "no completion";
        return out;
    }
    std::unique_ptr<test::TestServer> server;
};

TEST_F(HttpRequestTest, GetReturnsTheBodyOnALaterFrame) {
    Outcome out;
    bool gone = false;
    const int startFrame = Time::frameCount;
    Start(Fetcher::Order(server->Url("/hello")), &out, &gone);
    ASSERT_TRUE(FramesUntil([&] { return out.finished; }));
    EXPECT_TRUE(out.success);
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.text, "world");
    // The result has to come in through a later frame, not inside the call that started the
    // request.
    EXPECT_GT(out.resumedFrame, startFrame);
}

TEST_F(HttpRequestTest, PatchSendsBodyAndHeaders) {
    // The body holds a JSON escape, kept as six plain characters, and a three-byte UTF-8
    // character; the server echoes the body, so any change to either on the way shows up.
    const std::string body = "{\"fields\":{\"userName\":{\"stringValue\":\"Bowler\\u0022Ace\xE2\x9C\x85\"}}}";
    Fetcher::Order order(server->Url("/doc"), "PATCH");
    order.body = body;
    order.headers = {{"Content-Type", "application/json"}, {"X-Custom", "42"}};
    Outcome out = Run(order);
    EXPECT_TRUE(out.success) << out.error;
    EXPECT_EQ(out.text, "method=PATCH type=application/json custom=42 body=" + body);
}

TEST_F(HttpRequestTest, ErrorStatusFailsWithItsStatusLine) {
    struct Case {
        const char* path;
        long status;
        const char* error;
        // nullptr leaves the body unchecked.
        const char* text;
    };
    for (const Case& c : {Case{"/nothing-here", 404, "HTTP/1.1 404 Not Found", nullptr},
                          Case{"/teapot", 418, "HTTP/1.1 418 I'm a teapot", "short and stout"}}) {
        SCOPED_TRACE(c.path);
        Outcome out = Run(Fetcher::Order(server->Url(c.path)));
        EXPECT_FALSE(out.success);
        EXPECT_EQ(out.status, c.status);
        EXPECT_EQ(out.error, c.error);
        if (c.text) {
            EXPECT_EQ(out.text, c.text);
        }
    }
}

TEST_F(HttpRequestTest, RefusedConnectionIsATransportFailure) {
    // A port that was just free: bind it, note it, close it.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed sin_port makes the system pick a free port, and getsockname reads back which one.
    // Nothing listens on it at any time, so connecting is refused.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);
    close(fd);
    Outcome out = Run(Fetcher::Order("http://127.0.0.1:" + std::to_string(port) + "/"));
    EXPECT_FALSE(out.success);
    EXPECT_EQ(out.status, 0);
    // Leaving off the first letter matches both "connect" and "Connect".
    EXPECT_NE(out.error.find("onnect"), std::string::npos) << out.error;  // curl: "Failed to connect ... Couldn't connect to server"
}

TEST_F(HttpRequestTest, FiftyConcurrentRequestsEachGetTheirOwnAnswer) {
    constexpr int kCount = 50;
    // Sized once, before the first Start, because the routines keep pointers to the elements and
    // growing the vector would move them. The flags are a bool array since a vector<bool> has no
    // real bool objects to point to.
    std::vector<Outcome> outs(kCount);
    std::unique_ptr<bool[]> gone(new bool[kCount]());
    for (int i = 0; i < kCount; ++i)
        Start(Fetcher::Order(server->Url("/echo?i=" + std::to_string(i))), &outs[i], &gone[i]);
    ASSERT_TRUE(FramesUntil([&] {
        for (auto& o : outs)
            if (!o.finished) return false;
        return true;
    }));
    for (int i = 0; i < kCount; ++i) {
        EXPECT_TRUE(outs[i].success) << i << ": " << outs[i].error;
        EXPECT_EQ(outs[i].text, std::to_string(i));
    }
    EXPECT_GT(server->peakConcurrent(), 1);  // they really overlapped
    EXPECT_EQ(HttpClient::InFlight(), 0);
}

TEST_F(HttpRequestTest, SequentialRequestsReuseTheConnection) {
    std::string firstPort;
    for (int i = 0; i < 3; ++i) {
        // /port answers with the client's port number, which stays the same while one TCP
        // connection is reused. Each Run creates a new Fetcher, so the connection must be kept by
        // the client and not by the behaviour.
        Outcome out = Run(Fetcher::Order(server->Url("/port")));
        ASSERT_TRUE(out.success);
        if (i == 0) firstPort = out.text;
        EXPECT_EQ(out.text, firstPort) << "request " << i << " came over a new connection";
    }
}

TEST_F(HttpRequestTest, DestroyingTheOwnerCancelsTheRequest) {
    Outcome out;
    bool gone = false;
    Fetcher* f = Start(Fetcher::Order(server->Url("/slow")), &out, &gone);
    // Waits until the server's handler holds the request, so that the cancel hits one that is
    // really under way.
    ASSERT_TRUE(FramesUntil([&] { return server->slowWaiting() == 1; }));
    EXPECT_EQ(HttpClient::InFlight(), 1);
    Destroy(f->gameObject());
    Engine::Get().Frame(1.0 / 60.0);
    EXPECT_TRUE(gone);  // the routine frame, and the request with it, is gone
    ASSERT_TRUE(FramesUntil([&] { return HttpClient::InFlight() == 0; }));
    // Now the server does answer, and the ten frames give a late result the chance to show up in
    // out.
    server->ReleaseSlow();
    for (int i = 0; i < 10; ++i) Engine::Get().Frame(1.0 / 60.0);
    EXPECT_FALSE(out.finished);  // its outcome is never handled
}

TEST_F(HttpRequestTest, TimeOutOnlyWhenAsked) {
    Fetcher::Order order(server->Url("/slow"));
    // The /slow handler holds its answer for up to 10 s, so 0.2 s runs out long before it.
    order.timeout = 0.2;
    Outcome out = Run(order);
    EXPECT_FALSE(out.success);
    EXPECT_NE(out.error.find("timed out"), std::string::npos) << out.error;
}

TEST(HttpPolicyTest, PlainHttpOnlyToLoopback) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://firestore.googleapis.com/v1/projects/p/databases/(default)/documents/users/u", true},
        {"http://127.0.0.1:8080/v1/x", true},
        {"http://127.1.2.3/", true},
        {"http://localhost:9/", true},
        {"http://LOCALHOST/", true},
        {"http://[::1]:8080/", true},
        {"http://[::ffff:127.0.0.1]/", true},
        {"http://example.com/", false},
        {"http://10.0.0.1/", false},
        {"http://127.0.0.1.example.com/", false},
        {"http://localhost.example.com/", false},
        {"http://[::2]/", false},
        {"ftp://127.0.0.1/", false},
        {"file:///etc/passwd", false},
        {"no scheme at all", false},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(HttpClient::IsAllowedUrl(c.url, &why), c.allowed) << c.url << " " << why;
        if (!c.allowed) {
            EXPECT_FALSE(why.empty()) << c.url;
        }
    }
}

TEST_F(HttpRequestTest, RefusedRequestFailsWithAClearErrorWithoutTouchingTheNetwork) {
    HttpRequest req("GET", "http://example.com/leaderboard");
    // No frame runs between Send and the checks, so the refusal must be complete when Send
    // returns. A routine that awaits such a request still has to resume, which the Run below
    // covers.
    req.Send();
    EXPECT_TRUE(req.isDone());
    EXPECT_FALSE(req.success());
    EXPECT_EQ(req.statusCode(), 0);
    EXPECT_EQ(req.error(), "Refused: plain http:// is allowed only to loopback hosts, not to example.com (use https://)");
    // And the same through a routine.
    Outcome out = Run(Fetcher::Order("http://example.com/leaderboard"));
    EXPECT_TRUE(out.finished);
    EXPECT_FALSE(out.success);
    EXPECT_EQ(out.error, req.error());
}

TEST_F(HttpRequestTest, AMethodThatIsNotATokenIsRefused) {
    for (const char* method : {"GET /x HTTP/1.1\r\nHost: evil\r\n\r\nGET", "PA TCH", ""}) {
        // The URL is a loopback one that the host rule accepts, so it is the method that gets
        // refused. A method is written into the request line, where a space or line break would
        // end it early and turn the rest into other parts of the message.
        HttpRequest req(method, "http://127.0.0.1:9/x");
        req.Send();
        EXPECT_TRUE(req.isDone()) << method;
        EXPECT_FALSE(req.success());
        EXPECT_NE(req.error().find("invalid HTTP method"), std::string::npos) << req.error();
    }
}

TEST_F(HttpRequestTest, UntrustedCertificateIsRejected) {
    test::TempDir dir;
    const std::string key = (dir / "key.pem").string(), cert = (dir / "cert.pem").string();
    const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -addext "
                            "subjectAltName=IP:127.0.0.1 -days 1 -keyout " + key + " -out " + cert + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "openssl cannot make a certificate here";
    auto tls = test::TestServer::Start(std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str()));
    Outcome out = Run(Fetcher::Order(tls->Url("/hello", "https")));
    // tls is a local and stops at the end of this body, before TearDown runs, so the client's
    // connections are closed here first.
    HttpClient::Shutdown();
    EXPECT_FALSE(out.success);
    EXPECT_EQ(out.status, 0);
    EXPECT_NE(out.error.find("certificate"), std::string::npos) << out.error;
}

}  // namespace
}  // namespace vq
