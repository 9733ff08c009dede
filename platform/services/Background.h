#pragma once
// One worker thread for work that must not hold up a frame (scanning and ranking a large board).
// Jobs run in order; a job owns what it works on (share the state with the waiting routine through
// a shared_ptr). The worker is joined at exit after the queued jobs ran.
#include <functional>

namespace vq {

void RunInBackground(std::function<void()> job);

}  // namespace vq
