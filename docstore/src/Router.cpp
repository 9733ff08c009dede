/*
 * Takes a parsed HTTP request to the service method for its verb and turns the result, or any
 * standard exception, into an HTTP response. Handle runs Dispatch and then lets the CORS settings
 * decorate the answer. Dispatch applies the cheap refusals first, URL length and then rate limit,
 * before the console, the service or the decompression of a body gets any work. Limiter, console
 * and CORS are optional and are skipped when their pointers are null. IsQuick judges a request by
 * method and path alone, without running it.
 */
#include "Router.h"

#include "Admin.h"
#include "Cors.h"
#include "Document.h"
#include "RateLimiter.h"
#include "Service.h"

#include <zlib.h>

#include <algorithm>

namespace vq::docstore {
namespace {

constexpr std::size_t kMaxTargetBytes = 8 * 1024;

// Compares without regard to case. The size test comes first because std::equal takes the length
// from a and would read past a shorter b. The casts are needed because tolower is undefined for
// negative char values.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Moves the body and the stream out of r, which must not be used afterwards.
HttpResponse FromApi(ApiResponse&& r) {
    HttpResponse out;
    out.status = r.status;
    out.body = std::move(r.body);
    out.contentType = r.contentType;
    out.stream = std::move(r.stream);
    if (r.retryAfterSeconds > 0) out.headers.push_back({"Retry-After", std::to_string(r.retryAfterSeconds)});
    return out;
}

// The number is written out in the text, so keep it in step with kMaxRequestBytes.
ApiError PayloadTooLarge() { return InvalidArgument("Request payload size exceeds the limit: 10485760 bytes."); }

// A gzip or deflate body, inflated up to the request limit: a small compressed body must not expand
// into gigabytes.
std::string Inflate(std::string_view in) {
    z_stream z{};
    if (inflateInit2(&z, 15 + 32) != Z_OK) throw Internal("Internal error: cannot decompress.");  // 32: gzip or zlib
    std::string out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    char buf[65536];
    int rc = Z_OK;
    // Each throw in the loop is preceded by inflateEnd, since zlib's state is not freed by a
    // destructor.
    while (rc != Z_STREAM_END) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof(buf);
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&z);
            throw InvalidArgument("The request body is not valid compressed data.");
        }
        out.append(buf, sizeof(buf) - z.avail_out);
        // Checked after each buffer, so the output exceeds the limit by at most 64 KiB before it
        // is refused.
        if (out.size() > kMaxRequestBytes) {
            inflateEnd(&z);
            throw PayloadTooLarge();
        }
        // All input is used, the buffer still has room and the end of the stream hasn't come: the
        // body was cut short. A full buffer may mean pending output, so the loop goes on then.
        if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
            inflateEnd(&z);
            throw InvalidArgument("The request body is not valid compressed data.");
        }
    }
    inflateEnd(&z);
    return out;
}

}  // namespace

// Returns the first header of that name. The pointer leads into the request and is valid no longer
// than its headers.
const std::string* HttpRequest::Header(std::string_view name) const {
    for (const auto& h : headers)
        if (SameName(h.name, name)) return &h.value;
    return nullptr;
}

HttpResponse ErrorResponse(const ApiError& e, bool close) {
    HttpResponse r = FromApi(Service::Error(e));
    r.close = close;
    return r;
}

bool Router::IsQuick(const HttpRequest& req) {
    if (req.method != "GET" && req.method != "HEAD") return false;
    std::string_view path = std::string_view(req.target).substr(0, req.target.find('?'));
    if (path == "/healthz") return true;
    if (Admin::IsConsolePath(path)) return false;  // its pages read the database
    try {
        auto p = ParseResourcePath(path);
        // Reading one document is quick; a path that names a collection has to be listed and is
        // not.
        return !p || p->IsDocument();  // a 404 is quick too
    } catch (const ApiError&) {
        return true;  // answered 400 at once
    }
}

HttpResponse Router::Handle(const HttpRequest& req) const {
    HttpResponse r = Dispatch(req);
    // Dispatch turns exceptions into responses, so errors are decorated too and a browser page can
    // read them.
    if (cors_) cors_->Decorate(req, r);
    return r;
}

HttpResponse Router::Dispatch(const HttpRequest& req) const {
    try {
        if (req.target.size() > kMaxTargetBytes) return ErrorResponse(InvalidArgument("The request URL is too long."));
        if (limiter_ && !limiter_->Allow(req.remoteAddress))
            return ErrorResponse(ResourceExhausted("Too many requests from this address; slow down and retry later."));
        if (admin_ && Admin::IsConsolePath(std::string_view(req.target).substr(0, req.target.find('?'))))
            return admin_->Handle(req);
        const std::string& m = req.method;
        // The bearer token, if any: the rules decide whether a write needs it (device-owned documents).
        const std::string* authHeader = req.Header("Authorization");
        const std::string authorization = authHeader ? *authHeader : std::string();
        if (m == "GET" || m == "HEAD") return FromApi(service_.Get(req.target, authorization));
        // A browser's preflight: answered here, its (empty) body read, so the connection goes on.
        if (m == "OPTIONS") return cors_ ? cors_->Preflight(req) : Cors({}).Preflight(req);
        if (m != "PATCH" && m != "DELETE" && m != "POST") {
            HttpResponse r = FromApi(service_.Other(m, req.target));
            r.close = true;  // nothing here reads such bodies: the connection does not go on
            return r;
        }
        // Declared out here because body may become a view of it and is used until the service
        // call below returns.
        std::string inflated;
        std::string_view body = req.body;
        if (const std::string* enc = req.Header("Content-Encoding"); enc && !enc->empty() && !SameName(*enc, "identity")) {
            if (!SameName(*enc, "gzip") && !SameName(*enc, "deflate") && !SameName(*enc, "x-gzip"))
                return ErrorResponse(InvalidArgument("Unsupported Content-Encoding: only gzip and deflate are accepted."));
            inflated = Inflate(body);
            body = inflated;
        }
        if (m == "PATCH") return FromApi(service_.Patch(req.target, body, authorization));
        if (m == "POST") return FromApi(service_.Post(req.target, body, authorization, req.remoteAddress));
        return FromApi(service_.Delete(req.target, authorization));
    } catch (const ApiError& e) {
        return ErrorResponse(e);
    } catch (const std::exception& e) {
        // The client gets a fixed text; the exception's own message is not passed on.
        return ErrorResponse(Internal("Internal error."));
    }
}

}  // namespace vq::docstore
