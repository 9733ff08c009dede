#pragma once
// The request → response layer, independent of the HTTP library: a whole request (method, raw target,
// headers, complete body, client address) in, a whole answer out. The transport (Server.cpp) frames
// requests, enforces the connection limits and deadlines, and calls Router::Handle once per request.
// New endpoints are routes here; they never touch the transport.
#include "ApiError.h"

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vq::docstore {

class Service;
class RateLimiter;
class Cors;
class Admin;

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpRequest {
    std::string method;
    std::string target;  // the raw request target: path and query exactly as sent (not percent-decoded)
    std::vector<HttpHeader> headers;
    std::string body;           // complete, its transfer coding (chunked) already removed
    std::string remoteAddress;  // the client's IP address as text
    std::string localAddress;   // the address it arrived on (the console answers on loopback only)
    // The first header of that name (case-insensitive), or null.
    const std::string* Header(std::string_view name) const;
};

struct HttpResponse {
    int status = 200;
    std::string body;
    std::string contentType = "application/json; charset=UTF-8";
    std::vector<HttpHeader> headers;  // beyond Content-Type and Content-Length
    bool close = false;               // close the connection after this answer
    // Set: more of the body follows `body`, each call appending its next part and returning whether
    // more follows; sent chunked as the client reads it.
    std::function<bool(std::string&)> stream;
};

// An error in the service's envelope.
HttpResponse ErrorResponse(const ApiError& e, bool close = false);

class Router {
public:
    // `limiter` may be null (no rate limit).
    // `cors` may be null (no cross-origin access).
    Router(Service& service, RateLimiter* limiter, const Cors* cors = nullptr)
        : service_(service), limiter_(limiter), cors_(cors) {}

    // Thread-safe; answers every request (errors in the envelope), never throws. May block on the
    // store: writes return once they are durable.
    HttpResponse Handle(const HttpRequest& request) const;

    // Whether Handle answers this request quickly without waiting (a read of one document, /healthz):
    // then the transport runs it on its event thread. Everything else (writes wait for their commit,
    // a list of a board builds megabytes) runs on a worker thread, so that it never holds up the
    // other connections of that event thread.
    static bool IsQuick(const HttpRequest& request);

    // Routes /console and /console/... to the operator's console (null: no console).
    void SetConsole(Admin* admin) { admin_ = admin; }

private:
    HttpResponse Dispatch(const HttpRequest& request) const;
    Service& service_;
    RateLimiter* limiter_;
    const Cors* cors_;
    Admin* admin_ = nullptr;
};

}  // namespace vq::docstore
