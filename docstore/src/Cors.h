#pragma once
// Cross-origin access for browser pages: the origins given (--cors-origin, repeatable; none by
// default, "*" for any) get preflight answers naming the methods and headers the standard clients
// send, and Access-Control-Allow-Origin on every answer.
#include "Router.h"

#include <string>
#include <vector>

namespace vq::docstore {

class Cors {
public:
    explicit Cors(std::vector<std::string> origins) : origins_(std::move(origins)) {}
    bool Allows(std::string_view origin) const;
    // An OPTIONS request: the preflight answer (403 for an origin not allowed or a header not served).
    HttpResponse Preflight(const HttpRequest& request) const;
    // Adds the allow-origin headers to an answer to an allowed origin.
    void Decorate(const HttpRequest& request, HttpResponse& response) const;

private:
    std::vector<std::string> origins_;
};

}  // namespace vq::docstore
