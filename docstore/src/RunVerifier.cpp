/*
 * Checks uploaded run records with an external verifier program and keeps the results that high
 * scores are measured against. VerifyUpload decodes a record, skips it if the same one is already
 * stored as verified, waits for a turn and hands it to RunLimited, which runs the program in a
 * restricted child process. ParseVerdict reads the answer from the program's output; an accepted
 * run is written to verifiedRuns and, if it beats the device's earlier score, to verifiedBest.
 * CheckBoardWrite compares a board entry with verifiedBest, so a run has to be uploaded before the
 * score it backs. One mutex guards the turn counts and the update of the best score.
 */
#include "RunVerifier.h"

#include "CheckLog.h"
#include "Document.h"
#include "Store.h"
#include "Time.h"

#include <fcntl.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

namespace vq::docstore {
namespace {

// VerifyUpload writes the two verified collections, the first keyed by run id and the second by
// device id.
constexpr const char* kRuns = "runs";
constexpr const char* kVerifiedRuns = "verifiedRuns";
constexpr const char* kVerifiedBest = "verifiedBest";

// What a child that could not get as far as execve reports through its error pipe.
struct ChildFailure {
    int stage = 0;
    int error = 0;
};
// Counting starts at 1, which leaves ChildFailure's default of 0 outside the stages.
enum Stage { kStageNamespace = 1, kStageFiles, kStageLimits, kStageFolder, kStageExec };

const char* StageText(int stage) {
    switch (stage) {
        case kStageNamespace: return "making its user and network namespace";
        case kStageFiles: return "setting up its standard input and output";
        case kStageLimits: return "setting its resource limits";
        case kStageFolder: return "entering its scratch folder";
        default: return "starting the program";
    }
}

// In the child, between fork and execve: only async-signal-safe calls.
[[noreturn]] void ChildFail(int pipeFd, int stage) {
    // errno is copied before write can change it. The struct is far smaller than a pipe's atomic
    // write size, so the parent gets all of it or nothing; a failed write cannot be reported
    // anywhere.
    ChildFailure f{stage, errno};
    [[maybe_unused]] ssize_t n = ::write(pipeFd, &f, sizeof f);
    ::_exit(127);
}

bool SetLimit(int resource, rlim_t soft, rlim_t hard) {
    rlimit l{soft, hard};
    return ::setrlimit(resource, &l) == 0;
}

// Called by number, so no library wrapper is needed. It returns -1 where the kernel lacks the
// call, and RunLimited then watches for the exit in another way.
int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// Gives 64 lower-case hex digits. VerifyUpload compares this text with the stored recordSha256, so
// another spelling would make earlier results stop matching.
std::string Sha256Hex(std::string_view bytes) {
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
    std::string out;
    for (unsigned char c : d) out += fmt::format("{:02x}", c);
    return out;
}

// For outcomes that count against the run itself; VerifyUpload throws Unavailable when the
// verifier could not take the upload.
ApiError Refused(std::string m) { return FailedPrecondition("The run does not verify: " + std::move(m)); }

// Accepts integerValue as decimal text or as a JSON number. A missing field, another type or text
// out of range gives the fallback, which each caller picks to mean "no score".
std::int64_t IntegerField(const Json& fields, const char* name, std::int64_t fallback) {
    auto it = fields.find(name);
    if (it == fields.end() || !it->is_object() || !it->contains("integerValue")) return fallback;
    const Json& v = (*it)["integerValue"];
    try {
        return v.is_string() ? std::stoll(v.get<std::string>()) : v.get<std::int64_t>();
    } catch (const std::exception&) {
        return fallback;
    }
}

}  // namespace

// Tries the call in a short-lived child, because a successful unshare here would cut the server
// itself off from its network. The static keeps the first answer for the life of the process, and
// its initialisation is thread-safe.
bool NetworkIsolationAvailable() {
    static const bool available = [] {
        pid_t pid = ::fork();
        if (pid < 0) return false;
        if (pid == 0) ::_exit(::unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0 ? 0 : 1);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    return available;
}

// Forks a child that sets up its restrictions and executes the program, while the parent collects
// a bounded amount of output until the child exits or the deadline passes. The process group is
// then killed and the child reaped, and only after that is the error pipe read, to tell a failed
// start from the program's own exit. `workDir` must already exist; the caller removes it.
LimitedRun RunLimited(const std::string& program, const std::vector<std::string>& args, std::string_view input,
                      const VerifierLimits& limits, const std::string& workDir) {
    LimitedRun run;
    const bool isolate = NetworkIsolationAvailable();
    // Everything the child needs is made before fork: after it, in a threaded process, the child may
    // not allocate.
    std::vector<std::string> argvText;
    argvText.push_back(program);
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Pointers are taken only once argvText is complete, since growing the vector would move the
    // strings. envText is handled the same way.
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A fresh environment: the server's own variables do not reach the program, and its home and
    // temporary folders point into the scratch folder.
    std::vector<std::string> envText = {"HOME=" + workDir, "TMPDIR=" + workDir, "XDG_DATA_HOME=" + workDir,
                                        "XDG_CONFIG_HOME=" + workDir, "LANG=C", "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    // RLIMIT_CPU counts whole seconds, so the limit is rounded up and is at least 1: 0.2 becomes 1
    // and 2.5 becomes 3.
    const rlim_t cpu = static_cast<rlim_t>(std::max(1.0, std::ceil(limits.cpuSeconds)));

    // The record as an anonymous file: the child reads it as its standard input, and it is never a
    // name in any folder.
    int inputFd = ::memfd_create("velquor-run", MFD_CLOEXEC);
    if (inputFd < 0) {
        run.error = std::string("cannot make the input file: ") + std::strerror(errno);
        return run;
    }
    // A write may take only part of the data, so this goes on until all is in. The offset is set
    // back to 0 afterwards because the child shares it and would otherwise start reading at the
    // end.
    for (std::size_t done = 0; done < input.size();) {
        ssize_t n = ::write(inputFd, input.data() + done, input.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            run.error = std::string("cannot write the input file: ") + std::strerror(errno);
            ::close(inputFd);
            return run;
        }
        done += static_cast<std::size_t>(n);
    }
    ::lseek(inputFd, 0, SEEK_SET);
    // `out` carries the program's output, `err` only a ChildFailure. Close-on-exec makes a
    // successful execve close the child's end of `err`, so the parent then reads end of file
    // instead of a report.
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        run.error = std::string("cannot make a pipe: ") + std::strerror(errno);
        ::close(inputFd);
        return run;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        run.error = std::string("cannot make a pipe: ") + std::strerror(errno);
        ::close(inputFd);
        ::close(out[0]);
        ::close(out[1]);
        return run;
    }
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // Taken before fork, so the child can tell whether its parent is still the same process.
    const pid_t parent = ::getpid();
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        // Killed when the thread that started it ends: a server worker, which waits for it (and a
        // server that dies takes its workers with it).
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);  // the server went away before the line above
        // No signal stays blocked or ignored from the server (it blocks SIGTERM in every thread).
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        // execve resets handlers but leaves ignored signals ignored, hence the explicit defaults.
        // The calls for SIGKILL and SIGSTOP fail, which does not matter.
        for (int s = 1; s < NSIG; ++s) ::sigaction(s, &dfl, nullptr);
        // The new user namespace is what lets an unprivileged process make a network namespace,
        // which starts with no usable interface. Where that is not possible the program runs
        // without it, and networkIsolated tells the caller.
        if (isolate && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) ChildFail(err[1], kStageNamespace);
        // Moved clear of 0..3 first, so that no dup2 below is a no-op that keeps close-on-exec.
        const int in = ::fcntl(inputFd, F_DUPFD, 10), o = ::fcntl(out[1], F_DUPFD, 10);
        // If /dev/null could not be opened, standard error joins the output pipe.
        const int e = ::fcntl(err[1], F_DUPFD_CLOEXEC, 10), nul = devNull >= 0 ? ::fcntl(devNull, F_DUPFD, 10) : o;
        // Leaves without a report, so the parent sees an ordinary exit with status 127.
        if (e < 0) ::_exit(127);
        if (in < 0 || o < 0 || nul < 0 || ::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(nul, 2) < 0 || ::dup2(e, 3) < 0)
            ChildFail(e, kStageFiles);
        ::fcntl(3, F_SETFD, FD_CLOEXEC);
        // Nothing else of the server's (its sockets, its database) reaches the verifier.
        ::syscall(SYS_close_range, 4u, ~0u, 0u);
        // From here on the error pipe is descriptor 3, the only one left besides the standard
        // three.
        if (::chdir(workDir.c_str()) != 0) ChildFail(3, kStageFolder);
        const rlim_t mem = static_cast<rlim_t>(limits.memoryBytes);
        // The hard CPU limit lies one second above the soft one: with 3 s, SIGXCPU comes at 3 and
        // SIGKILL at 4. A memoryBytes of 0 leaves the address space unlimited.
        if (!SetLimit(RLIMIT_CPU, cpu, cpu + 1) || !SetLimit(RLIMIT_CORE, 0, 0) ||
            !SetLimit(RLIMIT_FSIZE, static_cast<rlim_t>(limits.fileBytes), static_cast<rlim_t>(limits.fileBytes)) ||
            !SetLimit(RLIMIT_NOFILE, 256, 256) || (mem && !SetLimit(RLIMIT_AS, mem, mem)))
            ChildFail(3, kStageLimits);
        ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
        ::execve(argv[0], argv.data(), envp.data());
        // Reached only when execve failed, since on success it does not return.
        ChildFail(3, kStageExec);
    }
    ::close(inputFd);
    ::close(out[1]);
    ::close(err[1]);
    // The write ends closed above matter most: held open here, they would keep the output from
    // ever ending and make the later read of the error pipe block.
    if (devNull >= 0) ::close(devNull);
    if (pid < 0) {
        run.error = std::string("cannot start a process: ") + std::strerror(errno);
        ::close(out[0]);
        ::close(err[0]);
        return run;
    }
    run.networkIsolated = isolate;

