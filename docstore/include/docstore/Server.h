#pragma once
// velquor-docstore: a document database server speaking a subset of the Cloud Firestore REST v1
// interface (get, list, patch, delete of documents), stored in SQLite. It runs standalone (the
// velquor-docstore program) and in-process, on an ephemeral loopback port. What may be written is
// the embedder's: access rules (rulesText, rulesPath) and checks of a collection's writes
// (writeChecks, WriteCheck.h).
//
//   vq::docstore::ServerOptions o;
//   o.dataPath = dataFolder + "/documents.db";
//   o.rulesText = myRules;        // what clients may read and write
//   vq::docstore::Server server;
//   int port = server.Start(o);   // http://127.0.0.1:<port>/v1/projects/...
//   ...
//   server.Stop();                // in-flight requests finish; the database closes cleanly
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "docstore/WriteCheck.h"

namespace spdlog {
class logger;
}

namespace vq::docstore {

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 0;             // 0: an ephemeral port, returned by Start
    std::string dataPath;     // the SQLite file (created when absent); required
    std::string rulesPath;    // access rules (JSON file), replacing rulesText
    // Access rules (JSON, the format of docs/docstore.md). Both empty: nothing is allowed (except
    // with `open`).
    std::string rulesText;
    bool open = false;        // allow every operation on every document (development)
    // The key that signs identity tokens (POST /v1/accounts:signUp, /v1/token); empty: dataPath +
    // ".key". Created owner-only when absent.
    std::string authKeyPath;
    // The api_secret /mp/collect requires; empty: any (a local server).
    std::string collectorSecret;
    bool fsync = true;        // false: an acknowledged write survives a crash of the server, not a power cut
    int threads = 0;          // worker threads running writes (they wait for the commit) and lists; 0: 64
    int eventThreads = 0;     // threads serving the connections; 0: half the cores, 2 to 8
    std::size_t maxConnections = 0;  // open connections at once, the excess closed at once; 0: 4096
    std::size_t maxRequestsPerConnection = 1000;  // then the connection is closed (the client reconnects)
    int keepAliveTimeoutSeconds = 5;
    // A request's line and headers must arrive within this time, and its body at 1 KiB/s or faster
    // (measured after this time); slower clients are disconnected.
    int requestTimeoutSeconds = 10;
    double rateLimit = 1000;  // requests per second per client address; 0: unlimited
    double rateBurst = 2000;  // requests a client address may send at once
    // Checks of the writes to some collections, run after the rules and the owner check
    // (WriteCheck.h), in order; the first that does not accept decides.
    std::vector<WriteCheck> writeChecks;
    // New accounts (POST /v1/accounts:signUp) per client address and hour; 0: unlimited.
    double signUpsPerHour = 30;
    // A refresh token's lifetime; each refresh hands out a new one and retires the old.
    int refreshTokenDays = 30;
    // /mp/collect: requests per client address and minute (0: unlimited), and the largest body.
    double collectPerMinute = 60;
    std::size_t collectMaxBodyBytes = 256 * 1024;
    // How long Stop waits for requests in flight before it closes their connections; longer than
    // any request may take (the request timeout, the checks, a commit).
    double stopDeadlineSeconds = 90;
    // Access log lines per client address and second (twice that at once); the rest are counted and
    // reported once a second. 0: every request is logged.
    double accessLogLinesPerSecond = 200;
    // Origins whose pages may call the server (CORS: preflights answered, Access-Control-Allow-Origin
    // on answers); "*" for any; empty: no cross-origin access.
    std::vector<std::string> corsOrigins;
    // Access log (one line per request) and server messages; null: silent.
    std::shared_ptr<spdlog::logger> logger;

    // The operator's console: GET /console (static files) and its admin API under /console/api/.
    bool console = false;
    std::string consoleDir;    // its files; empty: DefaultConsoleDir()
    // The admin key (signs the operator in); empty: dataPath + ".admin-key". Made owner-only at the
    // first start when absent.
    std::string adminKeyPath;
    // Local addresses besides loopback the console answers on ("*": every one). A request that
    // arrives on another address is answered 404, as if there were no console.
    std::vector<std::string> consoleHosts;
    // The orders the console may page collections by, each kept in an index: "field [desc], ...",
    // a field "name:string" for text (a prefix search uses an index whose first field is text),
    // integers otherwise. Nothing is ever paged by a scan: another order is refused.
    std::vector<std::string> consoleIndexes;
    // The memory the counts' order-statistics structures may take; the least recently used are
    // dropped past it. 0: counts walk the index, as without them.
    std::size_t countCacheBytes = std::size_t{256} << 20;
    // Composite indexes in the form of the hosted service's firestore.indexes.json (a file, or its
    // text): their rows are made at start and kept with every write, and queries whose order (or
    // count) they match read them (docs/docstore.md). Neither: none (rows of earlier ones dropped).
    std::string indexesPath;
    std::string indexesText;
};

struct ServerStats {
    std::uint64_t requests = 0;
    std::uint64_t writes = 0;   // documents written or deleted
    std::uint64_t commits = 0;  // transactions: several writes share one (group commit)
    std::uint64_t walPeakPages = 0;  // the largest the WAL was after a commit, in pages
    std::uint64_t countStructures = 0;  // built and kept (counts in O(log n))
    std::uint64_t countStructureBytes = 0;
    std::uint64_t countStructureBuilds = 0;
};

class Server {
public:
    Server();
    ~Server();  // stops
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Opens the store, binds and starts serving; returns the bound port. Throws std::runtime_error
    // (bad rules, unusable data file, address in use, already running).
    int Start(const ServerOptions& options);
    // Start in two steps, for a host that must not wait for the store: Bind only listens (cheap;
    // throws for a bad address or one in use) and returns the port, so clients can be given the
    // address at once; their connections wait in the backlog until Serve (on any thread, once) has
    // opened the store and started answering. When Serve throws, the socket is closed, so waiting
    // clients are refused instead of left hanging, and the server is stopped (it may be bound again).
    int Bind(const ServerOptions& options);
    void Serve();
    // Stops accepting, lets in-flight requests finish, writes what is queued and closes the database.
    // Not while Serve runs on another thread.
    void Stop();
    bool IsRunning() const;
    int Port() const;
    ServerStats Stats() const;
    // The latest outcomes of the write checks, oldest first.
    std::vector<WriteCheckRecord> RecentChecks() const;
    // Where the admin key is (empty without the console).
    std::string AdminKeyPath() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The console's files: "console" beside the running program or ../docstore/console (the build
// tree), else ../share/velquor/console from its folder (an installed prefix).
std::string DefaultConsoleDir();

}  // namespace vq::docstore
