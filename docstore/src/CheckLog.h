#pragma once
// The latest outcomes of the write checks (WriteCheck.h), kept in memory for the operator: a ring of
// a few hundred, oldest dropped. Thread-safe.
#include "docstore/WriteCheck.h"

#include <deque>
#include <mutex>
#include <vector>

namespace vq::docstore {

class CheckLog {
public:
    explicit CheckLog(std::size_t capacity = 256) : capacity_(capacity) {}
    void Add(WriteCheckRecord record);
    // Oldest first.
    std::vector<WriteCheckRecord> Recent() const;

private:
    std::size_t capacity_;
    mutable std::mutex mutex_;
    std::deque<WriteCheckRecord> records_;
};

}  // namespace vq::docstore
