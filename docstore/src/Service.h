#pragma once
// The operations, independent of the HTTP library: a request target (raw path and query) and body in,
// a status and JSON answer out.
#include "ApiError.h"

#include <string>
#include <string_view>

namespace vq::docstore {

class Store;
class Rules;

struct ApiResponse {
    int status = 200;
    std::string body;
    const char* contentType = "application/json; charset=UTF-8";
};

class Service {
public:
    Service(Store& store, const Rules& rules) : store_(store), rules_(rules) {}

    ApiResponse Get(std::string_view target);
    ApiResponse Patch(std::string_view target, std::string_view body);
    ApiResponse Delete(std::string_view target);
    // Any other method.
    ApiResponse Other(std::string_view method, std::string_view target);

    static ApiResponse Error(const ApiError& e);

private:
    Store& store_;
    const Rules& rules_;
};

}  // namespace vq::docstore
