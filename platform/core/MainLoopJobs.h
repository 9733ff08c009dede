#pragma once
// Work that runs on a worker thread where the platform has threads and on the main loop where it
// has none (the browser build runs on one thread; docs/web.md says why).
//
//   if constexpr (!kThreadsAvailable) { PostMainLoopJob(std::move(job)); return; }
//
// The window loop runs queued jobs between frames for a few milliseconds each, oldest first, so a
// long queue spreads over frames instead of stopping one.
#include <functional>
#include <future>

namespace vq {

#ifdef __EMSCRIPTEN__
inline constexpr bool kThreadsAvailable = false;
#else
inline constexpr bool kThreadsAvailable = true;
#endif

// std::async's policy for work that may go to a thread: deferred (run at get()) without threads.
inline constexpr std::launch kAsyncLaunch = kThreadsAvailable ? std::launch::async : std::launch::deferred;

void PostMainLoopJob(std::function<void()> job);
// Runs queued jobs, oldest first, until the queue is empty or `budgetSeconds` have passed (at least
// one job runs when any is queued). Returns the number of jobs still queued. A job that throws is
// logged and dropped.
int RunMainLoopJobs(double budgetSeconds);
int QueuedMainLoopJobs();

}  // namespace vq