    // Read its output until it ends or its time is up; its exit is seen through a pidfd.
    const int pidFd = PidfdOpen(pid);
    // Counted from before the fork, so the child's setup uses up part of the allowed time.
    const auto deadline = started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        std::chrono::duration<double>(limits.wallSeconds));
    bool outOpen = true, exited = false, timedOut = false;
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    char buf[16384];
    // Waits for both the exit and the end of the output, since either can come first and the last
    // output may still be in the pipe.
    while (!exited || outOpen) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            // If the child has already exited, only the pipe is still held open, and that is not a
            // timeout.
            timedOut = !exited;
            break;
        }
        // Waits at most a second at a time. The extra millisecond makes up for truncation: with
        // 0.4 ms left the count is 0, and poll would return at once again and again.
        const int waitMs = static_cast<int>(
            std::min<std::int64_t>(1000, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1));
        pollfd fds[2];
        int n = 0;
        // The array is packed: the pipe comes first while it is open, and pidIndex is the pidfd's
        // slot, 0 or 1.
        if (outOpen) fds[n++] = {out[0], POLLIN, 0};
        const int pidIndex = n;
        if (!exited && pidFd >= 0) fds[n++] = {pidFd, POLLIN, 0};
        if (n == 0) break;
        int rc = ::poll(fds, static_cast<nfds_t>(n), waitMs);
        // After an interrupted poll the revents are still the zeros set above, so the turn falls
        // through and the loop tries again.
        if (rc < 0 && errno != EINTR) break;
        if (outOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t got = ::read(out[0], buf, sizeof buf);
            if (got > 0) {
                // Keeps only what fits: with a maximum of 100 and 90 stored, 10 of 30 new bytes
                // are kept. The rest is read and dropped so that the program does not block on a
                // full pipe. The inner min keeps the unsigned subtraction from wrapping.
                std::size_t keep = std::min<std::size_t>(static_cast<std::size_t>(got),
                                                         limits.maxOutputBytes - std::min(limits.maxOutputBytes, run.output.size()));
                run.output.append(buf, keep);
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                outOpen = false;
            }
        }
        if (pidFd < 0) {
            // No pidfd (an old kernel): its exit shows as the end of its output, or by asking.
            siginfo_t info{};
            // WNOWAIT leaves the child unreaped, so wait4 below can still collect its status and
            // usage. si_pid stays 0 while it is running.
            if (!outOpen || (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                             info.si_pid == pid))
                exited = true;
            if (!exited && !outOpen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else if (!exited && pidIndex < n && (fds[pidIndex].revents & POLLIN)) {
            exited = true;
        }
        // Once it has exited, whatever it left in the pipe is read; a pipe still held open by
        // something it started does not keep us waiting past the deadline.
    }
    // The whole group goes: the verifier itself when its time is up, anything it left behind in
    // every case. Until it is reaped below, its pid (and so its group id) cannot be reused.
    ::kill(-pid, SIGKILL);
    // The group exists only once the child has run setpgid, so on a timeout the child is also
    // killed by its own pid.
    if (timedOut) ::kill(pid, SIGKILL);
    int status = 0;
    rusage usage{};
    // wait4 returns the CPU usage together with the status, and an interrupted wait is repeated so
    // that no zombie is left.
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (pidFd >= 0) ::close(pidFd);
    ::close(out[0]);
    run.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);

    ChildFailure failure;
    // A full ChildFailure means the program was never executed. This is checked before the status,
    // because the child's exit code 127 would otherwise pass for the program's own.
    ssize_t got = ::read(err[0], &failure, sizeof failure);
    ::close(err[0]);
    if (got == static_cast<ssize_t>(sizeof failure)) {
        run.end = LimitedRun::End::StartFailed;
        run.error = fmt::format("{}: {} while {}", program, std::strerror(failure.error), StageText(failure.stage));
        return run;
    }
    // Comes before the status checks, since the SIGKILL sent above would otherwise be reported as
    // a signal or a CPU limit.
    if (timedOut) {
        run.end = LimitedRun::End::WallLimit;
        run.code = SIGKILL;
    } else if (WIFEXITED(status)) {
        run.end = LimitedRun::End::Exited;
        run.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.code = WTERMSIG(status);
        // SIGXCPU at the soft limit, SIGKILL at the hard one a second later.
        const bool cpuOut = run.code == SIGXCPU || (run.code == SIGKILL && run.cpuSeconds >= static_cast<double>(cpu) - 0.05);
        // A SIGKILL counts as the CPU limit only if the time was nearly used up: with 3 s, from
        // 2.95 s on. After 0.4 s it came from elsewhere and is reported as a signal.
        run.end = cpuOut ? LimitedRun::End::CpuLimit : LimitedRun::End::Signalled;
    }
    return run;
}

