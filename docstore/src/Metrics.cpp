/*
 * Keeps request counts and a coarse latency histogram in a ring with one slot per second, and
 * turns a window of that ring into totals and percentiles. Record overwrites a slot left from an
 * earlier lap and Summarize passes over it by its stamped second, so nothing has to clear the
 * ring. Both hold the same mutex while they touch the slots.
 */
#include "Metrics.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vq::docstore {
namespace {

std::int64_t NowSecond() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

double Metrics::BucketUpperMs(int i) { return 0.05 * std::pow(1.5, i); }

void Metrics::Record(int status, double ms) {
    const std::int64_t now = NowSecond();
    // The last bucket has no upper limit: whatever exceeds the earlier bounds stays there. With
    // bounds of 0.05, 0.075 and 0.1125 ms, a request of 0.1 ms lands in bucket 2.
    int b = 0;
    while (b < kLatencyBuckets - 1 && ms > BucketUpperMs(b)) ++b;
    std::lock_guard lock(mutex_);
    Bucket& bucket = buckets_[static_cast<std::size_t>(now % kSeconds)];
    if (bucket.second != now) bucket = Bucket{now, {}, {}, 0};
    ++bucket.byStatus[status];
    ++bucket.latency[static_cast<std::size_t>(b)];
    bucket.max = std::max(bucket.max, ms);
}

Metrics::Summary Metrics::Summarize(int window) const {
    // At most 119 of the 120 slots, since the current second is still filling and owns the
    // remaining one.
    window = std::clamp(window, 1, kSeconds - 1);
    const std::int64_t now = NowSecond();
    Summary s;
    std::array<std::uint64_t, kLatencyBuckets> latency{};
    std::lock_guard lock(mutex_);
    for (std::int64_t sec = now - window; sec < now; ++sec) {
        const Bucket& bucket = buckets_[static_cast<std::size_t>(sec % kSeconds)];
        Second out;
        out.unixSecond = sec;
        if (bucket.second == sec) {
            out.byStatus = bucket.byStatus;
            for (int i = 0; i < kLatencyBuckets; ++i) latency[static_cast<std::size_t>(i)] += bucket.latency[static_cast<std::size_t>(i)];
            s.max = std::max(s.max, bucket.max);
            for (const auto& [status, n] : bucket.byStatus) s.requests += n;
        }
        s.seconds.push_back(std::move(out));
    }
    // A percentile is the upper bound of the bucket it falls in (at most 50 % above the true value),
    // never above the largest latency seen.
    auto percentile = [&](double q) {
        if (s.requests == 0) return 0.0;
        // Rounded up, so the median of 3 requests has rank 2.
        const auto rank = static_cast<std::uint64_t>(std::ceil(q * static_cast<double>(s.requests)));
        std::uint64_t seen = 0;
        for (int i = 0; i < kLatencyBuckets; ++i) {
            seen += latency[static_cast<std::size_t>(i)];
            if (seen >= rank) return std::min(BucketUpperMs(i), s.max);
        }
        return s.max;
    };
    s.p50 = percentile(0.50);
    s.p90 = percentile(0.90);
    s.p99 = percentile(0.99);
    return s;
}

}  // namespace vq::docstore
