#pragma once
// Verified runs. A client uploads the record of a run (`runs/{deviceId}_{n}`, one bytesValue field
// "record"); the server re-simulates it with the game's headless verifier in a child process under
// limits, and keeps the result in documents only the server writes (`verifiedRuns/{runId}`, the
// device's best in `verifiedBest/{deviceId}`). A board entry whose high score is above the device's
// best verified score is then refused.
//
// The child is started with a fixed argv (`<verifier> --verify-run -`) and a fixed environment; the
// record reaches it only as the bytes of its standard input (an anonymous memory file), never as a
// path or an argument. Limits: CPU time (RLIMIT_CPU), wall clock (killed when it runs out), address
// space (RLIMIT_AS), file size, open files, no core file; a new user and network namespace (no
// network at all) where the kernel allows it; its own process group; a scratch working folder.
#include "ApiError.h"
#include "Json.h"
#include "Path.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace spdlog {
class logger;
}

namespace vq::docstore {

class Store;
class CheckLog;

struct VerifierLimits {
    double cpuSeconds = 20;     // RLIMIT_CPU (whole seconds, rounded up); SIGKILL one second later
    double wallSeconds = 60;    // killed (SIGKILL to its process group) after this long
    std::uint64_t memoryBytes = std::uint64_t{2} << 30;  // RLIMIT_AS; 0: none
    std::uint64_t fileBytes = std::uint64_t{64} << 20;   // RLIMIT_FSIZE
    std::size_t maxOutputBytes = 64 * 1024;               // what is kept of its standard output
};

// One run of a program under the limits: what it printed and how it ended.
struct LimitedRun {
    enum class End { Exited, Signalled, CpuLimit, WallLimit, StartFailed };
    End end = End::StartFailed;
    int code = 0;              // the exit status (Exited) or the signal (Signalled, CpuLimit, WallLimit)
    std::string output;        // standard output, at most maxOutputBytes
    std::string error;         // StartFailed: why
    double cpuSeconds = 0;     // user + system time the child used
    bool networkIsolated = false;
};

// Runs `program` (an absolute path) with `args` (argv[1..]) and `input` as its standard input, under
// `limits`, in `workDir` (which it may write). Its standard error goes nowhere. Thread-safe; blocks
// the calling thread until the child has ended and been reaped.
LimitedRun RunLimited(const std::string& program, const std::vector<std::string>& args, std::string_view input,
                      const VerifierLimits& limits, const std::string& workDir);

// Whether an unprivileged process can make itself a user and network namespace here (probed once).
bool NetworkIsolationAvailable();

// The verifier's verdict, read from its one line of JSON output.
struct RunVerdict {
    bool verified = false;
    std::string reason;  // not verified: why
    std::int64_t score = 0;
    double runTime = 0;
    std::int64_t collectibles = 0;
    std::string stateHash;
};

// Reads the verifier's output; nullopt when it is not a verdict.
std::optional<RunVerdict> ParseVerdict(std::string_view output);

struct RunVerificationOptions {
    std::string verifierPath;  // absolute path of the game's executable
    VerifierLimits limits;
    int concurrency = 0;       // verifications at once; 0: half the cores (at least 1)
    int maxWaiting = 16;       // uploads waiting for a turn; beyond: 503
};

class RunVerification {
public:
    RunVerification(Store& store, RunVerificationOptions options, std::shared_ptr<spdlog::logger> logger);

    // runs/{deviceId}_{n}
    static bool IsRunUpload(const std::vector<std::string>& document);
    // verifiedRuns/..., verifiedBest/...: written by the server alone.
    static bool IsServerOwned(const std::vector<std::string>& document);
    // The device id of a board entry (the three boards), or nullopt.
    static std::optional<std::string> BoardEntryOwner(const std::vector<std::string>& document);

    // An upload the rules and the owner check have admitted: verifies it (or finds it verified
    // before) and keeps the result. Throws ApiError: 400 when the upload is malformed or the run
    // does not verify (or its verifier was cut off by a limit), 503 when no verifier could run.
    // Returns whether the record was verified just now (false: the same record was verified before).
    bool VerifyUpload(const ResourcePath& path, const Json& fields);

    // A board write: throws 403 when its highScore is above the device's best verified score.
    void CheckBoardWrite(const ResourcePath& path, const Json& fields);

    const RunVerificationOptions& options() const { return options_; }

    // Every verification's outcome is also added here (null: nowhere).
    void SetCheckLog(CheckLog* log) { checks_ = log; }
    // Verifications running, uploads waiting for a turn, and how many may run at once.
    std::array<int, 3> QueueState();

private:
    Store& store_;
    RunVerificationOptions options_;
    std::shared_ptr<spdlog::logger> log_;
    std::mutex mutex_;  // the turns, and the read-modify-write of a device's best
    std::condition_variable turnCv_;
    int running_ = 0;
    int waiting_ = 0;
    CheckLog* checks_ = nullptr;
};

}  // namespace vq::docstore