// Reads only the last non-empty line, so the program may print other text before it. nullopt means
// there was no usable verdict, which differs from a verdict that refuses the run.
std::optional<RunVerdict> ParseVerdict(std::string_view output) {
    // The last line that is not empty.
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.remove_suffix(1);
    auto nl = output.rfind('\n');
    std::string_view line = nl == std::string_view::npos ? output : output.substr(nl + 1);
    // Parsing without exceptions turns bad or empty text into a discarded value, which fails the
    // is_object test.
    Json j = Json::parse(line, nullptr, false);
    if (!j.is_object() || !j.contains("verified") || !j["verified"].is_boolean()) return std::nullopt;
    RunVerdict v;
    v.verified = j["verified"].get<bool>();
    if (!v.verified) {
        v.reason = j.contains("reason") && j["reason"].is_string() ? j["reason"].get<std::string>()
                                                                   : std::string("the verifier gave no reason");
        return v;
    }
    // An accepted run must bring all four results with the right types. Score and collectibles
    // must be written as integers, so 12.0 is not accepted.
    if (!j.contains("score") || !j["score"].is_number_integer() || !j.contains("collectibles") ||
        !j["collectibles"].is_number_integer() || !j.contains("runTime") || !j["runTime"].is_number() ||
        !j.contains("stateHash") || !j["stateHash"].is_string())
        return std::nullopt;
    v.score = j["score"].get<std::int64_t>();
    v.collectibles = j["collectibles"].get<std::int64_t>();
    v.runTime = j["runTime"].get<double>();
    v.stateHash = j["stateHash"].get<std::string>();
    // Refusing negative scores lets VerifyUpload use -1 for "no best yet".
    if (v.score < 0 || v.collectibles < 0 || !std::isfinite(v.runTime) || v.stateHash.size() > 64) return std::nullopt;
    return v;
}

