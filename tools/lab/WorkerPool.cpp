/*
 * Runs a list of text orders on a set of child processes, talking to each over a pair of pipes.
 * Run starts the children, hands each one order, then waits in a single poll loop on the calling
 * thread; each answer frees its worker for the next order, so results arrive in order of
 * completion. Start and Stop handle a single child and its pipe ends, and Run uses both again to
 * replace one that dies. A slot with pid and descriptors at -1 holds no process, and the code
 * skips it.
 */
#include "tools/lab/WorkerPool.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lab {

// Asks for the affinity mask first, since a process may be confined to fewer cores than are
// online. The online count is the fallback when that call fails.
int UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

// A job count below one becomes one. The signal setting holds for the whole process; with it, a
// write to a dead worker returns an error that WriteAll reports as false.
WorkerPool::WorkerPool(std::vector<std::string> argv, int jobs) : argv_(std::move(argv)), jobs_(jobs < 1 ? 1 : jobs) {
    // A worker that dies while we write to it must not take the pool with it.
    std::signal(SIGPIPE, SIG_IGN);
}

// Also ends the workers still running after Run returned early; a slot already stopped is left as
// it is.
WorkerPool::~WorkerPool() {
    for (Worker& w : workers_) Stop(w);
}

bool WorkerPool::Start(Worker& w, std::string* error) {
    int toChild[2], fromChild[2];
    // Close-on-exec keeps our pipe ends out of workers started later. If one inherited another's
    // input end, closing ours would no longer end that worker's input.
    if (::pipe2(toChild, O_CLOEXEC) != 0) {
        if (error) *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        if (error) *error = std::string("pipe: ") + std::strerror(errno);
        ::close(toChild[0]), ::close(toChild[1]);
        return false;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&fa, fromChild[1], 1);
    std::vector<char*> args;
    // These pointers lead into argv_, so its strings must stay unchanged until the spawn returns.
    // The program is not searched for in PATH.
    for (std::string& a : argv_) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    // The child's ends must be closed here too: while we held the write end of its output, its
    // death would never show as end of file.
    posix_spawn_file_actions_destroy(&fa);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // posix_spawn returns its error code, so the text comes from rc and not from errno.
    if (rc != 0) {
        if (error) *error = "cannot start " + argv_[0] + ": " + std::strerror(rc);
        ::close(toChild[1]), ::close(fromChild[0]);
        return false;
    }
    // Clears the buffer, the order and the greeting left by the slot's former process.
    w = Worker{};
    w.pid = pid;
    w.in = toChild[1];
    w.out = fromChild[0];
    return true;
}

// Waits up to 200 times 10 ms, about two seconds, before it kills. With pid already -1 it just
// closes the pipes.
void WorkerPool::Stop(Worker& w) {
    if (w.in >= 0) ::close(w.in);
    if (w.out >= 0) ::close(w.out);
    w.in = w.out = -1;
    if (w.pid > 0) {
        int status = 0;
        // Closing its input ends a worker's loop; one that hangs is ended.
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(w.pid, &status, WNOHANG) == w.pid) {
                w.pid = -1;
                return;
            }
            ::usleep(10000);
        }
        ::kill(w.pid, SIGKILL);
        ::waitpid(w.pid, &status, 0);
        w.pid = -1;
    }
}

namespace {
// Goes on after partial writes and interrupts. On false, part of the text may already have been
// sent.
bool WriteAll(int fd, const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
        ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}
}  // namespace

