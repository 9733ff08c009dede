#include "CheckLog.h"

#include <algorithm>
#include <chrono>

namespace vq::docstore {

void CheckLog::Add(CheckRecord record) {
    if (record.unixMillis == 0)
        record.unixMillis = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
    std::lock_guard lock(mutex_);
    records_.push_back(std::move(record));
    while (records_.size() > capacity_) records_.pop_front();
}

std::vector<CheckRecord> CheckLog::Recent(std::size_t n) const {
    std::lock_guard lock(mutex_);
    n = std::min(n, records_.size());
    return std::vector<CheckRecord>(records_.rbegin(), records_.rbegin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace vq::docstore
