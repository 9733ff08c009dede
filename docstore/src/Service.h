#pragma once
// The operations, independent of the HTTP library: a request target (raw path and query) and body in,
// a status and JSON answer out.
#include "ApiError.h"

#include <string>
#include <string_view>

namespace vq::docstore {

class Store;
class Rules;
class Auth;
class RunVerification;
class BanList;

struct ApiResponse {
    int status = 200;
    std::string body;
    const char* contentType = "application/json; charset=UTF-8";
};

class Service {
public:
    // `auth` null: no identity endpoints and no owner checks (tokens are never verified).
    // `verifier` null: run uploads are refused and board writes are not compared with verified runs.
    Service(Store& store, const Rules& rules, const Auth* auth = nullptr, std::string collectorSecret = {},
            RunVerification* verifier = nullptr)
        : store_(store), rules_(rules), auth_(auth), collectorSecret_(std::move(collectorSecret)), verifier_(verifier) {}

    // `authorization`: the request's Authorization header, empty when absent.
    ApiResponse Get(std::string_view target, std::string_view authorization = {});
    ApiResponse Patch(std::string_view target, std::string_view body, std::string_view authorization = {});
    ApiResponse Delete(std::string_view target, std::string_view authorization = {});
    // POST: the identity endpoints (/v1/accounts:signUp, /v1/token) and /mp/collect.
    ApiResponse Post(std::string_view target, std::string_view body, std::string_view authorization = {});
    // Any other method.
    ApiResponse Other(std::string_view method, std::string_view target);

    static ApiResponse Error(const ApiError& e);

    // Writes to documents a banned device owns are refused (null: no bans).
    void SetBans(const BanList* bans) { bans_ = bans; }

private:
    Store& store_;
    const Rules& rules_;
    const Auth* auth_;
    std::string collectorSecret_;
    RunVerification* verifier_;
    const BanList* bans_ = nullptr;
};

}  // namespace vq::docstore
