/*
 * Keeps open transactions in memory under random ids, each with its database and the document
 * versions it has read. Begin creates an entry, Record and ReadOnly look it up, and Finish removes
 * it and hands its reads to the caller. Those three go through Find, and one mutex guards both the
 * map and the queue of ids in order of creation.
 */
#include "Transactions.h"

#include "ApiError.h"
#include "Document.h"

#include <openssl/rand.h>

namespace vq::docstore {
namespace {

ApiError Invalid() {
    return InvalidArgument("The referenced transaction has expired or is no longer valid.");
}

}  // namespace

std::string Transactions::Begin(const std::string& database, bool readOnly) {
    unsigned char raw[16];
    if (RAND_bytes(raw, sizeof(raw)) != 1) throw Internal("Internal error: no random bytes for a transaction id.");
    std::string id = EncodeBase64(std::string_view(reinterpret_cast<const char*>(raw), sizeof(raw)));
    std::lock_guard lock(mutex_);
    // The front id may belong to a transaction that has already ended, in which case the erase
    // removes nothing and the loop goes on to the next oldest.
    while (open_.size() >= kMaxOpen && !order_.empty()) {
        open_.erase(order_.front());
        order_.pop_front();
    }
    // Ids of ended transactions stay in order_ until they reach its front.
    while (order_.size() > 2 * kMaxOpen) order_.pop_front();
    open_[id] = Open{database, readOnly, {}, std::chrono::steady_clock::now()};
    order_.push_back(id);
    return id;
}

// The caller must hold mutex_, also while it uses the returned reference, which points into open_.
// Each successful lookup restarts the idle time.
Transactions::Open& Transactions::Find(const std::string& id, const std::string& database) {
    auto it = open_.find(id);
    if (it == open_.end() || it->second.database != database) throw Invalid();
    const auto now = std::chrono::steady_clock::now();
    if (now - it->second.touched > kLifetime) {
        open_.erase(it);
        throw Invalid();
    }
    it->second.touched = now;
    return it->second;
}

void Transactions::Record(const std::string& id, const std::string& database, const ReadVersion& read) {
    std::lock_guard lock(mutex_);
    Open& t = Find(id, database);
    for (const auto& r : t.reads)
        if (r.parent == read.parent && r.id == read.id) return;  // the first read's version counts
    if (t.reads.size() >= kMaxReads)
        throw InvalidArgument("A transaction may read at most 10000 documents.");
    t.reads.push_back(read);
}

bool Transactions::ReadOnly(const std::string& id, const std::string& database) {
    std::lock_guard lock(mutex_);
    return Find(id, database).readOnly;
}

std::vector<ReadVersion> Transactions::Finish(const std::string& id, const std::string& database) {
    std::lock_guard lock(mutex_);
    Open& t = Find(id, database);
    // The reads are moved out first, because the erase destroys the entry `t` refers to.
    std::vector<ReadVersion> reads = std::move(t.reads);
    open_.erase(id);
    return reads;
}

}  // namespace vq::docstore
