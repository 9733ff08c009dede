#pragma once
// Identity for writes: the anonymous sign-up and token refresh of the service's identity interface,
// answered by this server with tokens it signs itself (HMAC-SHA256 over a JWT), and the owner check
// the access rules ask for on device-keyed documents.
//
// The signing key is 32 random bytes kept in a file beside the database (owner-only permissions),
// made on first start; it is never logged. An ID token is valid for an hour. A refresh token is
// bound to its user id by the same key, expires (30 days by default) and is used once: each refresh
// hands out a new one, and the store keeps which one is current, so a copied or stolen token stops
// working as soon as either holder refreshes.
#include "ApiError.h"
#include "Json.h"
#include "Service.h"
#include "platform/core/Codec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq::docstore {

// Base64 with the URL alphabet and no padding (tokens, page tokens), and its inverse (nothing when a
// character is outside the alphabet): the engine's codec.
using codec::Base64Url;
inline std::optional<std::string> FromBase64Url(std::string_view in) {
    return codec::FromBase64(in, codec::Base64Accepts::Url);
}

class Store;
class Rules;
struct ResourcePath;
struct WriteOp;

class Auth {
public:
    // Reads the key from `keyPath`, creating it when absent. Throws std::runtime_error when the file
    // cannot be read or written, or holds no usable key.
    explicit Auth(const std::string& keyPath);
    // A fixed key (tests).
    static Auth WithKey(std::string key);
    // Where the current refresh token of each user is kept (without it, refresh tokens are only
    // checked for their signature and age), and how long one lives.
    void UseStore(Store* store, int refreshTokenDays);

    // POST /v1/accounts:signUp: a new anonymous user.
    ApiResponse SignUp(std::string_view body) const;
    // POST /v1/token: a fresh ID token for a refresh token (JSON or form-encoded body).
    ApiResponse Refresh(std::string_view body) const;

    // The user id of a valid, unexpired "Bearer <idToken>" header; nullopt otherwise.
    std::optional<std::string> Verify(std::string_view authorization) const;

    std::string IssueIdToken(const std::string& uid, std::int64_t nowSeconds) const;
    // A new refresh token for `uid`, made current (nullopt when the store cannot record it).
    std::optional<std::string> IssueRefreshToken(const std::string& uid, std::int64_t nowSeconds) const;

    static constexpr int kTokenLifetimeSeconds = 3600;

private:
    Auth() = default;
    std::string Sign(std::string_view data) const;
    std::optional<std::string> VerifyAt(std::string_view token, std::int64_t nowSeconds) const;
    std::string key_;
    Store* store_ = nullptr;
    std::int64_t refreshLifetimeSeconds_ = 30LL * 86400;
};

// The owner check of a write: when the rule of `path` names an owner, the request must carry the
// token of the user that claimed that device (its devices/{id} document); a claim document itself
// may only name the caller as owner. As the real service does: no credentials at all is
// PERMISSION_DENIED, a token that is not (or no longer) valid UNAUTHENTICATED (the client refreshes).
// Returns the caller's user id when the rule names an owner (nullopt otherwise).
std::optional<std::string> CheckOwner(const Rules& rules, Store& store, const ResourcePath& path, const Json& fields,
                                      const Auth& auth, std::string_view authorization);

}  // namespace vq::docstore
