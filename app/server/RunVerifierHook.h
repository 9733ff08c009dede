#pragma once
// Verified runs, as checks of the game's document server. A client uploads the record of a run
// (`runs/{deviceId}_{n}`, one bytesValue field "record"); the check re-simulates it with the game's
// headless verifier (`<verifier> --verify-run -`) in a sandbox (docstore/Sandbox.h) and keeps the
// result in documents only the server writes: the verdict by the record's SHA-256
// (`verifiedRecords/{sha256}`, so the same bytes are simulated once whatever id they come under),
// the run (`verifiedRuns/{runId}`) and the device's best (`verifiedBest/{deviceId}`). A board entry
// whose high score is above the device's best verified score is refused.
//
// An upload is verified only when `{n}` is the FNV-1a 64 of its bytes and the record names
// `{deviceId}` as the device that recorded it (inside its checksum). One device has at most one
// verification running and a few an hour; the verifiers running at once are bounded.
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <set>
#include <string>
#include <vector>

#include "docstore/Sandbox.h"
#include "docstore/WriteCheck.h"

namespace spdlog {
class logger;
}

namespace velquor {

struct RunVerifierSettings {
    std::string verifierPath;  // absolute path of the game's executable
    vq::docstore::SandboxLimits limits;
    int concurrency = 0;       // verifications at once; 0: half the cores (at least 1)
    int maxWaiting = 16;       // uploads waiting for a turn; beyond: 503
    int perDevicePerHour = 12; // verifications one device may start in an hour
};

// The verifier's verdict, read from its one line of JSON output.
struct RunVerdict {
    bool verified = false;
    std::string reason;  // not verified: why
    std::string device;  // the device the record names
    std::int64_t score = 0;
    double runTime = 0;
    std::int64_t collectibles = 0;
    std::string stateHash;
};

class RunVerifierHook {
public:
    // Throws std::runtime_error when the verifier is not an executable given by its absolute path.
    RunVerifierHook(RunVerifierSettings settings, std::shared_ptr<spdlog::logger> logger);

    // The checks to register: uploads, board entries, and the server-owned results.
    static std::vector<vq::docstore::WriteCheck> Checks(const std::shared_ptr<RunVerifierHook>& hook);
    // For a server that does not verify: uploads refused, the results still the server's.
    static std::vector<vq::docstore::WriteCheck> NoUploads();
    // "velquor" beside the running program (an installed bin/), else the build tree's app/velquor.
    static std::string DefaultVerifierPath();
    // Reads the verifier's output; nullopt when it is not a verdict. A reason is cut to 300
    // printable characters: it goes back to the uploader.
    static std::optional<RunVerdict> ParseVerdict(std::string_view output);

    vq::docstore::WriteVerdict CheckUpload(const vq::docstore::CheckedWrite& w, vq::docstore::CheckStore& store);
    vq::docstore::WriteVerdict CheckBoardEntry(const vq::docstore::CheckedWrite& w, vq::docstore::CheckStore& store);

    const RunVerifierSettings& settings() const { return settings_; }

private:
    // Records the verdict and, when it verified, the run and the device's best.
    void Keep(vq::docstore::CheckStore& store, const std::string& runId, const std::string& device,
              const std::string& sha, const RunVerdict& verdict);

    RunVerifierSettings settings_;
    std::shared_ptr<spdlog::logger> log_;
    std::mutex mutex_;  // the turns, the per-device counts, and the read-modify-write of a device's best
    std::condition_variable turnCv_;
    int running_ = 0;
    int waiting_ = 0;
    std::map<std::string, std::string> inFlight_;          // device → the SHA-256 of the record it verifies
    std::map<std::string, std::deque<std::int64_t>> starts_;  // per device: start times (s) in the last hour
};

}  // namespace velquor