// ------------------------------------------------------------------ RunVerification

RunVerification::RunVerification(Store& store, RunVerificationOptions options, std::shared_ptr<spdlog::logger> logger)
    : store_(store), options_(std::move(options)), log_(std::move(logger)) {
    // Defaults to half the hardware threads: 8 gives 4. One thread, or an unknown count reported
    // as 0, gives 1.
    if (options_.concurrency <= 0)
        options_.concurrency = std::max(1, static_cast<int>(std::thread::hardware_concurrency()) / 2);
}

// Returns running, waiting and the limit, in that order, read under one lock so that the first two
// belong together.
std::array<int, 3> RunVerification::QueueState() {
    std::lock_guard lock(mutex_);
    return {running_, waiting_, options_.concurrency};
}

bool RunVerification::IsRunUpload(const std::vector<std::string>& d) { return d.size() == 2 && d[0] == kRuns; }

// Covers these collections at any depth, including the collection path itself.
bool RunVerification::IsServerOwned(const std::vector<std::string>& d) {
    return !d.empty() && (d[0] == kVerifiedRuns || d[0] == kVerifiedBest);
}

// The device id is the last segment, second in leaderboardData and fourth under a weekly or daily
// board's collectibles. CheckBoardWrite lets paths that give nullopt pass.
std::optional<std::string> RunVerification::BoardEntryOwner(const std::vector<std::string>& d) {
    if (d.size() == 2 && d[0] == "leaderboardData") return d[1];
    if (d.size() == 4 && (d[0] == "weeklyLeaderboard" || d[0] == "dailyLeaderboard") && d[2] == "collectibles")
        return d[3];
    return std::nullopt;
}

