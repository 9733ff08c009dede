/*
 * Decides which browser origins may read answers and writes the matching CORS headers. Preflight
 * answers the browser's advance question and refuses with 403, while Decorate marks an ordinary
 * answer and leaves it untouched for other origins. Both go through Allows and echo the caller's
 * origin. The configured list is only read, so calls do not affect each other.
 */
#include "Cors.h"

#include <algorithm>
#include <cctype>

namespace vq::docstore {
namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char above 0x7F can be.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Returns a view into the argument, so the underlying string must stay alive.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// What the SDKs and googleapis send from a page.
bool HeaderServed(const std::string& h) {
    // The comparison is case-sensitive, so callers pass the name already lowercased.
    static const char* exact[] = {"authorization", "content-type", "accept", "accept-language", "content-language",
                                  "content-encoding", "cache-control", "pragma"};
    for (const char* e : exact)
        if (h == e) return true;
    return h.starts_with("x-goog-") || h.starts_with("x-firebase-");
}

}  // namespace

// An empty origin is refused even under "*". Otherwise the match is exact, so scheme, port and
// letter case all count.
bool Cors::Allows(std::string_view origin) const {
    if (origin.empty()) return false;
    return std::any_of(origins_.begin(), origins_.end(), [&](const std::string& o) { return o == "*" || o == origin; });
}

HttpResponse Cors::Preflight(const HttpRequest& req) const {
    const std::string* origin = req.Header("Origin");
    if (!origin || !Allows(*origin))
        return ErrorResponse(ApiError(403, "PERMISSION_DENIED", "Cross-origin requests from this origin are not allowed."));
    std::string allowed;
    if (const std::string* asked = req.Header("Access-Control-Request-Headers")) {
        std::string_view rest = *asked;
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            // Without a comma, find returns npos and substr takes all that is left, which handles
            // the last item.
            const std::string h = Lower(Trim(rest.substr(0, comma)));
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            if (h.empty()) continue;
            // One unserved header refuses the whole preflight. The echoed name is cut to 100
            // characters to bound the message.
            if (!HeaderServed(h))
                return ErrorResponse(ApiError(403, "PERMISSION_DENIED", "The request header \"" + h.substr(0, 100) +
                                                                             "\" is not allowed in cross-origin requests."));
            if (!allowed.empty()) allowed += ", ";
            allowed += h;
        }
    }
    HttpResponse r;
    r.status = 204;
    r.contentType = "text/plain; charset=UTF-8";
    // The origin itself is sent even when "*" is configured, so the answer differs by origin and
    // needs the Vary header below.
    r.headers.push_back({"Access-Control-Allow-Origin", *origin});
    r.headers.push_back({"Access-Control-Allow-Methods", "GET, POST, PATCH, DELETE, OPTIONS"});
    if (!allowed.empty()) r.headers.push_back({"Access-Control-Allow-Headers", allowed});
    // In seconds: a browser may reuse this answer for up to an hour.
    r.headers.push_back({"Access-Control-Max-Age", "3600"});
    r.headers.push_back({"Vary", "Origin"});
    return r;
}

// Without these headers the browser withholds the answer from the page, though the request has
// been served.
void Cors::Decorate(const HttpRequest& req, HttpResponse& response) const {
    const std::string* origin = req.Header("Origin");
    if (!origin || !Allows(*origin)) return;
    response.headers.push_back({"Access-Control-Allow-Origin", *origin});
    response.headers.push_back({"Vary", "Origin"});
}

}  // namespace vq::docstore
