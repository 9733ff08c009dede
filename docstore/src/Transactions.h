#pragma once
// Open read-write transactions: what each has read, and at which version. Optimistic: nothing is
// locked; the commit checks, inside the writer's transaction, that every document read still has
// its version (Store::Commit), else the commit is ABORTED and the client retries.
#include "Store.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace vq::docstore {

class Transactions {
public:
    static constexpr std::size_t kMaxOpen = 10000;          // the oldest is dropped beyond
    static constexpr std::size_t kMaxReads = 10000;         // documents one transaction may read
    static constexpr std::chrono::seconds kLifetime{270};  // idle, then it expires

    // A new transaction id (base64 of 16 random bytes).
    std::string Begin(const std::string& database, bool readOnly);
    // Throws INVALID_ARGUMENT when `id` is not an open transaction of `database`.
    void Record(const std::string& id, const std::string& database, const ReadVersion& read);
    bool ReadOnly(const std::string& id, const std::string& database);
    // Ends the transaction; its reads.
    std::vector<ReadVersion> Finish(const std::string& id, const std::string& database);

private:
    struct Open {
        std::string database;
        bool readOnly = false;
        std::vector<ReadVersion> reads;
        std::chrono::steady_clock::time_point touched;
    };
    Open& Find(const std::string& id, const std::string& database);
    std::mutex mutex_;
    std::unordered_map<std::string, Open> open_;
    std::deque<std::string> order_;
};

}  // namespace vq::docstore
