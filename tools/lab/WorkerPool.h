#pragma once
// Worker processes of the balance lab: each is the lab's own program started again with --worker,
// reading one run order per line on its standard input and answering one JSON line per run on its
// standard output. A pool keeps every worker busy with one order at a time, so a slow run never
// holds up the others, and replaces a worker that dies (its run is reported as failed).
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace lab {

struct Order {
    int index = 0;
    std::string line;  // what the worker reads (one line, no newline)
};

class WorkerPool {
public:
    // `argv` starts a worker (argv[0] the program); `jobs` workers at most.
    WorkerPool(std::vector<std::string> argv, int jobs);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs every order. `onHello` gets each worker's first line; `onResult` a run's answer;
    // `onFailure` a run whose worker died or answered nothing usable. Returns false (with `error`)
    // when no worker could be started at all.
    bool Run(const std::vector<Order>& orders, const std::function<void(const std::string&)>& onHello,
             const std::function<void(int index, const std::string& line)>& onResult,
             const std::function<void(int index, const std::string& why)>& onFailure, std::string* error);

private:
    struct Worker {
        pid_t pid = -1;
        int in = -1, out = -1;  // our ends: its standard input, its standard output
        std::string buffer;
        int busy = -1;  // the order index it works on
        bool greeted = false;
    };
    bool Start(Worker& w, std::string* error);
    void Stop(Worker& w);

    std::vector<std::string> argv_;
    int jobs_;
    std::vector<Worker> workers_;
};

// Cores this process may run on (its CPU affinity), at least 1.
int UsableCores();

}  // namespace lab
