#include "docstore/Sandbox.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/landlock.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

namespace vq::docstore {
namespace {

// What a child that could not get as far as execve reports through its error pipe.
struct ChildFailure {
    int stage = 0;
    int error = 0;
};
enum Stage { kStageNamespace = 1, kStageFiles, kStageLimits, kStageFolder, kStageExec, kStageFork, kStageLandlock, kStageUser };
constexpr uid_t kNobody = 65534;

const char* StageText(int stage) {
    switch (stage) {
        case kStageNamespace: return "making its user, network and PID namespace";
        case kStageFiles: return "setting up its standard input and output";
        case kStageLimits: return "setting its resource limits";
        case kStageFolder: return "entering its scratch folder";
        case kStageFork: return "starting it inside its namespace";
        case kStageLandlock: return "confining its file access (Landlock)";
        case kStageUser: return "becoming the user nobody";
        default: return "starting the program";
    }
}

// In the children, between fork and execve: only async-signal-safe calls.
[[noreturn]] void ChildFail(int pipeFd, int stage) {
    ChildFailure f{stage, errno};
    [[maybe_unused]] ssize_t n = ::write(pipeFd, &f, sizeof f);
    ::_exit(127);
}

bool SetLimit(int resource, rlim_t soft, rlim_t hard) {
    rlimit l{soft, hard};
    return ::setrlimit(resource, &l) == 0;
}

int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// Landlock rights by ABI version (the system header may predate the kernel).
constexpr std::uint64_t kFsTruncate = 1ULL << 14;  // ABI 3
constexpr std::uint64_t kFsIoctlDev = 1ULL << 15;  // ABI 5
std::uint64_t HandledRights(int abi) {
    std::uint64_t r = (1ULL << 13) - 1;  // ABI 1: execute ... make_sym
    if (abi >= 2) r |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3) r |= kFsTruncate;
    if (abi >= 5) r |= kFsIoctlDev;
    return r;
}
constexpr std::uint64_t kReadRights =
    LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
constexpr std::uint64_t kFileRights = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_READ_FILE |
                                      LANDLOCK_ACCESS_FS_WRITE_FILE | kFsTruncate | kFsIoctlDev;

struct LandlockRule {
    std::string path;
    std::uint64_t rights;
};

// The Landlock rule set of the child: built here, before fork, as paths and rights; the child opens
// each path and adds it (async-signal-safe system calls only).
std::vector<LandlockRule> LandlockRules(const std::string& program, const SandboxLimits& limits,
                                        const std::string& workDir, int abi) {
    const std::uint64_t handled = HandledRights(abi);
    std::vector<LandlockRule> rules;
    for (const char* system : {"/usr", "/lib", "/lib64", "/lib32", "/bin", "/sbin", "/etc", "/opt"})
        rules.push_back({system, kReadRights});
    // Devices it may need as files: nothing else of /dev.
    rules.push_back({"/dev/null", (LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_WRITE_FILE) & handled});
    rules.push_back({"/dev/urandom", LANDLOCK_ACCESS_FS_READ_FILE});
    rules.push_back({"/dev/random", LANDLOCK_ACCESS_FS_READ_FILE});
    rules.push_back({"/dev/zero", LANDLOCK_ACCESS_FS_READ_FILE});
    // Its own process folder (opened by the program itself, so /proc/self is its own pid): runtimes
    // read their maps and threads there (the sanitizers' leak check does). Links out of it, such as
    // its root, resolve to paths outside and stay refused.
    rules.push_back({"/proc/self", LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR});
    rules.push_back({std::filesystem::path(program).parent_path().string(), kReadRights});
    for (const auto& p : limits.readablePaths) rules.push_back({p, kReadRights});
    rules.push_back({workDir, handled});
    return rules;
}

}  // namespace

int LandlockAbi() {
    static const int abi = [] {
        long v = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
        return v > 0 ? static_cast<int>(v) : 0;
    }();
    return abi;
}

bool NetworkIsolationAvailable() {
    static const bool available = [] {
        pid_t pid = ::fork();
        if (pid < 0) return false;
        if (pid == 0) ::_exit(::unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWPID) == 0 ? 0 : 1);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    return available;
}

