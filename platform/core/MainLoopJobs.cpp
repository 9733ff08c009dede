/*
 * Keeps a mutex-guarded queue of closures that one thread may fill while another drains it.
 * Posting appends at the back, and the runner pops from the front until the queue is empty or its
 * time is spent.
 */
#include "platform/core/MainLoopJobs.h"

#include <chrono>
#include <deque>
#include <exception>
#include <mutex>

#include "platform/core/Log.h"

namespace vq {
namespace {

std::mutex gMutex;
std::deque<std::function<void()>> gJobs;

}  // namespace

void PostMainLoopJob(std::function<void()> job) {
    if (!job) return;
    std::lock_guard lock(gMutex);
    gJobs.push_back(std::move(job));
}

int RunMainLoopJobs(double budgetSeconds) {
    const auto start = std::chrono::steady_clock::now();
    for (bool first = true;; first = false) {
        std::function<void()> job;
        {
            std::lock_guard lock(gMutex);
            if (gJobs.empty()) return 0;
            const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
            // Time is checked only between jobs, so a long job can overrun: with a budget of 0.004
            // and jobs of 0.003 seconds, two run and about 0.006 passes.
            if (!first && spent.count() >= budgetSeconds) return static_cast<int>(gJobs.size());
            job = std::move(gJobs.front());
            gJobs.pop_front();
        }
        // Outside the lock: a job may post further jobs.
        try {
            job();
        } catch (const std::exception& e) {
            Log::Error(std::string("A main-loop job failed: ") + e.what());
        } catch (...) {
            Log::Error("A main-loop job failed");
        }
    }
}

int QueuedMainLoopJobs() {
    std::lock_guard lock(gMutex);
    return static_cast<int>(gJobs.size());
}

}  // namespace vq
