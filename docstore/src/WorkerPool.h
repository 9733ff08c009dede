#pragma once
// The HTTP server's task queue. cpp-httplib runs a whole connection (all of its keep-alive requests)
// as one task, so a fixed pool of N threads serves at most N open connections and the next one waits
// for an idle connection to time out. This pool starts a new thread whenever a task would otherwise
// wait, up to a maximum; threads are kept once started.
#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vq::docstore {

class WorkerPool : public httplib::TaskQueue {
public:
    WorkerPool(std::size_t initial, std::size_t maximum) : max_(std::max<std::size_t>(1, maximum)) {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < std::min(initial, max_); ++i) Spawn();
    }
    ~WorkerPool() override { shutdown(); }

    void enqueue(std::function<void()> fn) override {
        std::unique_lock lock(mutex_);
        jobs_.push_back(std::move(fn));
        // Every idle thread takes one task; tasks beyond them get a thread of their own.
        if (!stopping_ && jobs_.size() > idle_ && threads_.size() < max_) Spawn();
        lock.unlock();
        cv_.notify_one();
    }

    void shutdown() override {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            stopping_ = true;
        }
        cv_.notify_all();
        for (auto& t : threads_) t.join();  // no new threads once stopping_ is set
    }

    std::size_t Threads() {
        std::lock_guard lock(mutex_);
        return threads_.size();
    }

private:
    void Spawn() { threads_.emplace_back([this] { Work(); }); }  // mutex_ held

    void Work() {
        std::unique_lock lock(mutex_);
        while (true) {
            ++idle_;
            cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            --idle_;
            if (jobs_.empty()) return;  // stopping, and nothing is left to run
            auto fn = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            fn();
            lock.lock();
        }
    }

    const std::size_t max_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace vq::docstore
