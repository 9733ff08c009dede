#include "platform/services/Background.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/core/MainLoopJobs.h"

namespace vq {
namespace {

class Worker {
public:
    ~Worker() {
        {
            std::lock_guard lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
        if (t_.joinable()) t_.join();
    }
    void Post(std::function<void()> job) {
        {
            std::lock_guard lock(m_);
            jobs_.push_back(std::move(job));
            if (!t_.joinable()) t_ = std::thread([this] { Loop(); });
        }
        cv_.notify_one();
    }

private:
    void Loop() {
        std::unique_lock lock(m_);
        while (true) {
            cv_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool stop_ = false;
    std::thread t_;
};

Worker& TheWorker() {
    static Worker w;
    return w;
}

}  // namespace

void RunInBackground(std::function<void()> job) {
    if constexpr (!kThreadsAvailable) return PostMainLoopJob(std::move(job));
    TheWorker().Post(std::move(job));
}

}  // namespace vq
