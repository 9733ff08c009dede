#include "platform/render/TextureJobs.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/Log.h"
#include "platform/core/MainLoopJobs.h"
#include "platform/core/Screen.h"

namespace vq {
namespace {

// Draws one picture; a drawing that throws leaves it as far as it got (its reader is not failed for it).
void Paint(Texture2D& texture, const std::function<void(Texture2D&)>& draw) {
    try {
        draw(texture);
    } catch (...) {
        Log::Error("The texture \"" + texture.name + "\" could not be drawn");
    }
}

struct Job {
    TexturePtr texture;  // kept alive by the job while it is drawn
    std::function<void(Texture2D&)> draw;
    std::promise<void> done;
};

class Workers {
public:
    std::shared_future<void> Add(TexturePtr texture, std::function<void(Texture2D&)> draw) {
        Job job{std::move(texture), std::move(draw), {}};
        std::shared_future<void> done = job.done.get_future().share();
        {
            std::unique_lock lock(mutex_);
            queue_.push_back(std::move(job));
            ++unfinished_;
            // Without threads the picture is drawn now, on the caller's thread.
            if constexpr (!kThreadsAvailable) return RunOneNow(lock), done;
            const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
            const std::size_t wanted = std::clamp<std::size_t>(cores > 1 ? cores - 1 : 1, 1, 4);
            if (threads_ < std::min(wanted, queue_.size() + busy_))
                std::thread([this] { Run(); }).detach(), ++threads_;
        }
        wake_.notify_one();
        return done;
    }

    void WaitAll() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return unfinished_ == 0; });
    }

private:
    void RunOneNow(std::unique_lock<std::mutex>& lock) {
        Job job = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        Draw(job);
        lock.lock();
        --unfinished_;
    }
    static void Draw(Job& job) {
        Paint(*job.texture, job.draw);
        job.done.set_value();
        job.texture.reset();
    }

    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !queue_.empty(); });
            Job job = std::move(queue_.front());
            queue_.pop_front();
            ++busy_;
            lock.unlock();
            Draw(job);
            lock.lock();
            --busy_;
            if (--unfinished_ == 0) idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<Job> queue_;
    std::size_t threads_ = 0, busy_ = 0, unfinished_ = 0;
};

// Never destroyed, its threads detached: a process that exits does not wait for pictures, and a
// job still drawing touches only its own texture and this object, which outlive it.
Workers& TheWorkers() {
    static Workers* workers = new Workers;
    return *workers;
}

}  // namespace

TexturePtr DrawTextureInBackground(std::string name, int width, int height, std::function<void(Texture2D&)> draw) {
    auto texture = std::make_shared<Texture2D>(std::move(name), std::max(width, 0), std::max(height, 0));
    if (!draw) return texture;
    if (!Screen::drawn) {
        // Where no frame is shown the picture is most likely never read: it is drawn by its first
        // reader, on that thread, when it waits for the pixels. (The future lives in the texture,
        // so the texture outlives it and is held by a plain pointer, not in a cycle.)
        Texture2D* raw = texture.get();
        texture->SetPending(std::async(std::launch::deferred, [raw, draw = std::move(draw)] { Paint(*raw, draw); }).share());
        return texture;
    }
    texture->SetPending(TheWorkers().Add(texture, std::move(draw)));
    return texture;
}

void WaitForTextureJobs() { TheWorkers().WaitAll(); }

}  // namespace vq
