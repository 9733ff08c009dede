#pragma once
// The operations, independent of the HTTP library: a request target (raw path and query) and body in,
// a status and JSON answer out.
#include "ApiError.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vq::docstore {

class Store;
class Rules;
class Auth;
class RunVerification;
class Transactions;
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
};

class Service {
public:
    // `auth` null: no identity endpoints and no owner checks (tokens are never verified).
    // `verifier` null: run uploads are refused and board writes are not compared with verified runs.
    Service(Store& store, const Rules& rules, const Auth* auth = nullptr, std::string collectorSecret = {},
            RunVerification* verifier = nullptr)
        : store_(store), rules_(rules), auth_(auth), collectorSecret_(std::move(collectorSecret)), verifier_(verifier),
          transactions_(MakeTransactions()) {}

    // `authorization`: the request's Authorization header, empty when absent.
    ApiResponse Get(std::string_view target, std::string_view authorization = {});
    ApiResponse Patch(std::string_view target, std::string_view body, std::string_view authorization = {});
    ApiResponse Delete(std::string_view target, std::string_view authorization = {});
    // POST: the identity endpoints (/v1/accounts:signUp, /v1/token) and /mp/collect.
    ApiResponse Post(std::string_view target, std::string_view body, std::string_view authorization = {});
    // Any other method.
    ApiResponse Other(std::string_view method, std::string_view target);

    static ApiResponse Error(const ApiError& e);

    // The checks every client write passes, a PATCH or DELETE alike and each write of a commit:
    // CheckWriteTarget before its body is read (documents the server owns, run uploads), CheckWrite
    // once its fields are known (the rules' early check, the owner check, run verification). The
    // rules' full check on the document a write leaves runs when the store applies it.
    void CheckWriteTarget(const ResourcePath& path, bool masked) const;
    void CheckWrite(const WriteOp& op, std::string_view authorization);

private:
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
    RunVerification* verifier_;
    std::shared_ptr<Transactions> transactions_;
};

}  // namespace vq::docstore
