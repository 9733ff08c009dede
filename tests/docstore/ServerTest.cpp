// Operations: concurrency and group commit, persistence, graceful stop, rate limits, the per-connection
// request bound, the access log, start-up failures.
#include "TestServer.h"

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

using namespace vq::docstore::test;
using vq::docstore::ServerOptions;

namespace {

// The number is sent as a string, the form in which it is also read back. Different values of n
// let a test tell documents apart.
std::string Body(int n) { return R"({"fields":{"n":{"integerValue":")" + std::to_string(n) + R"("}}})"; }

}  // namespace

TEST(DocstoreServer, ConcurrentWritersShareTransactions) {
    TestServer s({}, true);
    // 32 threads with 25 writes each make 800 writes, the figure that the document count and the
    // write counter are checked against.
    constexpr int kThreads = 32, kEach = 25;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread has a client of its own, and keep-alive lets it send its 25 requests
            // over one connection, so up to 32 writes can be pending at the same moment.
            auto c = s.Client();
            c.set_keep_alive(true);
            for (int i = 0; i < kEach; ++i) {
                // Thread and turn together make the id, for example t3-7, so no two writes hit the
                // same document and the final count must be exactly 800.
                auto r = c.Patch(kBase + "c/t" + std::to_string(t) + "-" + std::to_string(i), Body(i), "application/json");
                // A result without an answer is tested first, since reading its status would
                // dereference nothing. The counter is atomic because all the threads raise it.
                if (!r || r->status != 200) ++failures;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(s.GetDoc("c").Json()["documents"].size(), static_cast<std::size_t>(kThreads * kEach));
    auto st = s.Instance().Stats();
    EXPECT_EQ(st.writes, static_cast<std::uint64_t>(kThreads * kEach));
    // This holds as soon as one transaction carries two writes. The exact number of commits
    // depends on timing and is therefore not checked.
    EXPECT_LT(st.commits, st.writes);  // group commit: writes waiting together share one transaction
}

TEST(DocstoreServer, DataPersistsAcrossRestartsAndTheDatabaseClosesCleanly) {
    auto dir = MakeTempDir();
    ServerOptions o;
    // The database lies in the test's own folder. A TestServer deletes its private folder when it
    // is destroyed, so a file kept there would not survive to the second start.
    o.dataPath = (dir / "d.db").string();
    o.open = true;
    {
        TestServer s(o);
        ASSERT_EQ(s.PatchDoc("c/d", Body(5)).status, 200);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "d.db-wal"));  // checkpointed and removed on close
    {
        // A new server object on the same file: the value 5 can only have come from disk.
        TestServer s(o);
        EXPECT_EQ(s.GetDoc("c/d").Json()["fields"]["n"]["integerValue"], "5");
    }
    std::filesystem::remove_all(dir);
}

TEST(DocstoreServer, StopFinishesInFlightWritesAndDoesNotWaitForIdleConnections) {
    auto dir = MakeTempDir();
    ServerOptions o;
    o.dataPath = (dir / "d.db").string();
    o.open = true;
    // Much longer than the 3 seconds allowed for the stop below, so waiting for an idle connection
    // to time out would fail the test.
    o.keepAliveTimeoutSeconds = 30;
    std::vector<std::string> acknowledged;
    std::mutex m;
    {
        TestServer s(o);
        // An idle keep-alive connection must not hold the stop for its 30 s timeout.
        httplib::Client idle = s.Client();
        idle.set_keep_alive(true);
        // The client connects only when it sends its first request, so this call is what creates
        // the idle connection.
        ASSERT_EQ(idle.Get("/healthz")->status, 200);
        std::atomic<bool> go{true};
        std::vector<std::thread> writers;
        for (int t = 0; t < 8; ++t)
            writers.emplace_back([&, t] {
                auto c = s.Client();
                c.set_keep_alive(true);
                // The loop ends when go is cleared or when a request gets no answer. The high
                // bound merely keeps it from running forever.
                for (int i = 0; go && i < 100000; ++i) {
                    std::string id = "w" + std::to_string(t) + "-" + std::to_string(i);
                    auto r = c.Patch(kBase + "c/" + id, Body(i), "application/json");
                    // Without an answer the writer cannot know whether the document was stored, so
                    // the id is not recorded and nothing is claimed about it.
                    if (!r) break;
                    if (r->status == 200) {
                        // Eight writers append to one vector, so the lock is needed for each push.
                        std::lock_guard lock(m);
                        acknowledged.push_back(id);
                    }
                }
            });
        // Gives the writers time to get going, so that the stop meets requests under way.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        auto t0 = std::chrono::steady_clock::now();
        // go is still true here on purpose: the writers keep sending while the server stops.
        // Clearing it first would let them finish and leave nothing in flight.
        s.Instance().Stop();
        auto took = std::chrono::steady_clock::now() - t0;
        go = false;
        for (auto& w : writers) w.join();
        EXPECT_LT(took, std::chrono::seconds(3));
        EXPECT_FALSE(s.Instance().IsRunning());
    }
    // With no acknowledged write the loop at the end would check nothing and pass, so an empty
    // list counts as a failure.
    ASSERT_FALSE(acknowledged.empty());
    TestServer again(o);
    auto all = again.GetDoc("c").Json()["documents"];
    std::set<std::string> stored;
    for (auto& d : all) {
        std::string n = d["name"];
        // The name is a full resource path, and the part after its last slash is the id:
        // ".../documents/c/w0-12" gives "w0-12".
        stored.insert(n.substr(n.rfind('/') + 1));
    }
    // Checked in one direction only. The store may hold more than the list, since a write can be
    // committed although its answer never reached the client, but no acknowledged write may be
    // lost.
    for (const auto& id : acknowledged) EXPECT_TRUE(stored.count(id)) << id;
    std::filesystem::remove_all(dir);
}

