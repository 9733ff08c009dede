#pragma once
// A bounded, thread-safe log of write-check outcomes (a run verification: accepted or refused, why,
// and what it cost). It keeps the newest entries only; the console's verification log reads it.
#include "docstore/Server.h"

#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

namespace vq::docstore {

class CheckLog {
public:
    explicit CheckLog(std::size_t capacity = 1000) : capacity_(capacity == 0 ? 1 : capacity) {}
    // unixMillis 0: stamped now.
    void Add(CheckRecord record);
    // Newest first, at most n.
    std::vector<CheckRecord> Recent(std::size_t n) const;
    std::size_t Capacity() const { return capacity_; }

private:
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::deque<CheckRecord> records_;
};

}  // namespace vq::docstore
