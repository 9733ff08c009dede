#pragma once
// Checks of a collection's writes, registered by the program that embeds the server: after a write
// has passed the access rules and the owner check, every check whose pattern matches the document
// sees it and answers accept, refuse (with a reason the client is told) or unavailable (503, the
// client retries). What a check knows of the data it judges is its own business; the server only
// runs it, logs its outcome (Server::RecentChecks) and lets it read documents and write the ones
// clients cannot (serverOwned patterns).
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq::docstore {

// One write, as a check sees it.
struct CheckedWrite {
    std::string database;               // "projects/{project}/databases/{database}"
    std::vector<std::string> document;  // the document's path below .../documents: {"notes", "n1"}
    std::string caller;                 // the user id of the request's valid ID token; empty: none
    bool isDelete = false;
    // The written fields as the service stores them (compact JSON of the Firestore value forms:
    // {"n":{"integerValue":"1"}}); "{}" for a delete. With an update mask: the fields sent.
    std::string fieldsJson;
    // Set when the server is stopping: a long check gives up and answers Unavailable.
    const std::atomic<bool>* cancelled = nullptr;

    const std::string& Collection() const { return document.at(document.size() - 2); }
    const std::string& Id() const { return document.back(); }
};

struct WriteVerdict {
    enum class Outcome { Accept, Refuse, Unavailable };
    Outcome outcome = Outcome::Accept;
    // Refuse: 400 (FAILED_PRECONDITION, the write's content is wrong) or 403 (PERMISSION_DENIED).
    int status = 400;
    std::string reason;         // told to the client; cut at 500 bytes
    int retryAfterSeconds = 0;  // Unavailable: the Retry-After the client is given (0: 5 s)
    // What the check cost, for the log of outcomes.
    double wallSeconds = 0;
    double cpuSeconds = 0;

    static WriteVerdict Accept() { return {}; }
    static WriteVerdict Refuse(std::string reason, int status = 400) {
        WriteVerdict v;
        v.outcome = Outcome::Refuse;
        v.status = status;
        v.reason = std::move(reason);
        return v;
    }
    static WriteVerdict Unavailable(std::string reason, int retryAfterSeconds = 0) {
        WriteVerdict v;
        v.outcome = Outcome::Unavailable;
        v.reason = std::move(reason);
        v.retryAfterSeconds = retryAfterSeconds;
        return v;
    }
};

// What a check may do with the store.
struct CheckStore {
    virtual ~CheckStore() = default;
    // The fields (compact JSON, as in CheckedWrite) of a document of the same database; nullopt when
    // it does not exist.
    virtual std::optional<std::string> Read(const std::vector<std::string>& document) = 0;
    // Writes a whole document (fields in that form), bypassing the access rules and the checks: the
    // server's own write. Throws std::runtime_error when it cannot be stored.
    virtual void Write(const std::vector<std::string>& document, const std::string& fieldsJson) = 0;
};

struct WriteCheck {
    // Documents this check sees: a pattern as in the rules ("notes/{id}", "a/{x}/b/{y}").
    std::string match;
    // Clients may not write or delete these documents at all (403, even on an open server): only
    // checks write them, through CheckStore::Write. `check` may be empty then.
    bool serverOwned = false;
    std::function<WriteVerdict(const CheckedWrite&, CheckStore&)> check;
};

// One check's outcome, as the server logs it (the latest few hundred are kept).
struct WriteCheckRecord {
    std::string collection;
    std::string documentId;
    std::string owner;  // the caller's user id; empty: none
    bool accepted = false;
    std::string reason;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    std::int64_t atMicros = 0;  // when it ended (Unix time)
};

}  // namespace vq::docstore