TEST(DocstoreServer, RateLimitPerClientAddress) {
    ServerOptions o;
    o.open = true;
    // One request per second comes back, with up to 5 at once. The calls below follow each other
    // quickly, so hardly anything is regained between them.
    o.rateLimit = 1;
    o.rateBurst = 5;
    TestServer s(o);
    auto c = s.Client();
    c.set_keep_alive(true);
    // A 404 uses up the allowance like any other answer, so these five requests spend the whole
    // burst.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(c.Get(kBase + "c/d")->status, 404);
    auto limited = ToReply(c.Get(kBase + "c/d"));
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.Status(), "RESOURCE_EXHAUSTED");
    // Writes draw on the same allowance as reads, so this one is refused before anything is
    // stored.
    auto limitedWrite = ToReply(c.Patch(kBase + "c/d", Body(1), "application/json"));
    EXPECT_EQ(limitedWrite.status, 429);
    // GetDoc opens a new connection from the same address and is limited as well: the count
    // belongs to the address, not to the connection.
    EXPECT_EQ(s.GetDoc("c/d").status, 429);
    // Another client address has its own allowance (127.0.0.2 is loopback too).
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = inet_addr("127.0.0.2");
    // Binding before connecting sets the source address the server will see. The port is left at
    // zero, so the system picks a free one.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(s.Port()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0);
    std::string req = "GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    // MSG_NOSIGNAL turns a write to a closed connection into an error result, where a SIGPIPE
    // would end the whole test program.
    ASSERT_EQ(send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
    char buf[512] = {};
    // One byte less than the buffer is read, so the text always keeps a terminating zero.
    ssize_t n = recv(fd, buf, sizeof(buf) - 1, 0);
    close(fd);
    // The first 12 characters are compared next, so at least that many must have arrived.
    ASSERT_GT(n, 12);
    EXPECT_EQ(std::string(buf, 12), "HTTP/1.1 200");
    // The allowance comes back with time.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // After 1.1 seconds at one request per second, at least one is available again, and the answer
    // is once more the plain 404.
    EXPECT_EQ(s.GetDoc("c/d").status, 404);
}

TEST(DocstoreServer, RequestsPerConnectionAreBounded) {
    ServerOptions o;
    o.open = true;
    o.maxRequestsPerConnection = 3;
    TestServer s(o);
    // One connection, requests one after the other: the third answer closes it.
    httplib::Client c = s.Client();
    c.set_keep_alive(true);
    for (int i = 1; i <= 3; ++i) {
        auto r = c.Get("/healthz");
        ASSERT_TRUE(r);
        // Compares two truth values, so it fails both when the third answer does not announce the
        // close and when the first or second does so too early.
        EXPECT_EQ(r->get_header_value("Connection") == "close", i == 3) << i;
    }
    EXPECT_EQ(c.Get("/healthz")->status, 200);  // the client simply connects again
}