// Returns true once a new result is stored and false when this record was verified before;
// anything else is thrown as an error. It blocks while waiting for a turn and while the verifier
// runs, so it belongs on a thread that may wait.
bool RunVerification::VerifyUpload(const ResourcePath& path, const Json& fields) {
    const std::string& runId = path.Id();
    const auto sep = runId.find('_');
    // The first underscore ends the device id: "dev7_12" belongs to dev7, and "a_b_3" to a. Both
    // sides must be non-empty.
    if (sep == std::string::npos || sep == 0 || sep + 1 == runId.size())
        throw InvalidArgument(fmt::format("A run is uploaded to runs/{{deviceId}}_{{n}}; \"{}\" is not of that form.",
                                          Utf8Prefix(runId, 100)));
    const std::string device = runId.substr(0, sep);
    auto it = fields.find("record");
    if (fields.size() != 1 || it == fields.end() || !it->is_object() || !it->contains("bytesValue"))
        throw InvalidArgument("A run upload holds one field, \"record\": a bytesValue with the run's record file.");
    std::string record;
    if (!DecodeBase64((*it)["bytesValue"].get<std::string>(), record) || record.empty())
        throw InvalidArgument("The run's \"record\" is empty.");
    const std::string sha = Sha256Hex(record);

    // The same record verified before (the game uploads its best run at every start): its result
    // stands, and it is not simulated again.
    if (auto done = store_.Get(path.database, kVerifiedRuns, runId); done && done->exists) {
        Json f = Json::parse(done->fields, nullptr, false);
        // The hash is compared as well as the run id, so a different record under a used id is
        // verified anew. A stored document that cannot be parsed counts as no match.
        if (f.is_object() && f.contains("recordSha256") && f["recordSha256"].value("stringValue", "") == sha) return false;
    }

    // A turn: at most `concurrency` verifiers run at once, a few more uploads wait for one.
    {
        std::unique_lock lock(mutex_);
        // An upload is turned away only when every slot is taken and the waiting line is full too.
        if (running_ >= options_.concurrency && waiting_ >= options_.maxWaiting)
            throw Unavailable("The run verifier is busy; retry the upload later.");
        ++waiting_;
        // The predicate is checked again after each wake-up, so a spurious one does not exceed the
        // limit. Both counts change under the same lock.
        turnCv_.wait(lock, [&] { return running_ < options_.concurrency; });
        --waiting_;
        ++running_;
    }
    // Gives the turn back on every way out, including the throws below. The mutex is released
    // before the notify so that the woken thread can take it at once, and one wake-up is enough
    // for one freed slot.
    struct Release {
        RunVerification& v;
        ~Release() {
            {
                std::lock_guard lock(v.mutex_);
                --v.running_;
            }
            v.turnCv_.notify_one();
        }
    } release{*this};

    namespace fs = std::filesystem;
    std::error_code ec;
    // mkdtemp replaces the X characters in place, so the string then holds the folder's real name.
    std::string scratch = (fs::temp_directory_path(ec) / "velquor-verify-XXXXXX").string();
    if (ec || !::mkdtemp(scratch.data())) throw Unavailable("The run verifier has no scratch folder; retry later.");
    // Declared after `release`, so the folder is gone before the next verifier gets its turn.
    // Errors are swallowed because a destructor must not throw.
    struct RemoveScratch {
        std::string dir;
        ~RemoveScratch() {
            std::error_code e;
            fs::remove_all(dir, e);
        }
    } removeScratch{scratch};

    const auto t0 = std::chrono::steady_clock::now();
    LimitedRun run = RunLimited(options_.verifierPath, {"--verify-run", "-"}, record, options_.limits, scratch);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The log and the check list are both optional. A failed start is not recorded through here,
    // since it says nothing about the run.
    auto logResult = [&](const std::string& what, bool accepted = false) {
        if (log_) log_->info("run {}: {} ({:.2f} s CPU, {:.2f} s)", runId, what, run.cpuSeconds, wall);
        if (checks_) checks_->Add({0, kRuns, runId, device, accepted, what, wall, run.cpuSeconds});
    };
    switch (run.end) {
        case LimitedRun::End::StartFailed:
            if (log_) log_->error("the run verifier could not start: {}", run.error);
            throw Unavailable("The run verifier could not run; the upload was not verified.");
        case LimitedRun::End::CpuLimit:
            logResult("cut off at its CPU limit");
            throw Refused(fmt::format("its verification used more than its {} s of CPU time.", options_.limits.cpuSeconds));
        case LimitedRun::End::WallLimit:
            logResult("cut off at its time limit");
            throw Refused(fmt::format("its verification did not end within {} s.", options_.limits.wallSeconds));
        case LimitedRun::End::Signalled:
            logResult(fmt::format("the verifier ended on signal {}", run.code));
            throw Refused(fmt::format("its verifier ended abnormally (signal {}).", run.code));
        case LimitedRun::End::Exited: break;
    }
    auto verdict = ParseVerdict(run.output);
    if (!verdict) {
        logResult(fmt::format("the verifier exited with status {} and no verdict", run.code));
        throw Refused(fmt::format("its verifier exited with status {} without a verdict.", run.code));
    }
    // Acceptance needs both a verified verdict and exit status 0.
    if (!verdict->verified || run.code != 0) {
        logResult("refused: " + verdict->reason);
        // Only the answer to the client is shortened; the log line above carries the whole reason.
        throw Refused(Utf8Prefix(verdict->reason, 500));
    }
    logResult(fmt::format("verified, score {}", verdict->score), true);

    // Taken once, so both documents written below carry the same verifiedAt.
    const std::int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    auto integer = [](std::int64_t v) { return Json{{"integerValue", std::to_string(v)}}; };
    auto text = [](const std::string& v) { return Json{{"stringValue", v}}; };
    WriteOp result;
    result.trusted = true;
    // Copies the upload's path to stay in the same database, then replaces its segments.
    result.path = path;
    result.path.segments = {kVerifiedRuns, runId};
    result.fields = Json{{"collectibles", integer(verdict->collectibles)},
                         {"device", text(device)},
                         {"recordSha256", text(sha)},
                         {"runTime", Json{{"doubleValue", verdict->runTime}}},
                         {"score", integer(verdict->score)},
                         {"stateHash", text(verdict->stateHash)},
                         {"verifiedAt", Json{{"timestampValue", FormatMicros(now)}}}};
    result.fieldsText = ToCompact(result.fields);
    if (auto e = store_.Write(std::move(result)).error) throw *e;

    // The device's best: a read, a comparison and a write that two uploads must not interleave.
    std::lock_guard lock(mutex_);
    // The lock above is declared after `release`, so it is let go before Release takes the same
    // mutex; the other way round, one thread would lock it twice. It is held across the store
    // calls, so turns and QueueState wait meanwhile. Starting from -1 lets a first score of 0 be
    // recorded.
    std::int64_t best = -1;
    if (auto b = store_.Get(path.database, kVerifiedBest, device); b && b->exists) {
        Json f = Json::parse(b->fields, nullptr, false);
        if (f.is_object()) best = IntegerField(f, "score", -1);
    }
    // Strictly greater: with a best of 500, another 500 leaves the earlier run in place and 501
    // replaces it.
    if (verdict->score > best) {
        WriteOp w;
        w.trusted = true;
        w.path = path;
        w.path.segments = {kVerifiedBest, device};
        w.fields = Json{{"collectibles", integer(verdict->collectibles)},
                        {"run", text(runId)},
                        {"runTime", Json{{"doubleValue", verdict->runTime}}},
                        {"score", integer(verdict->score)},
                        {"verifiedAt", Json{{"timestampValue", FormatMicros(now)}}}};
        w.fieldsText = ToCompact(w.fields);
        if (auto e = store_.Write(std::move(w)).error) throw *e;
    }
    return true;
}

