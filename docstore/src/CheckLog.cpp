#include "CheckLog.h"

namespace vq::docstore {

void CheckLog::Add(WriteCheckRecord record) {
    std::lock_guard lock(mutex_);
    records_.push_back(std::move(record));
    while (records_.size() > capacity_) records_.pop_front();
}

std::vector<WriteCheckRecord> CheckLog::Recent() const {
    std::lock_guard lock(mutex_);
    return {records_.begin(), records_.end()};
}

}  // namespace vq::docstore
