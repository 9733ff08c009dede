#pragma once
// The operations, independent of the HTTP library: a request target (raw path and query) and body in,
// a status and JSON answer out.
#include "ApiError.h"
#include "Json.h"
#include "docstore/WriteCheck.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vq::docstore {

class Store;
class Rules;
class Auth;
class CheckLog;
class RateLimiter;
class Transactions;
class BanList;
struct ResourcePath;
struct WriteOp;

struct ApiResponse {
    ApiResponse() = default;
    ApiResponse(int s, std::string b, const char* type = "application/json; charset=UTF-8")
        : status(s), body(std::move(b)), contentType(type) {}
    int status = 200;
    std::string body;
    const char* contentType = "application/json; charset=UTF-8";
    // Set: the answer goes on after `body`; each call appends its next part and returns whether more
    // follows (a query's matches, read chunk by chunk while the answer is sent).
    std::function<bool(std::string&)> stream;
    int retryAfterSeconds = 0;  // > 0: a Retry-After header (503)
};

// What the embedder adds to the service: checks of writes, where their outcomes go, and the
// server's stop (which checks in progress give up on).
struct ServiceHooks {
    const std::vector<WriteCheck>* checks = nullptr;
    CheckLog* checkLog = nullptr;
    const std::atomic<bool>* stopping = nullptr;
    RateLimiter* signUps = nullptr;   // accounts per address (null: unlimited)
    RateLimiter* collects = nullptr;  // /mp/collect requests per address (null: unlimited)
    std::size_t collectMaxBodyBytes = 256 * 1024;
};

class Service {
public:
    // `auth` null: no identity endpoints and no owner checks (tokens are never verified).
    Service(Store& store, const Rules& rules, const Auth* auth = nullptr, std::string collectorSecret = {},
            ServiceHooks hooks = {})
        : store_(store), rules_(rules), auth_(auth), collectorSecret_(std::move(collectorSecret)), hooks_(hooks),
          transactions_(MakeTransactions()) {}

    // `authorization`: the request's Authorization header, empty when absent.
    ApiResponse Get(std::string_view target, std::string_view authorization = {});
    ApiResponse Patch(std::string_view target, std::string_view body, std::string_view authorization = {});
    ApiResponse Delete(std::string_view target, std::string_view authorization = {});
    // POST: the identity endpoints (/v1/accounts:signUp, /v1/token) and /mp/collect.
    // `remoteAddress`: the client's, for the per-address limits of sign-ups and /mp/collect.
    ApiResponse Post(std::string_view target, std::string_view body, std::string_view authorization = {},
                     std::string_view remoteAddress = {});
    // Any other method.
    ApiResponse Other(std::string_view method, std::string_view target);

    static ApiResponse Error(const ApiError& e);

    // Writes to documents a banned device owns are refused (null: no bans).
    void SetBans(const BanList* bans) { bans_ = bans; }

    // Everything a client's write of one document must pass before it is queued, for every write
    // path (PATCH, DELETE, and each write of a batch): server-owned documents, the access rules,
    // the owner check and the registered write checks, whose outcomes are logged. `fields` is the
    // canonical document (an empty object for a delete); `masked`: only the fields sent (an update
    // mask), so the rules are judged when the write is applied. Throws ApiError.
    void CheckWrite(const ResourcePath& path, const Json& fields, std::string_view authorization, bool isDelete,
                    bool masked = false);

    // CheckWrite for one write of a commit (or a createDocument): its transforms are refused on the
    // documents a registered check judges, and a masked or transformed write is judged on what it
    // sends.
    void CheckWriteOp(const WriteOp& op, std::string_view authorization);

private:
    static ApiResponse ErrorBody(const ApiError& e);
    static std::shared_ptr<Transactions> MakeTransactions();
    // POST under /v1/projects/...: the methods of documents (Commit.cpp, Reads.cpp).
    ApiResponse DocumentsPost(std::string_view rawPath, std::string_view rawQuery, std::string_view body,
                              std::string_view authorization);
    ApiResponse Commit(const ResourcePath& db, std::string_view body, std::string_view authorization, bool atomic);
    ApiResponse CreateDocument(const ResourcePath& collection, std::string_view rawQuery, std::string_view body,
                               std::string_view authorization);
    ApiResponse BeginTransaction(const ResourcePath& db, std::string_view body);
    ApiResponse Rollback(const ResourcePath& db, std::string_view body);
    ApiResponse BatchGet(const ResourcePath& db, std::string_view body);
    ApiResponse RunQuery(const ResourcePath& parent, std::string_view body, bool aggregation);
    ApiResponse ListCollectionIds(const ResourcePath& parent, std::string_view body);
    // GET of a collection with orderBy on fields or __name__ desc.
    ApiResponse ListOrdered(const ResourcePath& collection, std::string_view rawQuery);

    Store& store_;
    const Rules& rules_;
    const Auth* auth_;
    std::string collectorSecret_;
    ServiceHooks hooks_;
    std::shared_ptr<Transactions> transactions_;
    const BanList* bans_ = nullptr;
};

}  // namespace vq::docstore