// Throws a 403 error when the entry's score is above the device's stored best. Other paths, and
// writes without highScore, are not checked here.
void RunVerification::CheckBoardWrite(const ResourcePath& path, const Json& fields) {
    auto owner = BoardEntryOwner(path.segments);
    if (!owner || !fields.contains("highScore")) return;
    const std::int64_t score = IntegerField(fields, "highScore", 0);
    if (score <= 0) return;
    // A missing or unreadable best counts as 0, so any score that gets this far is refused.
    std::int64_t best = 0;
    if (auto b = store_.Get(path.database, kVerifiedBest, *owner); b && b->exists) {
        Json f = Json::parse(b->fields, nullptr, false);
        if (f.is_object()) best = IntegerField(f, "score", 0);
    }
    // An equal score passes: with a best of 500, 500 is accepted and 501 refused. The message
    // names the best only when there is one.
    if (score > best)
        throw ApiError(403, "PERMISSION_DENIED",
                       best > 0 ? fmt::format("The high score {} is above this device's best verified run ({}): upload "
                                              "the run that scored it to runs/{}_{{n}} first.",
                                              score, best, *owner)
                                : fmt::format("The high score {} is not backed by a verified run of this device: upload "
                                              "the run that scored it to runs/{}_{{n}} first.",
                                              score, *owner));
}

}  // namespace vq::docstore
