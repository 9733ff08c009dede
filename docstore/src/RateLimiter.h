/*
 * Decides, per address, whether a request may proceed now. Allow refills a bucket from the time
 * elapsed since its last use, so no timer is needed, and one mutex guards the whole map.
 */
#pragma once
// Requests per second per client address: a token bucket per address (`rate` tokens a second, at
// most `burst` saved up). Buckets that are full again are forgotten.
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vq::docstore {

class RateLimiter {
public:
    // `burst` must be at least 1, or no bucket ever holds the whole token a request costs.
    RateLimiter(double rate, double burst) : rate_(rate), burst_(burst) {}

    bool Allow(const std::string& address) {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex_);
        if (now - lastPrune_ > std::chrono::seconds(10)) Prune(now);
        auto [it, fresh] = buckets_.try_emplace(address, Bucket{burst_, now});
        Bucket& b = it->second;
        if (!fresh) {
            // With rate 2 and burst 5, 0.5 tokens become 1.0 after 0.25 seconds, which admits one
            // request. A refused request costs nothing.
            b.tokens = std::min(burst_, b.tokens + Seconds(now - b.last) * rate_);
            b.last = now;
        }
        if (b.tokens < 1) return false;
        b.tokens -= 1;
        return true;
    }

private:
    struct Bucket {
        double tokens;
        std::chrono::steady_clock::time_point last;
    };
    static double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }
    // Called with mutex_ held. Dropping a full bucket loses nothing, since a new one starts at
    // burst_.
    void Prune(std::chrono::steady_clock::time_point now) {
        lastPrune_ = now;
        for (auto it = buckets_.begin(); it != buckets_.end();)
            it = it->second.tokens + Seconds(now - it->second.last) * rate_ >= burst_ ? buckets_.erase(it) : ++it;
    }

    double rate_, burst_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
    std::chrono::steady_clock::time_point lastPrune_ = std::chrono::steady_clock::now();
};

}  // namespace vq::docstore
