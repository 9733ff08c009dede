#pragma once
// Running an untrusted program under limits, for write checks that need one (a check may hand the
// written data to a program it trusts less than the server).
//
// The child gets a fixed argv and environment; its input reaches it only as the bytes of its
// standard input (an anonymous memory file), never as a path or an argument. It runs:
//   - in a user, network and PID namespace of its own where the kernel allows unprivileged user
//     namespaces: no network at all, and when it (the namespace's first process) ends or is killed,
//     the kernel kills every process it left behind, setsid or not;
//   - under Landlock where the kernel has it: it may read only the system's program folders
//     (/usr, /etc, ...), its own program's folder and the `readablePaths` given, and write only its
//     scratch folder and /dev/null; the server's database and keys are out of its reach;
//   - under CPU, wall-clock, address-space, file-size, open-file and process-count limits, with no
//     core file and no new privileges.
// Where namespaces or Landlock are missing the server logs so at start (SandboxReport).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vq::docstore {

struct SandboxLimits {
    double cpuSeconds = 20;    // RLIMIT_CPU (whole seconds, rounded up); SIGKILL one second later
    double wallSeconds = 60;   // killed, with everything it started, after this long
    std::uint64_t memoryBytes = std::uint64_t{2} << 30;  // RLIMIT_AS; 0: none
    std::uint64_t fileBytes = std::uint64_t{64} << 20;   // RLIMIT_FSIZE
    std::size_t maxOutputBytes = 64 * 1024;               // what is kept of its standard output
    int processes = 64;        // processes (threads included) it may have at once (RLIMIT_NPROC in its namespace)
    // Folders (or files) it may read beside the system's own and its program's folder.
    std::vector<std::string> readablePaths;
};

// One run of a program under the limits: what it printed and how it ended.
struct LimitedRun {
    enum class End { Exited, Signalled, CpuLimit, WallLimit, Cancelled, StartFailed };
    End end = End::StartFailed;
    int code = 0;              // the exit status (Exited) or the signal (Signalled, CpuLimit, WallLimit)
    std::string output;        // standard output, at most maxOutputBytes
    std::string error;         // StartFailed: why
    double cpuSeconds = 0;     // user + system time of the child and everything it started
    bool networkIsolated = false;
    bool filesIsolated = false;
};

// Runs `program` (an absolute path) with `args` (argv[1..]) and `input` as its standard input, under
// `limits`, in `workDir` (which it may write). Its standard error goes nowhere. Thread-safe; blocks
// the calling thread until the child and all it started have ended. When `cancel` becomes true the
// child is killed at once (End::Cancelled).
LimitedRun RunLimited(const std::string& program, const std::vector<std::string>& args, std::string_view input,
                      const SandboxLimits& limits, const std::string& workDir,
                      const std::atomic<bool>* cancel = nullptr);

// Whether an unprivileged process can make itself a user, network and PID namespace here (probed once).
bool NetworkIsolationAvailable();
// The Landlock ABI version the kernel offers (0: none; probed once).
int LandlockAbi();
// One line saying which isolation holds on this machine, for the log.
std::string SandboxReport();

}  // namespace vq::docstore
