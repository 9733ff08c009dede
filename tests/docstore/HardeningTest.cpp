// The server against faults and hostile clients, over real HTTP: a disk that fills up in the middle of
// a shared transaction, requests hidden in bodies, ambiguous framing, header floods, slow clients, the
// connection limit, damaged stored documents and error texts cut inside a character.
#include "TestServer.h"

#include <sqlite3.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

using namespace vq::docstore::test;
using vq::docstore::ServerOptions;
using Clock = std::chrono::steady_clock;

namespace {

// A SQLite VFS over the default one whose disk can fill up: file growth beyond `budget` bytes fails
// with SQLITE_FULL, and fsync can be made slow so that concurrent writes queue into one batch.
namespace fullvfs {

std::atomic<long long> budget{-1};  // bytes files may still grow by; -1: unlimited
std::atomic<int> syncDelayMs{0};
sqlite3_vfs* base = nullptr;
sqlite3_vfs vfs;
sqlite3_io_methods io;

struct File {
    sqlite3_file self;
    sqlite3_file* real;
};
sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

int Close(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
int Read(sqlite3_file* f, void* p, int n, sqlite3_int64 o) { return Real(f)->pMethods->xRead(Real(f), p, n, o); }
int Write(sqlite3_file* f, const void* p, int n, sqlite3_int64 o) {
    sqlite3_file* r = Real(f);
    sqlite3_int64 size = 0;
    r->pMethods->xFileSize(r, &size);
    const long long growth = o + n > size ? o + n - size : 0;
    if (growth > 0) {
        long long b = budget.load();
        while (b >= 0) {
            if (b < growth) return SQLITE_FULL;
            if (budget.compare_exchange_weak(b, b - growth)) break;
        }
    }
    return r->pMethods->xWrite(r, p, n, o);
}
int Truncate(sqlite3_file* f, sqlite3_int64 s) { return Real(f)->pMethods->xTruncate(Real(f), s); }
int Sync(sqlite3_file* f, int flags) {
    if (int ms = syncDelayMs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return Real(f)->pMethods->xSync(Real(f), flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* s) { return Real(f)->pMethods->xFileSize(Real(f), s); }
int Lock(sqlite3_file* f, int l) { return Real(f)->pMethods->xLock(Real(f), l); }
int Unlock(sqlite3_file* f, int l) { return Real(f)->pMethods->xUnlock(Real(f), l); }
int CheckLock(sqlite3_file* f, int* o) { return Real(f)->pMethods->xCheckReservedLock(Real(f), o); }
int Control(sqlite3_file* f, int op, void* a) { return Real(f)->pMethods->xFileControl(Real(f), op, a); }
int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int Device(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }
int ShmMap(sqlite3_file* f, int i, int sz, int ext, void volatile** p) {
    return Real(f)->pMethods->xShmMap(Real(f), i, sz, ext, p);
}
int ShmLock(sqlite3_file* f, int o, int n, int fl) { return Real(f)->pMethods->xShmLock(Real(f), o, n, fl); }
void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
int ShmUnmap(sqlite3_file* f, int d) { return Real(f)->pMethods->xShmUnmap(Real(f), d); }

int Open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out) {
    auto* file = reinterpret_cast<File*>(f);
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    int rc = base->xOpen(base, name, file->real, flags, out);
    file->self.pMethods = file->real->pMethods ? &io : nullptr;
    return rc;
}

// Makes it the default VFS for the scope (every connection the server opens then uses it).
struct Installed {
    Installed() {
        base = sqlite3_vfs_find(nullptr);
        vfs = *base;
        vfs.zName = "docstore-test-full";
        vfs.szOsFile = static_cast<int>(sizeof(File)) + base->szOsFile;
        vfs.xOpen = Open;
        vfs.pAppData = nullptr;
        io = sqlite3_io_methods{2,        Close,      Read,     Write,    Truncate,  Sync,     FileSize,
                                Lock,     Unlock,     CheckLock, Control, SectorSize, Device,  ShmMap,
                                ShmLock,  ShmBarrier, ShmUnmap, nullptr,  nullptr};
        sqlite3_vfs_register(&vfs, 1);
    }
    ~Installed() {
        budget = -1;
        syncDelayMs = 0;
        sqlite3_vfs_unregister(&vfs);
        sqlite3_vfs_register(base, 1);
    }
};

}  // namespace fullvfs

int Connect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Everything the server sends until it closes (or 5 s of silence); `closed` tells which.
std::string ReadUntilClose(int fd, bool* closed = nullptr) {
    std::string all;
    char buf[65536];
    while (true) {
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) {
            if (closed) *closed = n == 0 || errno == ECONNRESET;
            break;
        }
        all.append(buf, static_cast<std::size_t>(n));
    }
    return all;
}

int CountAnswers(const std::string& all) {
    int n = 0;
    for (std::size_t at = all.find("HTTP/1.1 "); at != std::string::npos; at = all.find("HTTP/1.1 ", at + 1)) ++n;
    return n;
}

std::size_t RssBytes() {
    std::ifstream in("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    in >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

std::string Big(std::size_t n, char c) { return R"({"fields":{"s":{"stringValue":")" + std::string(n, c) + R"("}}})"; }

bool ValidJson(const std::string& s) { return nlohmann::json::accept(s); }

}  // namespace

TEST(DocstoreHardening, DiskFullInASharedBatchLosesNoAcknowledgedWrite) {
    fullvfs::Installed vfs;
    TestServer s({}, true);
    ASSERT_EQ(s.PatchDoc("c/before", Big(10, 'b')).status, 200);
    // The first write holds the writer in a slow fsync while the other seven queue into one batch that
    // cannot fit: the disk has room for about three of them.
    fullvfs::syncDelayMs = 300;
    fullvfs::budget = 1200 * 1024;
    constexpr int kWrites = 8;
    std::vector<Reply> replies(kWrites);
    std::vector<std::thread> threads;
    threads.emplace_back([&] { replies[0] = s.PatchDoc("c/w0", Big(300000, 'a')); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int i = 1; i < kWrites; ++i)
        threads.emplace_back([&, i] { replies[i] = s.PatchDoc("c/w" + std::to_string(i), Big(300000, static_cast<char>('a' + i))); });
    for (auto& t : threads) t.join();
    fullvfs::syncDelayMs = 0;

    int acknowledged = 0, failed = 0;
    for (int i = 0; i < kWrites; ++i) {
        SCOPED_TRACE(i);
        const Reply& r = replies[i];
        ASSERT_TRUE(ValidJson(r.body)) << r.body.substr(0, 200);
        auto stored = s.GetDoc("c/w" + std::to_string(i));
        if (r.status == 200) {
            ++acknowledged;
            EXPECT_EQ(r.Json()["fields"]["s"]["stringValue"], std::string(300000, static_cast<char>('a' + i)));
            ASSERT_EQ(stored.status, 200) << stored.body.substr(0, 200);
            EXPECT_EQ(stored.Json()["fields"]["s"]["stringValue"], std::string(300000, static_cast<char>('a' + i)));
        } else {
            ++failed;
            EXPECT_GE(r.status, 500) << r.body;
            EXPECT_EQ(r.Json()["error"]["code"], r.status);
            EXPECT_EQ(stored.status, 404) << stored.body.substr(0, 200);  // a refused write left nothing
        }
    }
    EXPECT_GT(acknowledged, 0);
    EXPECT_GT(failed, 0) << "the disk never filled up: the test did not run its case";
    // The board (a list of the collection) is still one valid answer.
    auto list = s.GetDoc("c");
    ASSERT_EQ(list.status, 200);
    ASSERT_TRUE(ValidJson(list.body));
    EXPECT_EQ(list.Json()["documents"].size(), static_cast<std::size_t>(acknowledged + 1));
    // Room again: writing works again.
    fullvfs::budget = -1;
    EXPECT_EQ(s.PatchDoc("c/after", Big(300000, 'z')).status, 200);
}

TEST(DocstoreHardening, DamagedStoredDocumentIsNamedNotServed) {
    TestServer s({}, true);
    ASSERT_EQ(s.PatchDoc("c/good", Big(5, 'g')).status, 200);
    ASSERT_EQ(s.PatchDoc("c/bad", Big(5, 'b')).status, 200);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((s.Dir() / "docstore.db").c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        ASSERT_EQ(sqlite3_exec(db, "UPDATE documents SET fields='' WHERE id='bad'", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    for (const std::string& path : {std::string("c/bad"), std::string("c/bad?mask.fieldPaths=s"), std::string("c")}) {
        SCOPED_TRACE(path);
        auto r = s.GetDoc(path);
        EXPECT_EQ(r.status, 500);
        ASSERT_TRUE(ValidJson(r.body)) << r.body;
        EXPECT_NE(r.Message().find("documents/c/bad"), std::string::npos) << r.Message();
    }
    EXPECT_EQ(s.GetDoc("c/good").status, 200);
}

TEST(DocstoreHardening, RequestsHiddenInBodiesNeverRun) {
    TestServer s({}, true);
    const std::string hidden = "PATCH " + kBase + "c/smuggled HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                               std::to_string(Big(3, 's').size()) + "\r\n\r\n" + Big(3, 's');
    std::ostringstream hex;
    hex << std::hex << hidden.size();
    const std::string padded = hidden + std::string(11 * 1024 * 1024, ' ');
    const std::string followUp = "GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    struct Case {
        const char* what;
        std::string request;
        int status;
        bool closes;  // refused by the HTTP layer or an unserved method: the connection ends with the answer
    };
    const std::vector<Case> cases = {
        {"in the body of an unsupported method", "PUT " + kBase + "c/x HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                                     std::to_string(hidden.size()) + "\r\n\r\n" + hidden,
         501, true},
        {"in the body of a refused 70 MB PATCH",
         "PATCH " + kBase + "c/x HTTP/1.1\r\nHost: x\r\nContent-Length: 73400320\r\n\r\n" + hidden, 400, true},
        {"in the body of a PATCH over 10 MiB", "PATCH " + kBase + "c/x HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                                   std::to_string(padded.size()) + "\r\n\r\n" + padded,
         400, true},
        {"after a bad Content-Length", "PATCH " + kBase + "c/x HTTP/1.1\r\nHost: x\r\nContent-Length: 12abc\r\n\r\n" + hidden,
         400, true},
        // A body that is not a document: refused by the service, framed correctly, so the connection
        // goes on with the next real request and the hidden one is just text.
        {"in a chunked body that is not a document", "PATCH " + kBase + "c/x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
             hex.str() + "\r\n" + hidden + "\r\n0\r\n\r\n" + followUp,
         400, false},
        {"in a body that is not a document", "PATCH " + kBase + "c/x HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                                std::to_string(hidden.size()) + "\r\n\r\n" + hidden + followUp,
         400, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto t0 = Clock::now();
        int fd = Connect(s.Port());
        ASSERT_GE(fd, 0);
        std::size_t sent = 0;
        while (sent < c.request.size()) {
            ssize_t n = send(fd, c.request.data() + sent, c.request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        bool closed = false;
        std::string all = ReadUntilClose(fd, &closed);
        close(fd);
        EXPECT_TRUE(closed);
        EXPECT_LT(Clock::now() - t0, std::chrono::seconds(3)) << "the connection was left open";
        ASSERT_GE(all.size(), 12u);
        EXPECT_EQ(std::atoi(all.c_str() + 9), c.status) << all.substr(0, 300);
        int answers = CountAnswers(all);
        if (c.closes) {
            // libmicrohttpd 0.9.75 sends its own answer to a malformed length twice before it closes;
            // the connection ends there all the same, so nothing behind it is read as a request.
            EXPECT_TRUE(answers == 1 || (answers == 2 && c.request.find("12abc") != std::string::npos)) << all.substr(0, 600);
            EXPECT_NE(all.find("Connection: close"), std::string::npos);
        } else {
            EXPECT_EQ(answers, 2) << all.substr(0, 600);  // the refusal, then /healthz
            EXPECT_NE(all.find("\r\n\r\nok\n"), std::string::npos);
        }
        EXPECT_EQ(s.GetDoc("c/smuggled").status, 404);
    }
}

TEST(DocstoreHardening, AmbiguousFramingIsRefusedAndClosed) {
    TestServer s({}, true);
    const std::string body = Big(3, 'f');
    const std::string len = std::to_string(body.size());
    const std::string head = "PATCH " + kBase + "c/framed HTTP/1.1\r\nHost: x\r\n";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"two different lengths", head + "Content-Length: " + len + "\r\nContent-Length: 5\r\n\r\n" + body},
        {"the same length twice", head + "Content-Length: " + len + "\r\nContent-Length: " + len + "\r\n\r\n" + body},
        {"a length and chunked", head + "Content-Length: " + len + "\r\nTransfer-Encoding: chunked\r\n\r\n" + body},
        {"an unknown transfer coding", head + "Transfer-Encoding: gzip, chunked\r\n\r\n" + body},
    };
    for (const auto& [what, request] : cases) {
        SCOPED_TRACE(what);
        auto t0 = Clock::now();
        auto r = s.Raw(request, true);
        EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2)) << "the connection was left open";
        EXPECT_EQ(r.status, 400) << r.body.substr(0, 300);
        EXPECT_EQ(CountAnswers("HTTP/1.1 " + r.body), 1);
        EXPECT_NE(r.body.find("INVALID_ARGUMENT"), std::string::npos) << r.body;
    }
    EXPECT_EQ(s.GetDoc("c/framed").status, 404);
}

TEST(DocstoreHardening, OversizedHeadersGet431WithMemoryBounded) {
    TestServer s({}, true);
    std::string manyHeaders;
    for (int i = 0; i < 101; ++i) manyHeaders += "X-H" + std::to_string(i) + ": v\r\n";
    std::string bulkyHeaders;  // 70 KiB in headers of 700 bytes each: under 100 headers, over 64 KiB
    for (int i = 0; i < 99; ++i) bulkyHeaders += "X-B" + std::to_string(i) + ": " + std::string(720, 'b') + "\r\n";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"101 headers", manyHeaders},
        {"70 KiB of headers", bulkyHeaders},
        {"one 1 MiB header line", "X-Long: " + std::string(1 << 20, 'l') + "\r\n"},
    };
    for (const auto& [what, headers] : cases) {
        SCOPED_TRACE(what);
        auto r = s.Raw("GET /healthz HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n", true);
        EXPECT_EQ(r.status, 431) << r.body.substr(0, 300);
    }
    std::string hundred;  // with Host and Connection: exactly 100, which is allowed
    for (int i = 0; i < 98; ++i) hundred += "X-H" + std::to_string(i) + ": v\r\n";
    EXPECT_EQ(s.Raw("GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + hundred + "\r\n").status, 200);

    // Floods of small headers on 8 connections at once, 32 MiB each: refused early, memory stays put.
    const std::size_t before = RssBytes();
    std::atomic<int> refused{0};
    std::vector<std::thread> floods;
    for (int t = 0; t < 8; ++t)
        floods.emplace_back([&] {
            int fd = Connect(s.Port());
            if (fd < 0) return;
            std::string chunk = "GET /healthz HTTP/1.1\r\nHost: x\r\n";
            std::string line = "X-Flood: 0123456789abcdef\r\n";
            std::string block;
            while (block.size() < 64 * 1024) block += line;
            ssize_t n = send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
            for (std::size_t sent = 0; n > 0 && sent < (32u << 20); sent += static_cast<std::size_t>(n))
                n = send(fd, block.data(), block.size(), MSG_NOSIGNAL);
            std::string all = ReadUntilClose(fd);
            close(fd);
            if (all.rfind("HTTP/1.1 431", 0) == 0 || all.empty()) ++refused;
        });
    for (auto& t : floods) t.join();
    EXPECT_EQ(refused, 8);
    EXPECT_LT(RssBytes(), before + (32u << 20)) << "RSS grew from " << before;
    EXPECT_EQ(s.Get("/healthz").status, 200);
}

TEST(DocstoreHardening, SlowClientsAreCutOffAndOthersServed) {
    ServerOptions o;
    o.open = true;
    o.requestTimeoutSeconds = 2;
    TestServer s(o);
    // 200 connections sending their headers a byte every 300 ms, and one body trickling just as slowly.
    constexpr int kSlow = 200;
    std::vector<int> fds;
    for (int i = 0; i < kSlow; ++i) fds.push_back(Connect(s.Port()));
    int body = Connect(s.Port());
    std::string head = "PATCH " + kBase + "c/slow HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n{";
    ASSERT_EQ(send(body, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    const std::string request = "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n";
    auto t0 = Clock::now();
    std::size_t at = 0;
    int closedAt = -1;
    while (Clock::now() - t0 < std::chrono::seconds(6)) {
        char c = request[at++ % request.size()];
        int alive = 0;
        for (int fd : fds)
            if (send(fd, &c, 1, MSG_NOSIGNAL) == 1) ++alive;
        if (send(body, " ", 1, MSG_NOSIGNAL) == 1) ++alive;
        // Meanwhile a normal client is served at once.
        auto h0 = Clock::now();
        EXPECT_EQ(s.Get("/healthz").status, 200);
        EXPECT_LT(Clock::now() - h0, std::chrono::milliseconds(500));
        if (alive == 0 && closedAt < 0) closedAt = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    for (int fd : fds) close(fd);
    close(body);
    ASSERT_GE(closedAt, 0) << "slow connections were never cut off";
    EXPECT_GE(closedAt, 1500);
    EXPECT_LE(closedAt, 5000);
    EXPECT_EQ(s.GetDoc("c/slow").status, 404);
}

TEST(DocstoreHardening, ConnectionsBeyondTheLimitAreClosedAtOnce) {
    ServerOptions o;
    o.open = true;
    o.maxConnections = 20;
    o.keepAliveTimeoutSeconds = 30;
    TestServer s(o);
    std::vector<httplib::Client> held;
    held.reserve(20);
    for (int i = 0; i < 20; ++i) {
        held.push_back(s.Client());
        held.back().set_keep_alive(true);
        ASSERT_EQ(held.back().Get("/healthz")->status, 200) << i;
    }
    auto t0 = Clock::now();
    auto extra = s.Raw("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n", true);
    EXPECT_EQ(extra.status, 0);  // closed without an answer
    // (Waiting would mean the keep-alive time of 30 s; the bound leaves room for a loaded machine.)
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5)) << "the excess connection was left waiting";
    held.clear();  // closes them
    bool served = false;
    for (int i = 0; i < 250 && !served; ++i) {
        served = s.Get("/healthz").status == 200;
        if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(served);
}

TEST(DocstoreHardening, ErrorTextsCutOnCharacterBoundariesAreValidJson) {
    TestServer s;  // the default rules
    const std::string e = "\xC3\xA9";  // é
    std::string e150;
    for (int i = 0; i < 150; ++i) e150 += e;
    std::string pe150;
    for (int i = 0; i < 150; ++i) pe150 += "%C3%A9";
    struct Case {
        const char* what;
        std::string method, target, body;
        int status;
    };
    const std::vector<Case> cases = {
        {"a path echoed at 200 bytes", "GET", "/" + std::string(198, 'p') + e150, "", 404},
        {"a path that is not UTF-8 at all", "GET", "/x\xFF\xFEy", "", 404},
        {"a value shown at 100 bytes", "PATCH", kBase + "users/u1",
         R"({"fields":{"n":{"integerValue":"x)" + e150 + R"("}}})", 400},
        {"a field path at 200 bytes", "PATCH", kBase + "users/u1?updateMask.fieldPaths=a" + pe150 + "..", "{}", 400},
        {"a reserved field name at 100 bytes", "PATCH", kBase + "users/u1",
         R"({"fields":{"__a)" + e150 + R"(__":{"stringValue":"v"}}})", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string req = c.method + " " + c.target + " HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                          std::to_string(c.body.size()) + "\r\nConnection: close\r\n\r\n" + c.body;
        auto r = s.Raw(req);
        EXPECT_EQ(r.status, c.status) << r.body.substr(0, 300);
        ASSERT_TRUE(ValidJson(r.body)) << r.body.substr(0, 400);
        EXPECT_EQ(r.Json()["error"]["code"], c.status);
    }
}

TEST(DocstoreHardening, ClientGoneDuringAWriteDoesNotHoldTheStop) {
    fullvfs::Installed vfs;
    TestServer s({}, true);
    ASSERT_EQ(s.PatchDoc("c/warm", Big(3, 'w')).status, 200);
    fullvfs::syncDelayMs = 400;
    const std::string body = Big(3, 'g');
    std::vector<int> fds;
    for (int i = 0; i < 4; ++i) {
        int fd = Connect(s.Port());
        ASSERT_GE(fd, 0);
        std::string req = "PATCH " + kBase + "c/gone" + std::to_string(i) + " HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;
        ASSERT_EQ(send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
        fds.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int fd : fds) close(fd);  // gone while their writes wait for the slow commit
    auto t0 = Clock::now();
    s.Instance().Stop();
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
    EXPECT_FALSE(s.Instance().IsRunning());
}

TEST(DocstoreHardening, WalStaysBoundedUnderWritesAndLongReads) {
    // Writes as fast as they go (no fsync) while readers keep listing the collection, each list a
    // snapshot that holds the WAL back: the WAL must still start over instead of growing.
    ServerOptions o;
    o.open = true;
    o.fsync = false;
    TestServer s(o);
    const auto wal = s.Dir() / "docstore.db-wal";
    std::atomic<bool> stop{false};
    std::atomic<long> written{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&, t] {
            auto c = s.Client();
            c.set_keep_alive(true);
            c.set_tcp_nodelay(true);  // the body goes out at once, not after the headers' ACK
            for (long i = 0; !stop; ++i) {
                auto r = c.Patch(kBase + "c/d" + std::to_string((t * 131 + i) % 500), Big(16000, static_cast<char>('a' + i % 26)),
                                 "application/json");
                if (r && r->status == 200) ++written;
            }
        });
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            auto c = s.Client();
            c.set_keep_alive(true);
            while (!stop) c.Get(kBase + "c");
        });
    std::uintmax_t peak = 0;
    auto t0 = Clock::now();
    // Until 80 MiB were written: more than twice the WAL's truncation point (a sanitizer build on two
    // cores writes about 2.5 MiB a second; the limit stays inside the test time-out).
    while (written.load() * 16000 < 80l << 20 && Clock::now() - t0 < std::chrono::seconds(45)) {
        std::error_code ec;
        auto size = std::filesystem::file_size(wal, ec);
        if (!ec) peak = std::max(peak, size);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop = true;
    for (auto& t : threads) t.join();
    const double mib = static_cast<double>(written.load()) * 16000 / 1048576.0;
    RecordProperty("written_mib", static_cast<int>(mib));
    ASSERT_GT(mib, 64) << "too little was written to test the bound: " << mib << " MiB";
    EXPECT_LT(peak, 48u << 20) << "WAL peak " << peak / 1048576 << " MiB after " << mib << " MiB written";
    EXPECT_LT(s.Instance().Stats().walPeakPages * 4096, 48u << 20);
}