TEST(DocstoreServer, AccessLogHasOneLinePerRequestAndNoBodies) {
    // The sink keeps a reference to this stream, so the stream is declared first and outlives the
    // logger.
    std::ostringstream captured;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
    auto logger = std::make_shared<spdlog::logger>("docstore-test", sink);
    // Only the message itself is written, without spdlog's own time and level, so the lines can be
    // matched as plain text.
    logger->set_pattern("%v");
    ServerOptions o;
    o.open = true;
    o.logger = logger;
    {
        TestServer s(o);
        // Puts one marker in the body and one in the query string. Neither may turn up in the log.
        s.PatchDoc("c/d?mask.fieldPaths=secretpath&key=APIKEY", R"({"fields":{"s":{"stringValue":"BODYSECRET"}}})");
        s.GetDoc("c/missing");
    }
    // The server has been destroyed by now, so no request can still be adding a line when the text
    // is copied.
    logger->flush();
    std::string log = captured.str();
    // The status follows the path directly, which shows that the query string is left out of the
    // line.
    EXPECT_NE(log.find("127.0.0.1 PATCH /v1/projects/test/databases/(default)/documents/c/d 200 "), std::string::npos) << log;
    EXPECT_NE(log.find("127.0.0.1 GET /v1/projects/test/databases/(default)/documents/c/missing 404 "), std::string::npos);
    EXPECT_NE(log.find("ms \""), std::string::npos);
    EXPECT_EQ(log.find("BODYSECRET"), std::string::npos);
    EXPECT_EQ(log.find("APIKEY"), std::string::npos);
}

TEST(DocstoreServer, StartFailures) {
    TestServer s({}, true);
    ServerOptions clash;
    clash.port = s.Port();
    // A data file of its own makes the port the only thing the two servers compete for.
    clash.dataPath = (s.Dir() / "other.db").string();
    vq::docstore::Server second;
    EXPECT_THROW(second.Start(clash), std::runtime_error);  // the port is taken
    vq::docstore::Server noData;
    // Default options name no data file, and the server must refuse them rather than choose a
    // place by itself.
    EXPECT_THROW(noData.Start(ServerOptions{}), std::runtime_error);
    ServerOptions again = s.Options();
    EXPECT_THROW(s.Instance().Start(again), std::runtime_error);  // already running
    ServerOptions notADatabase;
    auto junk = s.Dir() / "junk.db";
    // 8192 bytes of the same letter: the file exists and is not empty, so it cannot be taken for a
    // new database.
    std::ofstream(junk) << std::string(8192, 'j');
    notADatabase.dataPath = junk.string();
    vq::docstore::Server third;
    EXPECT_THROW(third.Start(notADatabase), std::runtime_error);
    // None of the failed starts, including the one on the running instance itself, may have
    // disturbed the first server.
    EXPECT_EQ(s.Get("/healthz").status, 200);
}

TEST(DocstoreServer, InProcessApiStartsOnLoopbackEphemeralPortAndRestarts) {
    auto dir = MakeTempDir();
    vq::docstore::Server server;
    ServerOptions o;
    o.dataPath = (dir / "d.db").string();
    // The options ask for no particular port, so the one the system chose is known only from the
    // return value.
    int port = server.Start(o);
    EXPECT_GT(port, 0);
    EXPECT_EQ(server.Port(), port);
    EXPECT_TRUE(server.IsRunning());
    httplib::Client c("127.0.0.1", port);
    EXPECT_EQ(c.Get("/healthz")->status, 200);
    server.Stop();
    server.Stop();  // twice is fine
    EXPECT_FALSE(server.IsRunning());
    // The same object is started again. The new port may differ from the first, so it is only
    // checked to be a real one.
    int port2 = server.Start(o);
    EXPECT_GT(port2, 0);
    server.Stop();
    std::filesystem::remove_all(dir);
}

