#pragma once
// Request counts by status and latency, in one-second buckets over the last two minutes: what the
// console's health view draws. Recorded once per answered request (the transport's completion).
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace vq::docstore {

class Metrics {
public:
    static constexpr int kSeconds = 120;
    static constexpr int kLatencyBuckets = 40;  // upper bounds 0.05 ms × 1.5^i

    void Record(int status, double milliseconds);

    struct Second {
        std::int64_t unixSecond = 0;
        std::map<int, std::uint64_t> byStatus;
    };
    struct Summary {
        std::vector<Second> seconds;  // oldest first, the last `window` full seconds (empty ones too)
        double p50 = 0, p90 = 0, p99 = 0, max = 0;  // ms, over the same window
        std::uint64_t requests = 0;
    };
    // The last `window` seconds before the current one (1 to kSeconds - 1).
    Summary Summarize(int window) const;

    static double BucketUpperMs(int i);

private:
    struct Bucket {
        std::int64_t second = -1;
        std::map<int, std::uint64_t> byStatus;
        std::array<std::uint64_t, kLatencyBuckets> latency{};
        double max = 0;
    };
    mutable std::mutex mutex_;
    std::array<Bucket, kSeconds> buckets_{};
};

}  // namespace vq::docstore