bool WorkerPool::Run(const std::vector<Order>& orders, const std::function<void(const std::string&)>& onHello,
                     const std::function<void(int, const std::string&)>& onResult,
                     const std::function<void(int, const std::string&)>& onFailure, std::string* error) {
    // The queue points into `orders`, which must therefore stay unchanged until Run returns.
    std::deque<const Order*> queue;
    for (const Order& o : orders) queue.push_back(&o);
    const int count = std::min<int>(jobs_, static_cast<int>(orders.size()));
    workers_.assign(static_cast<std::size_t>(count), Worker{});
    int started = 0;
    for (Worker& w : workers_) started += Start(w, error);
    // With no orders no worker is started either, and that counts as success.
    if (started == 0) return orders.empty();
    // Orders still without an outcome; each leaves the count once, just before its callback.
    std::size_t pending = orders.size();
    int restarts = 0;
    // Sends one order to an idle worker. It may go out before the greeting, and then waits in the
    // pipe.
    auto give = [&](Worker& w) {
        while (w.pid > 0 && w.busy < 0 && !queue.empty()) {
            const Order* o = queue.front();
            queue.pop_front();
            if (WriteAll(w.in, o->line + "\n")) {
                w.busy = o->index;
                return;
            }
            queue.push_front(o);  // the worker is gone; its death is handled below
            return;
        }
    };
    for (Worker& w : workers_) give(w);
    std::vector<pollfd> fds;
    while (pending > 0) {
        fds.clear();
        // One entry per slot keeps the indexes of both lists equal; poll ignores an entry whose
        // descriptor is -1.
        for (Worker& w : workers_) fds.push_back({w.out, POLLIN, 0});
        int n = ::poll(fds.data(), fds.size(), 1000);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (error) *error = std::string("poll: ") + std::strerror(errno);
            return false;
        }
        for (std::size_t i = 0; i < workers_.size(); ++i) {
            Worker& w = workers_[i];
            if (w.out < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[65536];
            ssize_t got = ::read(w.out, buf, sizeof buf);
            if (got < 0 && errno == EINTR) continue;
            if (got > 0) {
                w.buffer.append(buf, static_cast<std::size_t>(got));
                std::size_t nl;
                // A read can end mid-line or hold several lines, so the unfinished rest stays in
                // the buffer. A line that comes while no order is out is dropped.
                while ((nl = w.buffer.find('\n')) != std::string::npos) {
                    std::string line = w.buffer.substr(0, nl);
                    w.buffer.erase(0, nl + 1);
                    if (!w.greeted) {
                        w.greeted = true;
                        onHello(line);
                    } else if (w.busy >= 0) {
                        int index = w.busy;
                        w.busy = -1;
                        --pending;
                        onResult(index, line);
                    }
                }
                give(w);
                continue;
            }
            // The worker closed its output: it died (or could not set up). Its run has failed.
            int status = 0;
            ::waitpid(w.pid, &status, 0);
            // Marked as reaped so that Stop does not wait for this pid again.
            w.pid = -1;
            std::string why = WIFSIGNALED(status) ? "the worker was killed by signal " + std::to_string(WTERMSIG(status))
                                                  : "the worker ended with status " + std::to_string(WEXITSTATUS(status));
            int index = w.busy;
            const bool greeted = w.greeted;
            Stop(w);
            // A worker that dies before it greets cannot set up (bad assets, no scratch folder): every
            // worker after it would do the same.
            if (!greeted) {
                if (error) *error = "a worker could not start: " + why;
                return false;
            }
            // An order lost with its worker is reported, not tried again; an idle worker's death
            // costs none.
            if (index >= 0) {
                --pending;
                onFailure(index, why);
            }
            // The cap of 999 restarts for the whole call ends a cycle of workers that greet and
            // then die.
            if (!queue.empty() && ++restarts < 1000 && Start(w, error)) give(w);
        }
        // No worker left but runs queued: they cannot be run.
        bool anyAlive = false;
        for (Worker& w : workers_) anyAlive |= w.pid > 0;
        if (!anyAlive && pending > 0) {
            // Orders that were being worked on have been reported by now, so the queue holds all
            // that is pending.
            while (!queue.empty()) {
                onFailure(queue.front()->index, "no worker is left to run it");
                queue.pop_front();
                --pending;
            }
            return false;
        }
    }
    for (Worker& w : workers_) Stop(w);
    return true;
}

}  // namespace lab