TEST(DocstoreServer, ManyOpenConnectionsAreServedAtOnce) {
    // The game opens a connection per request of a board load (up to ~105 at once); each open
    // keep-alive connection holds a worker, so more workers must start rather than keep them waiting.
    ServerOptions o;
    o.open = true;
    o.keepAliveTimeoutSeconds = 30;
    TestServer s(o);
    std::vector<httplib::Client> held;
    // Reserving the space keeps the clients, each holding an open connection, from being moved
    // while the vector grows.
    held.reserve(150);
    for (int i = 0; i < 150; ++i) {
        held.push_back(s.Client());
        held.back().set_keep_alive(true);
        // Each request is made while all the earlier connections stay open, so the last one needs
        // a server that is already holding 149 others.
        ASSERT_EQ(held.back().Get("/healthz")->status, 200) << i;  // stays open afterwards
    }
    auto t0 = std::chrono::steady_clock::now();
    // This goes out on one more, fresh connection. If it had to wait for a held one to expire,
    // that would take up to 30 seconds instead of less than one.
    EXPECT_EQ(s.Get("/healthz").status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
}

// The two-step start the game uses: the address is known at Bind, a client that calls before Serve
// waits and is answered once the store is open; a Serve that fails refuses the waiting client.
TEST(DocstoreServer, BindThenServeAnswersWhatArrivedMeanwhileAndAFailedServeRefuses) {
    auto dir = MakeTempDir();
    {
        vq::docstore::Server server;
        ServerOptions o;
        o.dataPath = (dir / "d.db").string();
        o.open = true;
        o.threads = 2;
        o.eventThreads = 1;
        // The port is usable from here on, but the database is opened only by Serve, so a client
        // can connect and then has to wait.
        const int port = server.Bind(o);
        ASSERT_GT(port, 0);
        EXPECT_EQ(server.Port(), port);
        EXPECT_FALSE(server.IsRunning());
        EXPECT_THROW(server.Bind(o), std::runtime_error);  // already bound
        // 0 means no outcome yet and -1 that the connection ended without an answer, so the checks
        // can tell waiting from being refused.
        std::atomic<int> status{0};
        std::thread early([&] {
            httplib::Client c("127.0.0.1", port);
            // The read timeout must outlast the pause before Serve, or the client would give up by
            // itself.
            c.set_read_timeout(10, 0);
            auto r = c.Patch("/v1/projects/p/databases/(default)/documents/c/d", Body(3), "application/json");
            status = r ? r->status : -1;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(status.load(), 0) << "answered before the store was open";
        server.Serve();
        // Joining first makes sure the client has stored its result before it is checked.
        early.join();
        EXPECT_EQ(status.load(), 200);
        EXPECT_TRUE(server.IsRunning());
        EXPECT_THROW(server.Serve(), std::runtime_error);  // once
        httplib::Client c("127.0.0.1", port);
        auto got = c.Get("/v1/projects/p/databases/(default)/documents/c/d");
        ASSERT_TRUE(got);
        // The integer comes back as a JSON string, so the quotes are part of the text searched
        // for.
        EXPECT_NE(got->body.find("\"3\""), std::string::npos) << got->body;
        server.Stop();
    }
    {
        auto junk = dir / "junk.db";
        std::ofstream(junk) << std::string(8192, 'j');
        vq::docstore::Server server;
        ServerOptions o;
        o.dataPath = junk.string();
        // Bind succeeds although the file is junk, because the file is first looked at in Serve.
        const int port = server.Bind(o);
        std::atomic<int> status{0};
        std::thread early([&] {
            httplib::Client c("127.0.0.1", port);
            c.set_read_timeout(10, 0);
            auto r = c.Get("/healthz");
            status = r ? r->status : -1;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_THROW(server.Serve(), std::runtime_error);  // not a database
        early.join();
        // The client would wait up to 10 seconds by itself, so a failing Serve has to close the
        // connections that arrived after Bind.
        EXPECT_EQ(status.load(), -1) << "a waiting client must be refused, not left hanging";
        EXPECT_FALSE(server.IsRunning());
        // The port number stays readable after the failure, although nothing is running.
        EXPECT_EQ(server.Port(), port);
        server.Stop();  // nothing to stop; fine
        ServerOptions good;
        good.dataPath = (dir / "good.db").string();
        // Same object, different options: the failed attempt must leave no state behind that makes
        // Bind report it as already bound.
        EXPECT_GT(server.Bind(good), 0);  // a failed server can be bound again
        server.Serve();
        EXPECT_TRUE(server.IsRunning());
    }
    {
        vq::docstore::Server server;  // bound and destroyed without serving: the socket is closed
        ServerOptions o;
        o.dataPath = (dir / "x.db").string();
        const int port = server.Bind(o);
        // Stop also has to release a socket that was only bound. Otherwise the client below could
        // still connect and would wait for an answer.
        server.Stop();
        httplib::Client c("127.0.0.1", port);
        c.set_connection_timeout(2, 0);
        EXPECT_FALSE(c.Get("/healthz"));
    }
    std::filesystem::remove_all(dir);
}
