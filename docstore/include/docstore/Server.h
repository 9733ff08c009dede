#pragma once
// velquor-docstore: a document database server speaking the Cloud Firestore REST v1 subset the game
// uses (get, list, patch, delete of documents), stored in SQLite. The same server runs standalone
// (the velquor-docstore program) and in-process: the game starts one on an ephemeral loopback port
// when no leaderboard host is configured.
//
//   vq::docstore::ServerOptions o;
//   o.dataPath = dataFolder + "/leaderboard.db";
//   vq::docstore::Server server;
//   int port = server.Start(o);   // http://127.0.0.1:<port>/v1/projects/...
//   ...
//   server.Stop();                // in-flight requests finish; the database closes cleanly
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace spdlog {
class logger;
}

namespace vq::docstore {

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 0;             // 0: an ephemeral port, returned by Start
    std::string dataPath;     // the SQLite file (created when absent); required
    std::string rulesPath;    // access rules (JSON); empty: the built-in rules (the game's documents only)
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
    // Verified runs: uploads at runs/{deviceId}_{n} are re-simulated by the game's headless verifier
    // (`<verifierPath> --verify-run -`, a child process under the limits below) and a board entry
    // whose high score is above the device's best verified score is refused (403).
    bool verifyRuns = false;
    std::string verifierPath;           // empty: "velquor" in the folder of the running program
    double verifyCpuSeconds = 20;       // CPU time of one verification
    double verifyTimeoutSeconds = 60;   // wall-clock time of one verification
    // Address space of the verifier; 0: no limit. A sanitizer build reserves terabytes of shadow
    // memory, so there the default is no limit.
#if defined(__SANITIZE_ADDRESS__)
    std::uint64_t verifyMemoryBytes = 0;
#else
    std::uint64_t verifyMemoryBytes = std::uint64_t{2} << 30;
#endif
    int verifyConcurrency = 0;          // verifications at once; 0: half the cores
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
};

// One outcome of a write check (a run verification): what the console's verification log lists.
struct CheckRecord {
    std::int64_t unixMillis = 0;
    std::string collection;
    std::string documentId;
    std::string owner;
    bool accepted = false;
    std::string reason;     // refused: why; accepted: what was found
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

struct ServerStats {
    std::uint64_t requests = 0;
    std::uint64_t writes = 0;   // documents written or deleted
    std::uint64_t commits = 0;  // transactions: several writes share one (group commit)
    std::uint64_t walPeakPages = 0;  // the largest the WAL was after a commit, in pages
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
    // The newest write-check outcomes, newest first, at most `n` (the log keeps the last 1,000).
    std::vector<CheckRecord> RecentChecks(std::size_t n) const;
    // Where the admin key is (empty without the console).
    std::string AdminKeyPath() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The built-in access rules, in the format --rules reads.
const char* DefaultRules();

// Whether the run verifier gets a user and network namespace of its own here (probed once).
bool NetworkIsolationAvailable();

// The console's files: "console" beside the running program (the build tree), else
// ../share/velquor/console from its folder (an installed prefix).
std::string DefaultConsoleDir();

// "velquor" in the folder of the running program (the installed layout); empty when unknown.
std::string DefaultVerifierPath();

}  // namespace vq::docstore
