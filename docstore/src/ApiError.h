#pragma once
// Errors in the service's envelope: {"error":{"code":HTTP,"message":"...","status":"NAME"}}.
// Request handling throws ApiError; the HTTP layer turns it into the answer.
#include <exception>
#include <string>

namespace vq::docstore {

struct ApiError : std::exception {
    int code = 500;
    std::string status;
    std::string message;
    int retryAfter = 0;  // seconds; > 0: the answer carries Retry-After (a 503 the client retries)

    ApiError(int c, std::string s, std::string m) : code(c), status(std::move(s)), message(std::move(m)) {}
    const char* what() const noexcept override { return message.c_str(); }
};

inline ApiError InvalidArgument(std::string m) { return {400, "INVALID_ARGUMENT", std::move(m)}; }
inline ApiError FailedPrecondition(std::string m) { return {400, "FAILED_PRECONDITION", std::move(m)}; }
inline ApiError Unauthenticated() {
    return {401, "UNAUTHENTICATED", "Request had invalid authentication credentials. Expected a valid ID token."};
}
inline ApiError PermissionDenied() { return {403, "PERMISSION_DENIED", "Missing or insufficient permissions."}; }
inline ApiError NotFound(std::string m) { return {404, "NOT_FOUND", std::move(m)}; }
inline ApiError AlreadyExists(std::string m) { return {409, "ALREADY_EXISTS", std::move(m)}; }
inline ApiError ResourceExhausted(std::string m) { return {429, "RESOURCE_EXHAUSTED", std::move(m)}; }
inline ApiError Internal(std::string m) { return {500, "INTERNAL", std::move(m)}; }
inline ApiError Unimplemented(std::string m) { return {501, "UNIMPLEMENTED", std::move(m)}; }
inline ApiError Unavailable(std::string m) { return {503, "UNAVAILABLE", std::move(m)}; }

// The status name the service uses for an HTTP status we produce without a handler (httplib's own errors).
const char* StatusNameFor(int httpStatus);

}  // namespace vq::docstore