std::string SandboxReport() {
    const int abi = LandlockAbi();
    return fmt::format("network {}; files {}; processes {}",
                       NetworkIsolationAvailable() ? "cut off (a network namespace of its own)"
                                                   : "NOT cut off (no unprivileged user namespaces here)",
                       abi > 0 ? fmt::format("confined by Landlock (ABI {})", abi)
                               : std::string("NOT confined (no Landlock in this kernel)"),
                       NetworkIsolationAvailable()
                           ? "in a PID namespace of their own (all killed with it)"
                           : "in a process group (a process that leaves it survives the kill)");
}

LimitedRun RunLimited(const std::string& program, const std::vector<std::string>& args, std::string_view input,
                      const SandboxLimits& limits, const std::string& workDir, const std::atomic<bool>* cancel) {
    LimitedRun run;
    const bool isolate = NetworkIsolationAvailable();
    const int abi = LandlockAbi();
    // Everything the children need is made before fork: after it, in a threaded process, they may
    // not allocate.
    std::vector<std::string> argvText;
    argvText.push_back(program);
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText = {"HOME=" + workDir, "TMPDIR=" + workDir, "XDG_DATA_HOME=" + workDir,
                                        "XDG_CONFIG_HOME=" + workDir, "LANG=C", "PATH=/usr/bin:/bin"};
#if defined(__SANITIZE_ADDRESS__)
    // A sanitizer build's leak check reads /proc/<pid>/task by its own pid, which inside a PID
    // namespace is not its pid in the host's /proc: it would fail every program that ran.
    envText.push_back("ASAN_OPTIONS=detect_leaks=0");
#endif
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    const rlim_t cpu = static_cast<rlim_t>(std::max(1.0, std::ceil(limits.cpuSeconds)));
    const std::vector<LandlockRule> landlock = abi > 0 ? LandlockRules(program, limits, workDir, abi)
                                                       : std::vector<LandlockRule>{};
    landlock_ruleset_attr rulesetAttr{};
    rulesetAttr.handled_access_fs = HandledRights(abi);

    // The input as an anonymous file: the child reads it as its standard input, and it is never a
    // name in any folder.
    const bool asRoot = ::geteuid() == 0;
    // Its scratch folder is its own, whoever it runs as.
    if (asRoot && ::chown(workDir.c_str(), kNobody, kNobody) != 0) {
        run.error = std::string("cannot hand the scratch folder to nobody: ") + std::strerror(errno);
        return run;
    }
    int inputFd = ::memfd_create("sandbox-input", MFD_CLOEXEC);
    if (inputFd < 0) {
        run.error = std::string("cannot make the input file: ") + std::strerror(errno);
        return run;
    }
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
    int out[2], err[2], alive[2], statusPipe[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        run.error = std::string("cannot make a pipe: ") + std::strerror(errno);
        ::close(inputFd);
        return run;
    }
    if (::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(alive, O_CLOEXEC) != 0 || ::pipe2(statusPipe, O_CLOEXEC) != 0) {
        run.error = std::string("cannot make a pipe: ") + std::strerror(errno);
        ::close(inputFd);
        ::close(out[0]);
        ::close(out[1]);
        return run;
    }
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t parent = ::getpid();
    const auto started = std::chrono::steady_clock::now();
    // Two processes: the keeper (forked here) makes the namespaces and waits; the program (its child)
    // is the first process of the new PID namespace, so that when it ends or the keeper is killed
    // every process left in the namespace is killed by the kernel.
    // The program's own set-up, between its fork and execve (async-signal-safe calls only).
    auto runProgram = [&]() {
            // Moved clear of 0..3 first, so that no dup2 below is a no-op that keeps close-on-exec.
        const int in = ::fcntl(inputFd, F_DUPFD, 10), o = ::fcntl(out[1], F_DUPFD, 10);
        const int e = ::fcntl(err[1], F_DUPFD_CLOEXEC, 10), nul = devNull >= 0 ? ::fcntl(devNull, F_DUPFD, 10) : o;
        if (e < 0) ::_exit(127);
        if (in < 0 || o < 0 || nul < 0 || ::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(nul, 2) < 0 ||
            ::dup2(e, 3) < 0)
            ChildFail(e, kStageFiles);
        ::fcntl(3, F_SETFD, FD_CLOEXEC);
        if (::chdir(workDir.c_str()) != 0) ChildFail(3, kStageFolder);
        // Landlock: the rule set is made and filled with descriptors above 3, then closed.
        if (!landlock.empty()) {
            const int rs = static_cast<int>(::syscall(SYS_landlock_create_ruleset, &rulesetAttr, sizeof rulesetAttr, 0));
            if (rs < 0) ChildFail(3, kStageLandlock);
            for (const LandlockRule& rule : landlock) {
                const int fd = ::open(rule.path.c_str(), O_PATH | O_CLOEXEC);
                if (fd < 0) continue;  // absent here (/lib32, /opt ...)
                struct stat st {};
                const bool dir = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
                landlock_path_beneath_attr beneath{};
                beneath.allowed_access = (dir ? rule.rights : rule.rights & kFileRights) & rulesetAttr.handled_access_fs;
                beneath.parent_fd = fd;
                const long rc = ::syscall(SYS_landlock_add_rule, rs, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0);
                ::close(fd);
                if (rc != 0) ChildFail(3, kStageLandlock);
            }
            if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::syscall(SYS_landlock_restrict_self, rs, 0) != 0)
                ChildFail(3, kStageLandlock);
            ::close(rs);
        }
        // Nothing else of the server's (its sockets, its database) reaches the program.
        ::syscall(SYS_close_range, 4u, ~0u, 0u);
        const rlim_t mem = static_cast<rlim_t>(limits.memoryBytes);
        const rlim_t procs = static_cast<rlim_t>(std::max(1, limits.processes));
        if (!SetLimit(RLIMIT_CPU, cpu, cpu + 1) || !SetLimit(RLIMIT_CORE, 0, 0) ||
            !SetLimit(RLIMIT_FSIZE, static_cast<rlim_t>(limits.fileBytes), static_cast<rlim_t>(limits.fileBytes)) ||
            !SetLimit(RLIMIT_NOFILE, 256, 256) || (mem && !SetLimit(RLIMIT_AS, mem, mem)) ||
            (isolate && !SetLimit(RLIMIT_NPROC, procs, procs)))
            ChildFail(3, kStageLimits);
        ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
        ::execve(argv[0], argv.data(), envp.data());
        ChildFail(3, kStageExec);
    };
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
        for (int s = 1; s < NSIG; ++s) ::sigaction(s, &dfl, nullptr);
        ::close(alive[0]);
        // A server running as root hands the program to "nobody": root is exempt from the process
        // limit (RLIMIT_NPROC) and from every file permission.
        if (asRoot && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ChildFail(err[1], kStageUser);
        if (isolate && ::unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWPID) != 0) ChildFail(err[1], kStageNamespace);
        const pid_t keeper = ::getpid();
        const pid_t child = ::fork();
        if (child < 0) ChildFail(err[1], kStageFork);
        if (child == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The keeper may have been killed before the line above: then its end of `alive` is
            // closed (the server's was closed after fork), and this process must not run on.
            ::close(alive[1]);
            if (!isolate && ::getppid() != keeper) ::_exit(127);
            {
                pollfd p{alive[0], POLLIN, 0};
                if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR))) ::_exit(127);
            }
            // The namespace's first process stays a small init that waits for the program: the
            // kernel drops signals an init sends itself (abort, the CPU limit's SIGXCPU), so the
            // program must not be it. The program's end goes to the server through `statusPipe`.
            if (isolate) {
                const pid_t prog = ::fork();
                if (prog < 0) ChildFail(err[1], kStageFork);
                if (prog == 0) runProgram();
                int st = 0;
                while (::waitpid(prog, &st, 0) < 0 && errno == EINTR) {
                }
                [[maybe_unused]] ssize_t n = ::write(statusPipe[1], &st, sizeof st);
                ::_exit(0);
            }
            runProgram();
        }
        // The keeper: holds nothing of the program's but `alive`, waits for it and ends as it did.
        ::close(err[1]);
        ::close(out[1]);
        ::close(inputFd);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (!isolate) {
            [[maybe_unused]] ssize_t n = ::write(statusPipe[1], &status, sizeof status);
        }
        ::_exit(0);
    }
    ::close(inputFd);
    ::close(out[1]);
    ::close(err[1]);
    ::close(alive[0]);
    ::close(alive[1]);
    ::close(statusPipe[1]);
    if (devNull >= 0) ::close(devNull);
    if (pid < 0) {
        run.error = std::string("cannot start a process: ") + std::strerror(errno);
        ::close(out[0]);
        ::close(err[0]);
        return run;
    }
    run.networkIsolated = isolate;
    run.filesIsolated = !landlock.empty();

    // Read its output until it ends, its time is up or it is cancelled; its exit is seen through a pidfd.
    const int pidFd = PidfdOpen(pid);
    const auto deadline = started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        std::chrono::duration<double>(limits.wallSeconds));
    bool outOpen = true, exited = false, timedOut = false, cancelled = false;
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    char buf[16384];
    while (!exited || outOpen) {
        const auto now = std::chrono::steady_clock::now();
        if (cancel && cancel->load()) {
            cancelled = !exited;
            break;
        }
        if (now >= deadline) {
            timedOut = !exited;
            break;
        }
        // Short polls, so that a cancellation is seen within 50 ms.
        const int waitMs = static_cast<int>(std::min<std::int64_t>(
            cancel ? 50 : 1000, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1));
        pollfd fds[2];
        int n = 0;
        if (outOpen) fds[n++] = {out[0], POLLIN, 0};
        const int pidIndex = n;
        if (!exited && pidFd >= 0) fds[n++] = {pidFd, POLLIN, 0};
        if (n == 0) break;
        int rc = ::poll(fds, static_cast<nfds_t>(n), waitMs);
        if (rc < 0 && errno != EINTR) break;
        if (outOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t got = ::read(out[0], buf, sizeof buf);
            if (got > 0) {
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
    // The keeper's group goes (and with the keeper, through its death signal, the program and the
    // PID namespace with everything in it). Until it is reaped below, its pid (and so its group id)
    // cannot be reused.
    ::kill(-pid, SIGKILL);
    if (timedOut || cancelled) ::kill(pid, SIGKILL);
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (pidFd >= 0) ::close(pidFd);
    ::close(out[0]);
    run.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);

    // The program's own end, as its waiter saw it (nothing when the keeper was killed first).
    int programStatus = 0;
    const bool programEnded = ::read(statusPipe[0], &programStatus, sizeof programStatus) == sizeof programStatus;
    ::close(statusPipe[0]);
    if (programEnded) status = programStatus;
    ChildFailure failure;
    ssize_t got = ::read(err[0], &failure, sizeof failure);
    ::close(err[0]);
    if (got == static_cast<ssize_t>(sizeof failure)) {
        run.end = LimitedRun::End::StartFailed;
        run.error = fmt::format("{}: {} while {}", program, std::strerror(failure.error), StageText(failure.stage));
        return run;
    }
    if (cancelled) {
        run.end = LimitedRun::End::Cancelled;
        run.code = SIGKILL;
    } else if (timedOut) {
        run.end = LimitedRun::End::WallLimit;
        run.code = SIGKILL;
    } else if (WIFEXITED(status)) {
        run.end = LimitedRun::End::Exited;
        run.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.code = WTERMSIG(status);
        // SIGXCPU at the soft limit, SIGKILL at the hard one a second later.
        const bool cpuOut = run.code == SIGXCPU || (run.code == SIGKILL && run.cpuSeconds >= static_cast<double>(cpu) - 0.05);
        run.end = cpuOut ? LimitedRun::End::CpuLimit : LimitedRun::End::Signalled;
    }
    return run;
}

}  // namespace vq::docstore
